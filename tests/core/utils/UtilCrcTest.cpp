// Both CRC accumulators, UtilCrc32 and UtilCrc64, over one typed suite: each
// against its check values and a bit-at-a-time reference, and the typed feeds
// they share.
#include "UtilCrc32.h"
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

template <class Crc>
struct Traits;

template <>
struct Traits<UtilCrc32> {
  typedef uint32_t value_t;
  static constexpr auto api = API_UtilCrc32;
  // Bit at a time, straight from the polynomial: an independent reference
  // for the table-driven code.
  static value_t bitwise(value_t crc, const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k)
        crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
  }
  static constexpr value_t starts[] = {0u, 0xFFFFFFFFu, 0xDEADBEEFu};
  static constexpr value_t otherStart = 0x12345678u;
};

template <>
struct Traits<UtilCrc64> {
  typedef uint64_t value_t;
  static constexpr auto api = API_UtilCrc64;
  static value_t bitwise(value_t crc, const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      crc ^= static_cast<uint64_t>(p[i]) << 56;
      for (int k = 0; k < 8; ++k)
        crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
  }
  static constexpr value_t starts[] = {0ull, ~0ull, 0xDEADBEEF01234567ull};
  static constexpr value_t otherStart = 0x123456789ABCDEF0ull;
};

template <class Crc>
typename Traits<Crc>::value_t ofBytes(std::vector<unsigned char> bytes) {
  return Traits<Crc>::api(0, bytes.data(), static_cast<index_t>(bytes.size()));
}

// The checksum of the n low bytes of w, little-endian.
template <class Crc>
typename Traits<Crc>::value_t ofWord(uint64_t w, unsigned n) {
  std::vector<unsigned char> b;
  for (unsigned i = 0; i < n; ++i)
    b.push_back(static_cast<unsigned char>(w >> (8 * i)));
  return ofBytes<Crc>(b);
}

TEST(UtilCrc32, CheckValues) {
  EXPECT_EQ(API_UtilCrc32(0, check, 9), 0x2DFD2D88u);
  EXPECT_EQ(~API_UtilCrc32(0xFFFFFFFFu, check, 9), 0xCBF43926u);
  // One byte 1 from 0 reads table entry 1.
  EXPECT_EQ(ofBytes<UtilCrc32>({1}), 0x77073096u);
  EXPECT_EQ(UtilCrc32().add(check), 0x2DFD2D88u);
}

TEST(UtilCrc64, CheckValues) {
  // CRC-64/ECMA-182 from 0: what every stored password hash is built on.
  EXPECT_EQ(API_UtilCrc64(0, check, 9), 0x6C40DF5F0B497347ull);
  // One byte 1 from 0 reads table entry 1, the polynomial itself.
  EXPECT_EQ(ofBytes<UtilCrc64>({1}), 0x42F0E1EBA9EA3693ull);
  EXPECT_EQ(UtilCrc64().add(check), 0x6C40DF5F0B497347ull);
}

template <class Crc>
class UtilCrc : public testing::Test {};

typedef testing::Types<UtilCrc32, UtilCrc64> Crcs;
TYPED_TEST_SUITE(UtilCrc, Crcs);

TYPED_TEST(UtilCrc, ZeroBytesKeepTheStartValue) {
  typedef Traits<TypeParam> T;
  EXPECT_EQ(T::api(T::otherStart, check, 0), T::otherStart);
  EXPECT_EQ(T::api(T::otherStart, nullptr, 0), T::otherStart);
  EXPECT_EQ(TypeParam(7).add(static_cast<const char*>(nullptr)), 7u);
}

