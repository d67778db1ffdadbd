// A raw block record with its own sample buffer, for tests of the code that
// reads and converts board words.
#pragma once

#include <vector>

#include "TavaData.h"

struct TavaRawBlock {
  explicit TavaRawBlock(uint64_t startSample = 0) : scans(TavaData::RAW_BLOCKSIZE), record(TavaData::allocateRaw(0)) {
    record->raw.data = scans.data();
    record->raw.startSample = startSample;
  }
  // Every scan gets these four words.
  void fill(uint16_t ch0, uint16_t ch1, uint16_t ch2, uint16_t ch3) {
    for (TavaData::scan_t& s : scans) {
      s[0] = int16_t(ch0), s[1] = int16_t(ch1), s[2] = int16_t(ch2), s[3] = int16_t(ch3);
    }
  }
  // Sets the trigger bit of the channels in mask on scans [from, to).
  void pulse(unsigned from, unsigned to, unsigned mask) {
    for (unsigned s = from; s < to && s < scans.size(); ++s)
      for (unsigned c = 0; c < 4; ++c)
        if (mask >> c & 1)
          scans[s][c] = int16_t(uint16_t(scans[s][c]) | 0x8000);
  }
  std::vector<uint32_t> tags() const {
    return {record->raw.triggerSamples, record->raw.triggerSamples + record->raw.numTriggers};
  }

  std::vector<TavaData::scan_t> scans;
  TavaData record;
};
