// TavaBlockClock: the time stamps of an A/D board's raw blocks. Each block
// is stamped one block length (at the nominal sample rate, times a time
// scale) after the one before; every 64 blocks the stamps are compared with
// the system clock and the time scale is corrected, slowly and by at most
// 1 part in 10^4, so the stamps follow the board's own clock smoothly and
// still track the system time.
//
// The system clock is a function, so tests can run a board that is fast or
// slow without waiting. One thread uses a clock.
#pragma once

#include <cstdint>
#include <functional>

#include "UtilTime64.h"

class TavaBlockClock {
 public:
  using now_t = std::function<UtilTime64()>;
  enum : uint64_t {
    BLOCK_SAMPLES = 262144,
    CHECK_SAMPLES = uint64_t(1) << 24,  // every 64 blocks
    DAMPING_SAMPLES = uint64_t(1) << 28,
  };
  static constexpr double MIN_SCALE = 0.9999;
  static constexpr double MAX_SCALE = 1.0001;

  // Starts at the system time now, scale 1, sample 0.
  TavaBlockClock(double sampleRate, now_t now = UtilTime64::systemTime);

  // Stamp and first sample of the next block.
  UtilTime64 time() const { return _time; }
  uint64_t sample() const { return _sample; }
  double timescale() const { return _timescale; }
  // Moves on by one block, correcting the scale when a check is due.
  void next();

 private:
  void _correct();

  double _sampleRate;
  now_t _now;
  UtilTime64 _time;
  double _timescale = 1.0;
  uint64_t _sample = 0;
};
