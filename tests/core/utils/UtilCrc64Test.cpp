#include "UtilCrc64.h"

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
uint64_t bitwise(uint64_t crc, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint64_t>(p[i]) << 56;
    for (int k = 0; k < 8; ++k) crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
  }
  return crc;
}

uint64_t ofBytes(std::vector<unsigned char> bytes) {
  return API_UtilCrc64(0, bytes.data(), static_cast<index_t>(bytes.size()));
}

// The checksum of the n low bytes of w, little-endian.
uint64_t ofWord(uint64_t w, unsigned n) {
  std::vector<unsigned char> b;
  for (unsigned i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(w >> (8 * i)));
  return ofBytes(b);
}

TEST(UtilCrc64, CheckValues) {
  // CRC-64/ECMA-182 from 0: what every stored password hash is built on.
  EXPECT_EQ(API_UtilCrc64(0, check, 9), 0x6C40DF5F0B497347ull);
  // One byte 1 from 0 reads table entry 1, the polynomial itself.
  EXPECT_EQ(ofBytes({1}), 0x42F0E1EBA9EA3693ull);
  EXPECT_EQ(UtilCrc64().add(check), 0x6C40DF5F0B497347ull);
}

TEST(UtilCrc64, ZeroBytesKeepTheStartValue) {
  EXPECT_EQ(API_UtilCrc64(0x123456789ABCDEF0ull, check, 0), 0x123456789ABCDEF0ull);
  EXPECT_EQ(API_UtilCrc64(0x123456789ABCDEF0ull, nullptr, 0), 0x123456789ABCDEF0ull);
  EXPECT_EQ(UtilCrc64(7).add(static_cast<const char*>(nullptr)), 7u);
}

TEST(UtilCrc64, MatchesBitwiseReferenceAndChainsAtEverySplit) {
  std::mt19937 rng(1);
  std::vector<unsigned char> data(300);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  for (uint64_t start : {0ull, ~0ull, 0xDEADBEEF01234567ull}) {
    const uint64_t whole = API_UtilCrc64(start, data.data(), 300);
    ASSERT_EQ(whole, bitwise(start, data.data(), 300));
    for (index_t split = 0; split <= 300; ++split) {
      const uint64_t first = API_UtilCrc64(start, data.data(), split);
      ASSERT_EQ(API_UtilCrc64(first, data.data() + split, 300 - split), whole) << split;
    }
  }
}

TEST(UtilCrc64, IntegersGoInLittleEndian) {
  EXPECT_EQ(UtilCrc64().add(static_cast<unsigned char>(0xA5)), ofBytes({0xA5}));
  EXPECT_EQ(UtilCrc64().add(static_cast<signed char>(-2)), ofBytes({0xFE}));
  EXPECT_EQ(UtilCrc64().add(static_cast<unsigned short>(0x0201)), ofBytes({1, 2}));
  EXPECT_EQ(UtilCrc64().add(static_cast<short>(-2)), ofBytes({0xFE, 0xFF}));
  EXPECT_EQ(UtilCrc64().add(0x04030201u), ofBytes({1, 2, 3, 4}));
  EXPECT_EQ(UtilCrc64().add(-2), ofBytes({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(UtilCrc64().add(0x0807060504030201ul), ofBytes({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(UtilCrc64().add(-2l), ofBytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The word of a float: mantissa x 10000 (rounded, toward zero) in the high
// half, exponent in the low half.
TEST(UtilCrc64, FloatsGoInAsRoundedMantissaAndExponent) {
  struct Case {
    float v;
    uint32_t word;
  };
  const Case cases[] = {
      {0.5f, 5000u << 16},
      {0.0f, 0},
      {3.0f, (7500u << 16) | 2},                   // 0.75 x 2^2
      {-0.75f, (0xE2B5u << 16)},                   // -7499, truncated toward zero
      {0.1f, (8000u << 16) | 0xFFFDu},             // 0.8 x 2^-3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UtilCrc64().add(c.v), ofWord(c.word, 4)) << c.v;
  }
  // Values that differ only in their last bits give the same checksum.
  EXPECT_EQ(UtilCrc64().add(0.1f), UtilCrc64().add(std::nextafter(0.1f, 1.0f)));
  EXPECT_NE(UtilCrc64().add(0.1f), UtilCrc64().add(0.1001f));
}

TEST(UtilCrc64, DoublesGoInAsRoundedMantissaAndExponent) {
  auto word = [](uint64_t w) { return ofWord(w, 8); };
  EXPECT_EQ(UtilCrc64().add(0.5), word(500000ull << 32));
  EXPECT_EQ(UtilCrc64().add(0.0), word(0));
  EXPECT_EQ(UtilCrc64().add(-3.0), word((uint64_t{0xFFF48E51} << 32) | 2));  // -749999
  // Infinity and NaN are defined too (mantissa word 0x80000000).
  EXPECT_EQ(UtilCrc64().add(HUGE_VAL), word(0x80000000ull << 32));
  EXPECT_EQ(UtilCrc64().add(std::nan("")), word(0x80000000ull << 32));
  EXPECT_EQ(UtilCrc64().add(1.0), UtilCrc64().add(std::nextafter(1.0, 2.0)));
}

TEST(UtilCrc64, TextsGoInWithoutTerminatorOrSeparator) {
  const uint64_t abc = API_UtilCrc64(0, "abc", 3);
  EXPECT_EQ(UtilCrc64().add("abc"), abc);
  EXPECT_EQ(UtilCrc64().add(UtilString("abc")), abc);
  EXPECT_EQ(UtilCrc64().add(UtilToken("abcdef", 3)), abc);
  UtilStringList list;
  list += UtilString("ab");
  list += UtilString();
  list += UtilString("c");
  EXPECT_EQ(UtilCrc64().add(list), abc);
  EXPECT_EQ(UtilCrc64(5).add(UtilString()), 5u);
  EXPECT_EQ(UtilCrc64().add("ab").add("c"), abc);
}

}  // namespace
