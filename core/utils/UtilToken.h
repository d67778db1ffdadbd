#pragma once

// A token is a non-owning slice of text: a pointer and a length, no
// terminating zero implied. It is copied by value and never frees anything;
// the text it points into must outlive it and must not change while the
// token is in use. Tokens are plain values: any thread may use its own.

#include <cstdint>

#include "Util.h"
#include "UtilArray.h"

class UtilToken {
 public:
  UtilToken() : _s(nullptr), _l(0) {}
  UtilToken(const char* s, index_t l) : _s(s), _l(l) {}
  // Up to the terminating zero; a null pointer gives length 0.
  UtilToken(const char* s);
  // The characters of a character array (a UtilString, for instance); null
  // when the array is empty. Valid until the array changes or goes away.
  template <unsigned O>
  UtilToken(const UtilArray<char, O>& a) : _s(a.data()), _l(_s ? a.size() : 0) {}

  const char* str() const { return _s; }
  const char* s() const { return _s; }
  index_t len() const { return _l; }
  index_t l() const { return _l; }

  // Requires i < len().
  char operator[](index_t i) const { return _s[i]; }
  // The last character, 0 when empty.
  char last() const { return _l ? _s[_l - 1] : 0; }

  explicit operator bool() const { return _l != 0; }
  bool isEmpty() const { return _l == 0; }
  // Null or of length 0.
  bool isBlank() const;

  // Equal lengths and equal bytes; two empty tokens are equal whatever their
  // pointers.
  bool operator==(const UtilToken& other) const;
  bool operator!=(const UtilToken& other) const { return !(*this == other); }

  // The slice without leading and trailing white space (the C locale's
  // white space among 0..127; bytes with the high bit set never are).
  UtilToken trimSpace() const;
  // Without one leading and one trailing ch, only when the token has at
  // least 2 characters and both ends are ch; otherwise unchanged.
  UtilToken trimChar(char ch) const;

  // Number conversion: the token must be wholly a number. Leading white
  // space is allowed, nothing may follow the number (a blank neither), and
  // the conversion always runs in the C locale whatever the process locale.
  // Bases as for strtol: 0 takes a 0x prefix as hexadecimal and a leading 0
  // as octal. Whenever the token is not wholly a number the value functions
  // return defaultval. integerValue and unsignedValue keep the low 32 bits
  // of the long conversion; the unsigned forms accept a leading minus sign
  // and wrap around as strtoul/strtoull do.
  bool isInteger(int base) const;
  bool isNumeric() const;
  int32_t integerValue(int32_t defaultval, int base) const;
  int64_t integerValue64(int64_t defaultval, int base) const;
  uint32_t unsignedValue(uint32_t defaultval, int base) const;
  uint64_t unsignedValue64(uint64_t defaultval, int base) const;
  double numericValue(double defaultval) const;

  // Display column reached at the end of the token's last line (tabs every
  // 8 columns); 0 when empty or when the token ends with a line end.
  index_t indent() const;

  // Whether each of the n tokens passes the test (true for n = 0).
  static bool isInteger(const UtilToken* tokens, index_t n, int base);
  static bool isNumeric(const UtilToken* tokens, index_t n);

 private:
  const char* _s;
  index_t _l;
};

// Flat entry points behind the members above.
bool API_UtilTokenIsBlank(const UtilToken& token);
UtilToken& API_UtilTokenTrimSpace(UtilToken& token, const UtilToken& input);
UtilToken& API_UtilTokenTrimChar(UtilToken& token, const UtilToken& input, char ch);
bool API_UtilTokenIsInteger(const UtilToken& token, int base);
bool API_UtilTokenIsNumeric(const UtilToken& token);
int32_t API_UtilTokenIntegerValue(const UtilToken& token, int32_t defaultval, int base);
int64_t API_UtilTokenIntegerValue64(const UtilToken& token, int64_t defaultval, int base);
uint32_t API_UtilTokenUnsignedValue(const UtilToken& token, uint32_t defaultval, int base);
uint64_t API_UtilTokenUnsignedValue64(const UtilToken& token, uint64_t defaultval, int base);
double API_UtilTokenNumericValue(const UtilToken& token, double defaultval);
index_t API_UtilTokenIndent(const UtilToken& token);
