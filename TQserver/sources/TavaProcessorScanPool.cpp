/*
 * Buffers circulate between a free stack and a ring: next() offers the stack's top, attach() moves
 * it into the ring, and freeScans() only raises a count that a later next() turns into free
 * buffers.
 */
#include "TavaProcessorScanPool.h"

#include <sys/mman.h>

#include <cstdlib>

TavaProcessorScanPool::TavaProcessorScanPool(index_t limit) : _limit(limit), _out(limit) {
  _owned.reserve(limit);
  _free.reserve(limit);
}

index_t TavaProcessorScanPool::ringSize(index_t nblk) {
  // 5 gives 8; growth stops at 2^31, even for a larger nblk.
  index_t n = 2;
  while (n < nblk && n < (index_t(1) << 31))
    n <<= 1;
  return n;
}

void TavaProcessorScanPool::_reclaim() {
  // With _limit 4, _reclaimed 5 and 7 returns counted, slots 1 and 2 are freed.
  for (index_t read = numRead(); _reclaimed != read; ++_reclaimed)
    _free.push_back(_out[_reclaimed % _limit]);
}

TavaData::scan_t* TavaProcessorScanPool::next() {
  _reclaim();
  if (_free.empty()) {
    if (_owned.size() >= _limit)
      return nullptr;
    // Not zeroed: untouched pages cost nothing until a block is written.
    constexpr size_t bytes = TavaData::RAW_BLOCKSIZE * sizeof(TavaData::scan_t);
    static_assert(bytes == 2 << 20, "a block's samples fill one huge page");
    auto* scans = static_cast<TavaData::scan_t*>(std::aligned_alloc(bytes, bytes));
    if (!scans) {
      _exhausted = true;
      return nullptr;
    }
    madvise(scans, bytes, MADV_HUGEPAGE);  // a wish: without it, small pages
    _owned.emplace_back(scans);
    _free.push_back(scans);
  }
  return _free.back();
}

void TavaProcessorScanPool::attach(TavaData::data_t& raw) {
  // Needs a non-null next() first: back() on an empty stack is undefined.
  TavaData::scan_t* scans = _free.back();
  _free.pop_back();
  _out[_numWrite % _limit] = scans;
  ++_numWrite;
  raw.raw.data = scans;
  raw.raw.freeBuffer = freeScans;
  raw.raw.freeBufferArg = this;
}

void TavaProcessorScanPool::freeBuffer_t::operator()(TavaData::scan_t* scans) const { std::free(scans); }

void TavaProcessorScanPool::freeScans(TavaData::scan_t*, void* self) {
  // Release pairs with numRead()'s acquire: the last reads of the samples come before their reuse.
  static_cast<TavaProcessorScanPool*>(self)->_numRead.fetch_add(1, std::memory_order_release);
}
