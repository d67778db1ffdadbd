/*
 * Checks a token that views characters owned elsewhere, held as a pointer and a length with no
 * need for a terminating zero. Slicing, trimming and indentation are checked first, then the
 * conversions to integers and doubles. Most expectations sit in tables of input and result, and
 * one loop applies the same checks to each row. In the conversion tables the yes-or-no test and
 * the value function are held against each other: where the test says no, the value must be the
 * caller's default.
 */
#include "UtilToken.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "UtilString.h"

namespace {

// The length is passed along because the characters may go on past the token or hold a zero byte.
// A null pointer is swapped for an empty text before it reaches std::string.
std::string str(const UtilToken& t) { return std::string(t.str() ? t.str() : "", t.len()); }

TEST(UtilToken, SliceBasics) {
  UtilToken none;
  EXPECT_EQ(none.str(), nullptr);
  EXPECT_TRUE(none.isBlank());
  EXPECT_TRUE(none.isEmpty());
  EXPECT_FALSE(none);
  EXPECT_EQ(none.last(), 0);

  // The cast selects the form that measures its text, so null has to count as length 0.
  UtilToken nullText(static_cast<const char*>(nullptr));
  EXPECT_EQ(nullText.len(), 0u);

  const char* text = "hello";
  UtilToken empty(text, 0);
  EXPECT_TRUE(empty.isBlank());
  EXPECT_EQ(empty, none);  // empty tokens are equal whatever their pointers

  // Equality needs the same length and the same characters: "help" differs from this slice only in
  // length, "hex" only in its last character.
  UtilToken hel(text, 3);
  EXPECT_TRUE(hel);
  EXPECT_EQ(hel.last(), 'l');
  EXPECT_EQ(hel[1], 'e');
  EXPECT_EQ(hel, UtilToken("hel"));
  EXPECT_NE(hel, UtilToken("help"));
  EXPECT_NE(hel, UtilToken("hex"));
  // Blank means no characters at all; a single space is already content.
  EXPECT_FALSE(UtilToken(" ").isBlank());
}

TEST(UtilToken, FromStringPointsIntoItsCharacters) {
  UtilString s("abc");
  UtilToken t(s);
  // Equal pointers show that nothing was copied, so the token is good only while the string keeps
  // these characters.
  EXPECT_EQ(t.str(), s.str());
  EXPECT_EQ(t.len(), 3u);
  UtilString empty;
  EXPECT_EQ(UtilToken(empty).str(), nullptr);
  EXPECT_EQ(UtilToken(empty).len(), 0u);
}

TEST(UtilToken, TrimSpace) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\rx y\r\n ", "x y"},
      {"x", "x"},
      // Bytes with the high bit set are never white space.
      {"\xA0x\x85", "\xA0x\x85"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(UtilToken(c.in).trimSpace()), c.out) << '"' << c.in << '"';
  const char* text = "  ab  ";
  UtilToken t = UtilToken(text).trimSpace();
  EXPECT_EQ(t.str(), text + 2) << "trimming slices, it does not copy";
}

// One character goes from each end, and only if both ends match and are different positions.
// Doubled quotes therefore lose one layer, and white space outside the quotes blocks the trim.
TEST(UtilToken, TrimChar) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"a\"", "a"}, {"\"\"", ""},   {"\"", "\""},  // a lone quote stays
      {"\"a", "\"a"}, {"a\"", "a\""}, {"\"\"a\"\"", "\"a\""}, {"", ""}, {" \"a\" ", " \"a\" "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(UtilToken(c.in).trimChar('"')), c.out) << c.in;
}

