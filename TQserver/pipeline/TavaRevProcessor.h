// TavaRevProcessor: the work of one channel's revolution thread, without
// the thread. It holds the channel's raw blocks while a revolution may
// still need them, fills each revolution's rev record with a 4096-bin
// trace and its bps record with the channel state, signal statistics and
// clearances through the probe's calibration.
//
// Contract:
// - Used by one thread. addBlock() takes the raw blocks in order; complete()
//   takes a revolution's rev and bps records, which the caller alone holds
//   (they are written in place), and then lets go of every block that ends
//   at or before the revolution's end.
// - A revolution whose samples are not all held (a gap in the block
//   numbering, or a start before the first block) is binned from the
//   samples that are there, and is marked not valid (rev and bps info).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "TavaCalibration.h"
#include "TavaColumnSums.h"
#include "TavaConfig.h"
#include "TavaData.h"

class TavaRevProcessor {
 public:
  struct probe_t {
    unsigned channel = 0;   // A/D channel 0-3
    uint32_t blades = 1;    // of the probe's stage
    int calGain = 0;        // demodulator gain code of the calibration
    double setBack = 0;     // mm
    double warningMid = 0;  // middle of the stage's warning band, mm
  };
  explicit TavaRevProcessor(const probe_t& probe) : _probe(probe) {}
  // From the configuration's probe record.
  static probe_t probeOf(const TavaConfig::probe_t& probe, unsigned channel);

  void addBlock(const TavaData& raw) { _blocks.push_back(raw); }
  void complete(TavaData& rev, TavaData& bps, const TavaCalibration& cal);
  size_t heldBlocks() const { return _blocks.size(); }

 private:
  // Returns whether every sample of the revolution was held.
  bool _calculateRevData(TavaData::rev_t& rev);
  bool _copyColumn(const TavaColumnSums& column, uint64_t first, uint64_t n);
  void _binColumn(TavaData::rev_t& rev) const;
  bool _binBlocks(TavaData::rev_t& rev, const TavaColumnSums& column) const;
  void _calculateBpsData(const TavaData::rev_t& rev, TavaData::bps_t& bps, bool complete,
                         const TavaCalibration& cal) const;
  const TavaData::raw_t* _blockOf(uint64_t sample) const;
  double _clearance(double value) const;

  const probe_t _probe;
  std::deque<TavaData> _blocks;  // oldest first
  std::vector<int16_t> _column;  // the channel's samples of the revolution being binned
};
