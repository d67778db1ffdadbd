// TavaProcessorRevThread ("1/rev processsing"): one channel's revolution
// thread. Takes the channel's raw blocks and revolution records from
// rawRevData, completes each revolution's rev and bps records and puts them
// into revData and bpsData, in that order. Built and owned by the
// processor.
#pragma once

#include "TavaProcessor.h"
#include "TavaRevProcessor.h"
#include "UtilThread.h"

class TavaProcessorRevThread : public UtilThread {
 public:
  TavaProcessorRevThread(TavaProcessor& proc, unsigned index);
  ~TavaProcessorRevThread() override;

 protected:
  void _run() override;

 private:
  TavaProcessor::channel_t& _channel;
  std::atomic<TavaCalibrationRef>& _published;  // the host's, for this channel
  const TavaCalibrationRef _configured;         // from the configuration
  TavaRevProcessor _processor;
};
