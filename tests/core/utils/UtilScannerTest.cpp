/*
 * Runs one table of texts and cutting rules through two routes, UtilScanner token by token and
 * UtilTokenList in one go, and expects the same words from both. The other tests fix what that
 * table cannot show: tokens point into the scanned text, reading past the end gives blank tokens,
 * and lookup by index leaves the scanner where it is. They also cover scans into arrays and lists,
 * and what seeking, copying and assigning do to the position and to last().
 */
#include "UtilScanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UtilTokenList.h"

namespace {

typedef std::vector<std::string> words_t;

// A blank token can have a null pointer, so an empty literal takes its place. The length is passed
// along to keep zero bytes inside a token.
std::string str(const UtilToken& t) { return std::string(t.str() ? t.str() : "", t.len()); }

// The rule arguments of token() in their order. Characters of sep are dropped, those of tsep come
// back as tokens; a null set holds no characters and a 0 in esc or quo names none.
struct rules_t {
  const char* sep;
  const char* tsep;
  bool trim;
  char esc;
  char quo;
};

const rules_t comma = {",", nullptr, false, 0, 0};
const rules_t commaTrim = {",", nullptr, true, 0, 0};
const rules_t blank = {" ", nullptr, false, 0, 0};
const rules_t assign = {" \t", "=", false, 0, 0};
const rules_t assignTrim = {" ", "=", true, 0, 0};
const rules_t quoted = {" ", nullptr, false, 0, '"'};
const rules_t escaped = {" ", nullptr, false, '\\', 0};
const rules_t both = {" ", nullptr, false, '\\', '"'};
// Trimming removes the \r of a CRLF line end and folds empty lines away.
const rules_t lines = {"\n", nullptr, true, 0, 0};
const rules_t special = {",", "=", false, 0, 0};

struct case_t {
  // A std::string carries its own length, so a row can hold a zero byte.
  std::string text;
  rules_t rules;
  words_t tokens;
};

// A token takes the one separator behind it along. So "a," is used up after "a" and gives no empty
// last token, while "a,," leaves one comma and gives "a" and "". Without trimming "a,,," gives two
// empty tokens, with trimming the run folds into one.
const case_t cases[] = {
    {"a,,b", comma, {"a", "", "b"}},
    {"a,,b", commaTrim, {"a", "b"}},
    {"x=1", assign, {"x", "=", "1"}},
    {"\"a b\" c", quoted, {"\"a b\"", "c"}},
    {"a\\ b", escaped, {"a\\ b"}},
    // Runs of separators at the end of the text.
    {"a,,", commaTrim, {"a", ""}},
    {"a,,", comma, {"a", ""}},
    {"a,,,", commaTrim, {"a", ""}},
    {"a,,,", comma, {"a", "", ""}},
    {"a,", commaTrim, {"a"}},
    {"a,", comma, {"a"}},
    {",a", comma, {"", "a"}},
    {",a", commaTrim, {"a"}},
    {"", comma, {}},
    {"x = ", assignTrim, {"x", "=", ""}},
    {" a = b ", assignTrim, {"a", "=", "b"}},
    // Special characters are tokens of their own; a separator after one is
    // not consumed with it.
    {"a=b", special, {"a", "=", "b"}},
    {"==", special, {"=", "="}},
    {"=,a", special, {"=", "", "a"}},
    // Trimming strips white space but keeps blanks inside a token.
    {" a b , c ", commaTrim, {"a b", "c"}},
    {"l1\r\nl2\n\nl3\n", lines, {"l1", "l2", "l3"}},
    // An escaped quote does not close a quoted run; quotes stay in tokens.
    {"\"a\\\" b\" c", both, {"\"a\\\" b\"", "c"}},
    {"a\" b\"c d", quoted, {"a\" b\"c", "d"}},
    {"\"a b", quoted, {"\"a b"}},  // unterminated quote runs to the end
    {"a\\", escaped, {"a\\"}},
    // A zero byte matches no set; bytes compare by value.
    {std::string("a\0,b", 4), comma, {std::string("a\0", 2), "b"}},
    {"a\xB0"
     "b",
     {"\xB0", nullptr, false, 0, 0},
     {"a", "b"}},
    {"a b", {nullptr, nullptr, false, 0, 0}, {"a b"}},
};

// Ends on done() alone: the empty text gives no words, and a token() that did not move on would
// loop forever.
words_t byToken(const std::string& text, const rules_t& r) {
  UtilScanner sc(text.data(), index_t(text.size()));
  words_t out;
  while (!sc.done()) {
    const UtilToken t = sc.token(r.sep, r.tsep, r.trim, r.esc, r.quo);
    EXPECT_EQ(sc.last(), t);
    out.push_back(str(t));
  }
  return out;
}

words_t byList(const std::string& text, const rules_t& r) {
  UtilTokenList list(UtilToken(text.data(), index_t(text.size())), r.sep, r.tsep, r.trim, r.esc, r.quo);
  words_t out;
  for (index_t i = 0; i < list.size(); i++)
    out.push_back(str(list[i]));
  return out;
}

TEST(UtilScanner, CutsTextByTheRules) {
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(byToken(c.text, c.rules), c.tokens);
    EXPECT_EQ(byList(c.text, c.rules), c.tokens);
  }
}