// The result is the column after the last character, with tab stops every 8 and a restart at 0
// after \n or \r. For "ab\tc", ab reaches 2, the tab moves to 8 and c ends at 9.
TEST(UtilToken, Indent) {
  struct {
    const char* in;
    index_t column;
  } cases[] = {
      {"", 0},      {"abc", 3},   {"\tx", 9},      {"ab\tc", 9},   {"1234567\t", 8}, {"12345678\t", 16},
      {"abc\n", 0}, {"abc\r", 0}, {"line\nab", 2}, {"x\r\n  ", 2}, {"x\rab\t", 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UtilToken(c.in).indent(), c.column) << '"' << c.in << '"';
}

// ---- number conversion ----

struct intCase_t {
  UtilToken token;
  int base;
  bool ok;
  // Read only when ok is true; the refused rows expect the default instead.
  int64_t value;
};

// 150 blanks, 50 zeros and "12" make 202 characters worth 12. The table below points into this
// string and the next, so both must be defined before it and stay unchanged.
const std::string longNumber = std::string(150, ' ') + std::string(50, '0') + "12";
const std::string longJunk = longNumber + " ";
const char* const digits = "123456";

// Base 0 takes the base from the prefix: "0x1F" is 31 and "010" is 8, while "08" fails because 8
// is no octal digit.
const intCase_t integerCases[] = {
    {"12", 10, true, 12},
    {" 12", 10, true, 12},  // leading white space is skipped
    {"\t\n 12", 10, true, 12},
    {"+5", 10, true, 5},
    {"-5", 10, true, -5},
    {"12 ", 10, false, 0},  // nothing may follow, a blank neither
    {"12x", 10, false, 0},
    {"1.5", 10, false, 0},
    {"", 10, false, 0},
    {UtilToken(), 10, false, 0},
    {" ", 10, false, 0},
    {"-", 10, false, 0},
    {"x", 10, false, 0},
    {"0x1F", 0, true, 31},
    {"0X1f", 0, true, 31},
    {"010", 0, true, 8},
    {"010", 10, true, 10},
    {"08", 0, false, 0},
    {"0x", 0, false, 0},
    {"0x1F", 16, true, 31},
    {"1F", 16, true, 31},
    {"z", 36, true, 35},
    {"12", 1, false, 0},  // no such base
    {"12", 37, false, 0},
    {"12", -1, false, 0},
    {UtilToken(digits, 3), 10, true, 123},  // nothing after the token is read
    {UtilToken("1\0"
               "2",
               3),
     10, false, 0},  // a zero byte inside is not a digit
    {UtilToken(longNumber.data(), index_t(longNumber.size())), 10, true, 12},
    {UtilToken(longJunk.data(), index_t(longJunk.size())), 10, false, 0},
};

TEST(UtilToken, IntegerValueAndTest) {
  // No row has the value 7, so a default cannot pass for a converted number.
  const int32_t def = 7;
  for (const auto& c : integerCases) {
    SCOPED_TRACE(testing::Message() << '"' << str(c.token) << "\" base " << c.base);
    EXPECT_EQ(c.token.isInteger(c.base), c.ok);
    EXPECT_EQ(c.token.integerValue(def, c.base), c.ok ? int32_t(c.value) : def);
    EXPECT_EQ(c.token.integerValue64(def, c.base), c.ok ? c.value : def);
    // The row "-5" expects 4294967291 here, as the sign wraps around in 32 bits.
    EXPECT_EQ(c.token.unsignedValue(def, c.base), c.ok ? uint32_t(c.value) : uint32_t(def));
    EXPECT_EQ(c.token.unsignedValue64(def, c.base), c.ok ? uint64_t(c.value) : uint64_t(def));
  }
}

TEST(UtilToken, IntegerWidths) {
  // 32-bit forms keep the low 32 bits of the long conversion.
  EXPECT_EQ(UtilToken("4294967295").integerValue(7, 10), -1);
  EXPECT_EQ(UtilToken("0xFFFFFFFF").integerValue(7, 0), -1);
  // 2^32 has only zeros in its low 32 bits, so the answer is 0, neither the default nor the
  // largest value.
  EXPECT_EQ(UtilToken("4294967296").unsignedValue(7, 10), 0u);
  EXPECT_EQ(UtilToken("2147483647").integerValue(7, 10), INT32_MAX);
  EXPECT_EQ(UtilToken("-2147483648").integerValue(7, 10), INT32_MIN);
  // The unsigned forms wrap a minus sign around.
  EXPECT_EQ(UtilToken("-1").unsignedValue(7, 10), UINT32_MAX);
  EXPECT_EQ(UtilToken("-1").unsignedValue64(7, 10), UINT64_MAX);
  EXPECT_EQ(UtilToken("9223372036854775807").integerValue64(7, 10), INT64_MAX);
  EXPECT_EQ(UtilToken("-9223372036854775808").integerValue64(7, 10), INT64_MIN);
  EXPECT_EQ(UtilToken("0x7fffffffffffffff").integerValue64(7, 0), INT64_MAX);
  EXPECT_EQ(UtilToken("18446744073709551615").unsignedValue64(7, 10), UINT64_MAX);
  // Out of range values saturate as in the C library.
  EXPECT_EQ(UtilToken("9223372036854775808").integerValue64(7, 10), INT64_MAX);
  EXPECT_EQ(UtilToken("99999999999999999999").unsignedValue64(7, 10), UINT64_MAX);
}

TEST(UtilToken, NumericValueAndTest) {
  const double def = -1;
  struct {
    UtilToken token;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5},      {" 1.5", true, 1.5},
      {"-2.5e3", true, -2500}, {"1e3", true, 1000},
      {".5", true, 0.5},       {"12", true, 12},
      {"0x10", true, 16},      {"inf", true, std::numeric_limits<double>::infinity()},
      {"1.5 ", false, 0},      {"1,5", false, 0},
      {"1e", false, 0},        {"1.5.2", false, 0},
      {"abc", false, 0},       {"", false, 0},
      {UtilToken(), false, 0}, {UtilToken(digits, 2), true, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << str(c.token) << '"');
    EXPECT_EQ(c.token.isNumeric(), c.ok);
    EXPECT_EQ(c.token.numericValue(def), c.ok ? c.value : def);
  }
  // Kept out of the table because a NaN is unequal even to itself, and the comparison there would
  // fail.
  EXPECT_TRUE(std::isnan(UtilToken("nan").numericValue(def)));
}

