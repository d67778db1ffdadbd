// TavaPlotTimeline: which samples of one probe data set a plot against time
// already holds in its curves. The curves keep each sample's x as seconds
// from an origin (the oldest sample when they were last filled) and are
// moved along x by an offset to seconds before the newest sample, so the
// samples that arrive are appended and the held ones stay as they are.
// Samples trimmed from the front of the set are removed from the front of
// the curves; when the set restarts the curves are filled anew. Where the
// set marks a gap (no data for a while) the lines break, however the
// curves were filled.
#pragma once

#include <deque>

#include "UtilArray.h"
#include "UtilTime64.h"

class TavaMonitorData;

class TavaPlotTimeline {
 public:
  // Takes the set's present samples: dropped() points left the front of
  // a line through every sample since the last take, and the samples from
  // first() to the set's points() are new; when first() is 0 the curves
  // are emptied first.
  void take(const TavaMonitorData& set);
  // The next take fills the curves anew (their values were scaled anew).
  void reset() { _removed = ~uint64_t(0); }
  index_t first() const { return _first; }
  // The samples dropped, and the breaks before them and before the new
  // first sample.
  index_t dropped() const { return _dropped; }
  // Whether lines break before sample j (held by the set at the last take):
  // the set marked a gap before it (TavaMonitorData::gapBefore), and it is
  // not the first sample held.
  bool breaksBefore(index_t j) const;
  // Sample i's x as stored in the curves, and the curves' x offset.
  double x(const TavaMonitorData& set, index_t i) const;
  double offset(const TavaMonitorData& set) const;

 private:
  uint64_t _removed = ~uint64_t(0);  // the set's removed() when filled
  index_t _first = 0;
  index_t _dropped = 0;
  index_t _taken = 0;
  UtilTime64 _origin;
  // The running numbers (removed() + index) of the held samples that lines
  // break before, in increasing order.
  std::deque<uint64_t> _breaks;
};
