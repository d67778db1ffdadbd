#include "TavaPlotTimeline.h"

#include <algorithm>

#include "TavaMonitorData.h"

namespace {

// A gap is this many times the longest of the recent intervals...
constexpr double kGapFactor = 4;
// ...the intervals of at most this many samples before it, judged with at
// least kKnown of them.
constexpr index_t kRecent = 8;
constexpr index_t kKnown = 3;

// Seconds from sample j - 1 to sample j.
double spacing(const TavaMonitorData& set, index_t j) { return (set.timeCode(j) - set.timeCode(j - 1)) * 1e-6; }

}  // namespace

void TavaPlotTimeline::take(const TavaMonitorData& set) {
  // Fewer samples gone than were held: only a trim (a restart drops every
  // sample the set held).
  const uint64_t gone = set.removed() - _removed;
  const bool trimmed = _removed != ~uint64_t(0) && set.removed() >= _removed && gone < _taken;
  _dropped = trimmed ? index_t(gone) : 0;
  _taken = trimmed ? _taken - _dropped : 0;
  _removed = set.removed();
  _first = _taken;
  _taken = set.points();
  if (_first == 0) {
    _breaks.clear();
    if (_taken > 0)
      _origin = set.timeCode(0);
  }
  // A break before the first sample kept goes with the samples before it.
  for (; !_breaks.empty() && _breaks.front() <= _removed; _breaks.pop_front())
    ++_dropped;
  for (index_t j = _first; j < _taken; ++j)
    if (_gap(set, j))
      _breaks.push_back(_removed + j);
}

bool TavaPlotTimeline::breaksBefore(index_t j) const {
  return std::binary_search(_breaks.begin(), _breaks.end(), _removed + j);
}

bool TavaPlotTimeline::_gap(const TavaMonitorData& set, index_t j) {
  if (j <= kKnown)
    return false;
  // A record merges the revolutions of an update interval: the next one
  // starts about as long after it as they took.
  const double speed = set.speed(j - 1);
  double interval = speed > 0 ? set.numRevs(j - 1) / speed : 0;
  for (index_t k = j > kRecent ? j - kRecent : 1; k < j; ++k)
    interval = std::max(interval, spacing(set, k));
  return interval > 0 && spacing(set, j) > kGapFactor * interval;
}

double TavaPlotTimeline::x(const TavaMonitorData& set, index_t i) const { return (set.timeCode(i) - _origin) * 1e-6; }

double TavaPlotTimeline::offset(const TavaMonitorData& set) const {
  const index_t n = set.points();
  return n > 0 ? (_origin - set.timeCode(n - 1)) * 1e-6 : 0.0;
}
