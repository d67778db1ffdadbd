// TavaProcessorOutThread ("output"): the pipeline's last thread. Takes
// each channel's completed rev and bps records (channel 0 first), joins
// them by revolution into data sets and hands each set to the processor's
// dispatch. Ends without a final set when the pipeline stops. Built and
// owned by the processor.
#pragma once

#include "TavaProcessor.h"
#include "TavaSetAssembler.h"
#include "UtilThread.h"

class TavaProcessorOutThread : public UtilThread {
 public:
  explicit TavaProcessorOutThread(TavaProcessor& proc);
  ~TavaProcessorOutThread() override;

 protected:
  void _run() override;

 private:
  TavaProcessor& _proc;
  TavaSetAssembler _assembler;
};
