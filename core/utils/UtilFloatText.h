// UtilFloatText: printf's "%.<precision>g" text of a double in the C locale,
// whatever the process locale, without printf's cost. Long numeric exports
// (millions of values) spend most of their time here.
//
// The text is exactly what glibc's printf gives: the value rounded to
// `precision` significant digits (ties to even on the exact binary value),
// fixed or exponent form by the rounded exponent, trailing zeros and a
// bare decimal point dropped, "-0" for negative zero, "inf" and "nan" with
// their sign.
//
// Reentrant, keeps no state, never fails.
#pragma once

#include <cstddef>
#include <string>

class UtilFloatText {
 public:
  // Room general() needs at out: more than its longest text (sign, 17
  // digits, point, "0.000" and a five-character exponent), since it
  // writes whole runs of digits and then cuts them.
  enum { MAX_GENERAL = 48 };
  // Every double is told apart at 17 digits.
  enum { MAX_PRECISION = 17 };

  // Writes the text of v at out (MAX_GENERAL bytes of room, not
  // terminated) and returns the end of it. The precision is taken as 1
  // when below 1 (as printf does) and as MAX_PRECISION when above it.
  static char* general(char* out, double v, int precision);
  // The text of a float, as printf prints it widened to double: the same
  // as general(out, double(v), precision), faster for the values a
  // recording holds.
  static char* general(char* out, float v, int precision);
  // Writes, for each of count floats (the i-th at first[i * stride]), the
  // separator and the float's text as above; room for count times
  // 1 + MAX_GENERAL bytes at out. Returns the end.
  static char* generalFields(char* out, const float* first, size_t stride, unsigned count, int precision,
                             char separator);
  static void appendGeneral(std::string& s, double v, int precision) {
    char buf[MAX_GENERAL];
    s.append(buf, general(buf, v, precision));
  }
};
