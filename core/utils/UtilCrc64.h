#pragma once

// CRC-64 accumulator with the ECMA-182 polynomial 0x42F0E1EBA9EA3693, most
// significant bit first. The accumulator keeps the raw register: no initial
// inversion and no final XOR. The caller picks the start value and chains
// calls by passing the previous result. The password hashes of stored
// configurations are this CRC from start value 0, so it must not change by a
// single bit; over "123456789" from 0 it is 0x6C40DF5F0B497347. The add()
// overloads and their byte encodings (part of that format) are in
// UtilCrcFeed.h.
//
// Stateless functions and constant tables; an accumulator object belongs to
// one thread.

#include <cstdint>

#include "Util.h"
#include "UtilCrcFeed.h"

// The register after feeding cnt bytes of dat into crc; cnt 0 returns crc.
uint64_t API_UtilCrc64(uint64_t crc, const void* dat, index_t cnt);

class UtilCrc64 : public UtilCrcFeed<UtilCrc64, uint64_t, API_UtilCrc64> {
 public:
  explicit UtilCrc64(uint64_t start = 0) : UtilCrcFeed(start) {}
};
