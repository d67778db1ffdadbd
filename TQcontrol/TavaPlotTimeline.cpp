/*
 * Tracks which samples of a data set are new since the last take, and starts again at sample zero
 * with a new time origin once samples were removed.
 */
#include "TavaPlotTimeline.h"

#include "TavaMonitorData.h"

void TavaPlotTimeline::take(const TavaMonitorData& set) {
  if (set.removed() != _removed) {
    _removed = set.removed();
    _taken = 0;
  }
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
