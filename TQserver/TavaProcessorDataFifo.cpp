#include "TavaProcessor.h"

TavaProcessor::datafifo_t::datafifo_t(index_t capacity)
    : _fifo(capacity), _fullSlots(0), _freeSlots(int(Util::min(capacity, index_t(1) << 30))) {}

// Once woken, every wait hands its count straight back, so no later wait
// on either side can block: a thread that loops once more before it sees
// its stop command still ends.
void TavaProcessor::datafifo_t::put(TavaData d) {
  _freeSlots.wait();
  if (_woken.load(std::memory_order_acquire))
    _freeSlots.post();
  if (!_fifo.isFull())
    _fifo.put(std::move(d));
  _fullSlots.post();
}

TavaData TavaProcessor::datafifo_t::get() {
  _fullSlots.wait();
  if (_woken.load(std::memory_order_acquire))
    _fullSlots.post();
  TavaData d = _fifo.get();
  _freeSlots.post();
  return d;
}

void TavaProcessor::datafifo_t::post() {
  _woken.store(true, std::memory_order_release);
  _fullSlots.post();
  _freeSlots.post();
}
