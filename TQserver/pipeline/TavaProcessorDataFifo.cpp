#include "TavaProcessor.h"

namespace {
std::atomic<uint64_t> s_pipelines{0};
// The pipeline whose record this thread took last (0: none), by serial, so
// that a pipeline deleted meanwhile is never touched.
thread_local uint64_t t_heldBy = 0;
}  // namespace

TavaProcessor::work_t::work_t() : _serial(++s_pipelines) {}

void TavaProcessor::work_t::finished() {
  if (t_heldBy == _serial)
    _pending.fetch_sub(1, std::memory_order_acq_rel);
  t_heldBy = 0;
}

void TavaProcessor::work_t::taken() { t_heldBy = _serial; }

TavaProcessor::datafifo_t::datafifo_t(index_t capacity, work_t* work)
    : _fifo(capacity), _fullSlots(0), _freeSlots(int(Util::min(capacity, index_t(1) << 30))), _work(work) {}

// Once woken, every wait hands its count straight back, so no later wait
// on either side can block: a thread that loops once more before it sees
// its stop command still ends.
void TavaProcessor::datafifo_t::put(TavaData d) {
  _freeSlots.wait();
  if (_woken.load(std::memory_order_acquire))
    _freeSlots.post();
  if (!_fifo.isFull()) {
    if (_work && d)
      _work->queued();
    _fifo.put(std::move(d));
  }
  _fullSlots.post();
}

TavaData TavaProcessor::datafifo_t::get() {
  if (_work)
    _work->finished();
  _fullSlots.wait();
  if (_woken.load(std::memory_order_acquire))
    _fullSlots.post();
  TavaData d = _fifo.get();
  if (_work && d)
    _work->taken();
  _freeSlots.post();
  return d;
}

void TavaProcessor::datafifo_t::post() {
  _woken.store(true, std::memory_order_release);
  _fullSlots.post();
  _freeSlots.post();
}
