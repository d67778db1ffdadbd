#include "TavaAmplitudeSum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The loops the sums stand in for: one term after the other, over the
// positive amplitudes or over the finite magnitudes of the nonzero ones.
double plainSum(const std::vector<float>& a, bool magnitudes, unsigned& count) {
  double sum = 0;
  count = 0;
  for (float x : a)
    if (const float term = magnitudes ? std::fabs(x) : x; term > 0 && (!magnitudes || term < kInf)) {
      sum += term;
      ++count;
    }
  return sum;
}

// The farthest of every nonzero magnitude, an infinite one too.
double plainSquares(const std::vector<float>& a, double mean, double& farthest) {
  double sq = 0;
  for (float x : a)
    if (const float m = std::fabs(x); m > 0) {
      if (m < kInf)
        sq += (m - mean) * (m - mean);
      farthest = std::max(farthest, std::fabs(m - mean));
    }
  return sq;
}

// The amplitudes at every `stride`-th float, as a record lays them out.
std::vector<float> laidOut(const std::vector<float>& a, size_t stride) {
  std::vector<float> out(a.size() * stride + 1, 7.0f);
  for (size_t i = 0; i < a.size(); ++i)
    out[i * stride] = a[i];
  return out;
}

void expectSameBits(double sum, double want) {
  EXPECT_EQ(std::bit_cast<uint64_t>(sum), std::bit_cast<uint64_t>(want)) << sum << " instead of " << want;
}

void expectSameAsPlain(const std::vector<float>& a) {
  unsigned wantPositives = 0, wantCount = 0;
  const double wantPositive = plainSum(a, false, wantPositives);
  const double want = plainSum(a, true, wantCount);
  for (size_t stride : {size_t(1), size_t(2), size_t(6)}) {
    const std::vector<float> record = laidOut(a, stride);
    unsigned count = 99;
    expectSameBits(TavaAmplitudeSum::positive(record.data(), stride, unsigned(a.size()), count), wantPositive);
    EXPECT_EQ(count, wantPositives);
    count = 99;
    expectSameBits(TavaAmplitudeSum::magnitudes(record.data(), stride, unsigned(a.size()), count), want);
    EXPECT_EQ(count, wantCount);
    if (wantCount == 0 || !std::isfinite(want))
      continue;
    const double mean = want / wantCount;
    double farthest = -1;
    const double sq = TavaAmplitudeSum::squares(record.data(), stride, unsigned(a.size()), mean, farthest);
    double plainFarthest = 0;
    const double plain = plainSquares(a, mean, plainFarthest);
    EXPECT_LE(std::fabs(sq - plain), plain * TavaAmplitudeSum::tolerance(wantCount)) << sq << " vs " << plain;
    EXPECT_EQ(farthest, plainFarthest);
  }
}

// Sums where adding in another order could round differently: exponents
// far apart, sums that need more than 53 bits, the special values.
TEST(TavaAmplitudeSum, SameAsOneByOne) {
  const std::vector<std::vector<float>> cases = {
      {},
      {1.5f},
      {-1, 0, -0.0f, kNaN, -kNaN},
      {1.0137f, 1.0274f, 1.0411f, 1.0548f, 1.0685f, 1.0822f},
      {1e-6f, 1e3f, 3e-7f, 1e3f, 1.1f},                // 2^-20 .. 2^10: more than 13 apart
      {16777215.0f, 1.0f, 0x1p-13f, 16777215.0f},      // a sum of more than 53 bits
      {1.0f, 0x1p-53f, 0x1p-53f},                      // 1 one by one, 1 + 2^-52 in pairs
      {0x1p-10f, 0x1.fffffep3f, 0x1.fffffep3f, 0.1f},  // 13 apart, still exact
      {3e38f, 3e38f, 3e38f, 1.0f},
      {std::numeric_limits<float>::denorm_min(), 1e-38f, 2e-45f},
      {1.0f, kInf, 2.0f},
      {kInf, kInf},
      {2.0f, -2.0f, kNaN, 0.0f, 2.5f, -kInf},
      // magnitudes: of more than 53 bits, of 1 + 2^-52 in pairs
      {-16777215.0f, 1.0f, -0x1p-13f, 16777215.0f},
      {-1.0f, 0x1p-53f, -0x1p-53f},
  };
  for (const std::vector<float>& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    expectSameAsPlain(c);
  }
}

// Records of random length and spread: clearances of a few exponents,
// some rejected (negative) or empty blades, and now and then a value
// orders of magnitude off.
TEST(TavaAmplitudeSum, RandomRecordsSameAsOneByOne) {
  std::mt19937 random(44);
  for (int r = 0; r < 20000; ++r) {
    std::vector<float> a(random() % 80);
    const int spread = int(random() % 40);
    for (float& x : a) {
      x = std::ldexp(float(random() % (1u << 24)), int(random() % (spread + 1)) - 24 - spread / 2);
      if (random() % 8 == 0)
        x = -x;
      if (random() % 50 == 0)
        x = 0;
    }
    SCOPED_TRACE(r);
    expectSameAsPlain(a);
    if (HasFailure())
      break;
  }
}

}  // namespace
