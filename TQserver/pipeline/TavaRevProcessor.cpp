#include "TavaRevProcessor.h"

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

// Copies the channel's samples of the revolution into _column; false when
// one of them is not held.
bool TavaRevProcessor::_copyColumn(const TavaColumnSums& column, uint64_t first, uint64_t n) {
  _column.resize(n + TavaColumnSums::SHORT_SPAN - 1);  // every bin reads SHORT_SPAN samples
  uint64_t from = first;
  const uint64_t end = first + n;
  for (const TavaData& d : _blocks) {
    const TavaData::raw_t& raw = d->raw;
    if (raw.startSample + BLOCK <= from)
      continue;
    if (raw.startSample > from)
      return false;
    const uint64_t stop = std::min(end, raw.startSample + BLOCK);
    column.copy(raw.data + (from - raw.startSample), uint32_t(stop - from), _column.data() + (from - first));
    from = stop;
    if (from == end)
      return true;
  }
  return false;
}

// Bin k takes the samples from ceil(k n / 4096) to ceil((k + 1) n / 4096) - 1
// of the revolution, so every bin of a revolution of at least 4096 samples
// has one and each sample is used once; the bounds are 64-bit, so a pseudo
// revolution of any length is binned.
bool TavaRevProcessor::_calculateRevData(TavaData::rev_t& rev) {
  const uint64_t n = rev.numSamples, first = rev.startSample;
  const unsigned ch = _probe.channel;
  TavaColumnSums column(ch);
  // A whole revolution of bins of 1 to SHORT_SPAN samples (every real one)
  // is binned from a copy of its channel's samples, read from the blocks'
  // scans once, not a scan at a time for every bin.
  bool whole = true;
  if (n >= BINS && n <= uint64_t(BINS) * TavaColumnSums::SHORT_SPAN && _copyColumn(column, first, n))
    _binColumn(rev);
  else
    whole = _binBlocks(rev, column);
  const TavaData::raw_t* last = _blockOf(first + n - 1);
  if (!last && !_blocks.empty())
    last = &_blocks.back()->raw;
  if (last) {
    rev.scale = last->channelScale[ch];
    rev.range = last->channelRange[ch];
  }
  return whole;
}

void TavaRevProcessor::_binColumn(TavaData::rev_t& rev) const {
  const uint64_t n = rev.numSamples;
  uint32_t from = 0;
  for (uint32_t k = 0; k < BINS; ++k) {
    const uint32_t to = uint32_t(((k + 1) * n + BINS - 1) / BINS), count = to - from;
    const TavaColumnSums::run_t r = TavaColumnSums::shortSpan(_column.data() + from, count);
    TavaData::revbin_t& bin = rev.data[k];
    bin.average = int16_t(TavaColumnSums::shortSpanMean(r.sum, count));
    bin.maximum = int16_t(r.max);
    bin.minimum = int16_t(r.min);
    from = to;
  }
}

bool TavaRevProcessor::_binBlocks(TavaData::rev_t& rev, const TavaColumnSums& column) const {
  const uint64_t n = rev.numSamples, first = rev.startSample;
  bool whole = true;
  size_t b = 0;  // block cursor
  uint64_t from = first;
  for (uint32_t k = 0; k < BINS; ++k) {
    const uint64_t to = first + ((k + 1) * n + BINS - 1) / BINS;
    TavaData::revbin_t& bin = rev.data[k];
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
  int32_t total = 0;  // of 4096 16-bit values
  for (const auto& bin : rev.data) {
    vmin = std::min<int32_t>(vmin, bin.average);
    vmax = std::max<int32_t>(vmax, bin.average);
    total += bin.average;
  }
  // The mean absolute deviation from the mean, in units of 1 / BINS: the
  // sum of |average - total / BINS| over the bins, every term and every
  // partial sum a multiple of 1 / BINS below 2^29, is exact in a double in
  // any order, and so is this integer sum (below 2^41) converted.
  int64_t deviation = 0;
  for (const auto& bin : rev.data) {
    const int32_t d = bin.average * int32_t(BINS) - total;  // below 2^28
    deviation += uint32_t(d < 0 ? -d : d);
  }
  const double spread = 2 * (double(deviation) / BINS) / BINS;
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
    // The highest bin average reads above the fitted peak (by 6-8 % on a
    // noisy pulse): in a synchronised revolution, whose blades are read
    // from fitted peaks, the blade is delivered rejected, never as a
    // measurement on another scale; with fewer than two fitted blades,
    // validation then clears the revolution's valid.
    if (rev.syncInfo && scale != 0)
      blade.amplitude = -std::fabs(blade.amplitude);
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
