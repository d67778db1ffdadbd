/*
 * Turns typed values into bytes for the register: numbers are packed into a fixed-width word and
 * texts give their characters. Both kinds end in add(data, n), which runs Update, so the order of
 * calls decides the checksum.
 */
#include "UtilCrcFeed.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "UtilCrc32.h"
#include "UtilCrc64.h"
#include "UtilString.h"
#include "UtilStringList.h"
#include "UtilToken.h"

namespace {

// frexp mantissa times scale, rounded half up and truncated toward zero as a
// C cast does. Infinities and NaN give INT_MIN, the value the x86 truncating
// conversion has always produced for them, so their checksums stay what they
// were.
int32_t scaledMantissa(double v, double scale, int& e) {
  // Set before the test, so infinities and NaN leave with exponent 0.
  e = 0;
  if (!std::isfinite(v))
    return INT32_MIN;
  // 1.0 at scale 10000 is 0.5 x 2^1: 5000.5 is cut to 5000, with e = 1. For -1.0, -4999.5 is cut
  // to -4999.
  return static_cast<int32_t>(std::frexp(v, &e) * scale + 0.5);
}

}  // namespace

template <class Crc, class Value, Value (*Update)(Value, const void*, index_t)>
Crc& UtilCrcFeed<Crc, Value, Update>::_addLittleEndian(uint64_t v, unsigned nbytes) {
  unsigned char b[8];
  for (unsigned i = 0; i < nbytes; ++i)
    b[i] = static_cast<unsigned char>(v >> (8 * i));
  return add(b, nbytes);
}

template <class Crc, class Value, Value (*Update)(Value, const void*, index_t)>
Crc& UtilCrcFeed<Crc, Value, Update>::add(float v) {
  int e;
  uint32_t m = static_cast<uint32_t>(scaledMantissa(v, 10000.0, e));
  // The masks keep a negative mantissa or exponent inside its own half. 1.0f packs to 0x13880001,
  // fed as 01 00 88 13.
  return _addLittleEndian(((m & 0xFFFFu) << 16) | (static_cast<uint32_t>(e) & 0xFFFFu), 4);
}

template <class Crc, class Value, Value (*Update)(Value, const void*, index_t)>
Crc& UtilCrcFeed<Crc, Value, Update>::add(double v) {
  int e;
  uint64_t m = static_cast<uint32_t>(scaledMantissa(v, 1000000.0, e));
  // Without the cast to 32 bits, a negative exponent would sign-extend over the mantissa half.
  return _addLittleEndian((m << 32) | static_cast<uint32_t>(e), 8);
}

template <class Crc, class Value, Value (*Update)(Value, const void*, index_t)>
Crc& UtilCrcFeed<Crc, Value, Update>::add(const UtilToken& text) {
  return add(text.str(), text.len());
}

template <class Crc, class Value, Value (*Update)(Value, const void*, index_t)>
Crc& UtilCrcFeed<Crc, Value, Update>::add(const char* text) {
  return text ? add(text, static_cast<index_t>(std::strlen(text))) : static_cast<Crc&>(*this);
}

template <class Crc, class Value, Value (*Update)(Value, const void*, index_t)>
Crc& UtilCrcFeed<Crc, Value, Update>::add(const UtilString& text) {
  return add(text.str(), text.len());
}

template <class Crc, class Value, Value (*Update)(Value, const void*, index_t)>
Crc& UtilCrcFeed<Crc, Value, Update>::add(const UtilStringList& list) {
  for (index_t i = 0; i < list.len(); ++i)
    add(list[i]);
  return static_cast<Crc&>(*this);
}

// The bodies above are visible only in this source file, so each accumulator needs its
// instantiation here to link.
template class UtilCrcFeed<UtilCrc32, uint32_t, API_UtilCrc32>;
template class UtilCrcFeed<UtilCrc64, uint64_t, API_UtilCrc64>;
