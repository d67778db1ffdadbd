/*
 * Keeps the time series behind the monitor's plots, either for one probe with columns for each
 * blade, or for a stage, which has no blade columns and points to the sets of its probes. Records
 * enter through dispatch(): a revolution record replaces the last one, a blade record becomes a
 * row of the history, and old rows are then trimmed. Tip-timing averages are worked out from the
 * newest rows when asked for and cached in _vibes; appending, trimming and emptying mark that
 * cache as stale.
 */
#include "TavaMonitorData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kNoMinimum = 1e30f;
constexpr float kNoMaximum = -1e30f;
// Stands in the position columns of a blade that a record lacks; _tipTiming() looks for it with
// isnan, as it compares unequal even to itself.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// A gap is this many times the longest of the recent intervals...
constexpr double kGapFactor = 4;
// ...the intervals of at most this many samples before it, judged with at
// least kKnown of them.
constexpr index_t kRecent = 8;
constexpr index_t kKnown = 3;

// A statistic's value, minimum and maximum into its three columns.
void put(const TavaMonitorHistory::row_t& row, index_t column, float value, float minimum, float maximum) {
  row.set(column, value);
  row.set(column + 1, minimum);
  row.set(column + 2, maximum);
}

// A multi-revolution record whose last revolution lies before its first
// (a peer's record) would count billions of revolutions in tip timing.
bool sound(const TavaData& bps) {
  return !bps->bps.isMulti || bps->bps.multi.revLast >= bps->bps.multi.revFirst;
}

}  // namespace

// Matches by address, not by name, so the probe must be the very object that setup() was given. A
// probe's own set finds itself here.
TavaMonitorData* TavaMonitorData::probeData(const TavaConfig::probe_t* probe) const {
  for (index_t i = 0; i < _probeData.size(); ++i) {
    TavaMonitorData* set = _probeData[i];
    if (set && set->numProbes() > 0 && set->probe(0) == probe)
      return set;
  }
  return nullptr;
}

// Each blade has its amplitude statistic in three columns, followed by its position statistic in
// the next three, the order in which _append() fills them.
TavaMonitorData::blade_t TavaMonitorData::bladeHistory(index_t i) const {
  const index_t column = BLADE_COLUMN + i * BLADE_COLUMNS;
  return {_stat(column), _stat(column + 3), _vibes[i].average, _vibes[i].amplitude};
}

// Seconds relative to the newest sample, so zero or negative: times 3000000 and 5000000 give -2,
// which length() turns into 2. The index must be below points().
double TavaMonitorData::timeOffset(index_t i) const {
  return (_history.sample(i).time - _history.lastSample().time) * 1e-6;
}

double TavaMonitorData::length(index_t i) const { return i < points() ? -timeOffset(i) : 0.0; }

float TavaMonitorData::speed(index_t i) const {
  if (points() == 0)
    return 0;
  return i < points() ? _history.sample(i).speed : _history.lastSample().speed;
}

bool TavaMonitorData::valid(index_t i) const {
  if (points() == 0)
    return false;
  return i < points() ? _history.sample(i).valid : _history.lastSample().valid;
}

// With a probe this becomes that probe's set; with null it becomes the stage's set and collects
// the matching entries of probes. The probe sets must therefore be set up first, and since their
// addresses are kept, they must not move afterwards.
void TavaMonitorData::setup(const TavaConfig* config, const TavaConfig::stage_t* stage,
                            const TavaConfig::probe_t* probe, list_t& probes) {
  _firstBlade = 0;
  _config = config;
  _stage = stage;
  // A hand-edited configuration may hold a negative count.
  _numBlades = stage->blades > 0 ? index_t(stage->blades) : 0;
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
    _probeData += this;
    _probes += probe;
    _vibes.size(_numBlades);
    _layColumns();
    return;
  }
  _isStage = true;
  _name = stage->name;
  _menuName = stage->name;
  _vibes.empty();
  _layColumns();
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
  else if (record.isBps() && sound(record))
    _append(record);
  _trim();
}


