/*
 * Runs a CRC-64 over bytes, one lookup per byte in a 256-entry table built at compile time.
 */
#include "UtilCrc64.h"

#include <array>

namespace {

constexpr std::array<uint64_t, 256> makeTable() {
  constexpr uint64_t poly = 0x42F0E1EBA9EA3693ull;
  std::array<uint64_t, 256> t{};
  for (uint64_t i = 0; i < 256; ++i) {
    // The byte starts in the top eight bits, where eight left shifts push it out completely,
    // applying poly for each 1.
    uint64_t r = i << 56;
    for (int k = 0; k < 8; ++k)
      r = (r & (1ull << 63)) ? (r << 1) ^ poly : r << 1;
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint64_t, 256> table = makeTable();
static_assert(table[1] == 0x42F0E1EBA9EA3693ull, "MSB-first ECMA-182 table");

}  // namespace

uint64_t API_UtilCrc64(uint64_t crc, const void* dat, index_t cnt) {
  const unsigned char* p = static_cast<const unsigned char*>(dat);
  for (index_t i = 0; i < cnt; ++i)
    crc = table[((crc >> 56) ^ p[i]) & 0xFFu] ^ (crc << 8);
  return crc;
}
