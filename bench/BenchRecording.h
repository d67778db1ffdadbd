// A full-rate recording for the file benchmarks: four probes of 50 blades
// at 100 revolutions per second, a blade-pass record per channel and
// revolution and a compressed scope record per channel every 0.1 s.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TavaFile.h"

namespace bench {

constexpr unsigned kChannels = 4, kBlades = 50, kRevsPerSecond = 100;
inline const UtilTime64 kRecordingStart = UtilTime64(uint64_t(1700000000) * 1000000);

// A configuration of one rack and stage with the four probes on the first
// `hosts` boards' channels 0 to 3.
inline TavaConfig recordingConfig(unsigned hosts) {
  TavaConfig config;
  config.name(UtilString("bench"));
  config.insertRack(0, UtilToken("Rack1"));
  config.stageBlades(0, kBlades);
  for (index_t h = 0; h < hosts; ++h)
    config.insertDaq(h, UtilString(0, "Host%u", unsigned(h + 1)));
  for (index_t p = 0; p < kChannels; ++p) {
    config.probeStage(p, 0);
    config.probeChannel(p, p);
  }
  return config;
}

// A host's recording of the given length in dir; its path.
inline std::string record(const std::string& dir, const TavaConfig& config, unsigned host, unsigned seconds) {
  const UtilTime64 start = kRecordingStart;
  std::unique_ptr<TavaFile> f(TavaFile::create(UtilToken(dir.c_str()), config, host, start));
  TavaData scope = TavaData::allocateRev(host);
  for (unsigned i = 0; i < TavaData::REV_BLOCKSIZE; ++i)
    scope->rev.data[i] = {int16_t(i), int16_t(i + 40), int16_t(i - 30), 0};
  for (unsigned r = 0; r < seconds * kRevsPerSecond; ++r) {
    const UtilTime64 time = start + int64_t(r) * (1000000 / kRevsPerSecond) + int64_t(host) * 1000;
    for (unsigned c = 0; r % (kRevsPerSecond / 10) == 0 && c < kChannels; ++c) {
      scope->time = time;
      scope->rev.channel = uint8_t(c);
      scope->rev.syncInfo = 0x30;
      scope->rev.valid = 1;
      scope->rev.revFirst = scope->rev.revLast = r;
      f->write(scope.compressRev());
    }
    for (unsigned c = 0; c < kChannels; ++c) {
      TavaData b = TavaData::allocateSingleBps(host, kBlades);
      b->time = time;
      b->bps.channel = uint8_t(c);
      b->bps.syncInfo = 0x30;
      b->bps.speed = float(kRevsPerSecond);
      b->bps.rms = 1.2345678f;
      b->bps.info.valid = b->bps.info.stable = 1;
      b->bps.single.revNum = r;
      for (unsigned i = 0; i < kBlades; ++i)
        b->bps.single.data[i] = {1.0f + 0.0137f * float((i + r) % 11), 0.02f * float(i)};
      f->write(b);
    }
  }
  return f->name().text();
}

}  // namespace bench
