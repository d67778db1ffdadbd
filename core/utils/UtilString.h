#pragma once

// The text type of the system. A UtilString is a shared character array:
// copies share one block until one of them is changed (copy on write), the
// characters are always followed by a zero byte, and characters made by
// growing the string are blanks. An empty string may hold no block at all:
// str() is then null while text() is "".
//
// Strings that share a block are used by one thread at a time; hand a string
// to another thread as a copy of its own. Memory exhaustion throws
// std::bad_alloc; nothing else fails.
//
// Wherever an argument is called text, a UtilString, a UtilToken, a
// character pointer or a character array may be given.

#include <cstdarg>

#include "Util.h"
#include "UtilArray.h"
#include "UtilToken.h"

class UtilString : public UtilArray<char, 6944u> {
 public:
  typedef UtilArray<char, 6944u> array_type;

  UtilString() = default;
  // Shares the other block.
  UtilString(const UtilString& other) = default;
  UtilString(UtilString&& other) noexcept = default;
  UtilString(const UtilToken& text);
  // Up to the terminating zero; null gives an empty string.
  UtilString(const char* text);
  // at blanks followed by the formatted text.
  UtilString(index_t at, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  // The characters (zero-terminated), null when the string is empty. Valid
  // until the string changes or goes away.
  const char* str() const { return data(); }
  const char* s() const { return data(); }
  // As str(), but "" when the string is empty: never null.
  const char* text() const;
  const char* t() const { return text(); }
  index_t len() const { return size(); }
  index_t l() const { return size(); }

  // Formats at the end (appends). An encoding error in the C library leaves
  // the string unchanged.
  UtilString& sprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  UtilString& vsprintf(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
  // Formats starting at character at: characters before at are kept (blanks
  // fill up to at when the string is shorter), anything after the formatted
  // text is dropped. An encoding error leaves the string unchanged.
  UtilString& sprintf(index_t at, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  UtilString& vsprintf(index_t at, const char* fmt, va_list ap) __attribute__((format(printf, 3, 0)));

  // Appends (or writes at at, dropping what follows) the quoted form of
  // token: quotech around it (none when 0); quotech and escapech escaped,
  // backspace, line feed, carriage return and tab as \b \n \r \t, printable
  // ASCII (0x20..0x7E) as is, any other byte as up to 3 octal digits.
  // Without escapech (0) the token goes in unchanged. Every caller uses the
  // double quote and the backslash.
  UtilString& quote(const UtilToken& token, char quotech, char escapech);
  UtilString& quote(index_t at, const UtilToken& token, char quotech, char escapech);
  // Appends (or writes at at, dropping what follows) the unquoted form of
  // token: with quotech, surrounding white space and one pair of quotes
  // are removed first. Never fails: a lone escape at the end is dropped, an
  // octal value above 255 keeps its low 8 bits, a missing closing quote
  // leaves the opening one in the result. unQuote reads back exactly what
  // quote wrote with the same two characters, as long as neither is a
  // digit, white space or one of the escape letters b, n, r, t (those make
  // the quoted form ambiguous).
  UtilString& unQuote(const UtilToken& token, char quotech, char escapech);
  UtilString& unQuote(index_t at, const UtilToken& token, char quotech, char escapech);

  // Shares the other block (an empty source releases this one).
  UtilString& operator=(const UtilString& other);
  UtilString& operator=(UtilString&& other) noexcept;
  // Replace the contents by a copy of the text.
  UtilString& operator=(const UtilToken& text);
  UtilString& operator=(const char* text) { return *this = UtilToken(text); }

  // Append a copy of the text (or one character).
  UtilString& operator+=(const UtilToken& text);
  UtilString& operator+=(const UtilString& text) { return *this += UtilToken(text); }
  UtilString& operator+=(const char* text) { return *this += UtilToken(text); }
  // One character: the container's inline append, without an engine call
  // while the block has room (texts are built character by character).
  UtilString& operator+=(char c) {
    array_type::append(c);
    return *this;
  }

  // A new string: this one followed by the text.
  UtilString operator+(const UtilToken& text) const;
  UtilString operator+(const UtilString& text) const { return *this + UtilToken(text); }
  UtilString operator+(const char* text) const { return *this + UtilToken(text); }

  // Equal length and equal bytes; an empty string equals any empty text.
  bool operator==(const UtilToken& text) const { return UtilToken(*this) == text; }
  bool operator==(const UtilString& text) const { return UtilToken(*this) == UtilToken(text); }
  bool operator==(const char* text) const { return UtilToken(*this) == UtilToken(text); }
  bool operator!=(const UtilToken& text) const { return !(*this == text); }
  bool operator!=(const UtilString& text) const { return !(*this == text); }
  bool operator!=(const char* text) const { return !(*this == text); }
};

// Flat entry points behind the members above; each returns string.
UtilString& API_UtilStringVsprintf(UtilString& string, index_t at, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
UtilString& API_UtilStringQuote(UtilString& string, index_t at, const UtilToken& token, char quotech, char escapech);
UtilString& API_UtilStringUnQuote(UtilString& string, index_t at, const UtilToken& token, char quotech, char escapech);
