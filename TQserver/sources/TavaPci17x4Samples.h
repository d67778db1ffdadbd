// TavaPci17x4Samples: turns an A/D board's raw block from board words into
// signed samples, in place in the DMA ring. A word holds a 12-bit offset
// binary value and the range code it was taken with; the sample becomes
// (value - 2048) times 10, 5, 2 or 1 for the ranges +-5, 2.5, 1 and 0.5 V,
// so every range shares one scale of 2^-12 V per count (negated for an
// inverted channel). The block's per-channel scale, range and stable flag
// (one range code throughout the block) are set from the codes found.
#pragma once

#include "TavaData.h"

class TavaPci17x4Samples {
 public:
  static constexpr float SCALE = 1.0f / 4096;  // volts per count

  // Converts raw.raw.data's RAW_BLOCKSIZE scans; invert[c] negates channel c.
  static void convert(TavaData::data_t& raw, const bool invert[TavaData::NUM_CHANNELS]);
};