TEST(UtilScanner, TokensAreSlicesOfTheText) {
  const char* text = "ab, cd";
  UtilScanner sc(text);
  UtilToken a = sc.token(",", nullptr, true, 0, 0);
  UtilToken c = sc.token(",", nullptr, true, 0, 0);
  EXPECT_EQ(a.str(), text);
  // The comma is at offset 2 and the blank at 3 is trimmed, so the second token starts at offset 4
  // of the same buffer.
  EXPECT_EQ(c.str(), text + 4);
}

TEST(UtilScanner, PastTheEndGivesEmptyTokens) {
  UtilScanner sc("a");
  EXPECT_EQ(str(sc.token(" ", nullptr, false, 0, 0)), "a");
  EXPECT_TRUE(sc.done());
  UtilToken t = sc.token(" ", nullptr, false, 0, 0);
  EXPECT_TRUE(t.isBlank());
  // The pointer is null, not a pointer to the end of the text.
  EXPECT_EQ(t.str(), nullptr);
  EXPECT_TRUE(sc.last().isBlank());
}

TEST(UtilScanner, TokenByIndexDoesNotMove) {
  UtilScanner sc("a b c");
  // Indices from 0 count onwards from the current position, negative ones back from the end of the
  // text, and those out of range give a blank token.
  struct {
    int idx;
    const char* token;
  } cases[] = {{0, "a"}, {1, "b"}, {2, "c"}, {3, ""}, {100, ""}, {-1, "c"}, {-3, "a"}, {-4, ""}, {-100, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(str(sc.token(c.idx, " ", nullptr, false, 0, 0)), c.token) << c.idx;
  EXPECT_EQ(sc.tell(), 0u);
  EXPECT_TRUE(sc.last().isBlank());

  // This moves to offset 2, so index 0 is now "b", and -3 finds nothing because only two tokens
  // remain.
  sc.token(" ", nullptr, false, 0, 0);
  EXPECT_EQ(str(sc.token(0, " ", nullptr, false, 0, 0)), "b");
  EXPECT_EQ(str(sc.token(-1, " ", nullptr, false, 0, 0)), "c");
  EXPECT_EQ(str(sc.token(-2, " ", nullptr, false, 0, 0)), "b");
  EXPECT_EQ(str(sc.token(-3, " ", nullptr, false, 0, 0)), "");
  EXPECT_EQ(str(sc.last()), "a");
  EXPECT_EQ(sc.tell(), 2u);
}

TEST(UtilScanner, ScanIntoArray) {
  UtilScanner sc("a b c d");
  UtilToken tokens[2];
  EXPECT_EQ(sc.scan(tokens, 2, " ", nullptr, false, 0, 0), 2u);
  EXPECT_EQ(str(tokens[0]), "a");
  EXPECT_EQ(str(tokens[1]), "b");
  EXPECT_FALSE(sc.done());
  // Without an array the tokens are only counted.
  EXPECT_EQ(sc.scan(static_cast<UtilToken*>(nullptr), 10, " ", nullptr, false, 0, 0), 2u);
  // Counting uses the tokens up just as storing them does.
  EXPECT_TRUE(sc.done());
  EXPECT_EQ(sc.scan(tokens, 2, " ", nullptr, false, 0, 0), 0u);
  EXPECT_EQ(sc.scan(tokens, 0, " ", nullptr, false, 0, 0), 0u);
}

TEST(UtilScanner, ScanIntoListReplacesItsContents) {
  UtilTokenList list(UtilToken("x y z"), " ", nullptr, false, 0, 0);
  ASSERT_EQ(list.size(), 3u);
  UtilScanner sc("p,q");
  EXPECT_EQ(sc.scan(list, ",", nullptr, false, 0, 0), 2u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(str(list[0]), "p");
  EXPECT_EQ(str(list[1]), "q");
}

TEST(UtilScanner, PositionCopyAndReset) {
  UtilScanner sc("k=v;w");
  EXPECT_EQ(str(sc.token(";", "=", false, 0, 0)), "k");
  // "=" ends "k" but stays in the text as the next token, so the position is 1 and not 2.
  EXPECT_EQ(sc.tell(), 1u);
  UtilScanner copy(sc);
  EXPECT_EQ(copy.tell(), 1u);
  EXPECT_EQ(str(copy.last()), "k");
  EXPECT_EQ(str(copy.token(";", "=", false, 0, 0)), "=");
  EXPECT_EQ(sc.tell(), 1u) << "the copy moves on its own";

  sc.seek(4);
  EXPECT_EQ(str(sc.token(";", "=", false, 0, 0)), "w");
  EXPECT_TRUE(sc.done());

  sc = UtilToken("new text");
  EXPECT_EQ(sc.tell(), 0u);
  EXPECT_TRUE(sc.last().isBlank());
  EXPECT_EQ(str(sc.token(" ", nullptr, false, 0, 0)), "new");
}

}  // namespace
