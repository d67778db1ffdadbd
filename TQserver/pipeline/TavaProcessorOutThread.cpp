/*
 * Joins the channels' finished records into data sets: each pass blocks on the channels the
 * assembler still needs, in index order, then dispatches the set taken.
 */
#include "TavaProcessorOutThread.h"

namespace {
TavaSetAssembler assemblerOf(const TavaProcessor& proc) {
  bool present[TavaData::NUM_CHANNELS];
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k)
    present[k] = proc.channel(k) != nullptr;
  return TavaSetAssembler(proc.hostIndex(), present);
}
}  // namespace

TavaProcessorOutThread::TavaProcessorOutThread(TavaProcessor& proc)
    : UtilThread("output"), _proc(proc), _assembler(assemblerOf(proc)) {}

TavaProcessorOutThread::~TavaProcessorOutThread() { kill(TavaProcessor::THREAD_KILL_US); }

void TavaProcessorOutThread::_run() {
  bool any = false;
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k)
    any = any || _proc.channel(k);
  if (!any)
    return;  // no channel: no set will ever come
  while (_active()) {
    for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
      if (!_assembler.needs(k))
        continue;
      TavaProcessor::channel_t* ch = _proc.channel(k);
      TavaData rev = ch->revData.get();
      // Taken in the order the revolution thread puts them, so both records belong to one
      // revolution.
      TavaData bps = ch->bpsData.get();
      // A fifo woken for the stop no longer blocks; leaving here keeps a partly filled set from
      // being dispatched.
      if (!bps || !_active())
        return;
      _assembler.put(k, std::move(rev), std::move(bps));
    }
    _proc.dispatch(_assembler.take());
  }
}
