#include "UtilCrc32.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "UtilString.h"
#include "UtilStringList.h"
#include "UtilToken.h"

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint32_t, 256> table = makeTable();
static_assert(table[1] == 0x77073096u, "reflected CRC-32 table");

// frexp mantissa times scale, rounded half up and truncated toward zero as a
// C cast does. Infinities and NaN give INT_MIN, the value the x86 truncating
// conversion has always produced for them, so their checksums stay what they
// were.
int32_t scaledMantissa(double v, double scale, int& e) {
  e = 0;
  if (!std::isfinite(v)) return INT32_MIN;
  return static_cast<int32_t>(std::frexp(v, &e) * scale + 0.5);
}

}  // namespace

uint32_t API_UtilCrc32(uint32_t crc, const void* dat, index_t cnt) {
  const unsigned char* p = static_cast<const unsigned char*>(dat);
  for (index_t i = 0; i < cnt; ++i) crc = table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

UtilCrc32& UtilCrc32::add(const void* data, index_t n) {
  _value = API_UtilCrc32(_value, data, n);
  return *this;
}

UtilCrc32& UtilCrc32::_addLittleEndian(uint64_t v, unsigned nbytes) {
  unsigned char b[8];
  for (unsigned i = 0; i < nbytes; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  return add(b, nbytes);
}

UtilCrc32& UtilCrc32::add(unsigned char v) { return _addLittleEndian(v, 1); }
UtilCrc32& UtilCrc32::add(signed char v) { return _addLittleEndian(static_cast<uint8_t>(v), 1); }
UtilCrc32& UtilCrc32::add(unsigned short v) { return _addLittleEndian(v, 2); }
UtilCrc32& UtilCrc32::add(short v) { return _addLittleEndian(static_cast<uint16_t>(v), 2); }
UtilCrc32& UtilCrc32::add(unsigned int v) { return _addLittleEndian(v, 4); }
UtilCrc32& UtilCrc32::add(int v) { return _addLittleEndian(static_cast<uint32_t>(v), 4); }
UtilCrc32& UtilCrc32::add(unsigned long v) { return _addLittleEndian(v, 8); }
UtilCrc32& UtilCrc32::add(long v) { return _addLittleEndian(static_cast<uint64_t>(v), 8); }

UtilCrc32& UtilCrc32::add(float v) {
  int e;
  uint32_t m = static_cast<uint32_t>(scaledMantissa(v, 10000.0, e));
  return _addLittleEndian(((m & 0xFFFFu) << 16) | (static_cast<uint32_t>(e) & 0xFFFFu), 4);
}

UtilCrc32& UtilCrc32::add(double v) {
  int e;
  uint64_t m = static_cast<uint32_t>(scaledMantissa(v, 1000000.0, e));
  return _addLittleEndian((m << 32) | static_cast<uint32_t>(e), 8);
}

UtilCrc32& UtilCrc32::add(const UtilToken& text) { return add(text.str(), text.len()); }

UtilCrc32& UtilCrc32::add(const char* text) {
  return text ? add(text, static_cast<index_t>(std::strlen(text))) : *this;
}

UtilCrc32& UtilCrc32::add(const UtilString& text) { return add(text.str(), text.len()); }

UtilCrc32& UtilCrc32::add(const UtilStringList& list) {
  for (index_t i = 0; i < list.len(); ++i) add(list[i]);
  return *this;
}
