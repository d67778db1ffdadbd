// The recording the client library's tests read, written with the domain
// model's writer. Every value follows from the revolution r, the channel
// ch and the blade b by the rules below, which the C and Python tests
// repeat; binary fractions keep them exact as 32-bit floats.
//
// Configuration "ClientTest": board Daq1 on host tqtest, rack Rack1 on
// host tqrack (alternative names "tqnowhere tqalias"); stage 0 "Fan" (8
// blades, 500 mm), stage 1 "Core" (12 blades, 300.5 mm); rack slot 0
// "FanA" on channel 0 and slot 1 "FanB" on channel 1, both on the fan at
// 0.25 and 1.5 rad, slot 2 "CoreA" on channel 2 on the core at 2.0 rad;
// channel 3 has no probe.
//
// Revolutions r = 0 .. REVS - 1, number FIRST_REV + r, sync word
// ((r + 1) << 5) | 16, speed 100 + r / 2:
//   channel 0: single blade-pass record of 8 blades, every revolution;
//   channel 1: multi-revolution blade-pass record of 8 blades, every one;
//   channel 2: single record of 12 blades when r % 3 == 0 only;
//   amplitude 1 + r/16 + ch/4 + b/64, position b/64, rms 0.5 + ch + r/8,
//   osc ch, gain 1, ac 2, filter 2, status 3, range 2.5 V, valid r % 2;
//   channel 0 also a rev record, compressed when r is even: bin i has
//   average ((7i + r) % 1000) - 500, maximum + 20, minimum - 20, scale 1/512.
#pragma once

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaFile.h"
#include "UtilScanner.h"

#include <memory>
#include <string>
#include <vector>

namespace clientrecording {

constexpr unsigned REVS = 12;
constexpr uint64_t FIRST_REV = 5000000000ull;
constexpr unsigned FAN_BLADES = 8, CORE_BLADES = 12;

inline TavaConfig config() {
  TavaConfig c;
  c.name(UtilString("ClientTest"));
  c.insertDaq(0, UtilToken("tqtest"));
  c.insertRack(0, UtilToken("tqrack"));
  c.rackAltNames(0, UtilString("tqnowhere tqalias"));
  c.insertStage(1);
  c.stageName(0, UtilString("Fan"));
  c.stageBlades(0, FAN_BLADES);
  c.stageDiameter(0, 500);
  c.stageName(1, UtilString("Core"));
  c.stageBlades(1, CORE_BLADES);
  c.stageDiameter(1, 300.5);
  const char* names[] = {"FanA", "FanB", "CoreA"};
  const double radial[] = {0.25, 1.5, 2.0};
  for (index_t p = 0; p < 3; ++p) {
    c.probeName(p, UtilString(names[p]));
    c.probeStage(p, p == 2 ? 1 : 0);
    c.probePosition(p, radial[p], 0, 0);
    c.probeChannel(p, p);
  }
  return c;
}

inline float amplitude(unsigned r, unsigned ch, unsigned b) { return 1 + r / 16.0f + ch / 4.0f + b / 64.0f; }
inline int16_t average(unsigned r, unsigned i) { return int16_t(int((7 * i + r) % 1000) - 500); }

inline TavaData bps(unsigned r, unsigned ch, unsigned blades, bool multi) {
  TavaData d = multi ? TavaData::allocateMultiBps(0, blades) : TavaData::allocateSingleBps(0, blades);
  TavaData::bps_t& b = d->bps;
  b.channel = uint8_t(ch);
  b.syncInfo = ((r + 1) << TavaData::SYNC_COUNT_SHIFT) | TavaData::SYNC_SOURCE_1_REV;
  b.speed = 100 + r / 2.0f;
  b.range = 2.5f;
  b.rms = 0.5f + ch + r / 8.0f;
  b.info = {uint8_t(ch), 1, 2, 2, 3, 0, 1, uint8_t(r % 2)};
  for (unsigned i = 0; i < blades; ++i) {
    if (multi)
      b.multi.data[i] = {amplitude(r, ch, i), i / 64.0f, 0, 0, 0, 0};
    else
      b.single.data[i] = {amplitude(r, ch, i), i / 64.0f};
  }
  if (multi)
    b.multi.revFirst = b.multi.revLast = FIRST_REV + r;
  else
    b.single.revNum = FIRST_REV + r;
  return d;
}

inline TavaData rev(unsigned r) {
  TavaData d = TavaData::allocateRev(0);
  TavaData::rev_t& v = d->rev;
  v.channel = 0;
  v.valid = 1;
  v.syncInfo = ((r + 1) << TavaData::SYNC_COUNT_SHIFT) | TavaData::SYNC_SOURCE_1_REV;
  v.speed = 100 + r / 2.0f;
  v.scale = 1 / 512.0f;
  v.revFirst = v.revLast = FIRST_REV + r;
  for (unsigned i = 0; i < TavaData::REV_BLOCKSIZE; ++i) {
    int16_t a = average(r, i);
    v.data[i] = {a, int16_t(a + 20), int16_t(a - 20), 0};
  }
  return r % 2 ? d : d.compressRev();
}

// The records of the recording, in the order they are written.
inline std::vector<TavaData> records() {
  std::vector<TavaData> out;
  for (unsigned r = 0; r < REVS; ++r) {
    out.push_back(bps(r, 0, FAN_BLADES, false));
    out.push_back(bps(r, 1, FAN_BLADES, true));
    if (r % 3 == 0)
      out.push_back(bps(r, 2, CORE_BLADES, false));
    out.push_back(rev(r));
  }
  return out;
}

// Writes the recording into folder with start time start (µs since 1970)
// and returns its path; empty on failure.
inline std::string write(const std::string& folder, UtilTime64 start, const std::vector<TavaData>& recs) {
  TavaConfig c = config();
  UtilString name = TavaFile::name(UtilToken(folder.c_str()), c, 0, start, "qrx");
  std::unique_ptr<TavaFile> f(TavaFile::create(c, name));
  if (!f)
    return "";
  int64_t t = 0;
  for (const TavaData& d : recs) {
    d->time = start + (t += 1000);
    if (!f->write(d))
      return "";
  }
  return name.text();
}

}  // namespace clientrecording
