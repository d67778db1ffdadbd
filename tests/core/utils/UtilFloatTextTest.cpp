#include "UtilFloatText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string printfText(double v, int precision) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.*g", precision, v);
  return buf;
}

std::string fastText(double v, int precision) {
  std::string s;
  UtilFloatText::appendGeneral(s, v, precision);
  return s;
}

TEST(UtilFloatText, EdgeValuesAsPrintf) {
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0.1,
                          1.2345678,
                          1.23456785,
                          1234567.25,  // ties at 8 digits go to even
                          1234567.75,
                          99999999.5,  // rounds up to the next power of ten
                          9.99999995,
                          0.000099999999,
                          0.0001,
                          0.00001,
                          123456789.0,
                          1e15,
                          1e16,
                          1e17,
                          1e-15,
                          1e-22,
                          1e-300,
                          1e300,
                          5e-324,  // subnormal
                          2.2250738585072014e-308,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::nan(""),
                          0.5,
                          0.125,
                          2.5,
                          1.0137000083923340,
                          double(1.0137f),
                          double(1.2345678f),
                          double(0.02f)};
  for (double v : cases)
    for (int precision : {1, 2, 3, 6, 8, 9, 15, 17})
      EXPECT_EQ(fastText(v, precision), printfText(v, precision)) << v << " at precision " << precision;
}

// Random bit patterns over the whole range of doubles, the values a
// recording holds (floats widened to double, means of floats), and
// mantissas of every length, whose products may or may not fit 64 bits.
TEST(UtilFloatText, RandomValuesAsPrintf) {
  std::mt19937_64 random(20261217);
  std::uniform_int_distribution<int> precision(1, 17);
  unsigned mismatches = 0;
  for (int i = 0; i < 300000 && mismatches < 10; ++i) {
    double v;
    switch (i % 5) {
      case 0:
        v = std::bit_cast<double>(random());
        break;
      case 1:
        v = double(std::bit_cast<float>(uint32_t(random())));
        break;
      case 2:
        v = std::ldexp(double(random() >> 11), int(random() % 120) - 110);
        break;
      case 3:
        v = std::ldexp(double(random() >> (11 + random() % 52)), int(random() % 90) - 80);
        break;
      default:
        v = (double(float(random() % 100000) / 1000.0f) + double(float(random() % 100000) / 1000.0f)) / 3;
        break;
    }
    const int p = i % 3 == 0 ? 8 : precision(random);
    const std::string want = printfText(v, p), got = fastText(v, p);
    if (got != want) {
      ++mismatches;
      ADD_FAILURE() << "value bits " << std::bit_cast<uint64_t>(v) << " precision " << p << ": " << got
                    << " instead of " << want;
    }
  }
}

std::string floatText(float v, int precision) {
  char buf[UtilFloatText::MAX_GENERAL];
  return std::string(buf, UtilFloatText::general(buf, v, precision));
}

// Floats as printf prints them widened to double: random bit patterns,
// random mantissas over the exponents of fixed notation and beyond, and
// the floats around every power of ten there, where the exponent and the
// rounding carry change; every precision, those above eight included.
TEST(UtilFloatText, FloatsAsPrintf) {
  std::mt19937 random(26);
  std::vector<float> values;
  for (int i = 0; i < 200000; ++i)
    values.push_back(std::bit_cast<float>(uint32_t(random())));
  for (int i = 0; i < 400000; ++i)
    values.push_back(std::ldexp(float(random() % (1u << 24)) * (random() % 2 ? 1 : -1), int(random() % 70) - 60));
  for (int e = -8; e <= 10; ++e) {
    float f = float(std::pow(10.0, e));
    for (int i = 0; i < 40; ++i)
      f = std::nextafter(f, 0.0f);
    for (int i = 0; i < 80; ++i, f = std::nextafter(f, 1e30f))
      values.push_back(f);
  }
  for (float special : {0.0f, -0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()})
    values.push_back(special);
  unsigned mismatches = 0;
  for (size_t i = 0; i < values.size() && mismatches < 10; ++i) {
    const int p = i % 2 ? 8 : int(i / 2 % 10);  // 0 .. 9
    const std::string want = printfText(double(values[i]), p), got = floatText(values[i], p);
    if (got != want) {
      ++mismatches;
      ADD_FAILURE() << "float bits " << std::bit_cast<uint32_t>(values[i]) << " precision " << p << ": " << got
                    << " instead of " << want;
    }
  }
}

// A run of fields: every float's text after its separator, read at its
// stride, as printf prints it; at eight digits (the loop built for them)
// and at others, over fixed and exponent notation and the special values.
TEST(UtilFloatText, FieldsAsPrintf) {
  std::mt19937 random(27);
  std::vector<float> values;
  for (int i = 0; i < 60000; ++i)
    values.push_back(std::bit_cast<float>(uint32_t(random())));
  for (int i = 0; i < 60000; ++i)
    values.push_back(std::ldexp(float(random() % (1u << 24)), int(random() % 60) - 50));
  values.insert(values.end(), {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), 1e-5f, 99999999.0f, 1.0f, 0.5f});
  for (int p : {8, 6, 1}) {
    for (size_t stride : {size_t(1), size_t(3)}) {
      const unsigned count = unsigned(values.size() / stride);
      std::string want;
      for (unsigned i = 0; i < count; ++i)
        want += ";" + printfText(double(values[i * stride]), p);
      std::string got(count * (1 + UtilFloatText::MAX_GENERAL), '\0');
      got.resize(size_t(UtilFloatText::generalFields(got.data(), values.data(), stride, count, p, ';') - got.data()));
      const size_t at = size_t(std::mismatch(want.begin(), want.end(), got.begin(), got.end()).first - want.begin());
      EXPECT_EQ(got.size(), want.size()) << "precision " << p << ", stride " << stride;
      EXPECT_EQ(got.substr(at < 30 ? 0 : at - 30, 60), want.substr(at < 30 ? 0 : at - 30, 60))
          << "precision " << p << ", stride " << stride;
    }
  }
}

// Exact halves at the last digit kept: ties to even, as printf.
TEST(UtilFloatText, TiesGoToEven) {
  for (int k = 1; k < 40; ++k) {
    const double v = std::ldexp(double(2 * k + 1), -1);  // k + 0.5
    EXPECT_EQ(fastText(v, k < 10 ? 1 : 2), printfText(v, k < 10 ? 1 : 2)) << v;
    const double w = std::ldexp(double(2 * k + 1), -3);  // exact eighths
    EXPECT_EQ(fastText(w, 2), printfText(w, 2)) << w;
    // As floats, with quarters of seven integer digits: ties at eight.
    const double x = std::ldexp(double(4000001 + 24690 * k), -2);
    for (double t : {v, w, x, std::ldexp(double(2 * k + 1), -9)}) {
      ASSERT_EQ(double(float(t)), t);
      for (int p : {1, 2, 3, 7, 8})
        EXPECT_EQ(floatText(float(t), p), printfText(t, p)) << t << " at precision " << p;
    }
  }
}

}  // namespace
