// TavaPlotTimeline: which samples of one probe data set a plot against time
// already holds in its curves. The curves keep each sample's x as seconds
// from an origin (the oldest sample when they were last filled) and are
// moved along x by an offset to seconds before the newest sample, so the
// samples that arrive are appended and the held ones stay as they are.
// Samples trimmed from the front of the set are removed from the front of
// the curves; when the set restarts the curves are filled anew.
#pragma once

#include "UtilArray.h"
#include "UtilTime64.h"

class TavaMonitorData;

class TavaPlotTimeline {
 public:
  // Takes the set's present samples: dropped() samples left the front of
  // the set since the last take, and those from first() to the set's
  // points() are new; when first() is 0 the curves are emptied first.
  void take(const TavaMonitorData& set);
  // The next take fills the curves anew (their values were scaled anew).
  void reset() { _removed = ~uint64_t(0); }
  index_t first() const { return _first; }
  index_t dropped() const { return _dropped; }
  // Sample i's x as stored in the curves, and the curves' x offset.
  double x(const TavaMonitorData& set, index_t i) const;
  double offset(const TavaMonitorData& set) const;

 private:
  uint64_t _removed = ~uint64_t(0);  // the set's removed() when filled
  index_t _first = 0;
  index_t _dropped = 0;
  index_t _taken = 0;
  UtilTime64 _origin;
};