TYPED_TEST(UtilCrc, MatchesBitwiseReferenceAndChainsAtEverySplit) {
  typedef Traits<TypeParam> T;
  std::mt19937 rng(1);
  std::vector<unsigned char> data(300);
  for (auto& b : data)
    b = static_cast<unsigned char>(rng());
  for (typename T::value_t start : T::starts) {
    const typename T::value_t whole = T::api(start, data.data(), 300);
    ASSERT_EQ(whole, T::bitwise(start, data.data(), 300));
    for (index_t split = 0; split <= 300; ++split) {
      const typename T::value_t first = T::api(start, data.data(), split);
      ASSERT_EQ(T::api(first, data.data() + split, 300 - split), whole) << split;
    }
  }
}

TYPED_TEST(UtilCrc, IntegersGoInLittleEndian) {
  auto bytes = ofBytes<TypeParam>;
  EXPECT_EQ(TypeParam().add(static_cast<unsigned char>(0xA5)), bytes({0xA5}));
  EXPECT_EQ(TypeParam().add(static_cast<signed char>(-2)), bytes({0xFE}));
  EXPECT_EQ(TypeParam().add(static_cast<unsigned short>(0x0201)), bytes({1, 2}));
  EXPECT_EQ(TypeParam().add(static_cast<short>(-2)), bytes({0xFE, 0xFF}));
  EXPECT_EQ(TypeParam().add(0x04030201u), bytes({1, 2, 3, 4}));
  EXPECT_EQ(TypeParam().add(-2), bytes({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(TypeParam().add(0x0807060504030201ul), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(TypeParam().add(-2l), bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The word of a float: mantissa x 10000 (rounded, toward zero) in the high
// half, exponent in the low half.
TYPED_TEST(UtilCrc, FloatsGoInAsRoundedMantissaAndExponent) {
  struct Case {
    float v;
    uint32_t word;
  };
  const Case cases[] = {
      {0.5f, 5000u << 16},
      {0.0f, 0},
      {3.0f, (7500u << 16) | 2},        // 0.75 x 2^2
      {-0.75f, (0xE2B5u << 16)},        // -7499, truncated toward zero
      {0.1f, (8000u << 16) | 0xFFFDu},  // 0.8 x 2^-3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeParam().add(c.v), ofWord<TypeParam>(c.word, 4)) << c.v;
  }
  // Values that differ only in their last bits give the same checksum.
  EXPECT_EQ(TypeParam().add(0.1f), TypeParam().add(std::nextafter(0.1f, 1.0f)));
  EXPECT_NE(TypeParam().add(0.1f), TypeParam().add(0.1001f));
}

TYPED_TEST(UtilCrc, DoublesGoInAsRoundedMantissaAndExponent) {
  auto word = [](uint64_t w) { return ofWord<TypeParam>(w, 8); };
  EXPECT_EQ(TypeParam().add(0.5), word(500000ull << 32));
  EXPECT_EQ(TypeParam().add(0.0), word(0));
  EXPECT_EQ(TypeParam().add(-3.0), word((uint64_t{0xFFF48E51} << 32) | 2));  // -749999
  // Infinity and NaN are defined too (mantissa word 0x80000000).
  EXPECT_EQ(TypeParam().add(HUGE_VAL), word(0x80000000ull << 32));
  EXPECT_EQ(TypeParam().add(std::nan("")), word(0x80000000ull << 32));
  EXPECT_EQ(TypeParam().add(1.0), TypeParam().add(std::nextafter(1.0, 2.0)));
}

TYPED_TEST(UtilCrc, TextsGoInWithoutTerminatorOrSeparator) {
  const auto abc = Traits<TypeParam>::api(0, "abc", 3);
  EXPECT_EQ(TypeParam().add("abc"), abc);
  EXPECT_EQ(TypeParam().add(UtilString("abc")), abc);
  EXPECT_EQ(TypeParam().add(UtilToken("abcdef", 3)), abc);
  UtilStringList list;
  list += UtilString("ab");
  list += UtilString();
  list += UtilString("c");
  EXPECT_EQ(TypeParam().add(list), abc);
  EXPECT_EQ(TypeParam(5).add(UtilString()), 5u);
  EXPECT_EQ(TypeParam().add("ab").add("c"), abc);
}

}  // namespace
