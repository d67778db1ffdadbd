// Records and configurations for the monitor's tests and benchmarks:
// blade-pass and revolution records filled as a server sends them, and a
// small configuration of one acquisition host, one rack and wired probes.
#pragma once

#include <initializer_list>
#include <vector>

#include "TavaConfig.h"
#include "TavaData.h"

namespace monitortest {

struct blade_t {
  float amplitude;
  float position;
};

// A single-revolution blade-pass record of channel `channel` of host
// `host`, valid and stable unless told otherwise.
inline TavaData singleBps(uint64_t time, uint64_t rev, const std::vector<blade_t>& blades, uint32_t sync = 1u << 5,
                          unsigned host = 0, unsigned channel = 0) {
  TavaData r = TavaData::allocateSingleBps(host, index_t(blades.size()));
  r->time = time;
  r->bps.channel = uint8_t(channel);
  r->bps.syncInfo = sync;
  r->bps.speed = 50;
  r->bps.rms = 1.5f;
  r->bps.info.valid = 1;
  r->bps.info.stable = 1;
  r->bps.single.revNum = rev;
  for (size_t j = 0; j < blades.size(); ++j)
    r->bps.single.data[j] = {blades[j].amplitude, blades[j].position};
  return r;
}

// A multi-revolution record of revolutions first..last whose blades all
// carry the same values.
inline TavaData multiBps(uint64_t time, uint64_t first, uint64_t last, unsigned blades,
                         TavaData::multiblade_t blade, uint32_t sync = 1u << 5, unsigned host = 0,
                         unsigned channel = 0) {
  TavaData r = TavaData::allocateMultiBps(host, blades);
  r->time = time;
  r->bps.channel = uint8_t(channel);
  r->bps.isMulti = 1;
  r->bps.syncInfo = sync;
  r->bps.speed = 50;
  r->bps.rms = 1.5f;
  r->bps.info.valid = 1;
  r->bps.info.stable = 1;
  r->bps.multi.revFirst = first;
  r->bps.multi.revLast = last;
  r->bps.multi.minRms = 1.0f;
  r->bps.multi.maxRms = 2.0f;
  for (unsigned j = 0; j < blades; ++j)
    r->bps.multi.data[j] = blade;
  return r;
}

inline TavaData rev(uint64_t time, unsigned host = 0, unsigned channel = 0) {
  TavaData r = TavaData::allocateRev(host);
  r->time = time;
  r->rev.channel = uint8_t(channel);
  r->rev.valid = 1;
  r->rev.syncInfo = 1u << 5;
  r->rev.speed = 50;
  return r;
}

// Stage 0 of `blades` blades; one acquisition host "h0" and one rack;
// probes 0 .. wired-1 of the rack on channels 0 .. wired-1, all on stage 0;
// a second stage whose probe (slot 11) is not wired.
inline TavaConfig config(int blades = 4, unsigned wired = 2, unsigned revAveraging = 10) {
  TavaConfig cfg;
  cfg.insertDaq(0, UtilToken("h0"));
  cfg.insertRack(0, UtilToken("r0"));
  cfg.stageBlades(0, blades);
  cfg.stageDiameter(0, 500);
  cfg.insertStage(1);
  cfg.revAveraging(revAveraging);
  for (unsigned p = 0; p < wired; ++p) {
    cfg.probeStage(p, 0);
    cfg.probeChannel(p, p);
  }
  cfg.probeStage(11, 1);
  return cfg;
}

}  // namespace monitortest
