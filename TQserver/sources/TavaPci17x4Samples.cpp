/*
 * Converts a block eight words at a time without branching on the range: masks made from the range
 * bits pick each word's factor. The AND and OR of the words, gathered in the same pass before they
 * are overwritten, then settle the per-channel range and stable flag.
 */
#include "TavaPci17x4Samples.h"

#include <cstring>

#include "pci17x4api.h"

namespace {

// Two scans per step.
typedef int16_t lanes_t __attribute__((vector_size(16)));
constexpr unsigned kLanes = sizeof(lanes_t) / sizeof(int16_t);
constexpr float kRangeVolts[4] = {5.0f, 2.5f, 1.0f, 0.5f};

lanes_t perChannel(int16_t c0, int16_t c1, int16_t c2, int16_t c3) { return lanes_t{c0, c1, c2, c3, c0, c1, c2, c3}; }

}  // namespace

void TavaPci17x4Samples::convert(TavaData::data_t& raw, const bool invert[TavaData::NUM_CHANNELS]) {
  static_assert(sizeof(TavaData::scan_t) * 2 == sizeof(lanes_t));
  int16_t sign[4];
  for (unsigned c = 0; c < 4; ++c)
    sign[c] = invert[c] ? -1 : 1;
  // The factor of range code k (bits b0, b1) is 10 - 5 b0 - 8 b1 + 4 b0 b1:
  // 10, 5, 2, 1, with the channel's sign.
  const lanes_t f10 = perChannel(10 * sign[0], 10 * sign[1], 10 * sign[2], 10 * sign[3]);
  const lanes_t f5 = perChannel(5 * sign[0], 5 * sign[1], 5 * sign[2], 5 * sign[3]);
  const lanes_t f8 = perChannel(8 * sign[0], 8 * sign[1], 8 * sign[2], 8 * sign[3]);
  const lanes_t f4 = perChannel(4 * sign[0], 4 * sign[1], 4 * sign[2], 4 * sign[3]);
  const lanes_t valueMask = lanes_t{} + int16_t(PCI17X4_DATA_SAMPMASK);
  const lanes_t bias = lanes_t{} + int16_t(PCI17X4_DATA_SAMPBIAS);
  lanes_t codesAnd = lanes_t{} - 1, codesOr = lanes_t{};

  auto* words = reinterpret_cast<unsigned char*>(raw.raw.data);
  for (unsigned i = 0; i < TavaData::RAW_BLOCKSIZE * 4 / kLanes; ++i) {
    lanes_t w;
    std::memcpy(&w, words + i * sizeof w, sizeof w);
    codesAnd &= w;
    codesOr |= w;
    // The lanes are signed, so the right shift spreads the top bit over the whole lane and b0 can
    // mask a factor.
    lanes_t b0 = (w << 3) >> 15;  // all ones where range bit 0 (bit 12) is set
    lanes_t b1 = (w << 2) >> 15;  // range bit 1 (bit 13)
    lanes_t factor = f10 - (f5 & b0) - (f8 & b1) + (f4 & b0 & b1);
    // Value 2148 with code 1 gives 100 * 5 = 500 counts. The extreme, -2048 * 10 = -20480, still
    // fits int16.
    lanes_t sample = ((w & valueMask) - bias) * factor;
    std::memcpy(words + i * sizeof w, &sample, sizeof w);
  }

  for (unsigned c = 0; c < 4; ++c) {
    // Lanes c and c + 4 both hold channel c. A block that mixes codes 1 and 2 gives 0 here and 3
    // below, so it is not stable and reports 5 V.
    unsigned all = unsigned(uint16_t(codesAnd[c] & codesAnd[c + 4])) >> PCI17X4_DATA_RANGESHIFT & 3;
    unsigned any = unsigned(uint16_t(codesOr[c] | codesOr[c + 4])) >> PCI17X4_DATA_RANGESHIFT & 3;
    raw.raw.channelScale[c] = SCALE;
    raw.raw.channelRange[c] = kRangeVolts[all];
    raw.raw.channelInfo[c].range = uint8_t(all);
    raw.raw.channelInfo[c].stable = all == any;
  }
}