void TavaMonitorData::maxLength(double seconds) {
  // The comparison is written so that NaN fails it and ends up as MIN_LENGTH.
  _maxLength = seconds > MIN_LENGTH ? std::min(seconds, MAX_LENGTH) : MIN_LENGTH;
  _trim();
}

void TavaMonitorData::empty() {
  _vibeValid = false;
  _tipTimingCurrent = false;
  // Counts the samples dropped so far, so that a sample's index plus _removed stays the same when
  // older ones go.
  _removed += points();
  _history.empty();
  for (index_t j = 0; j < _vibes.size(); ++j)
    _vibes[j] = vibe_t();
}

void TavaMonitorData::clear() {
  empty();
  _bpsData = TavaData();
  _revData = TavaData();
  _syncInfo = 0xFFFFFFFFu;
}

void TavaMonitorData::_layColumns() {
  // The series of another blade count cannot go on: they restart.
  const index_t columns = BLADE_COLUMN + _vibes.size() * BLADE_COLUMNS;
  // With an unchanged count the old samples stay for now; as setup() has reset _syncInfo, the next
  // blade record with a different sync word empties them.
  if (columns == _history.columns())
    return;
  empty();
  _history.columns(columns);
}

void TavaMonitorData::_append(const TavaData& record) {
  const TavaData::bps_t& bps = record->bps;
  // A new sync word or a time that runs backwards starts a new series, which keeps the times in
  // ascending order. An equal time is accepted.
  if (bps.syncInfo != _syncInfo || (points() > 0 && record->time < _history.lastSample().time)) {
    empty();
    _syncInfo = bps.syncInfo;
  }
  // Must come before the append: _gap() takes the last stored sample as the one before this
  // record.
  const bool gap = _gap(record->time);
  const bool multi = bps.isMulti != 0;
  // Never read past the record: blades it lacks are appended as missing.
  const index_t blades = _vibes.size();
  const index_t held = bps.numBlades < blades ? bps.numBlades : blades;
  const TavaMonitorHistory::row_t row = _history.append();
  index_t count = 0;
  float sum = 0;
  float minimum = kNoMinimum;
  float maximum = kNoMaximum;
  for (index_t j = 0; j < blades; ++j) {
    const index_t dns = BLADE_COLUMN + j * BLADE_COLUMNS, vibe = dns + 3;
    if (j >= held) {
      put(row, dns, 0, 0, 0);
      put(row, vibe, kMissing, kMissing, kMissing);
      continue;
    }
    float amplitude, low, high;
    if (multi) {
      const TavaData::multiblade_t& b = bps.multi.data[j];
      put(row, vibe, b.position, b.minPosition, b.maxPosition);
      amplitude = b.amplitude, low = b.minAmplitude, high = b.maxAmplitude;
    } else {
      const TavaData::singleblade_t& b = bps.single.data[j];
      put(row, vibe, b.position, b.position, b.position);
      amplitude = low = high = b.amplitude;
    }
    put(row, dns, amplitude, low, high);
    // Blades without a positive amplitude stay out of the probe's average and limits: amplitudes
    // 2, 0 and 4 average to 3, not 2.
    if (amplitude > 0) {
      ++count;
      sum += amplitude;
      minimum = low < minimum ? low : minimum;
      maximum = high > maximum ? high : maximum;
    }
  }
  _bpsData = record;
  _tipTimingCurrent = false;
  row.sample() = {record->time, multi ? bps.multi.revFirst : bps.single.revNum,
                  multi ? bps.multi.revLast : bps.single.revNum, bps.speed,
                  bps.info.valid && bps.info.stable && count > 0, gap};
  // With no blade counted the divisor is 1, so the average is 0 instead of NaN, and the sample was
  // marked invalid above.
  put(row, DNS_COLUMN, sum / float(count ? count : 1), minimum, maximum);
  if (multi)
    put(row, RMS_COLUMN, bps.rms, bps.multi.minRms, bps.multi.maxRms);
  else
    put(row, RMS_COLUMN, bps.rms, bps.rms, bps.rms);
}

