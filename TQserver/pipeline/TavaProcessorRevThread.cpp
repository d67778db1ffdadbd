/*
 * Pairs each rev record with the bps record that follows it and completes both from the raw blocks
 * received before.
 */
#include "TavaProcessorRevThread.h"

TavaProcessorRevThread::TavaProcessorRevThread(TavaProcessor& proc, unsigned index)
    : UtilThread("1/rev processsing"),
      _channel(*proc.channel(index)),
      _published(proc.app()->_channels[index].calibration),
      _configured(std::make_shared<const TavaCalibration>(_channel.probe)),
      _processor(TavaRevProcessor::probeOf(_channel.probe, index)) {}

TavaProcessorRevThread::~TavaProcessorRevThread() { kill(TavaProcessor::THREAD_KILL_US); }

void TavaProcessorRevThread::_run() {
  TavaData rev;
  while (_active()) {
    TavaData d = _channel.rawRevData.get();
    if (d.isRaw()) {
      _processor.addBlock(d);
    } else if (d.isRev()) {
      rev = std::move(d);
    } else if (d.isBps() && rev) {
      // The local reference keeps the table alive through complete() even if the main thread
      // publishes another; null falls back on the configured one.
      TavaCalibrationRef cal = _published.load();
      _processor.complete(rev, d, cal ? *cal : *_configured);
      _channel.revData.put(std::move(rev));
      _channel.bpsData.put(std::move(d));
      // Cleared so that a bps without its own rev is dropped.
      rev = TavaData();
    }
  }
}
