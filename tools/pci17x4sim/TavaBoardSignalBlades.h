// TavaBoardSignalBlades: a rotor seen by four probes: one pulse per blade
// pass, a flat baseline between them, and a once-per-revolution tag on the
// trigger input of every channel. Each channel sees the blades a quarter of a
// blade pitch later than the one before.
#pragma once

#include "TavaBoardSignal.h"

class TavaBoardSignalBlades : public TavaBoardSignal {
 public:
  struct rotor_t {
    double revsPerSecond = 100;
    unsigned blades = 20;
    double peakVolts = 2.0;     // pulse height above the baseline
    double baseVolts = -1.0;    // between pulses
    double pulseWidth = 0.2;    // of a blade pitch, at half height
    double tagSeconds = 20e-6;  // tag pulse length
  };

  explicit TavaBoardSignalBlades(const rotor_t& rotor) : _rotor(rotor) {}
  void sample(uint64_t first, unsigned count, double rate, analog_t* out) override;

 private:
  rotor_t _rotor;
};
