// Deterministic random number texts through the token conversions, each in
// a heap block of exactly its size (no terminating zero) so that the address
// sanitizer catches a read past it: numbers written in any base read back
// exactly, a number with anything after it is refused, and whether a value
// function answers with its default agrees with the matching test.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "UtilToken.h"

namespace {

// The text in a block of its exact size.
struct block_t {
  std::unique_ptr<char[]> bytes;
  UtilToken token;
  explicit block_t(const std::string& s) : bytes(s.empty() ? nullptr : new char[s.size()]) {
    if (!s.empty())
      std::memcpy(bytes.get(), s.data(), s.size());
    token = UtilToken(bytes.get(), index_t(s.size()));
  }
};

std::string digits(uint64_t v, unsigned base) {
  if (v == 0)
    return "0";
  std::string s;
  for (; v; v /= base)
    s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % base]);
  return s;
}

std::string leadingSpace(std::mt19937_64& rng) {
  static const char white[] = " \t\n\v\f\r";
  std::string s;
  for (unsigned n = rng() % 3; n; --n)
    s += white[rng() % 6];
  return s;
}

// Values across every magnitude, the extremes included.
int64_t randomValue(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0:
      return rng() % 2 ? INT64_MIN + int64_t(rng() % 3) : INT64_MAX - int64_t(rng() % 3);
    case 1:
      return int64_t(rng() % 100) - 50;
    default:
      return int64_t(rng() >> (rng() % 64)) * (rng() % 2 ? 1 : -1);
  }
}

TEST(UtilTokenFuzz, IntegersInAnyBaseReadBack) {
  std::mt19937_64 rng(99);
  for (int c = 0; c < 30000; ++c) {
    const int64_t v = randomValue(rng);
    const unsigned base = 2 + unsigned(rng() % 35);
    const bool negative = v < 0;
    const uint64_t magnitude = negative ? 0 - uint64_t(v) : uint64_t(v);
    const std::string text = leadingSpace(rng) + (negative ? "-" : rng() % 4 ? "" : "+") + digits(magnitude, base);
    const block_t b(text);
    SCOPED_TRACE(text + " base " + std::to_string(base));
    ASSERT_TRUE(b.token.isInteger(int(base)));
    EXPECT_EQ(b.token.integerValue64(0, int(base)), v);
    EXPECT_EQ(b.token.unsignedValue64(0, int(base)), uint64_t(v));
    EXPECT_EQ(b.token.integerValue(0, int(base)), int32_t(uint32_t(uint64_t(v))));
    EXPECT_EQ(b.token.unsignedValue(0, int(base)), uint32_t(uint64_t(v)));
    if (base == 10) {
      EXPECT_TRUE(b.token.isNumeric());
      EXPECT_EQ(b.token.numericValue(0), double(v));
    }
    // The same number with anything after it is no number.
    const std::string tail[] = {" ", "_", ".", "-", std::string(1, '\0'), "\n"};
    const block_t bad(text + tail[rng() % 6]);
    EXPECT_FALSE(bad.token.isInteger(int(base)));
    EXPECT_EQ(bad.token.integerValue64(7, int(base)), 7);
    EXPECT_EQ(bad.token.unsignedValue64(7, int(base)), 7u);
    if (HasFailure())
      return;
  }
}

TEST(UtilTokenFuzz, DoublesReadBackExactly) {
  std::mt19937_64 rng(5);
  for (int c = 0; c < 20000; ++c) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v))
      continue;
    char text[64];
    std::snprintf(text, sizeof text, rng() % 2 ? "%.17g" : "%a", v);
    const block_t b(leadingSpace(rng) + text);
    ASSERT_TRUE(b.token.isNumeric()) << text;
    EXPECT_EQ(b.token.numericValue(0), v) << text;
    const block_t bad(std::string(text) + (rng() % 2 ? "e" : " "));
    EXPECT_FALSE(bad.token.isNumeric()) << text;
    EXPECT_EQ(bad.token.numericValue(-1.5), -1.5) << text;
  }
}

TEST(UtilTokenFuzz, RandomBytesAnswerConsistently) {
  std::mt19937_64 rng(123);
  static const char alphabet[] = " \t\n+-.0123456789abcdefxXeEpPinfINFan";
  for (int c = 0; c < 50000; ++c) {
    std::string text(rng() % (c % 100 ? 12 : 200), ' ');
    const bool anyByte = rng() % 4 == 0;
    for (char& ch : text)
      ch = anyByte ? char(rng()) : alphabet[rng() % (sizeof alphabet - 1)];
    const block_t b(text);
    const int base = int(rng() % 40) - 2;  // invalid bases included
    // A value function gives its default exactly when the test says no.
    const bool integer = b.token.isInteger(base);
    EXPECT_EQ(b.token.integerValue64(1, base) == b.token.integerValue64(2, base), integer) << c;
    EXPECT_EQ(b.token.integerValue(1, base) == b.token.integerValue(2, base), integer) << c;
    EXPECT_EQ(b.token.unsignedValue64(1, base) == b.token.unsignedValue64(2, base), integer) << c;
    EXPECT_EQ(b.token.unsignedValue(1, base) == b.token.unsignedValue(2, base), integer) << c;
    const bool numeric = b.token.isNumeric();
    const double d1 = b.token.numericValue(1), d2 = b.token.numericValue(2);
    EXPECT_EQ(d1 == d2 || (std::isnan(d1) && std::isnan(d2)), numeric) << c;
    // Trimming stays inside the token and leaves no white space at its ends.
    const UtilToken t = b.token.trimSpace();
    EXPECT_TRUE(t.len() == 0 || (t.str() >= b.token.str() && t.str() + t.len() <= b.token.str() + b.token.len()));
    if (t.len()) {
      EXPECT_FALSE(std::strchr(" \t\n\v\f\r", t[0]) && t[0] != 0);
      EXPECT_FALSE(std::strchr(" \t\n\v\f\r", t.last()) && t.last() != 0);
    }
    EXPECT_LE(b.token.indent(), 8 * b.token.len()) << c;
    if (HasFailure())
      return;
  }
}

}  // namespace