TEST(UtilToken, WholeArrayTests) {
  const UtilToken good[] = {"1", " 2", "0x3"};
  const UtilToken mixed[] = {"1", "2 ", "3"};
  EXPECT_TRUE(UtilToken::isInteger(good, 3, 0));
  EXPECT_FALSE(UtilToken::isInteger(mixed, 3, 0));
  // With a count of 1 the bad second element is not looked at.
  EXPECT_TRUE(UtilToken::isInteger(mixed, 1, 0));
  // An empty array passes, and its null pointer must not be read.
  EXPECT_TRUE(UtilToken::isInteger(nullptr, 0, 10));
  EXPECT_TRUE(UtilToken::isNumeric(good, 3));
  EXPECT_FALSE(UtilToken::isNumeric(mixed, 3));
  EXPECT_TRUE(UtilToken::isNumeric(nullptr, 0));
}

// Programs with a user interface may switch to the user's locale; numbers
// in texts and files must still read the same.
TEST(UtilToken, NumbersIgnoreTheProcessLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
  const char* set = nullptr;
  // Systems spell the same locale differently. A failed setlocale returns null and changes
  // nothing, so the first name that works ends the search.
  for (const char* name : names)
    if ((set = std::setlocale(LC_ALL, name)))
      break;
  if (!set)
    GTEST_SKIP() << "no locale with a decimal comma is installed (package: locales)";
  // A destructor restores the locale even when the assertion below leaves the test early; later
  // tests in this process would otherwise run with a decimal comma.
  struct restore_t {
    ~restore_t() { std::setlocale(LC_ALL, "C"); }
  } restore;
  ASSERT_EQ(std::strtod("1,5", nullptr), 1.5) << "the locale really uses a decimal comma";

  EXPECT_EQ(UtilToken("1.5").numericValue(-1), 1.5);
  EXPECT_TRUE(UtilToken("1.5").isNumeric());
  EXPECT_EQ(UtilToken("1,5").numericValue(-1), -1);
  EXPECT_FALSE(UtilToken("1,5").isNumeric());
  EXPECT_EQ(UtilToken(" 0x10").integerValue(7, 0), 16);
  // In German grouping this would be one thousand; here the point ends the digits and the default
  // 7 comes back.
  EXPECT_EQ(UtilToken("1.000").integerValue(7, 10), 7);
}

}  // namespace