bool TavaMonitorData::_gap(UtilTime64 time) const {
  const index_t j = points();
  // Four stored samples are the fewest that give kKnown intervals.
  if (j <= kKnown)
    return false;
  auto spacing = [this](index_t k) { return (timeCode(k) - timeCode(k - 1)) * 1e-6; };
  // A record merges the revolutions of an update interval: the next one
  // starts about as long after it as they took.
  const double speed = this->speed(j - 1);
  double interval = speed > 0 ? numRevs(j - 1) / speed : 0;
  for (index_t k = j > kRecent ? j - kRecent : 1; k < j; ++k)
    interval = std::max(interval, spacing(k));
  // If the last record took 50 revolutions at speed 25, that is 2 s; with a longest recent spacing
  // of 2.1 s, a gap begins beyond 8.4 s. An interval of 0 gives no measure and so no gap.
  return interval > 0 && (time - timeCode(j - 1)) * 1e-6 > kGapFactor * interval;
}

void TavaMonitorData::_trim() {
  const index_t n = points();
  if (n <= 20)
    return;
  const UtilTime64 newest = _history.lastSample().time;
  // Trimming waits until the series is half as long again as wanted, then cuts it back in one go:
  // for a length of 10 s it starts beyond 15 s. This avoids moving the history on each record.
  if ((newest - timeCode(0)) * 1e-6 <= 1.5 * _maxLength)
    return;
  // Keep two samples before the first one within _maxLength of the newest.
  index_t k = 0;
  while (k + 2 < n && (newest - timeCode(k + 2)) * 1e-6 > _maxLength)
    ++k;
  if (k == 0)
    return;
  _tipTimingCurrent = false;
  _removed += k;
  _history.removeFront(k);
}

// Const, yet it refreshes the cached results; it works again only after the samples or the
// configured averaging count have changed.
void TavaMonitorData::_tipTiming() const {
  // No revolutions to average means no tip-timing value (never a division
  // by zero revolutions).
  const uint32_t wanted = _config ? _config->revAveraging() : 0;
  if (_tipTimingCurrent && wanted == _tipTimingRevs)
    return;
  _tipTimingCurrent = true;
  _tipTimingRevs = wanted;
  uint32_t revs = 0;
  if (wanted > 0 && _syncInfo != 0) {
    // Walks back from the newest sample in whole records, so revs may pass wanted: for 10 wanted
    // and 4 per record it takes three records and 12 revolutions. An invalid sample ends the walk,
    // and too few revolutions before it leave no value.
    for (index_t i = points(); i-- > 0 && revs < wanted;) {
      if (!_history.sample(i).valid)
        break;
      revs += numRevs(i);
    }
  }
  _vibeValid = wanted > 0 && revs >= wanted;
  if (!_vibeValid)
    return;
  for (index_t j = 0; j < _vibes.size(); ++j) {
    const stat_t vibe = bladeHistory(j).vibe;
    double sum = 0;
    float high = kNoMaximum;
    float low = kNoMinimum;
    bool missing = false;
    uint32_t total = 0;
    // Covers the same records as the count above, since both add up numRevs() from the newest
    // back. Each position is weighted by its revolutions: 4 at 1.0 and 8 at 4.0 average to 3.0.
    for (index_t i = points(); i-- > 0 && total < revs;) {
      const uint32_t w = numRevs(i);
      total += w;
      // One record without this blade makes both its results NaN; the other blades keep theirs.
      if (std::isnan(vibe.value[i])) {
        missing = true;
        break;
      }
      sum += double(w) * vibe.value[i];
      high = vibe.maximum[i] > high ? vibe.maximum[i] : high;
      low = vibe.minimum[i] < low ? vibe.minimum[i] : low;
    }
    _vibes[j].average = missing ? double(kMissing) : sum / revs;
    // The amplitude is the full span between the highest and lowest position over these records,
    // not half of it.
    _vibes[j].amplitude = missing ? double(kMissing) : double(high) - double(low);
  }
}
