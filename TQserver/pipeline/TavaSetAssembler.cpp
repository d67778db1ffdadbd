/*
 * Keeps one pair of records per channel and hands out the oldest revolution held, leaving later
 * ones for the next take().
 */
#include "TavaSetAssembler.h"

#include "TavaRpmCalculator.h"

TavaSetAssembler::TavaSetAssembler(index_t hostIndex, const bool present[TavaData::NUM_CHANNELS])
    : _hostIndex(hostIndex) {
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k)
    _present[k] = present[k];
}

// Replaces whatever the channel still holds.
void TavaSetAssembler::put(unsigned k, TavaData rev, TavaData bps) {
  _rev[k] = std::move(rev);
  _bps[k] = std::move(bps);
}

TavaData::set_t TavaSetAssembler::take() {
  // Serials are 32-bit and wrap: compare by difference.
  bool have = false;
  uint32_t oldest = 0;
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
    if (!_rev[k])
      continue;
    uint32_t serial = TavaRpmCalculator::revolution(_rev[k]);
    // 4294967295 counts as older than 2, because the signed difference is -3.
    if (!have || int32_t(serial - oldest) < 0)
      oldest = serial;
    have = true;
  }
  TavaData::set_t set;
  set.hostIndex = _hostIndex;
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
    if (_rev[k] && TavaRpmCalculator::revolution(_rev[k]) == oldest) {
      set.revData[k] = std::move(_rev[k]);
      set.bpsData[k] = std::move(_bps[k]);
      // Emptied explicitly, as take() reads an empty slot as no record.
      _rev[k] = TavaData();
      _bps[k] = TavaData();
    }
  }
  return set;
}
