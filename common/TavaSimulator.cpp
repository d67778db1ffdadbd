/*
 * Builds default simulator settings, unpacks received records and limits their numbers.
 * fromBytes() takes the numbers as they come; clamped() then returns a copy held within fixed
 * ranges and the configured engine limits, leaving the original as received.
 */
#include "TavaSimulator.h"

#include <cstring>

#include "TavaConfig.h"

namespace {

// lo..hi; not-a-number gives lo. A limit that is not a positive number gives 0.
double clampSpeed(double v, double limit) {
  const double ceiling = TavaSimulator::MAX_SPEED;
  // The comparisons are written so that not-a-number falls through to 0. A limit of 2000000 gives
  // a ceiling of 1000000; a limit of -5 gives 0 and so forces the speed to 0.
  double hi = limit > 0 ? (limit < ceiling ? limit : ceiling) : 0.0;
  return v > 0 ? (v < hi ? v : hi) : 0.0;
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

TavaSimulator::TavaSimulator(const TavaConfig& cfg)
    : speedValue(cfg.engine().maximumSpeed / 2),
      speedRate(cfg.engine().maxSpeedRate / 2),
      pulseShape(4),
      pulseDip(0),
      pulseValue{60, 60, 60, 60},
      noiseValue{5, 5, 5, 5},
      sweepEnable(false),
      triggerEnable(true),
      start(false),
      index(0),
      _pad{0, 0, 0, 0} {}

bool TavaSimulator::fromBytes(const void* bytes, size_t n) {
  if (!bytes || n < RECORD_SIZE)
    return false;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  // Copied field by field because the received block need not be aligned for double or int32_t.
  std::memcpy(&speedValue, b + offsetof(TavaSimulator, speedValue), sizeof speedValue);
  std::memcpy(&speedRate, b + offsetof(TavaSimulator, speedRate), sizeof speedRate);
  std::memcpy(&pulseShape, b + offsetof(TavaSimulator, pulseShape), sizeof pulseShape);
  std::memcpy(&pulseDip, b + offsetof(TavaSimulator, pulseDip), sizeof pulseDip);
  std::memcpy(pulseValue, b + offsetof(TavaSimulator, pulseValue), sizeof pulseValue);
  std::memcpy(noiseValue, b + offsetof(TavaSimulator, noiseValue), sizeof noiseValue);
  // Compared instead of copied: reading a bool whose byte holds, say, 2 is undefined behaviour.
  sweepEnable = b[offsetof(TavaSimulator, sweepEnable)] != 0;
  triggerEnable = b[offsetof(TavaSimulator, triggerEnable)] != 0;
  start = b[offsetof(TavaSimulator, start)] != 0;
  index = b[offsetof(TavaSimulator, index)];
  return true;
}

TavaSimulator TavaSimulator::clamped(const TavaConfig& cfg) const {
  TavaSimulator c(*this);
  c.speedValue = clampSpeed(speedValue, cfg.engine().maximumSpeed);
  c.speedRate = clampSpeed(speedRate, cfg.engine().maxSpeedRate);
  c.pulseShape = clampInt(pulseShape, MIN_PULSE_SHAPE, MAX_PULSE_SHAPE);
  c.pulseDip = clampInt(pulseDip, 0, MAX_PULSE_DIP);
  for (int k = 0; k < 4; k++) {
    c.pulseValue[k] = clampInt(pulseValue[k], 0, MAX_LEVEL);
    c.noiseValue[k] = clampInt(noiseValue[k], 0, MAX_LEVEL);
  }
  return c;
}
