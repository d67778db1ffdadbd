/*
 * Copies simulator settings between the records and the panel's values. load() takes the common
 * values from the first record, while store() spreads them over every record, so records that
 * differed become alike after one round trip. The levels follow the same row mapping in both
 * directions.
 */
#include "TavaSimulatorSettings.h"

TavaSimulatorSettings::TavaSimulatorSettings() {
  for (unsigned r = 0; r < ROWS; ++r) {
    pulseValue[r] = 60;
    noiseValue[r] = 5;
  }
}

void TavaSimulatorSettings::load(TavaSimulator* const* records, unsigned count) {
  if (count && records[0]) {
    const TavaSimulator& first = *records[0];
    speedValue = first.speedValue;
    speedRate = first.speedRate;
    triggerEnable = first.triggerEnable;
    sweepEnable = first.sweepEnable;
    pulseShape = first.pulseShape;
    pulseDip = first.pulseDip;
    start = first.start;
  }
  for (unsigned r = 0; r < ROWS; ++r) {
    // rowUsed() is tested first, so the list is not read past count. Row 6 gives record 1, channel
    // 2.
    const TavaSimulator* sim = rowUsed(r, count) ? records[record(r)] : nullptr;
    pulseValue[r] = sim ? sim->pulseValue[channel(r)] : 0;
    noiseValue[r] = sim ? sim->noiseValue[channel(r)] : 0;
  }
}

void TavaSimulatorSettings::store(TavaSimulator* const* records, unsigned count) const {
  for (unsigned i = 0; i < count; ++i) {
    TavaSimulator* sim = records[i];
    if (!sim)
      continue;
    sim->speedValue = speedValue;
    sim->speedRate = speedRate;
    sim->triggerEnable = triggerEnable;
    sim->sweepEnable = sweepEnable;
    sim->pulseShape = static_cast<int32_t>(pulseShape);
    sim->pulseDip = static_cast<int32_t>(pulseDip);
    sim->start = start;
    for (unsigned c = 0; c < CHANNELS; ++c) {
      const unsigned r = i * CHANNELS + c;
      // Record 3 would start at row 12, so it gets the common values but no levels.
      if (r >= ROWS)
        break;
      sim->pulseValue[c] = static_cast<int32_t>(pulseValue[r]);
      sim->noiseValue[c] = static_cast<int32_t>(noiseValue[r]);
    }
  }
}
