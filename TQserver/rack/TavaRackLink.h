// TavaRackLink: what the acquisition server's own decisions (alarm relays,
// automatic range and gain) need of its link to a rack server: the state
// the rack server last reported and the two commands that change it. The
// server's rack-server link implements it with the TavaServerLink members
// of the same names; tests use fakes.
//
// Slots are a rack's amplifier and relay slots 0..11; callers keep to that
// range. Commands are not acknowledged: the rack server's replies update the
// reported state later.
//
// Threads: the server's main thread only.
#pragma once

#include "TavaDemodulator.h"

class TavaRackLink {
 public:
  virtual ~TavaRackLink() = default;

  // Nonzero when the rack server reports its rack ready.
  virtual int ready() const = 0;
  // The relay state last reported: 1 closed, 0 open, negative unknown.
  virtual int relay(unsigned slot) const = 0;
  // Nonzero when an amplifier is reported in the slot.
  virtual int present(unsigned slot) const = 0;
  // The amplifier's demodulator settings and lock status last reported.
  virtual const TavaDemodulator& demodulator(unsigned slot) const = 0;

  // Switches a relay: 1 closed (normal), 0 open (alarm).
  virtual void relay(unsigned slot, int state) = 0;
  // Sends demodulator settings (in their download form).
  virtual void demodulator(unsigned slot, const TavaDemodulator& settings) = 0;
};
