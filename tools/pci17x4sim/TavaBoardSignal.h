// TavaBoardSignal: what a stand-in A/D board samples, as volts and trigger
// input per scan. The board turns it into sample words with the range codes
// set at the time.
//
// sample() runs on the board's producer thread (or the thread that advances a
// hand-paced board); a signal is used by one board at a time.
#pragma once

#include <cstdint>

class TavaBoardSignal {
 public:
  struct analog_t {
    float volts[4];   // channels 0 to 3
    uint8_t trigger;  // bit c: channel c's trigger bit is set
  };

  virtual ~TavaBoardSignal() = default;
  // Fills count scans starting at scan number first since the DMA started;
  // rate is the board's sample rate now, in scans per second.
  virtual void sample(uint64_t first, unsigned count, double rate, analog_t* out) = 0;
};
