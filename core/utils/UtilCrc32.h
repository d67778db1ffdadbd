#pragma once

// CRC-32 accumulator with the reflected polynomial 0xEDB88320 (ISO-HDLC,
// IEEE 802.3). The accumulator keeps the raw register: no initial inversion
// and no final XOR. The caller picks the start value and chains calls by
// passing the previous result; the usual check value is
// ~API_UtilCrc32(0xFFFFFFFF, data, n). The add() overloads and their byte
// encodings are in UtilCrcFeed.h.
//
// Stateless functions and constant tables; an accumulator object belongs to
// one thread.

#include <cstdint>

#include "Util.h"
#include "UtilCrcFeed.h"

// The register after feeding cnt bytes of dat into crc; cnt 0 returns crc.
uint32_t API_UtilCrc32(uint32_t crc, const void* dat, index_t cnt);

class UtilCrc32 : public UtilCrcFeed<UtilCrc32, uint32_t, API_UtilCrc32> {
 public:
  explicit UtilCrc32(uint32_t start = 0) : UtilCrcFeed(start) {}
};
