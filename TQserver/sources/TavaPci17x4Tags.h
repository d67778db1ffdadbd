// TavaPci17x4Tags: finds the once-per-revolution tags in an A/D board's raw
// block, from the trigger bit (bit 15) of each sample word, before the
// samples are converted. A tag is a scan with trigger bits after at least
// `needsOff` scans without; the scans of one pulse, and a pulse that comes
// too soon after the last, give no tag. Tags are written to the trigger log
// and recorded in the block (at most MAX_BLOCK_TRIGGERS), except in a run's
// first block, where they are only logged.
//
// The state lives for one run of one board thread.
#pragma once

#include <cstdint>

#include "TavaData.h"
#include "TavaTriggerLog.h"

class TavaPci17x4Tags {
 public:
  // The log stops after this many samples of a run.
  static constexpr uint64_t LOG_SAMPLES = uint64_t(1) << 30;

  explicit TavaPci17x4Tags(unsigned needsOff, TavaTriggerLog& log = TavaTriggerLog::process());

  // Examines the block's scans in order (their words still as the board
  // delivered them); adds the tags to triggerSamples and numTriggers.
  void detect(TavaData::data_t& raw);

 private:
  void _tagScan(TavaData::data_t& raw, unsigned s, unsigned bits);
  // "%lld:" with the sample number, then per channel its digit where the
  // trigger bit is set, else '_'.
  static void _text(char* out, uint64_t sample, unsigned bits);

  TavaTriggerLog& _log;
  unsigned _trigger = 0;  // tag bits of the previous scan
  unsigned _numOff = 0;   // scans without tag bits, counted up to _needsOff
  const unsigned _needsOff;
  uint64_t _lastTrigger = 0;  // sample number of the last recorded tag
};
