// Deterministic random texts and rule sets through the scanner. Each text
// sits in a heap block of exactly its size (no terminating zero), so the
// address sanitizer catches a read past it. Tokens must lie inside the text
// in order, the moving and the indexed forms must agree, and without trim,
// escape and quote the tokens and the separators between them must make up
// the whole text.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UtilScanner.h"
#include "UtilTokenList.h"

namespace {

struct rules_t {
  std::string sep, tsep;
  bool trim = false;
  char esc = 0, quo = 0;
  const char* sepOrNull() const { return sep.empty() ? nullptr : sep.c_str(); }
  const char* tsepOrNull() const { return tsep.empty() ? nullptr : tsep.c_str(); }
};

// Texts from a small alphabet that holds every character the rules use, so
// that separators, specials, escapes and quotes meet often; sometimes any byte.
const char kAlphabet[] = " \t\n,;=\"\\'abc012";

std::string randomText(std::mt19937& rng) {
  std::string s(rng() % 40, ' ');
  const bool anyByte = rng() % 4 == 0;
  for (char& c : s)
    c = anyByte ? char(rng()) : kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return s;
}

std::string randomSet(std::mt19937& rng) {
  std::string s;
  for (unsigned n = rng() % 4; n; --n)
    s += kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return s;
}

rules_t randomRules(std::mt19937& rng) {
  rules_t r;
  r.sep = randomSet(rng);
  r.tsep = randomSet(rng);
  r.trim = rng() % 2;
  r.esc = rng() % 2 ? kAlphabet[rng() % (sizeof kAlphabet - 1)] : 0;
  r.quo = rng() % 2 ? kAlphabet[rng() % (sizeof kAlphabet - 1)] : 0;
  return r;
}

// The text in a block of its exact size.
struct block_t {
  std::unique_ptr<char[]> bytes;
  index_t len;
  explicit block_t(const std::string& s) : bytes(s.empty() ? nullptr : new char[s.size()]), len(index_t(s.size())) {
    if (len)
      std::memcpy(bytes.get(), s.data(), s.size());
  }
};

bool inside(const UtilToken& t, const block_t& b) {
  if (t.len() == 0)
    return true;
  return t.str() >= b.bytes.get() && t.str() + t.len() <= b.bytes.get() + b.len;
}

TEST(UtilScannerFuzz, TokensLieInsideTheTextInOrder) {
  std::mt19937 rng(31337);
  for (int c = 0; c < 20000; ++c) {
    const std::string text = randomText(rng);
    const rules_t r = randomRules(rng);
    const block_t b(text);
    UtilScanner sc(b.bytes.get(), b.len);
    std::vector<UtilToken> moving;
    const char* after = b.bytes.get();
    for (index_t guard = 0; !sc.done(); ++guard) {
      ASSERT_LE(guard, b.len) << "no progress";
      const index_t before = sc.tell();
      const UtilToken t = sc.token(r.sepOrNull(), r.tsepOrNull(), r.trim, r.esc, r.quo);
      ASSERT_GT(sc.tell(), before);
      ASSERT_LE(sc.tell(), b.len);
      ASSERT_TRUE(inside(t, b)) << c;
      if (t.len()) {
        EXPECT_GE(t.str(), after);
        after = t.str() + t.len();
        EXPECT_LE(after, b.bytes.get() + sc.tell());
      }
      EXPECT_EQ(sc.last(), t);
      moving.push_back(t);
    }
    EXPECT_FALSE(sc.token(r.sepOrNull(), r.tsepOrNull(), r.trim, r.esc, r.quo));

    // The indexed form, the array and the list give the same tokens.
    UtilScanner fresh(b.bytes.get(), b.len);
    const index_t n = index_t(moving.size());
    const int probe = int(rng() % (n + 2));
    const UtilToken byIndex = fresh.token(probe, r.sepOrNull(), r.tsepOrNull(), r.trim, r.esc, r.quo);
    EXPECT_EQ(byIndex, index_t(probe) < n ? moving[probe] : UtilToken()) << c;
    const UtilToken fromEnd = fresh.token(-1 - probe, r.sepOrNull(), r.tsepOrNull(), r.trim, r.esc, r.quo);
    EXPECT_EQ(fromEnd, index_t(probe) < n ? moving[n - 1 - probe] : UtilToken()) << c;
    EXPECT_EQ(fresh.tell(), 0);
    UtilTokenList list(UtilToken(b.bytes.get(), b.len), r.sepOrNull(), r.tsepOrNull(), r.trim, r.esc, r.quo);
    ASSERT_EQ(list.size(), n);
    std::vector<UtilToken> array(n + 1);
    EXPECT_EQ(fresh.scan(array.data(), n + 1, r.sepOrNull(), r.tsepOrNull(), r.trim, r.esc, r.quo), n);
    for (index_t i = 0; i < n; ++i) {
      EXPECT_EQ(list[i], moving[i]);
      EXPECT_EQ(array[i], moving[i]);
      EXPECT_TRUE(inside(list[i], b));
    }
    if (HasFailure())
      return;
  }
}

TEST(UtilScannerFuzz, WithoutTrimEscapeAndQuoteTokensAndSeparatorsMakeTheText) {
  std::mt19937 rng(2718);
  for (int c = 0; c < 20000; ++c) {
    const std::string text = randomText(rng);
    rules_t r = randomRules(rng);
    r.trim = false;
    r.esc = r.quo = 0;
    const block_t b(text);
    UtilScanner sc(b.bytes.get(), b.len);
    std::string rebuilt;
    while (!sc.done()) {
      const UtilToken t = sc.token(r.sepOrNull(), r.tsepOrNull(), false, 0, 0);
      const std::string piece(t.str() ? t.str() : "", t.len());
      // A special is a token of its own; other tokens hold no separator
      // and no special.
      const bool special = piece.size() == 1 && r.tsep.find(piece[0]) != std::string::npos && piece[0] != 0;
      for (char ch : piece) {
        if (!special && ch != 0) {
          ASSERT_TRUE(r.sep.find(ch) == std::string::npos && r.tsep.find(ch) == std::string::npos) << c;
        }
      }
      rebuilt += piece;
      // What the scanner stepped over beyond the token is one separator.
      const index_t at = index_t(rebuilt.size());
      if (at < sc.tell()) {
        ASSERT_EQ(sc.tell(), at + 1) << c;
        const char s = text[at];
        ASSERT_TRUE(s != 0 && r.sep.find(s) != std::string::npos) << c;
        rebuilt += s;
      }
    }
    ASSERT_EQ(rebuilt, text) << c;
  }
}

}  // namespace
