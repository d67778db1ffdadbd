#include "TavaPlotTimeline.h"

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
  if (_first == 0 && _taken > 0)
    _origin = set.timeCode(0);
}

double TavaPlotTimeline::x(const TavaMonitorData& set, index_t i) const { return (set.timeCode(i) - _origin) * 1e-6; }

double TavaPlotTimeline::offset(const TavaMonitorData& set) const {
  const index_t n = set.points();
  return n > 0 ? (_origin - set.timeCode(n - 1)) * 1e-6 : 0.0;
}
