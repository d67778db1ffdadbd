// Raw blocks for pipeline tests: each block owns its own sample buffer,
// given back through the record's freeBuffer like an acquisition thread's.
#pragma once

#include <cstdint>
#include <functional>

#include "TavaData.h"

namespace tavatest {

// Sample value of channel ch at absolute sample number s.
using signal_t = std::function<int16_t(uint64_t s, unsigned ch)>;

inline TavaData makeRaw(uint64_t startSample, const signal_t& signal, index_t host = 0) {
  TavaData d = TavaData::allocateRaw(host);
  auto* scans = new TavaData::scan_t[TavaData::RAW_BLOCKSIZE];
  for (uint32_t i = 0; i < TavaData::RAW_BLOCKSIZE; ++i)
    for (unsigned ch = 0; ch < TavaData::NUM_CHANNELS; ++ch)
      scans[i][ch] = signal(startSample + i, ch);
  d->raw.data = scans;
  d->raw.freeBuffer = [](TavaData::scan_t* data, void*) { delete[] data; };
  d->raw.startSample = startSample;
  for (unsigned ch = 0; ch < TavaData::NUM_CHANNELS; ++ch) {
    d->raw.channelInfo[ch].valid = d->raw.channelInfo[ch].stable = 1;
    d->raw.channelScale[ch] = 1.0f / 1000;
    d->raw.channelRange[ch] = 5;
  }
  return d;
}

// Block k of a run that starts at sample 0.
inline TavaData makeBlock(uint64_t k, const signal_t& signal) { return makeRaw(k * TavaData::RAW_BLOCKSIZE, signal); }

}  // namespace tavatest
