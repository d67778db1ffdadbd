/*
 * Runs one channel's peak finder between rawData and rawPllData, and derives the smoothing factor
 * that the constructor uses and check() tests.
 */
#include "TavaProcessorPeakThread.h"

TavaProcessorPeakThread::TavaProcessorPeakThread(TavaProcessor& proc, unsigned index)
    : UtilThread("pll"),
      _channel(*proc.channel(index)),
      _finder(index, smoothingFactor(proc, index), proc.filterBlocks(), proc.slowFilterBlocks(), proc.hostIndex()) {}

TavaProcessorPeakThread::~TavaProcessorPeakThread() { kill(TavaProcessor::THREAD_KILL_US); }

unsigned TavaProcessorPeakThread::smoothingFactor(const TavaProcessor& proc, unsigned index) {
  const TavaConfig::probe_t* probe = proc.host().channels[index].probe;
  int blades = probe && probe->stage ? probe->stage->blades : 0;
  return TavaPeakFinder::smoothingFactor(proc.sampleRate(), blades, proc.config().engine().maximumSpeed);
}

bool TavaProcessorPeakThread::check(const TavaProcessor& proc, UtilString& errors) {
  // A factor of 0 is an error only on a channel with a probe.
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k)
    if (proc.host().channels[k].probe && smoothingFactor(proc, k) == 0) {
      errors = "The engine's maximum speed is too low for the blade count and sample rate";
      return false;
    }
  return true;
}

void TavaProcessorPeakThread::_run() {
  while (_active()) {
    TavaData d = _channel.rawData.get();
    // An empty record leads back to the _active() test, which ends the thread on a stop.
    if (!d)
      continue;
    TavaData peaks = _finder.process(d);
    // Peaks go ahead of their block because the speed thread reads a channel up to its raw block;
    // put later, they would count towards the next one.
    if (peaks)
      _channel.rawPllData.put(std::move(peaks));
    _channel.rawPllData.put(std::move(d));
  }
}
