/*
 * Turns the channels' peaks into revolutions. Each pass reads every present channel up to its raw
 * block, feeding the peaks before it to the calculator, then sends on the block and lastly the
 * revolutions it completes. The calculator's settings come from the configuration, and check()
 * tests the same settings that the constructor uses.
 */
#include "TavaProcessorRpmThread.h"

TavaProcessorRpmThread::TavaProcessorRpmThread(TavaProcessor& proc)
    : UtilThread("RPM calculator"), _proc(proc), _calculator(settingsOf(proc)) {}

TavaProcessorRpmThread::~TavaProcessorRpmThread() { kill(TavaProcessor::THREAD_KILL_US); }

TavaRpmCalculator::settings_t TavaProcessorRpmThread::settingsOf(const TavaProcessor& proc) {
  TavaRpmCalculator::settings_t s;
  s.sampleRate = proc.sampleRate();
  s.maximumSpeed = proc.config().engine().maximumSpeed;
  s.minLockSpeed = proc.config().engine().minLockSpeed;
  s.lowSpeedUpdate = proc.config().lowSpeedUpdate();
  s.bufferSamples = TavaProcessor::consumerSamples(proc.sampleRate());
  s.host = proc.hostIndex();
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
    const TavaConfig::probe_t* probe = proc.host().channels[k].probe;
    if (!probe)
      continue;
    auto& c = s.channels[k];
    c.present = true;
    c.blades = probe->stage ? probe->stage->blades : 0;
    c.radialPosition = probe->radialPosition;
    c.oprToBlade0 = probe->stage ? probe->stage->oprToBlade0 : 0;
  }
  return s;
}

bool TavaProcessorRpmThread::check(const TavaProcessor& proc, UtilString& errors) {
  const std::string problem = TavaRpmCalculator::check(settingsOf(proc));
  if (!problem.empty())
    errors = problem.c_str();
  return problem.empty();
}

void TavaProcessorRpmThread::_run() {
  auto sink = [this](unsigned k, TavaData d) { _proc.channel(k)->rawRevData.put(std::move(d)); };
  while (_active()) {
    TavaData block;
    for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
      TavaProcessor::channel_t* ch = _proc.channel(k);
      if (!ch)
        continue;
      // One pass takes exactly one raw block from each present channel, however many peak records
      // precede it, which keeps the channels in step.
      for (;;) {
        TavaData d = ch->rawPllData.get();
        if (!d || !_active())
          return;
        if (d.isRaw()) {
          block = std::move(d);
          break;
        }
        _calculator.addPeaks(k, d);
      }
    }
    if (!block)
      return;  // no channel: nothing will ever come
    // The block goes first: the revolution thread bins a revolution from the blocks it already
    // holds, so samples arriving after the records would be missing.
    for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k)
      if (TavaProcessor::channel_t* ch = _proc.channel(k))
        ch->rawRevData.put(block);
    _calculator.block(block, sink);
  }
}
