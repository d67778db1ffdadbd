/*
 * Checks a CRC-32 in two layers: a function that continues a checksum over raw bytes, and a class
 * whose add() overloads turn numbers and texts into bytes first. The function is compared with
 * known values and with a bit-by-bit reference. The class is then compared with the function run
 * over bytes spelled out by hand, which pins down the byte order and the rounding.
 */
#include "UtilCrc32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "UtilString.h"
#include "UtilStringList.h"
#include "UtilToken.h"

namespace {

const char check[] = "123456789";

// Bit at a time, straight from the polynomial: an independent reference for
// the table-driven code.
uint32_t bitwise(uint32_t crc, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The register shifts right, so bytes enter at the low end and the polynomial is in its
    // bit-reversed form.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

uint32_t ofBytes(std::vector<unsigned char> bytes) {
  return API_UtilCrc32(0, bytes.data(), static_cast<index_t>(bytes.size()));
}

// The checksum of the n low bytes of w, little-endian.
uint32_t ofWord(uint64_t w, unsigned n) {
  std::vector<unsigned char> b;
  for (unsigned i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(w >> (8 * i)));
  return ofBytes(b);
}

TEST(UtilCrc32, CheckValues) {
  EXPECT_EQ(API_UtilCrc32(0, check, 9), 0x2DFD2D88u);
  // The common CRC-32 starts from all ones and inverts the result. The function does neither by
  // itself, so the caller supplies both here.
  EXPECT_EQ(~API_UtilCrc32(0xFFFFFFFFu, check, 9), 0xCBF43926u);
  // One byte 1 from 0 reads table entry 1.
  EXPECT_EQ(ofBytes({1}), 0x77073096u);
  EXPECT_EQ(UtilCrc32().add(check), 0x2DFD2D88u);
}

TEST(UtilCrc32, ZeroBytesKeepTheStartValue) {
  EXPECT_EQ(API_UtilCrc32(0x12345678u, check, 0), 0x12345678u);
  // With a count of 0 the pointer may be null, and a null text adds nothing either.
  EXPECT_EQ(API_UtilCrc32(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(UtilCrc32(7).add(static_cast<const char*>(nullptr)), 7u);
}

TEST(UtilCrc32, MatchesBitwiseReferenceAndChainsAtEverySplit) {
  // The fixed seed gives the same bytes on each run, so a failing split can be repeated.
  std::mt19937 rng(1);
  std::vector<unsigned char> data(300);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  for (uint32_t start : {0u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
    const uint32_t whole = API_UtilCrc32(start, data.data(), 300);
    ASSERT_EQ(whole, bitwise(start, data.data(), 300));
    // Splits 0 and 300 make one of the two pieces empty, so an empty piece must not disturb the
    // chain.
    for (index_t split = 0; split <= 300; ++split) {
      const uint32_t first = API_UtilCrc32(start, data.data(), split);
      ASSERT_EQ(API_UtilCrc32(first, data.data() + split, 300 - split), whole) << split;
    }
  }
}

TEST(UtilCrc32, IntegersGoInLittleEndian) {
  EXPECT_EQ(UtilCrc32().add(static_cast<unsigned char>(0xA5)), ofBytes({0xA5}));
  EXPECT_EQ(UtilCrc32().add(static_cast<signed char>(-2)), ofBytes({0xFE}));
  EXPECT_EQ(UtilCrc32().add(static_cast<unsigned short>(0x0201)), ofBytes({1, 2}));
  EXPECT_EQ(UtilCrc32().add(static_cast<short>(-2)), ofBytes({0xFE, 0xFF}));
  EXPECT_EQ(UtilCrc32().add(0x04030201u), ofBytes({1, 2, 3, 4}));
  EXPECT_EQ(UtilCrc32().add(-2), ofBytes({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(UtilCrc32().add(0x0807060504030201ul), ofBytes({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(UtilCrc32().add(-2l), ofBytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The word of a float: mantissa x 10000 (rounded, toward zero) in the high
// half, exponent in the low half.
TEST(UtilCrc32, FloatsGoInAsRoundedMantissaAndExponent) {
  struct Case {
    float v;
    uint32_t word;
  };
  // The mantissa lies between 0.5 and 1 in size. Rounding adds one half and then truncates: -0.75
  // gives -7500 + 0.5 = -7499.5, hence -7499, or 0xE2B5 in 16 bits. A negative exponent is stored
  // in two's complement, so -3 becomes 0xFFFD.
  const Case cases[] = {
      {0.5f, 5000u << 16},
      {0.0f, 0},
      {3.0f, (7500u << 16) | 2},                   // 0.75 x 2^2
      {-0.75f, (0xE2B5u << 16)},                   // -7499, truncated toward zero
      {0.1f, (8000u << 16) | 0xFFFDu},             // 0.8 x 2^-3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UtilCrc32().add(c.v), ofWord(c.word, 4)) << c.v;
  }
  // Values that differ only in their last bits give the same checksum.
  EXPECT_EQ(UtilCrc32().add(0.1f), UtilCrc32().add(std::nextafter(0.1f, 1.0f)));
  EXPECT_NE(UtilCrc32().add(0.1f), UtilCrc32().add(0.1001f));
}

TEST(UtilCrc32, DoublesGoInAsRoundedMantissaAndExponent) {
  auto word = [](uint64_t w) { return ofWord(w, 8); };
  EXPECT_EQ(UtilCrc32().add(0.5), word(500000ull << 32));
  EXPECT_EQ(UtilCrc32().add(0.0), word(0));
  // Doubles scale by 1000000 and use 32 bits for each half: -3.0 is -0.75 x 2^2, so the high word
  // holds -749999 and the low word 2.
  EXPECT_EQ(UtilCrc32().add(-3.0), word((uint64_t{0xFFF48E51} << 32) | 2));  // -749999
  // Infinity and NaN are defined too (mantissa word 0x80000000).
  EXPECT_EQ(UtilCrc32().add(HUGE_VAL), word(0x80000000ull << 32));
  EXPECT_EQ(UtilCrc32().add(std::nan("")), word(0x80000000ull << 32));
  EXPECT_EQ(UtilCrc32().add(1.0), UtilCrc32().add(std::nextafter(1.0, 2.0)));
}

TEST(UtilCrc32, TextsGoInWithoutTerminatorOrSeparator) {
  const uint32_t abc = API_UtilCrc32(0, "abc", 3);
  EXPECT_EQ(UtilCrc32().add("abc"), abc);
  EXPECT_EQ(UtilCrc32().add(UtilString("abc")), abc);
  EXPECT_EQ(UtilCrc32().add(UtilToken("abcdef", 3)), abc);
  UtilStringList list;
  list += UtilString("ab");
  // The empty string in the middle adds no bytes, so the list gives the same checksum as the
  // joined text.
  list += UtilString();
  list += UtilString("c");
  EXPECT_EQ(UtilCrc32().add(list), abc);
  EXPECT_EQ(UtilCrc32(5).add(UtilString()), 5u);
  EXPECT_EQ(UtilCrc32().add("ab").add("c"), abc);
}

}  // namespace
