/*
 * Compares, trims and measures text slices and converts them to numbers without changing the text.
 * The trimming, conversion, blank and indent members forward to the API_ functions below. A number
 * request passes through a typed helper such as toLong to convert, which runs a C library
 * conversion on a zero-terminated copy and accepts it only if it used up the whole token. The only
 * shared state is the C locale object, made at the first conversion.
 */
#include "UtilToken.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>

namespace {

// '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return. Bytes with the
// high bit set fail both tests whether char is signed or not.
bool isWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Numbers in texts, files and protocol lines always use the C conventions,
// whatever locale a program (the GUI, for instance) has switched to.
locale_t cLocale() {
  // The static is initialised once even if several threads convert for the first time together.
  // When newlocale fails, the exception leaves it uninitialised and the next call tries again.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!l)
      throw std::bad_alloc();
    return l;
  }();
  return loc;
}

// The strto functions define only these bases. Any other base makes the token count as no number,
// so the value functions return their default.
bool validBase(int base) { return base == 0 || (base >= 2 && base <= 36); }

// Runs conv over a zero-terminated copy of the token and accepts the result
// only when the conversion took something and ended exactly at the token's
// end. Short tokens are copied on the stack so that parsing does not
// allocate.
template <typename T, typename Conv>
bool convert(const UtilToken& token, T& value, Conv conv) {
  if (token.isBlank())
    return false;
  const index_t n = token.len();
  char small[128];
  std::string large;
  const char* text = small;
  // Strictly less, to leave room for the zero: 127 characters fit on the stack, 128 go to the
  // string.
  if (n < sizeof small) {
    std::memcpy(small, token.str(), n);
    small[n] = 0;
  } else {
    large.assign(token.str(), n);
    text = large.c_str();
  }
  char* end = const_cast<char*>(text);
  T v = conv(text, &end);
  // "abc" leaves end at text; "12x" stops before the x. A zero byte inside the token also fails,
  // because the conversion halts there, short of text + n.
  if (end == text || end != text + n)
    return false;
  // Written only on success, so callers may pass an uninitialised variable but must test the
  // result before reading it.
  value = v;
  return true;
}

bool toLong(const UtilToken& t, long& v, int base) {
  return validBase(base) && convert(t, v, [base](const char* s, char** e) { return strtol_l(s, e, base, cLocale()); });
}

bool toUnsignedLong(const UtilToken& t, unsigned long& v, int base) {
  return validBase(base) && convert(t, v, [base](const char* s, char** e) { return strtoul_l(s, e, base, cLocale()); });
}

bool toLongLong(const UtilToken& t, long long& v, int base) {
  return validBase(base) && convert(t, v, [base](const char* s, char** e) { return strtoll_l(s, e, base, cLocale()); });
}

bool toUnsignedLongLong(const UtilToken& t, unsigned long long& v, int base) {
  return validBase(base) &&
         convert(t, v, [base](const char* s, char** e) { return strtoull_l(s, e, base, cLocale()); });
}

bool toDouble(const UtilToken& t, double& v) {
  return convert(t, v, [](const char* s, char** e) { return strtod_l(s, e, cLocale()); });
}

}  // namespace

UtilToken::UtilToken(const char* s) : _s(s), _l(s ? index_t(std::strlen(s)) : 0) {}

bool UtilToken::isBlank() const { return API_UtilTokenIsBlank(*this); }

bool UtilToken::operator==(const UtilToken& other) const {
  // The length test keeps null pointers of empty tokens away from memcmp, which does not allow
  // them.
  return _l == other._l && (_l == 0 || std::memcmp(_s, other._s, _l) == 0);
}

UtilToken UtilToken::trimSpace() const {
  UtilToken t;
  return API_UtilTokenTrimSpace(t, *this);
}

UtilToken UtilToken::trimChar(char ch) const {
  UtilToken t;
  return API_UtilTokenTrimChar(t, *this, ch);
}

bool UtilToken::isInteger(int base) const { return API_UtilTokenIsInteger(*this, base); }
bool UtilToken::isNumeric() const { return API_UtilTokenIsNumeric(*this); }

