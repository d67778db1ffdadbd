#ifndef UTIL_CRC32_H
#define UTIL_CRC32_H

// CRC-32 accumulator with the reflected polynomial 0xEDB88320 (ISO-HDLC,
// IEEE 802.3). The accumulator keeps the raw register: no initial inversion
// and no final XOR. The caller picks the start value and chains calls by
// passing the previous result; the usual check value is
// ~API_UtilCrc32(0xFFFFFFFF, data, n). Stored checksums depend on every byte
// fed here, so the encodings of the add() overloads are part of the format.
//
// Stateless functions and constant tables; an accumulator object belongs to
// one thread.

#include <cstdint>

#include "Util.h"

class UtilToken;
class UtilString;
class UtilStringList;

// The register after feeding cnt bytes of dat into crc; cnt 0 returns crc.
uint32_t API_UtilCrc32(uint32_t crc, const void* dat, index_t cnt);

class UtilCrc32 {
public:
  explicit UtilCrc32(uint32_t start = 0) : _value(start) {}

  operator const uint32_t&() const { return _value; }

  UtilCrc32& add(const void* data, index_t n);
  // Integers go in as their bytes, little-endian, whatever the machine:
  // 1 byte for char, 2 for short, 4 for int, 8 for long.
  UtilCrc32& add(unsigned char v);
  UtilCrc32& add(signed char v);
  UtilCrc32& add(unsigned short v);
  UtilCrc32& add(short v);
  UtilCrc32& add(unsigned int v);
  UtilCrc32& add(int v);
  UtilCrc32& add(unsigned long v);
  UtilCrc32& add(long v);
  // Floating-point values go in rounded, so that the checksum does not
  // depend on the last bits: a float as the 32-bit word (mantissa x 10000
  // in the high half, binary exponent in the low half), a double as the
  // 64-bit word (mantissa x 1000000 high, exponent low), both little-endian.
  UtilCrc32& add(float v);
  UtilCrc32& add(double v);
  // Characters only, no terminator; a null text adds nothing. A list adds
  // its strings one after the other with nothing between them.
  UtilCrc32& add(const UtilToken& text);
  UtilCrc32& add(const char* text);
  UtilCrc32& add(const UtilString& text);
  UtilCrc32& add(const UtilStringList& list);

private:
  UtilCrc32& _addLittleEndian(uint64_t v, unsigned nbytes);

  uint32_t _value;
};

#endif
