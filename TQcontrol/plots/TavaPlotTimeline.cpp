#include "TavaPlotTimeline.h"

#include <algorithm>

#include "TavaMonitorData.h"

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
  // No break before the first sample held: what it followed is gone.
  for (index_t j = std::max<index_t>(_first, 1); j < _taken; ++j)
    if (set.gapBefore(j))
      _breaks.push_back(_removed + j);
}

bool TavaPlotTimeline::breaksBefore(index_t j) const {
  return std::binary_search(_breaks.begin(), _breaks.end(), _removed + j);
}

double TavaPlotTimeline::x(const TavaMonitorData& set, index_t i) const { return (set.timeCode(i) - _origin) * 1e-6; }

double TavaPlotTimeline::offset(const TavaMonitorData& set) const {
  const index_t n = set.points();
  return n > 0 ? (_origin - set.timeCode(n - 1)) * 1e-6 : 0.0;
}
