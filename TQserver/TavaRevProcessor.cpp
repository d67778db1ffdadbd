#include "TavaRevProcessor.h"

#include "TavaColumnSums.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr uint64_t BLOCK = TavaData::RAW_BLOCKSIZE;
constexpr uint32_t BINS = TavaData::REV_BLOCKSIZE;
}  // namespace

TavaRevProcessor::probe_t TavaRevProcessor::probeOf(const TavaConfig::probe_t& probe, unsigned channel) {
  probe_t p;
  p.channel = channel;
  p.blades = probe.stage ? uint32_t(std::max(1, probe.stage->blades)) : 1;
  p.calGain = int(probe.calGain);
  p.setBack = probe.setBack;
  p.warningMid = probe.stage ? (probe.stage->lowWarning + probe.stage->highWarning) / 2 : 0;
  return p;
}

void TavaRevProcessor::complete(TavaData& rev, TavaData& bps, const TavaCalibration& cal) {
  bool whole = _calculateRevData(rev->rev);
  _calculateBpsData(rev->rev, bps->bps, whole, cal);
  TavaData::rev_t& r = rev->rev;
  r.valid = 0;
  const TavaData::info_t& info = bps->bps.info;
  if (info.valid && info.stable) {
    r.valid = 1;
    bps.validateSingleBps();
    for (uint32_t b = 0; b < bps->bps.numBlades; ++b)
      if (!(bps->bps.single.data[b].amplitude > 0))
        r.valid = 0;
  }
  const uint64_t end = r.startSample + r.numSamples;
  while (!_blocks.empty() && _blocks.front()->raw.startSample + BLOCK <= end)
    _blocks.pop_front();
}

const TavaData::raw_t* TavaRevProcessor::_blockOf(uint64_t sample) const {
  for (const TavaData& d : _blocks)
    if (sample >= d->raw.startSample && sample < d->raw.startSample + BLOCK)
      return &d->raw;
  return nullptr;
}

// Bin k takes the samples from ceil(k n / 4096) to ceil((k + 1) n / 4096) - 1
// of the revolution, so every bin has at least one sample and each sample
// is used once; the bounds are 64-bit, so a pseudo revolution of any
// length is binned.
bool TavaRevProcessor::_calculateRevData(TavaData::rev_t& rev) {
  const uint64_t n = rev.numSamples, first = rev.startSample;
  const unsigned ch = _probe.channel;
  TavaColumnSums column(ch);
  bool whole = true;
  size_t b = 0;  // block cursor
  uint64_t from = first;
  // The held block of sample `from` while the bins lie in it (null at a
  // block's end): most bins are short runs inside one block.
  const TavaData::raw_t* inside = nullptr;
  for (uint32_t k = 0; k < BINS; ++k) {
    const uint64_t to = first + ((k + 1) * n + BINS - 1) / BINS;
    TavaData::revbin_t& bin = rev.data[k];
    const uint64_t count = to - from;
    if (inside && from - inside->startSample + TavaColumnSums::SHORT_RUN <= BLOCK &&
        count - 1 < TavaColumnSums::SHORT_RUN) {
      const TavaColumnSums::run_t r = column.shortRun(inside->data + (from - inside->startSample), uint32_t(count));
      // Exactly the truncated quotient (the sum has at most 20 bits), and
      // pipelined where an integer division would not be.
      bin.average = int16_t(int32_t(double(r.sum) / double(count)));
      bin.maximum = int16_t(r.max);
      bin.minimum = int16_t(r.min);
      from = to;
      continue;
    }
    int64_t sum = 0;
    uint64_t held = 0;  // samples of the bin really held
    int32_t vmin = 32767, vmax = -32768;
    while (from < to) {
      while (b < _blocks.size() && _blocks[b]->raw.startSample + BLOCK <= from)
        ++b;
      if (b == _blocks.size() || _blocks[b]->raw.startSample > from) {  // not held
        whole = false;
        from = b == _blocks.size() ? to : std::min(to, _blocks[b]->raw.startSample);
        continue;
      }
      const TavaData::raw_t& raw = _blocks[b]->raw;
      const uint64_t stop = std::min(to, raw.startSample + BLOCK);
      TavaColumnSums::run_t r = column.run(raw.data + (from - raw.startSample), uint32_t(stop - from));
      sum += r.sum;
      vmin = std::min(vmin, r.min);
      vmax = std::max(vmax, r.max);
      held += stop - from;
      from = stop;
    }
    // A 32-bit division where the sum allows (every revolution but the
    // longest pseudo revolutions).
    if (held && held <= 65536)
      bin.average = int16_t(int32_t(sum) / int32_t(held));
    else
      bin.average = held ? int16_t(sum / int64_t(held)) : 0;
    bin.maximum = held ? int16_t(vmax) : 0;
    bin.minimum = held ? int16_t(vmin) : 0;
    while (b < _blocks.size() && _blocks[b]->raw.startSample + BLOCK <= from)
      ++b;
    inside = b < _blocks.size() && _blocks[b]->raw.startSample <= from ? &_blocks[b]->raw : nullptr;
  }
  const TavaData::raw_t* last = _blockOf(first + n - 1);
  if (!last && !_blocks.empty())
    last = &_blocks.back()->raw;
  if (last) {
    rev.scale = last->channelScale[ch];
    rev.range = last->channelRange[ch];
  }
  return whole;
}

