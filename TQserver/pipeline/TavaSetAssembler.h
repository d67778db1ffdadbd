// TavaSetAssembler: joins the channels' completed revolutions into data
// sets, one per revolution of the speed thread. Records are matched by the
// revolution serial the speed thread stamps into them, not by their order:
// a channel that made no record for a revolution gets an empty slot in that
// revolution's set, and every later set stays aligned.
//
// Used by one thread: for every present channel that needs() a record,
// put() its next rev and bps pair; then take() the set of the oldest
// revolution among them.
#pragma once

#include "TavaData.h"

class TavaSetAssembler {
 public:
  // present[k]: channel k has a probe.
  TavaSetAssembler(index_t hostIndex, const bool present[TavaData::NUM_CHANNELS]);

  bool needs(unsigned k) const { return _present[k] && !_rev[k]; }
  void put(unsigned k, TavaData rev, TavaData bps);
  // The set of the oldest pending revolution; its channels need records
  // again. Call only when no channel needs one.
  TavaData::set_t take();

 private:
  const index_t _hostIndex;
  bool _present[TavaData::NUM_CHANNELS];
  TavaData _rev[TavaData::NUM_CHANNELS];
  TavaData _bps[TavaData::NUM_CHANNELS];
};
