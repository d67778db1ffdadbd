#include "UtilString.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace {

// Whether text points into the string's own block: such text is copied
// aside first, because changing the string may move or overwrite it.
bool aliases(const UtilString& string, const UtilToken& text) {
  const char* d = string.str();
  const char* t = text.str();
  if (!d || !t)
    return false;
  return std::less_equal<const char*>()(d, t) && std::less<const char*>()(t, d + string.len() + 1);
}

// Holds a private copy of text when it aliases the string.
struct source_t {
  std::string copy;
  UtilToken text;

  source_t(const UtilString& string, const UtilToken& t) : text(t) {
    if (aliases(string, t)) {
      copy.assign(t.str(), t.len());
      text = UtilToken(copy.data(), t.len());
    }
  }
};

void checkLength(uint64_t n) {
  // Counts of the container stay below 2^31.
  if (n > uint64_t(INT32_MAX))
    throw std::bad_alloc();
}

// Makes the string the first min(at, len) characters, blanks up to at and
// then n characters of room; returns the room (null when n is 0).
char* room(UtilString& string, index_t at, index_t n) {
  checkLength(uint64_t(at) + n);
  string.size(at + n);
  return n ? string.data() + at : nullptr;
}

void place(UtilString& string, index_t at, const char* text, index_t n) {
  if (char* out = room(string, at, n))
    std::memcpy(out, text, n);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Printable ASCII tested by value, never with isprint() on a possibly
// negative char: every program quotes the same bytes the same way.
bool isPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

char escapeLetter(char c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

char controlOf(char letter) {
  switch (letter) {
    case 'b':
      return '\b';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// Emits the quoted form of token through put(char).
template <typename Put>
void quoteText(const UtilToken& token, char quotech, char escapech, Put put) {
  if (quotech)
    put(quotech);
  const index_t l = token.len();
  for (index_t i = 0; i < l; i++) {
    const char c = token[i];
    if (!escapech) {
      put(c);
    } else if ((quotech && c == quotech) || c == escapech) {
      put(escapech);
      put(c);
    } else if (char letter = escapeLetter(c)) {
      put(escapech);
      put(letter);
    } else if (isPrintable(c)) {
      put(c);
    } else {
      // A digit after the escape would be read as a fourth octal digit
      // unless all three are written.
      const unsigned v = static_cast<unsigned char>(c);
      const bool full = i + 1 < l && isDigit(token[i + 1]);
      put(escapech);
      if (full || v >= 64)
        put(char('0' + ((v >> 6) & 3)));
      if (full || v >= 8)
        put(char('0' + ((v >> 3) & 7)));
      put(char('0' + (v & 7)));
    }
  }
  if (quotech)
    put(quotech);
}

// Writes the unquoted form of token to out; returns its length, which is
// never more than the token's.
index_t unQuoteText(const UtilToken& token, char escapech, char* out) {
  index_t n = 0;
  int state = 0;  // 0 plain, 1 after the escape, 2..4 after 1..3 octal digits
  unsigned value = 0;
  const index_t l = token.len();
  for (index_t i = 0; i < l; i++) {
    const char c = token[i];
    if (state == 0 && escapech && c == escapech) {
      state = 1;
      value = 0;
    } else if (state == 1 && controlOf(c)) {
      out[n++] = controlOf(c);
      state = 0;
    } else if (state >= 1 && state <= 3 && c >= '0' && c <= '7') {
      value = value * 8 + unsigned(c - '0');
      state++;
    } else if (state > 1) {
      out[n++] = char(value & 0xFF);
      if (escapech && c == escapech) {
        state = 1;
        value = 0;
      } else {
        out[n++] = c;
        state = 0;
      }
    } else {
      out[n++] = c;
      state = 0;
    }
  }
  if (state > 1)
    out[n++] = char(value & 0xFF);
  return n;
}

}  // namespace

UtilString::UtilString(const UtilToken& text) {
  if (text.len())
    copy(text.str(), text.len());
}

UtilString::UtilString(const char* text) : UtilString(UtilToken(text)) {}

UtilString::UtilString(index_t at, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  try {
    API_UtilStringVsprintf(*this, at, fmt, ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
}

const char* UtilString::text() const {
  const char* d = data();
  return d ? d : "";
}

UtilString& UtilString::sprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  try {
    API_UtilStringVsprintf(*this, len(), fmt, ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  return *this;
}

UtilString& UtilString::vsprintf(const char* fmt, va_list ap) { return API_UtilStringVsprintf(*this, len(), fmt, ap); }

UtilString& UtilString::sprintf(index_t at, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  try {
    API_UtilStringVsprintf(*this, at, fmt, ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  return *this;
}

UtilString& UtilString::vsprintf(index_t at, const char* fmt, va_list ap) {
  return API_UtilStringVsprintf(*this, at, fmt, ap);
}

UtilString& UtilString::quote(const UtilToken& token, char quotech, char escapech) {
  return API_UtilStringQuote(*this, len(), token, quotech, escapech);
}

UtilString& UtilString::quote(index_t at, const UtilToken& token, char quotech, char escapech) {
  return API_UtilStringQuote(*this, at, token, quotech, escapech);
}

UtilString& UtilString::unQuote(const UtilToken& token, char quotech, char escapech) {
  return API_UtilStringUnQuote(*this, len(), token, quotech, escapech);
}

UtilString& UtilString::unQuote(index_t at, const UtilToken& token, char quotech, char escapech) {
  return API_UtilStringUnQuote(*this, at, token, quotech, escapech);
}

UtilString& UtilString::operator=(const UtilString& other) {
  array_type::operator=(other);
  return *this;
}

UtilString& UtilString::operator=(UtilString&& other) noexcept {
  array_type::operator=(std::move(other));
  return *this;
}

UtilString& UtilString::operator=(const UtilToken& text) {
  source_t src(*this, text);
  if (src.text.len())
    copy(src.text.str(), src.text.len());
  else
    size(0);
  return *this;
}

UtilString& UtilString::operator+=(const UtilToken& text) {
  if (!text.len())
    return *this;
  source_t src(*this, text);
  append(src.text.str(), src.text.len());
  return *this;
}

UtilString UtilString::operator+(const UtilToken& text) const {
  UtilString result(*this);
  result += text;
  return result;
}

UtilString& API_UtilStringVsprintf(UtilString& string, index_t at, const char* fmt, va_list ap) {
  // Formatting into a buffer of its own first keeps arguments that point
  // into this very string valid while it is written.
  char small[256];
  va_list aq;
  va_copy(aq, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, aq);
  va_end(aq);
  if (n < 0)
    return string;  // encoding error: no larger buffer would cure it
  if (size_t(n) < sizeof small) {
    place(string, at, small, index_t(n));
    return string;
  }
  std::string large(size_t(n), '\0');
  va_copy(aq, ap);
  const int m = std::vsnprintf(large.data(), large.size() + 1, fmt, aq);
  va_end(aq);
  if (m != n)
    return string;  // the arguments changed between the two passes
  place(string, at, large.data(), index_t(n));
  return string;
}

UtilString& API_UtilStringQuote(UtilString& string, index_t at, const UtilToken& token, char quotech, char escapech) {
  source_t src(string, token);
  uint64_t n = 0;
  quoteText(src.text, quotech, escapech, [&n](char) { n++; });
  checkLength(n);
  char* out = room(string, at, index_t(n));
  quoteText(src.text, quotech, escapech, [&out](char c) { *out++ = c; });
  return string;
}

UtilString& API_UtilStringUnQuote(UtilString& string, index_t at, const UtilToken& token, char quotech, char escapech) {
  UtilToken text = token;
  if (quotech)
    text = text.trimSpace().trimChar(quotech);
  source_t src(string, text);
  char* out = room(string, at, src.text.len());
  const index_t n = out ? unQuoteText(src.text, escapech, out) : 0;
  string.size(at + n);
  return string;
}
