/*
 * Splits a protocol line into words that point into its text and converts single words to 32-bit
 * integers.
 */
#include "TavaProtocol.h"

#include <limits>

unsigned TavaProtocol::words(const UtilToken& line, UtilToken (&words)[MAX_WORDS]) {
  const char* s = line.str();
  index_t len = line.len();
  unsigned n = 0;
  index_t i = 0;
  while (i < len && n < MAX_WORDS) {
    while (i < len && (s[i] == ' ' || s[i] == '\t'))
      ++i;
    index_t start = i;
    while (i < len && s[i] != ' ' && s[i] != '\t')
      ++i;
    UtilToken word = UtilToken(s + start, i - start).trimSpace();
    if (!word.isEmpty())
      words[n++] = word;
  }
  return n;
}

bool TavaProtocol::integer(const UtilToken& word, int32_t& value) {
  if (!word.isInteger(10))
    return false;
  int64_t v = word.integerValue64(0, 10);
  // Checked in 64 bits before narrowing, so 2147483648 is refused instead of wrapping to a
  // negative number.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(v);
  return true;
}
