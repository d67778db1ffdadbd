#include "TavaAmplitudeSum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Four blades' amplitudes at a time, each of the four running sums taking
// every fourth blade's term: an addition waits on the one four blades
// before, not on the one before.
typedef float floats_t __attribute__((vector_size(16)));
typedef int32_t ints_t __attribute__((vector_size(16)));
typedef double doubles_t __attribute__((vector_size(16)));
typedef int64_t longs_t __attribute__((vector_size(16)));

constexpr longs_t kMagnitude = {INT64_MAX, INT64_MAX};  // all but the sign

// Blades i .. i + 3, zero (not positive) past the last. kStride: the
// stride when it is known when built (a single blade's two floats, loaded
// as two vectors and picked from them), else 0.
template <size_t kStride>
floats_t four(const float* first, size_t stride, unsigned i, unsigned n) {
  if constexpr (kStride != 0)
    stride = kStride;
  first += i * stride;
  if constexpr (kStride == 2) {
    if (i + 4 <= n) {
      floats_t a, b;
      std::memcpy(&a, first, sizeof(a));
      std::memcpy(&b, first + 4, sizeof(b));
      return __builtin_shufflevector(a, b, 0, 2, 4, 6);
    }
  }
  if (i + 4 <= n)
    return floats_t{first[0], first[stride], first[2 * stride], first[3 * stride]};
  const float second = i + 1 < n ? first[stride] : 0.0f;
  return floats_t{first[0], second, i + 2 < n ? first[2 * stride] : 0.0f, 0.0f};
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// The four amplitudes without their signs.
floats_t magnitude(floats_t a) { return floats_t(ints_t(a) & INT32_MAX); }

// Whether a magnitude is a measurement: an infinite one is a corrupt value,
// as the NaN (never positive) is. The sums leave it to the plain loops: it
// makes a vector sum infinite, which no sum of finite floats reaches.
bool measured(float magnitude) { return magnitude > 0 && magnitude < kInf; }

// The four amplitudes as doubles, two and two.
void widen(floats_t a, doubles_t& low, doubles_t& high) {
  typedef double four_t __attribute__((vector_size(32)));
  const four_t wide = __builtin_convertvector(a, four_t);
  low = __builtin_shufflevector(wide, wide, 0, 1);
  high = __builtin_shufflevector(wide, wide, 2, 3);
}

// Every positive float is a whole multiple of the unit of its exponent,
// 2^(E - 150) for a biased exponent E (1 for the subnormals), and so of
// the smallest term's unit. While the sum stays below 2^53 of that unit,
// every partial sum, in any order, is a double exactly: the one-by-one sum
// among them, and the four running sums'. A sum that may have reached it
// is added again one by one, as the plain loop does, and so is an
// infinite sum. kMagnitudes: the terms are the amplitudes' measured
// magnitudes, else the amplitudes themselves; the positive ones among them
// are added.
template <size_t kStride, bool kMagnitudes>
double positiveSum(const float* first, size_t stride, unsigned n, unsigned& count) {
  doubles_t low = {}, high = {};
  // The smallest positive amplitude; +inf for none (an infinite one makes
  // the sum infinite, which goes to the plain loop).
  floats_t smallest = {kInf, kInf, kInf, kInf};
  ints_t counted = {};
  for (unsigned i = 0; i < n; i += 4) {
    floats_t a = four<kStride>(first, stride, i, n);
    if constexpr (kMagnitudes)
      a = magnitude(a);
    const ints_t positive = a > 0;  // not for the NaN
    counted -= positive;
    const floats_t term = floats_t(ints_t(a) & positive);
    const floats_t candidate = positive ? a : kInf;
    smallest = candidate < smallest ? candidate : smallest;
    doubles_t termLow, termHigh;
    widen(term, termLow, termHigh);
    low += termLow;
    high += termHigh;
  }
  count = unsigned(counted[0] + counted[1] + counted[2] + counted[3]);
  const double sum = (low[0] + low[1]) + (high[0] + high[1]);
  const float least = std::min(std::min(smallest[0], smallest[1]), std::min(smallest[2], smallest[3]));
  const int unit = std::max(int(std::bit_cast<uint32_t>(least) >> 23), 1) - 150;  // log2 of its unit
  if (count == 0 || sum < std::bit_cast<double>(uint64_t(unit + 52 + 1023) << 52))
    return sum;
  double plain = 0;
  count = 0;
  for (unsigned i = 0; i < n; ++i)
    if (const float a = kMagnitudes ? std::fabs(first[i * stride]) : first[i * stride];
        kMagnitudes ? measured(a) : a > 0) {
      plain += a;
      ++count;
    }
  return plain;
}

template <size_t kStride>
double squareSum(const float* first, size_t stride, unsigned n, double mean, double& farthest) {
  doubles_t low = {}, high = {}, far = {};
  const doubles_t centre = {mean, mean}, none = {};
  auto add = [&](doubles_t a, doubles_t& sum) {
    const longs_t positive = a > 0;
    const doubles_t off = a - centre;
    sum += positive ? off * off : none;
    const doubles_t distance = doubles_t(longs_t(off) & positive & kMagnitude);  // |off|, 0 where not taken
    far = distance > far ? distance : far;
  };
  for (unsigned i = 0; i < n; i += 4) {
    doubles_t aLow, aHigh;
    widen(magnitude(four<kStride>(first, stride, i, n)), aLow, aHigh);
    add(aLow, low);
    add(aHigh, high);
  }
  farthest = std::max(far[0], far[1]);
  const double sum = (low[0] + low[1]) + (high[0] + high[1]);
  if (sum < std::numeric_limits<double>::infinity())
    return sum;
  double plain = 0;
  for (unsigned i = 0; i < n; ++i)
    if (const float a = std::fabs(first[i * stride]); measured(a))
      plain += (a - mean) * (a - mean);
  return plain;
}

}  // namespace

double TavaAmplitudeSum::positive(const float* first, size_t stride, unsigned n, unsigned& count) {
  return stride == 2 ? positiveSum<2, false>(first, stride, n, count) : positiveSum<0, false>(first, stride, n, count);
}

double TavaAmplitudeSum::magnitudes(const float* first, size_t stride, unsigned n, unsigned& count) {
  return stride == 2 ? positiveSum<2, true>(first, stride, n, count) : positiveSum<0, true>(first, stride, n, count);
}

double TavaAmplitudeSum::squares(const float* first, size_t stride, unsigned n, double mean, double& farthest) {
  return stride == 2 ? squareSum<2>(first, stride, n, mean, farthest) : squareSum<0>(first, stride, n, mean, farthest);
}
