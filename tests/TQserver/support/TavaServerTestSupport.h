// Pieces shared by the server's tests: times, a small configuration and
// the rev and bps records of one revolution as the output thread makes them.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaRackLink.h"
#include "UtilScanner.h"
#include "UtilTime64.h"

namespace tqtest {

inline UtilTime64 utc(int y, int mo, int d, int h, int mi, int s, int us = 0) {
  return UtilTime64(UtilTime64::expanded_t(y, mo, d, h, mi, s, us), 0);
}

// Configuration "cfg", revision 3: board Daq1 on Host1, rack Rack1 on
// RackHost, and one 3-blade stage whose probes Probe101, Probe102, ...
// hold board channels 0 .. probes-1.
inline TavaConfig makeServerConfig(unsigned probes = 2) {
  TavaConfig c;
  c.name(UtilString("cfg"));
  c.insertDaq(0, UtilToken("Host1"));
  c.insertRack(0, UtilToken("RackHost"));
  c.stageBlades(0, 3);
  for (index_t p = 0; p < probes; ++p) {
    c.probeStage(p, 0);
    c.probeChannel(p, p);
  }
  UtilString text("Begin Configuration\nrevision = 3\nEnd Configuration\n");
  UtilScanner scanner(text);
  c.load(scanner);
  return c;
}

// A sync word of sync period 1 marked by the once-per-revolution tag.
constexpr uint32_t kSync = (1u << TavaData::SYNC_COUNT_SHIFT) | TavaData::SYNC_SOURCE_1_REV;

inline TavaData revRecord(UtilTime64 t, unsigned channel, uint64_t rev, float speed) {
  TavaData r = TavaData::allocateRev(0);
  r->time = t;
  r->rev.channel = uint8_t(channel);
  r->rev.valid = 1;
  r->rev.syncInfo = kSync;
  r->rev.speed = speed;
  r->rev.length = speed > 0 ? 1 / speed : 0;
  r->rev.scale = 0.001f;
  r->rev.range = 5;
  r->rev.revFirst = r->rev.revLast = rev;
  r->rev.numSamples = 1000;
  for (unsigned i = 0; i < TavaData::REV_BLOCKSIZE; ++i)
    r->rev.data[i] = {int16_t(i % 300), int16_t(i % 300 + 20), int16_t(i % 300 - 20), 0};
  return r;
}

// A valid, stable single bps record.
inline TavaData bpsRecord(UtilTime64 t, unsigned channel, uint64_t rev, float speed, float rms,
                          std::initializer_list<float> amplitudes) {
  TavaData b = TavaData::allocateSingleBps(0, index_t(amplitudes.size()));
  b->time = t;
  b->bps.channel = uint8_t(channel);
  b->bps.syncInfo = kSync;
  b->bps.speed = speed;
  b->bps.rms = rms;
  b->bps.scale = 0.001f;
  b->bps.range = 5;
  b->bps.info.valid = b->bps.info.stable = 1;
  b->bps.single.revNum = rev;
  unsigned i = 0;
  for (float a : amplitudes) {
    b->bps.single.data[i] = {a, 0.25f * float(i)};
    ++i;
  }
  return b;
}

// The set of one revolution: a rev and a 3-blade bps record on each of the
// first `channels` channels, speed in revolutions per second.
inline TavaData::set_t revolutionSet(UtilTime64 t, uint64_t rev, float speed, unsigned channels = 2) {
  TavaData::set_t s;
  for (unsigned k = 0; k < channels; ++k) {
    s.revData[k] = revRecord(t, k, rev, speed);
    s.bpsData[k] = bpsRecord(t, k, rev, speed, 1.0f, {1.0f, 1.5f, 2.0f});
  }
  return s;
}

// A rack server as the acquisition server sees it: a ready rack whose
// amplifiers are all present and locked and whose relays are all closed,
// unless a test says otherwise; the commands it receives are kept.
struct FakeRack : TavaRackLink {
  int readyState = 1;
  int relays[12];
  int presentSlots[12];
  TavaDemodulator demodulators[12];
  std::vector<std::pair<unsigned, int>> relayCommands;
  std::vector<std::pair<unsigned, TavaDemodulator>> demodulatorCommands;

  FakeRack() {
    for (unsigned i = 0; i < 12; ++i) {
      relays[i] = 1;
      presentSlots[i] = 1;
      demodulators[i] = TavaDemodulator(true);
      demodulators[i].status = TavaDemodulator::STATUS_LOCKED;
    }
  }
  int ready() const override { return readyState; }
  int relay(unsigned slot) const override { return relays[slot]; }
  int present(unsigned slot) const override { return presentSlots[slot]; }
  const TavaDemodulator& demodulator(unsigned slot) const override { return demodulators[slot]; }
  void relay(unsigned slot, int state) override { relayCommands.emplace_back(slot, state); }
  void demodulator(unsigned slot, const TavaDemodulator& settings) override {
    demodulatorCommands.emplace_back(slot, TavaDemodulator(settings, true));
  }
};

}  // namespace tqtest
