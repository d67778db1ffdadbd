// Deterministic random byte strings through quoting and unquoting:
// unQuote(quote(x)) == x for any bytes and any usable pair of characters,
// written at any position of a string (its own text included), and
// unquoting random text never grows it nor reads outside it.
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "UtilString.h"

namespace {

std::string str(const UtilString& s) { return std::string(s.str() ? s.str() : "", s.len()); }

std::string randomBytes(std::mt19937& rng, size_t max) {
  std::string s(rng() % max, ' ');
  // Half the strings lean on the characters that quoting treats specially.
  static const char special[] = "\"\\'`0178\b\n\r\t \x7f\x80\xff";
  const bool lean = rng() % 2;
  for (char& c : s)
    c = lean && rng() % 2 ? special[rng() % (sizeof special - 1)] : char(rng());
  return s;
}

// A quote or escape character the format can carry: printable, no blank,
// no digit and none of the letters of the escapes (b n r t).
char usable(std::mt19937& rng) {
  static const char chars[] = "\"\\'`!#$%&()*+,-./:;<=>?@[]^_{|}~acdefghiklmopqsuvwxyzAZ";
  return chars[rng() % (sizeof chars - 1)];
}

TEST(UtilStringFuzz, UnquoteReadsBackWhatQuoteWrote) {
  std::mt19937 rng(8080);
  for (int c = 0; c < 20000; ++c) {
    const std::string raw = randomBytes(rng, 60);
    const char quotech = rng() % 5 ? (rng() % 2 ? '"' : usable(rng)) : 0;
    const char escapech = rng() % 5 ? (rng() % 2 ? '\\' : usable(rng)) : 0;
    std::unique_ptr<char[]> block(raw.empty() ? nullptr : new char[raw.size()]);
    if (!raw.empty())
      std::memcpy(block.get(), raw.data(), raw.size());
    const UtilToken token(block.get(), index_t(raw.size()));

    UtilString quoted;
    quoted.quote(token, quotech, escapech);
    if (escapech) {
      // Only printable ASCII goes out.
      for (index_t i = 0; i < quoted.len(); ++i)
        ASSERT_TRUE(quoted[i] >= 0x20 && quoted[i] <= 0x7e) << c;
    }
    UtilString back;
    back.unQuote(quoted, quotech, escapech);
    ASSERT_EQ(str(back), raw) << c << " quote " << int(quotech) << " escape " << int(escapech) << " form "
                              << str(quoted);

    // Written at a position of a string holding text, and from the
    // string's own text.
    const index_t at = index_t(rng() % 14);  // past the end: blanks fill up
    UtilString s("0123456789");
    s.quote(at, token, quotech, escapech);
    const std::string head = std::string("0123456789").substr(0, at) + std::string(at > 10 ? at - 10 : 0, ' ');
    ASSERT_EQ(str(s), head + str(quoted)) << c;
    s.unQuote(at, UtilToken(s.str() + at, s.len() - at), quotech, escapech);
    ASSERT_EQ(str(s), head + raw) << c;
  }
}

TEST(UtilStringFuzz, UnquotingRandomTextStaysInsideIt) {
  std::mt19937 rng(4711);
  for (int c = 0; c < 20000; ++c) {
    const std::string text = randomBytes(rng, 40);
    std::unique_ptr<char[]> block(text.empty() ? nullptr : new char[text.size()]);
    if (!text.empty())
      std::memcpy(block.get(), text.data(), text.size());
    const char quotech = rng() % 4 ? '"' : char(rng());
    const char escapech = rng() % 4 ? '\\' : char(rng());
    UtilString s;
    s.unQuote(UtilToken(block.get(), index_t(text.size())), quotech, escapech);
    ASSERT_LE(s.len(), index_t(text.size())) << c;
    // Quoting any result with the usual pair reads back.
    UtilString q, back;
    q.quote(s, '"', '\\');
    back.unQuote(q, '"', '\\');
    ASSERT_EQ(str(back), str(s)) << c;
  }
}

}  // namespace
