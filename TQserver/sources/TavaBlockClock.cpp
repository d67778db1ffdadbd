/*
 * Advances a block's time stamp and sample number together, stretching or shrinking the step by
 * the lead measured against the system clock.
 */
#include "TavaBlockClock.h"

#include <cmath>
#include <utility>

TavaBlockClock::TavaBlockClock(double sampleRate, now_t now)
    : _sampleRate(sampleRate), _now(std::move(now)), _time(_now()) {}

void TavaBlockClock::next() {
  _sample += BLOCK_SAMPLES;
  _time += uint64_t(double(BLOCK_SAMPLES) / _sampleRate * _timescale * 1e6);
  if (_sample % CHECK_SAMPLES == 0)
    _correct();
}

void TavaBlockClock::_correct() {
  double period = double(DAMPING_SAMPLES) / _sampleRate;
  double ahead = double(_time - _now()) * 1e-6;  // seconds the stamps lead
  // Zero lead keeps the scale; with a 16 s period, a 0.8 ms lead multiplies it by 0.99995.
  double scale = (period - ahead) * _timescale / period;
  if (std::isnan(scale) || scale > MAX_SCALE)
    scale = MAX_SCALE;
  else if (scale < MIN_SCALE)
    scale = MIN_SCALE;
  _timescale = scale;
}
