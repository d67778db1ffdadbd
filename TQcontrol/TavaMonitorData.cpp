/*
 * Turns incoming records into parallel histories: times, revolutions, speed, validity and
 * value/minimum/maximum triples for the set and its blades. setup runs first, since it fixes the
 * blade count; dispatch then appends bps records and drops samples that have grown too old. One
 * index means the same sample in the different arrays, so code that appends to, shortens or
 * empties one must treat the others alike. The averages over the newest revolutions are worked out
 * separately by _tipTiming and cached until the samples or the wanted revolution count change.
 */
#include "TavaMonitorData.h"

#include <cmath>
#include <limits>

namespace {

// Starting points for the searches below. A sample without a positive amplitude keeps both, so its
// minimum lies above its maximum.
constexpr float kNoMinimum = 1e30f;
constexpr float kNoMaximum = -1e30f;
// NaN compares false even with itself, so a missing value has to be tested with std::isnan.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

void append(TavaMonitorData::stat_t& stat, float value, float minimum, float maximum) {
  stat.value += value;
  stat.minimum += minimum;
  stat.maximum += maximum;
}

}  // namespace

void empty(TavaMonitorData::stat_t& stat) {
  stat.value.empty();
  stat.minimum.empty();
  stat.maximum.empty();
}

void shift(TavaMonitorData::stat_t& stat, unsigned int n) {
  stat.value.remove(0, n);
  stat.minimum.remove(0, n);
  stat.maximum.remove(0, n);
}

void empty(TavaMonitorData::blade_t& blade) {
  empty(blade.dns);
  empty(blade.vibe);
}

void shift(TavaMonitorData::blade_t& blade, unsigned int n) {
  shift(blade.dns, n);
  shift(blade.vibe, n);
}

TavaMonitorData* TavaMonitorData::probeData(const TavaConfig::probe_t* probe) const {
  for (index_t i = 0; i < _probeData.size(); ++i) {
    TavaMonitorData* set = _probeData[i];
    if (set && set->numProbes() > 0 && set->probe(0) == probe)
      return set;
  }
  return nullptr;
}

// Microseconds become seconds relative to the newest sample: one taken 3 s earlier gives -3.0, the
// newest 0.
double TavaMonitorData::timeOffset(index_t i) const { return (_timeCode[i] - _timeCode.last()) * 1e-6; }

double TavaMonitorData::length(index_t i) const { return i < points() ? -timeOffset(i) : 0.0; }

float TavaMonitorData::speed(index_t i) const {
  if (_speed.size() == 0)
    return 0;
  // An index past the end gets the newest speed instead of reading outside the array.
  return i < _speed.size() ? _speed[i] : _speed.last();
}

bool TavaMonitorData::valid(index_t i) const {
  if (_valid.size() == 0)
    return false;
  return i < _valid.size() ? _valid[i] : _valid.last();
}

// With a probe this becomes that probe's set; with a null probe it becomes a stage set, which
// looks its members up in `probes`. The probe sets must therefore be set up before the stage set.
void TavaMonitorData::setup(const TavaConfig* config, const TavaConfig::stage_t* stage,
                            const TavaConfig::probe_t* probe, list_t& probes) {
  _firstBlade = 0;
  _config = config;
  _stage = stage;
  // A hand-edited configuration may hold a negative count.
  _numBlades = stage->blades > 0 ? index_t(stage->blades) : 0;
  // Setup leaves the old histories in place. This value makes the next bps record with a different
  // syncInfo empty them in _append.
  _syncInfo = 0xFFFFFFFFu;
  _vibeValid = false;
  _tipTimingCurrent = false;
  _maxLength = DEFAULT_LENGTH;
  _probeData.empty();
  _probes.empty();
  if (probe) {
    _isStage = false;
    _name = probe->name;
    _menuName = UtilString(0, "  %s", probe->name.text());
    // A probe set lists itself, so probeData works the same way on both kinds of set.
    _probeData += this;
    _probes += probe;
    _blades.size(_numBlades);
    return;
  }
  _isStage = true;
  _name = stage->name;
  _menuName = stage->name;
  _blades.empty();
  for (index_t r = 0; r < config->numRacks(); ++r) {
    for (const TavaConfig::probe_t& p : config->rack(r).probes) {
      if (p.stage != stage || !p.channel)
        continue;
      for (index_t i = 0; i < probes.size(); ++i) {
        TavaMonitorData& set = probes[i];
        if (set.numProbes() > 0 && set.probe(0) == &p) {
          _probes += &p;
          _probeData += &set;
          break;
        }
      }
    }
  }
}

void TavaMonitorData::dispatch(TavaData record) {
  if (record.isRev())
    _revData = record;
  else if (record.isBps())
    _append(record);
  _trim();
}

// A shorter length trims at once; a longer one cannot bring back samples already dropped.
void TavaMonitorData::maxLength(double seconds) {
  _maxLength = seconds > MIN_LENGTH ? seconds : MIN_LENGTH;
  _trim();
}

void TavaMonitorData::empty() {
  _vibeValid = false;
  _tipTimingCurrent = false;
  // The running count of dropped samples lets TavaPlotTimeline::take notice that its indices no
  // longer hold.
  _removed += points();
  _timeCode.empty();
  _startRev.empty();
  _finalRev.empty();
  _speed.empty();
  _valid.empty();
  ::empty(_dns);
  ::empty(_rms);
  for (index_t j = 0; j < _blades.size(); ++j) {
    blade_t& blade = _blades[j];
    ::empty(blade);
    blade.vibeAverage = 0;
    blade.vibeAmplitude = 0;
  }
}

