// TavaProcessorRpmThread ("RPM calculator"): the pipeline's one speed and
// revolution thread. Takes each channel's peak records and raw block from
// rawPllData (channel 0 first), passes the block on to every channel's
// rawRevData, then each revolution it completes as a rev and a bps record
// per channel. Built and owned by the processor.
#pragma once

#include "TavaProcessor.h"
#include "TavaRpmCalculator.h"
#include "UtilThread.h"

class TavaProcessorRpmThread : public UtilThread {
 public:
  explicit TavaProcessorRpmThread(TavaProcessor& proc);
  ~TavaProcessorRpmThread() override;

  static TavaRpmCalculator::settings_t settingsOf(const TavaProcessor& proc);
  // Refuses engine limits the calculator cannot work with.
  static bool check(const TavaProcessor& proc, UtilString& errors);

 protected:
  void _run() override;

 private:
  TavaProcessor& _proc;
  TavaRpmCalculator _calculator;
};
