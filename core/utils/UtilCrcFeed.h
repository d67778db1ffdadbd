#pragma once

// The typed feeds shared by the CRC accumulators (UtilCrc32, UtilCrc64):
// how each kind of value is turned into the bytes that go through the
// register. Stored checksums depend on every byte fed here, so these
// encodings are part of the stored formats and must not change.
//
// Crc is the accumulator class deriving from this one (every add() returns
// it, so calls chain); Update is its byte-level function, which takes the
// register, the bytes and their count and returns the new register.
//
// An accumulator object belongs to one thread.

#include <cstdint>

#include "Util.h"

class UtilToken;
class UtilString;
class UtilStringList;

template <class Crc, class Value, Value (*Update)(Value, const void*, index_t)>
class UtilCrcFeed {
 public:
  operator const Value&() const { return _value; }

  // cnt 0 leaves the register as it is (data may then be null).
  Crc& add(const void* data, index_t n) {
    _value = Update(_value, data, n);
    return static_cast<Crc&>(*this);
  }
  // Integers go in as their bytes, little-endian, whatever the machine:
  // 1 byte for char, 2 for short, 4 for int, 8 for long.
  Crc& add(unsigned char v) { return _addLittleEndian(v, 1); }
  Crc& add(signed char v) { return _addLittleEndian(static_cast<uint8_t>(v), 1); }
  Crc& add(unsigned short v) { return _addLittleEndian(v, 2); }
  Crc& add(short v) { return _addLittleEndian(static_cast<uint16_t>(v), 2); }
  Crc& add(unsigned int v) { return _addLittleEndian(v, 4); }
  Crc& add(int v) { return _addLittleEndian(static_cast<uint32_t>(v), 4); }
  Crc& add(unsigned long v) { return _addLittleEndian(v, 8); }
  Crc& add(long v) { return _addLittleEndian(static_cast<uint64_t>(v), 8); }
  // Floating-point values go in rounded, so that the checksum does not
  // depend on the last bits: a float as the 32-bit word (mantissa x 10000
  // in the high half, binary exponent in the low half), a double as the
  // 64-bit word (mantissa x 1000000 high, exponent low), both little-endian.
  Crc& add(float v);
  Crc& add(double v);
  // Characters only, no terminator; a null text adds nothing. A list adds
  // its strings one after the other with nothing between them.
  Crc& add(const UtilToken& text);
  Crc& add(const char* text);
  Crc& add(const UtilString& text);
  Crc& add(const UtilStringList& list);

 protected:
  explicit UtilCrcFeed(Value start) : _value(start) {}

 private:
  Crc& _addLittleEndian(uint64_t v, unsigned nbytes);

  Value _value;
};