void TavaMonitorData::_append(const TavaData& record) {
  const TavaData::bps_t& bps = record->bps;
  // A new sync source or a time that runs backwards starts the histories afresh, which keeps the
  // times in ascending order.
  if (bps.syncInfo != _syncInfo || (points() > 0 && record->time < _timeCode.last())) {
    empty();
    _syncInfo = bps.syncInfo;
  }
  const bool multi = bps.isMulti != 0;
  // Never read past the record: blades it lacks are appended as missing.
  const index_t held = bps.numBlades < _numBlades ? bps.numBlades : _numBlades;
  index_t count = 0;
  float sum = 0;
  float minimum = kNoMinimum;
  float maximum = kNoMaximum;
  for (index_t j = 0; j < _blades.size(); ++j) {
    blade_t& blade = _blades[j];
    if (j >= held) {
      // Missing blades still get an entry, or their arrays would fall out of step with _timeCode.
      append(blade.dns, 0, 0, 0);
      append(blade.vibe, kMissing, kMissing, kMissing);
      continue;
    }
    float amplitude, low, high;
    if (multi) {
      const TavaData::multiblade_t& b = bps.multi.data[j];
      append(blade.dns, b.amplitude, b.minAmplitude, b.maxAmplitude);
      append(blade.vibe, b.position, b.minPosition, b.maxPosition);
      amplitude = b.amplitude, low = b.minAmplitude, high = b.maxAmplitude;
    } else {
      const TavaData::singleblade_t& b = bps.single.data[j];
      append(blade.dns, b.amplitude, b.amplitude, b.amplitude);
      append(blade.vibe, b.position, b.position, b.position);
      amplitude = low = high = b.amplitude;
    }
    // Blades without a positive amplitude stay out of the overall figures: 0, 40 and 60 average to
    // 50 over two blades.
    if (amplitude > 0) {
      ++count;
      sum += amplitude;
      minimum = low < minimum ? low : minimum;
      maximum = high > maximum ? high : maximum;
    }
  }
  _bpsData = record;
  _tipTimingCurrent = false;
  _timeCode += record->time;
  _startRev += multi ? bps.multi.revFirst : bps.single.revNum;
  _finalRev += multi ? bps.multi.revLast : bps.single.revNum;
  _speed += bps.speed;
  _valid += bps.info.valid && bps.info.stable && count > 0;
  append(_dns, sum / float(count ? count : 1), minimum, maximum);
  if (multi)
    append(_rms, bps.rms, bps.multi.minRms, bps.multi.maxRms);
  else
    append(_rms, bps.rms, bps.rms, bps.rms);
}

void TavaMonitorData::_trim() {
  const index_t n = points();
  if (n <= 20)
    return;
  const UtilTime64 newest = _timeCode.last();
  // Waiting for one and a half times the length avoids shifting the arrays with each record: at 10
  // s, nothing goes until the span exceeds 15 s.
  if ((newest - _timeCode[0]) * 1e-6 <= 1.5 * _maxLength)
    return;
  // Keep two samples before the first one within _maxLength of the newest.
  index_t k = 0;
  // With a length of 10 s and leading ages of 16, 14, 12 and 10 s, k stops at 1, so the samples
  // aged 14 and 12 s stay ahead of the one at 10 s.
  while (k + 2 < n && (newest - _timeCode[k + 2]) * 1e-6 > _maxLength)
    ++k;
  if (k == 0)
    return;
  _tipTimingCurrent = false;
  _removed += k;
  _timeCode.remove(0, k);
  _startRev.remove(0, k);
  _finalRev.remove(0, k);
  _speed.remove(0, k);
  _valid.remove(0, k);
  shift(_dns, k);
  shift(_rms, k);
  for (index_t j = 0; j < _blades.size(); ++j)
    shift(_blades[j], k);
}

void TavaMonitorData::_tipTiming() const {
  // No revolutions to average means no tip-timing value (never a division
  // by zero revolutions).
  const uint32_t wanted = _config ? _config->revAveraging() : 0;
  if (_tipTimingCurrent && wanted == _tipTimingRevs)
    return;
  // Set before the result is known, so that a failed attempt is cached too and not repeated until
  // something changes.
  _tipTimingCurrent = true;
  _tipTimingRevs = wanted;
  uint32_t revs = 0;
  if (wanted > 0 && _syncInfo != 0) {
    // Walks back from the newest sample in whole samples: 100 wanted at 40 revolutions each takes
    // three samples and leaves revs at 120. An invalid sample ends the walk.
    for (index_t i = points(); i-- > 0 && revs < wanted;) {
      if (!_valid[i])
        break;
      revs += numRevs(i);
    }
  }
  _vibeValid = wanted > 0 && revs >= wanted;
  if (!_vibeValid)
    return;
  for (index_t j = 0; j < _blades.size(); ++j) {
    blade_t& blade = _blades[j];
    const stat_t& vibe = blade.vibe;
    double sum = 0;
    float high = kNoMaximum;
    float low = kNoMinimum;
    bool missing = false;
    uint32_t total = 0;
    // Covers the same samples as the walk above, so the weights add up to revs, the divisor of the
    // average.
    for (index_t i = points(); i-- > 0 && total < revs;) {
      const uint32_t w = numRevs(i);
      total += w;
      // One missing value makes both results of this blade NaN; the other blades are unaffected.
      if (std::isnan(vibe.value[i])) {
        missing = true;
        break;
      }
      sum += double(w) * vibe.value[i];
      high = vibe.maximum[i] > high ? vibe.maximum[i] : high;
      low = vibe.minimum[i] < low ? vibe.minimum[i] : low;
    }
    blade.vibeAverage = missing ? double(kMissing) : sum / revs;
    blade.vibeAmplitude = missing ? double(kMissing) : double(high) - double(low);
  }
}
