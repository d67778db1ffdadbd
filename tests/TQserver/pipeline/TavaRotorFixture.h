// A synthetic rotor for pipeline tests: blade pulses on each probe channel
// and the once-per-revolution tag, at a constant speed or a linear ramp.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "TavaData.h"

namespace tavatest {

struct rotor_t {
  double fs = 1e6;
  double rpm0 = 6000;  // speed at sample 0
  double rpmRate = 0;  // rpm per second
  int blades = 8;
  int channelBlades[4] = {};                // a channel's own blade count; 0: `blades`
  double phase[4] = {0.1, 0.3, 0.55, 0.8};  // revolutions from the tag to blade 0
  double width = 0.15;                      // pulse half-width, blade pitches
  // > 0: the pulse is a raised cosine this many pitches wide (as tqsynth's).
  double cosineWidth = 0;
  double base = 200;            // counts
  std::vector<double> heights;  // per blade, counts; 1000 when missing
  bool tags = true;
  uint32_t channelMask = 15;
  int noise = 0;  // counts: every sample of a channel gets uniform noise in -noise..noise
  // Per channel, the samples at which a narrow stray pulse (STRAY_WIDTH
  // samples, half the nearest blade's height) rises besides the blades.
  std::vector<uint64_t> strays[4];
  static constexpr double STRAY_WIDTH = 24;

  // Revolutions turned by sample s.
  double turns(double s) const {
    double t = s / fs;
    return (rpm0 * t + 0.5 * rpmRate * t * t) / 60;
  }
  double height(int b) const { return size_t(b) < heights.size() ? heights[size_t(b)] : 1000; }
  int bladesOf(unsigned ch) const { return channelBlades[ch] > 0 ? channelBlades[ch] : blades; }

  int16_t sample(uint64_t s, unsigned ch) const {
    if (!(channelMask >> ch & 1))
      return 0;
    const int nb = bladesOf(ch);
    double u = (turns(double(s)) - phase[ch]) * nb;
    double k = std::round(u);
    int b = int(((long long)k % nb + nb) % nb);
    double v = height(b) * pulse(u - k);
    for (uint64_t t : strays[ch])
      if (std::abs(double(s) - double(t)) < STRAY_WIDTH / 2)
        v += height(b) / 2 * (1 + std::cos(2 * M_PI * (double(s) - double(t)) / STRAY_WIDTH)) / 2;
    return int16_t(std::lround(base + v) + noiseOf(s, ch));
  }
  // The pulse at d pitches from the pass (|d| <= 1/2), 1 at the pass.
  double pulse(double d) const {
    if (cosineWidth > 0)
      return std::abs(d) < cosineWidth / 2 ? (1 + std::cos(2 * M_PI * d / cosineWidth)) / 2 : 0;
    d /= width;
    return std::max(0.0, 1 - d * d / 2 - d * d * d * d / 2);
  }

  // The same noise for a sample on every call (a counter-based generator,
  // splitmix64), so blocks can be made in any order.
  int noiseOf(uint64_t s, unsigned ch) const {
    if (noise <= 0)
      return 0;
    uint64_t z = (s * 4 + ch + 1) * 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return int(z % uint64_t(2 * noise + 1)) - noise;
  }

  // Raw block k with its tags.
  TavaData block(uint64_t k, index_t host = 0) const {
    uint64_t lo = k * TavaData::RAW_BLOCKSIZE;
    TavaData d = TavaData::allocateRaw(host);
    auto* scans = new TavaData::scan_t[TavaData::RAW_BLOCKSIZE];
    for (uint32_t i = 0; i < TavaData::RAW_BLOCKSIZE; ++i)
      for (unsigned ch = 0; ch < TavaData::NUM_CHANNELS; ++ch)
        scans[i][ch] = sample(lo + i, ch);
    d->raw.data = scans;
    d->raw.freeBuffer = [](TavaData::scan_t* data, void*) { delete[] data; };
    d->raw.startSample = lo;
    d->time = UtilTime64(uint64_t(1.7e15) + uint64_t(double(lo) * 1e6 / fs));
    for (unsigned ch = 0; ch < TavaData::NUM_CHANNELS; ++ch) {
      d->raw.channelInfo[ch].valid = d->raw.channelInfo[ch].stable = 1;
      d->raw.channelScale[ch] = 1.0f / 1000;
      d->raw.channelRange[ch] = 5;
    }
    if (tags) {
      double n = std::ceil(turns(double(lo)));
      for (;; n += 1) {
        uint64_t s = tagSample(n);
        if (s >= lo + TavaData::RAW_BLOCKSIZE || d->raw.numTriggers == TavaData::MAX_BLOCK_TRIGGERS)
          break;
        if (s >= lo)
          d->raw.triggerSamples[d->raw.numTriggers++] = uint32_t(s - lo);
      }
    }
    return d;
  }

  // The sample at which revolution n begins.
  uint64_t tagSample(double n) const {
    double lo = 0, hi = 1;
    while (turns(hi) < n)
      hi *= 2;
    for (int i = 0; i < 80; ++i) {
      double mid = (lo + hi) / 2;
      (turns(mid) < n ? lo : hi) = mid;
    }
    return uint64_t(std::ceil(hi));
  }
};

}  // namespace tavatest