double TavaRevProcessor::_clearance(double value) const { return float(float(value) - _probe.setBack); }

void TavaRevProcessor::_calculateBpsData(const TavaData::rev_t& rev, TavaData::bps_t& bps, bool whole,
                                         const TavaCalibration& cal) const {
  const unsigned ch = _probe.channel;
  const uint64_t first = rev.startSample, end = first + rev.numSamples;
  // Channel state and statistics over the blocks the revolution touches.
  bool haveInfo = false;
  bps.stats = TavaData::stat_t{};
  for (const TavaData& d : _blocks) {
    const TavaData::raw_t& raw = d->raw;
    if (raw.startSample + BLOCK <= first || raw.startSample >= end)
      continue;
    if (!haveInfo)
      bps.info = raw.channelInfo[ch];
    haveInfo = true;
    bps.info += raw.channelInfo[ch];
    if (raw.channelInfo[ch].valid)
      bps.stats += raw.channelStats[ch];
  }
  if (!haveInfo)
    bps.info = TavaData::info_t{};
  if (!whole)
    bps.info.valid = 0;

  const double scale =
      bps.info.valid && bps.info.stable ? double(rev.scale) * std::ldexp(1.0, int(bps.info.gain) - _probe.calGain) : 0;
  auto rms = [&](double v) { return scale == 0 ? _probe.warningMid : cal.rms(v, scale); };
  auto dns = [&](double v) { return scale == 0 ? _probe.warningMid : cal.dns(v, scale); };

  // Trace statistics over the bin averages.
  int32_t vmin = 65536, vmax = -65536;
  int64_t total = 0;
  for (const auto& bin : rev.data) {
    vmin = std::min<int32_t>(vmin, bin.average);
    vmax = std::max<int32_t>(vmax, bin.average);
    total += bin.average;
  }
  const double mean = double(total) / BINS;
  double deviation = 0;
  for (const auto& bin : rev.data)
    deviation += std::fabs(bin.average - mean);
  const double spread = 2 * deviation / BINS;
  bps.rms = float(_clearance(rms(spread)));

  const uint32_t nb = bps.numBlades;
  for (uint32_t b = 0; b < nb; ++b) {
    TavaData::singleblade_t& blade = bps.single.data[b];
    if (blade.amplitude > 0) {
      blade.amplitude = float(_clearance(dns(blade.amplitude - vmin)));
      continue;
    }
    int32_t top = vmax;
    if (rev.syncInfo) {  // the highest bin of the blade's sector
      top = -65536;
      for (uint32_t k = b * BINS / nb, e = (b + 1) * BINS / nb; k < e; ++k)
        top = std::max<int32_t>(top, rev.data[k].average);
    }
    blade.amplitude = float(_clearance(dns(top - vmin)));
    blade.position = float((b + 0.5) / nb);
  }
  bps.single.revNum = rev.revFirst;
  bps.channel = rev.channel;
  bps.syncInfo = rev.syncInfo;
  bps.speed = rev.speed;
  bps.length = rev.length;
  bps.scale = rev.scale;
  bps.range = rev.range;
  bps.numBlades = uint16_t(nb);
}
