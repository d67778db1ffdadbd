/*
 * Updates a reflected CRC-32 byte by byte from a table built at compile time.
 */
#include "UtilCrc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k)
      r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint32_t, 256> table = makeTable();
static_assert(table[1] == 0x77073096u, "reflected CRC-32 table");

}  // namespace

// Inverts nothing on entry or exit, so a result passed back as crc continues over the next piece;
// cnt 0 returns crc unchanged.
uint32_t API_UtilCrc32(uint32_t crc, const void* dat, index_t cnt) {
  const unsigned char* p = static_cast<const unsigned char*>(dat);
  for (index_t i = 0; i < cnt; ++i)
    crc = table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}
