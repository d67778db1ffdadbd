/*
 * Splits style text into comma-separated words for the style classes' loaders. take() tests an
 * optional key by peeking before it consumes anything, while readInts() demands its key and
 * consumes words as it checks them. Mismatches in readInts() are reported through unknownKey().
 */
#include "Fl_StyleText.h"

#include <cstdio>

namespace Fl_StyleText {

namespace {
constexpr const char* separators = ",";
constexpr const char* source = "core/FL/Fl_PlotStyle";
}  // namespace

UtilToken next(UtilScanner& scanner) { return scanner.token(separators, nullptr, true, 0, 0); }

UtilToken peek(UtilScanner& scanner) { return scanner.token(0, separators, nullptr, true, 0, 0); }

bool take(UtilScanner& scanner, const char* key) {
  if (peek(scanner) != UtilToken(key))
    return false;
  next(scanner);
  return true;
}

// A failure is not rolled back: for two integers and the text "key,3,x", values[0] is already 3
// and "x" is consumed when false is returned.
bool readInts(UtilScanner& scanner, const char* key, int count, int64_t* values) {
  UtilToken word = next(scanner);
  if (word != UtilToken(key)) {
    unknownKey("load", __LINE__, word);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    word = next(scanner);
    if (!word.isInteger(0)) {
      unknownKey("load", __LINE__, word);
      return false;
    }
    values[i] = word.integerValue64(0, 0);
  }
  return true;
}

void unknownKey(const char* function, int line, const UtilToken& word) {
  // The length is passed along because a token is a stretch of a longer text and need not end in a
  // zero byte.
  std::fprintf(stderr, "(%s,%s,%d) Unknown key (%.*s) passed to Fl_PlotStyle::load()\n", source, function, line,
               static_cast<int>(word.len()), word.str() ? word.str() : "");
}

}  // namespace Fl_StyleText
