/*
 * Computes each scan from its number alone, with no state kept between calls: the fraction of a
 * revolution sets the tag, and the place within a blade pitch sets the pulse.
 */
#include "TavaBoardSignalBlades.h"

#include <cmath>

void TavaBoardSignalBlades::sample(uint64_t first, unsigned count, double rate, analog_t* out) {
  const double revsPerScan = _rotor.revsPerSecond / rate;
  const double tagRevs = _rotor.tagSeconds * _rotor.revsPerSecond;
  const double width = _rotor.pulseWidth > 0 ? _rotor.pulseWidth : 1e-3;
  for (unsigned i = 0; i < count; ++i) {
    double revs = double(first + i) * revsPerScan;
    double phase = revs - std::floor(revs);
    analog_t& scan = out[i];
    scan.trigger = phase < tagRevs ? 0xF : 0;
    for (unsigned c = 0; c < 4; ++c) {
      double pitch = phase * _rotor.blades - 0.25 * c;
      double offset = pitch - std::floor(pitch) - 0.5;  // -0.5 .. 0.5 around the blade
      double x = offset / width;
      // Half a width from the peak, x is 0.5 and the exponential comes to 0.5.
      scan.volts[c] = float(_rotor.baseVolts + _rotor.peakVolts * std::exp(-2.772588722 * x * x));
    }
  }
}
