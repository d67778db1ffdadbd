#ifndef UTIL_CRC64_H
#define UTIL_CRC64_H

// CRC-64 accumulator with the ECMA-182 polynomial 0x42F0E1EBA9EA3693, most
// significant bit first. The accumulator keeps the raw register: no initial
// inversion and no final XOR. The caller picks the start value and chains
// calls by passing the previous result. The password hashes of stored
// configurations are this CRC from start value 0, so it must not change by a
// single bit; over "123456789" from 0 it is 0x6C40DF5F0B497347. The
// encodings of the add() overloads are part of that format.
//
// Stateless functions and constant tables; an accumulator object belongs to
// one thread.

#include <cstdint>

#include "Util.h"

class UtilToken;
class UtilString;
class UtilStringList;

// The register after feeding cnt bytes of dat into crc; cnt 0 returns crc.
uint64_t API_UtilCrc64(uint64_t crc, const void* dat, index_t cnt);

class UtilCrc64 {
public:
  explicit UtilCrc64(uint64_t start = 0) : _value(start) {}

  operator const uint64_t&() const { return _value; }

  UtilCrc64& add(const void* data, index_t n);
  // Integers go in as their bytes, little-endian, whatever the machine:
  // 1 byte for char, 2 for short, 4 for int, 8 for long.
  UtilCrc64& add(unsigned char v);
  UtilCrc64& add(signed char v);
  UtilCrc64& add(unsigned short v);
  UtilCrc64& add(short v);
  UtilCrc64& add(unsigned int v);
  UtilCrc64& add(int v);
  UtilCrc64& add(unsigned long v);
  UtilCrc64& add(long v);
  // Floating-point values go in rounded, so that the checksum does not
  // depend on the last bits: a float as the 32-bit word (mantissa x 10000
  // in the high half, binary exponent in the low half), a double as the
  // 64-bit word (mantissa x 1000000 high, exponent low), both little-endian.
  UtilCrc64& add(float v);
  UtilCrc64& add(double v);
  // Characters only, no terminator; a null text adds nothing. A list adds
  // its strings one after the other with nothing between them.
  UtilCrc64& add(const UtilToken& text);
  UtilCrc64& add(const char* text);
  UtilCrc64& add(const UtilString& text);
  UtilCrc64& add(const UtilStringList& list);

private:
  UtilCrc64& _addLittleEndian(uint64_t v, unsigned nbytes);

  uint64_t _value;
};

#endif