int32_t UtilToken::integerValue(int32_t defaultval, int base) const {
  return API_UtilTokenIntegerValue(*this, defaultval, base);
}

int64_t UtilToken::integerValue64(int64_t defaultval, int base) const {
  return API_UtilTokenIntegerValue64(*this, defaultval, base);
}

uint32_t UtilToken::unsignedValue(uint32_t defaultval, int base) const {
  return API_UtilTokenUnsignedValue(*this, defaultval, base);
}

uint64_t UtilToken::unsignedValue64(uint64_t defaultval, int base) const {
  return API_UtilTokenUnsignedValue64(*this, defaultval, base);
}

double UtilToken::numericValue(double defaultval) const { return API_UtilTokenNumericValue(*this, defaultval); }

index_t UtilToken::indent() const { return API_UtilTokenIndent(*this); }

bool UtilToken::isInteger(const UtilToken* tokens, index_t n, int base) {
  for (index_t i = 0; i < n; i++)
    if (!tokens[i].isInteger(base))
      return false;
  return true;
}

bool UtilToken::isNumeric(const UtilToken* tokens, index_t n) {
  for (index_t i = 0; i < n; i++)
    if (!tokens[i].isNumeric())
      return false;
  return true;
}

bool API_UtilTokenIsBlank(const UtilToken& token) { return token.str() == nullptr || token.len() == 0; }

UtilToken& API_UtilTokenTrimSpace(UtilToken& token, const UtilToken& input) {
  // Pointer and length are copied first, so token and input may be the same object. An all-white
  // input ends as length 0, pointing just past its last character.
  const char* s = input.str();
  index_t l = input.len();
  while (l && isWhite(*s)) {
    s++;
    l--;
  }
  while (l && isWhite(s[l - 1]))
    l--;
  token = UtilToken(s, l);
  return token;
}

UtilToken& API_UtilTokenTrimChar(UtilToken& token, const UtilToken& input, char ch) {
  const index_t l = input.len();
  // With ch as a quote, a token of two quotes becomes empty, while a single quote stays as it is.
  if (l >= 2 && input[0] == ch && input[l - 1] == ch)
    token = UtilToken(input.str() + 1, l - 2);
  else
    token = input;
  return token;
}

bool API_UtilTokenIsInteger(const UtilToken& token, int base) {
  long v;
  return toLong(token, v, base);
}

bool API_UtilTokenIsNumeric(const UtilToken& token) {
  double v;
  return toDouble(token, v);
}

int32_t API_UtilTokenIntegerValue(const UtilToken& token, int32_t defaultval, int base) {
  long v;
  // Where long has 64 bits, "4294967297" (2^32 + 1) yields 1, not defaultval.
  return toLong(token, v, base) ? int32_t(uint32_t(v)) : defaultval;
}

int64_t API_UtilTokenIntegerValue64(const UtilToken& token, int64_t defaultval, int base) {
  long long v;
  return toLongLong(token, v, base) ? int64_t(v) : defaultval;
}

uint32_t API_UtilTokenUnsignedValue(const UtilToken& token, uint32_t defaultval, int base) {
  unsigned long v;
  return toUnsignedLong(token, v, base) ? uint32_t(v) : defaultval;
}

uint64_t API_UtilTokenUnsignedValue64(const UtilToken& token, uint64_t defaultval, int base) {
  unsigned long long v;
  return toUnsignedLongLong(token, v, base) ? uint64_t(v) : defaultval;
}

double API_UtilTokenNumericValue(const UtilToken& token, double defaultval) {
  double v;
  return toDouble(token, v) ? v : defaultval;
}

index_t API_UtilTokenIndent(const UtilToken& token) {
  const index_t l = token.len();
  if (l == 0 || token.last() == '\n' || token.last() == '\r')
    return 0;
  // Walks back to just after the last line end, so earlier lines do not count.
  index_t from = l;
  while (from && token[from - 1] != '\n' && token[from - 1] != '\r')
    from--;
  index_t column = 0;
  // For "ab\tc" the column goes 1, 2, 8, 9.
  for (index_t i = from; i < l; i++)
    column = token[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
  return column;
}
