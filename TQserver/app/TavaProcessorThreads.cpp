/*
 * Builds the table of factories and the configuration check from which a processor's threads are
 * made; no thread is created until a factory is called.
 */
#include "TavaProcessor.h"
#include "TavaProcessorAcqThreadPci17x4.h"
#include "TavaProcessorOutThread.h"
#include "TavaProcessorPeakThread.h"
#include "TavaProcessorRevThread.h"
#include "TavaProcessorRpmThread.h"

// The board reader and the consumer threads of every pipeline.
TavaProcessor::threads_t TavaProcessor::standardThreads() {
  threads_t t;
  t.board = TavaProcessorAcqThreadPci17x4::create;
  // The lambdas capture nothing, so they stay usable after this function returns; each call hands
  // its caller a new object.
  t.peak = [](TavaProcessor& proc, unsigned c) -> UtilThread* { return new TavaProcessorPeakThread(proc, c); };
  t.rev = [](TavaProcessor& proc, unsigned c) -> UtilThread* { return new TavaProcessorRevThread(proc, c); };
  t.rpm = [](TavaProcessor& proc) -> UtilThread* { return new TavaProcessorRpmThread(proc); };
  t.out = [](TavaProcessor& proc) -> UtilThread* { return new TavaProcessorOutThread(proc); };
  // The peak check runs only if the rpm check passes.
  t.check = [](const TavaProcessor& proc, UtilString& errors) {
    return TavaProcessorRpmThread::check(proc, errors) && TavaProcessorPeakThread::check(proc, errors);
  };
  return t;
}
