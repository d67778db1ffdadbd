/*
 * Checks UtilString, and the UtilStringList that holds such strings, by the exact bytes they
 * contain. Tests change a string and compare it through str(), which goes by length, while
 * expectTerminated() looks at the closing zero byte. Three rules run through them: copies share
 * one block until one is changed, an argument may point into the string being written, and
 * unQuote() gives back the bytes that quote() was given.
 */
#include "UtilString.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "UtilStringList.h"

namespace {

// text() gives "" where str() gives null, so a string without a block needs no check here.
std::string str(const UtilString& s) { return std::string(s.text(), s.len()); }
// The length goes along, so a zero byte inside s reaches the string; the quoting tables need that.
UtilToken tok(const std::string& s) { return UtilToken(s.data(), index_t(s.size())); }

// The zero byte after the last character is part of the contract.
void expectTerminated(const UtilString& s) {
  // A string without a block has no terminator to look at.
  if (s.str()) {
    EXPECT_EQ(s.str()[s.len()], 0);
  }
}

TEST(UtilString, Construction) {
  UtilString empty;
  EXPECT_EQ(empty.str(), nullptr);
  EXPECT_STREQ(empty.text(), "");
  EXPECT_EQ(empty.len(), 0u);

  EXPECT_EQ(UtilString(static_cast<const char*>(nullptr)).str(), nullptr);
  EXPECT_EQ(str(UtilString("abc")), "abc");
  EXPECT_EQ(str(UtilString(UtilToken("abcdef", 2))), "ab");
  EXPECT_EQ(UtilString(UtilToken()).str(), nullptr);

  // The first argument is the position to write at, so four blanks come before the 7.
  UtilString formatted(4, "%d", 7);
  EXPECT_EQ(str(formatted), "    7");
  expectTerminated(formatted);
}

TEST(UtilString, FormatAtPosition) {
  struct {
    const char* before;
    index_t at;
    const char* arg;
    const char* after;
  } cases[] = {
      {"abc", 10, "x", "abc       x"},  // blanks up to the position
      {"abcdef", 0, "x", "x"},          // position 0 replaces everything
      {"abcdef", 3, "xy", "abcxy"},     // whatever followed is dropped
      {"abcdef", 3, "", "abc"},        {"", 2, "x", "  x"}, {"", 0, "", ""}, {"abc", 3, "de", "abcde"},
  };
  for (const auto& c : cases) {
    UtilString s(c.before);
    s.sprintf(c.at, "%s", c.arg);
    EXPECT_EQ(str(s), c.after) << c.before << " at " << c.at;
    expectTerminated(s);
  }
}

TEST(UtilString, FormatAppends) {
  UtilString s("n=");
  // Without a position the text is appended, and the string is returned so that calls can be
  // chained.
  s.sprintf("%d,%s", 42, "x").sprintf("%.1f", 2.5);
  EXPECT_EQ(str(s), "n=42,x2.5");
}

TEST(UtilString, FormatLongTextAndOwnCharacters) {
  const std::string big(5000, 'q');
  UtilString s("ab");
  s.sprintf("%s|", big.c_str());
  EXPECT_EQ(str(s), "ab" + big + "|");
  expectTerminated(s);

  // An argument pointing into the string itself stays valid while formatting.
  UtilString t("xyz");
  // Both arguments point into the block being appended to, so they have to be read before it is
  // overwritten or released.
  t.sprintf("%s-%s", t.str(), t.str());
  EXPECT_EQ(str(t), "xyzxyz-xyz");
  UtilString u(big.c_str());
  // The write starts inside its own source: the first q stays and the 5000 old characters follow
  // it, 5001 in all.
  u.sprintf(1, "%s", u.str());
  EXPECT_EQ(str(u), "q" + big);
}

TEST(UtilString, FormatOnSharedCopyLeavesTheOtherAlone) {
  UtilString a("abc");
  UtilString b(a);
  EXPECT_EQ(a.str(), b.str()) << "copies share one block";
  // b has to get a block of its own before the write, or the change would show in a.
  b.sprintf(10, "x");
  EXPECT_EQ(str(b), "abc       x");
  EXPECT_EQ(str(a), "abc");
  expectTerminated(a);
}

TEST(UtilString, EncodingErrorLeavesStringUnchanged) {
  // In the C locale a wide character beyond ASCII cannot be converted.
  char probe[16];
  // A negative result means that the conversion failed, which is the state the checks below need.
  if (std::snprintf(probe, sizeof probe, "%lc", wint_t(0x20AC)) >= 0)
    GTEST_SKIP() << "this C library converts the character";
  UtilString s("keep");
  s.sprintf("%lc", wint_t(0x20AC));
  EXPECT_EQ(str(s), "keep");
  // Position 0 replaces the whole text, so this also shows that nothing is cut off before
  // formatting has succeeded.
  s.sprintf(0, "%lc", wint_t(0x20AC));
  EXPECT_EQ(str(s), "keep");
}

TEST(UtilString, AssignAppendCompare) {
  UtilString s;
  s = "abc";
  EXPECT_EQ(str(s), "abc");
  s += "de";
  s += UtilToken("fgh", 1);
  s += UtilString("g");
  s += 'h';
  EXPECT_EQ(str(s), "abcdefgh");
  expectTerminated(s);

  UtilString joined = s + "!";
  EXPECT_EQ(str(joined), "abcdefgh!");
  EXPECT_EQ(str(s), "abcdefgh");

  EXPECT_TRUE(s == "abcdefgh");
  EXPECT_TRUE(s == UtilToken("abcdefgh"));
  EXPECT_TRUE(s == UtilString("abcdefgh"));
  // One text is a character shorter and the next differs only in its last character, so neither a
  // common prefix nor an equal length is enough.
  EXPECT_TRUE(s != "abcdefg");
  EXPECT_TRUE(s != "abcdefgi");
  EXPECT_TRUE(UtilString() == "");
  EXPECT_TRUE(UtilString() == UtilToken());

  // Text taken from the string itself.
  s += s;
  EXPECT_EQ(str(s), "abcdefghabcdefgh");
  // Source and target overlap: characters 2 to 4 of the string's own text become the whole string.
  s = UtilToken(s.str() + 2, 3);
  EXPECT_EQ(str(s), "cde");
  expectTerminated(s);

  s = UtilToken();
  EXPECT_EQ(s.len(), 0u);
  EXPECT_STREQ(s.text(), "");
}

TEST(UtilString, AssigningSharesAndEmptyReleases) {
  UtilString a("abc");
  UtilString b;
  b = a;
  EXPECT_EQ(a.str(), b.str());
  b += "d";
  EXPECT_EQ(str(a), "abc");
  EXPECT_EQ(str(b), "abcd");
  // Assigning an empty string leaves a null str(), not a block with an empty text.
  a = UtilString();
  EXPECT_EQ(a.str(), nullptr);
  EXPECT_EQ(a.len(), 0u);
}

// ---- quoting ----

struct quoteCase_t {
  std::string raw;
  std::string quoted;
};

// A byte without a letter escape is written in octal with as few digits as it needs, so 0x0B gives
// \13. Before a digit all three are written: 0x01 followed by "2" becomes \0012, since \12 would
// read back as a newline. The digits 8 and 9 count here too, although they are not octal.
const quoteCase_t quoteCases[] = {
    {"a\"b\\", "\"a\\\"b\\\\\""},
    {"\x01"
     "2",
     "\"\\0012\""},  // all three digits before a digit
    {"\x01x", "\"\\1x\""},
    {"\xC8", "\"\\310\""},
    {"\x80"
     "8",
     "\"\\2008\""},
    {"\x1B"
     "9",
     "\"\\0339\""},
    {"\x0B", "\"\\13\""},
    {"\x7F", "\"\\177\""},
    {"\xFF", "\"\\377\""},
    {"\n", "\"\\n\""},
    {"\b\r\t", "\"\\b\\r\\t\""},
    {std::string(1, '\0'), "\"\\0\""},
    {std::string("\0"
                 "1",
                 2),
     "\"\\0001\""},
    {" ~}", "\" ~}\""},
    {"", "\"\""},
};

TEST(UtilString, Quote) {
  for (const auto& c : quoteCases) {
    UtilString s;
    s.quote(tok(c.raw), '"', '\\');
    EXPECT_EQ(str(s), c.quoted);
    expectTerminated(s);
  }
}

TEST(UtilString, QuoteAtPositionAndWithoutCharacters) {
  UtilString s("key = old value");
  // "key = " takes up positions 0 to 5, so the quoted text replaces everything behind it.
  s.quote(6, "v\n", '"', '\\');
  EXPECT_EQ(str(s), "key = \"v\\n\"");
  s.quote(UtilToken("x"), '"', '\\');
  EXPECT_EQ(str(s), "key = \"v\\n\"\"x\"");

  UtilString bare;
  bare.quote("a\"b\x01", 0, '\\');
  EXPECT_EQ(str(bare), "a\"b\\1") << "no quotes around; the quote character is plain";
  UtilString zero;
  zero.quote(tok(std::string("\0", 1)), 0, '\\');
  EXPECT_EQ(str(zero), "\\0") << "a zero byte is escaped even without a quote character";
  UtilString plain;
  plain.quote("a\"\n", '"', 0);
  EXPECT_EQ(str(plain), "\"a\"\n\"") << "without an escape character the text goes in as it is";

  UtilString self("ab");
  // Quoting without a position appends, so the old text stays in front of its own quoted form.
  self.quote(self, '"', '\\');
  EXPECT_EQ(str(self), "ab\"ab\"");
}

TEST(UtilString, UnQuote) {
  struct {
    std::string quoted;
    std::string raw;
  } cases[] = {
      {"\\101\\102", "AB"},
      {"\\1\\2", "\x01\x02"},
      {"  \"abc\"\t", "abc"},  // white space around the quotes
      {"\"abc", "\"abc"},      // a missing closing quote keeps the opening one
      {"\"", "\""},
      {"\"\"", ""},
      {"abc\\", "abc"},   // a lone escape at the end is dropped
      {"\\777", "\xFF"},  // low 8 bits
      {"\\1012", "A2"},   // at most three octal digits
      {"\\18",
       "\x01"
       "8"},
      {"\\12\\n", "\n\n"},
      {"\\q\\\"\\\\", "q\"\\"},  // escaped characters stand for themselves
      {"\"a\\\"b\"", "a\"b"},
      {"\\0", std::string(1, '\0')},
      {"a\\tb", "a\tb"},
  };
  // Octal values work out as 64, 8 and 1: \101 is 64 + 1 = 65, the letter A, and \777 is 511,
  // whose low 8 bits are 255.
  for (const auto& c : cases) {
    UtilString s;
    s.unQuote(tok(c.quoted), '"', '\\');
    EXPECT_EQ(str(s), c.raw) << c.quoted;
    expectTerminated(s);
  }
}

TEST(UtilString, UnQuoteAtPositionAndWithoutCharacters) {
  UtilString s("name: rest");
  s.unQuote(6, "\"a\\tb\"", '"', '\\');
  EXPECT_EQ(str(s), "name: a\tb");

  UtilString bare;
  bare.unQuote(" \"a\\n\" ", 0, '\\');
  EXPECT_EQ(str(bare), " \"a\n\" ") << "no trimming without a quote character";
  UtilString plain;
  plain.unQuote("\"a\\n\"", '"', 0);
  EXPECT_EQ(str(plain), "a\\n");

  UtilString self("\"x\\101\"");
  // The text is read from the same string that is written from its first character on.
  self.unQuote(0, self, '"', '\\');
  EXPECT_EQ(str(self), "xA");
}

// Whatever bytes a field holds, the configuration text gives them back.
TEST(UtilString, QuoteRoundTripsEveryByte) {
  // What follows the byte matters: a digit could be drawn into its octal escape, and a backslash,
  // quote or blank has a meaning of its own to the reader.
  const char* contexts[] = {"", "0", "7", "8", "9", "x", "\\", "\"", " "};
  for (int b = 0; b < 256; b++) {
    for (const char* after : contexts) {
      const std::string raw = std::string(1, char(b)) + after;
      UtilString quoted;
      quoted.quote(tok(raw), '"', '\\');
      for (index_t i = 0; i < quoted.len(); i++) {
        const unsigned char c = static_cast<unsigned char>(quoted.str()[i]);
        ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << b << " quotes to a non-printable byte";
      }
      UtilString back;
      back.unQuote(quoted, '"', '\\');
      EXPECT_EQ(str(back), raw) << "byte " << b << " before \"" << after << "\"";
    }
  }
  // Begins with the zero byte, so the round trip holds only if lengths are used throughout.
  std::string all;
  for (int b = 0; b < 256; b++)
    all += char(b);
  UtilString quoted;
  quoted.quote(tok(all), '"', '\\');
  UtilString back;
  back.unQuote(quoted, '"', '\\');
  EXPECT_EQ(str(back), all);
}

// ---- string lists ----

TEST(UtilStringList, SharesUntilChanged) {
  UtilStringList a;
  EXPECT_EQ(a.len(), 0u);
  a += UtilString("one");
  a += UtilString("two");
  ASSERT_EQ(a.len(), 2u);

  UtilStringList b(a);
  // The const reference makes the check use data() as a const list offers it.
  const UtilStringList& cb = b;
  EXPECT_EQ(static_cast<const UtilStringList&>(a).data(), cb.data()) << "copies share the list block";
  // Writing an item and appending both have to separate b from the shared block; a keeps its two
  // strings.
  b[1] = "changed";
  b += UtilString("three");
  EXPECT_EQ(str(a[0]), "one");
  EXPECT_EQ(str(a[1]), "two");
  EXPECT_EQ(a.len(), 2u);
  EXPECT_EQ(str(b[1]), "changed");
  EXPECT_EQ(b.len(), 3u);

  UtilStringList c;
  c = a;
  c.remove(0, 1);
  EXPECT_EQ(a.len(), 2u);
  ASSERT_EQ(c.len(), 1u);
  EXPECT_EQ(str(c[0]), "two");
}

}  // namespace
