// TavaProcessorPeakThread ("pll"): one channel's peak thread. Takes the
// channel's raw blocks from rawData, writes the channel's statistics into
// each, and puts into rawPllData the block's peak record (when it found a
// peak) followed by the block itself. Built and owned by the processor.
#pragma once

#include "TavaPeakFinder.h"
#include "TavaProcessor.h"
#include "UtilThread.h"

class TavaProcessorPeakThread : public UtilThread {
 public:
  TavaProcessorPeakThread(TavaProcessor& proc, unsigned index);
  ~TavaProcessorPeakThread() override;

  // The smoothing factor of a channel; 0 when the configuration has none.
  static unsigned smoothingFactor(const TavaProcessor& proc, unsigned index);
  // Refuses a configuration whose smoothing would exceed one block.
  static bool check(const TavaProcessor& proc, UtilString& errors);

 protected:
  void _run() override;

 private:
  TavaProcessor::channel_t& _channel;
  TavaPeakFinder _finder;
};
