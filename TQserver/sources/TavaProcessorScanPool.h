// TavaProcessorScanPool: the sample memory of a software acquisition source
// (raw file replay, simulator): one buffer of RAW_BLOCKSIZE scans per raw
// block in the pipeline's hands.
//
// A buffer goes out with a raw record (attach) and comes back through the
// record's hand-back hook (freeScans) when the record's last reference is
// dropped; the pipeline drops them in the order they were produced, so the
// pool only counts returns. Buffers are allocated the first time they are
// needed and then reused, most recently returned first, so memory follows
// the number of blocks really in the pipeline's hands, not the limit. Each
// buffer is one aligned 2 MiB piece that the kernel may back with a huge
// page: its first touch costs one page fault instead of 512, and a pass
// over its samples one TLB entry.
//
// Threads: next(), attach() and the counts belong to the producer (the
// acquisition thread); freeScans may run on any thread. Every block must
// have come back before the pool is destroyed.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "TavaData.h"

class TavaProcessorScanPool {
 public:
  // At most `limit` blocks out at once.
  explicit TavaProcessorScanPool(index_t limit);
  TavaProcessorScanPool(const TavaProcessorScanPool&) = delete;
  TavaProcessorScanPool& operator=(const TavaProcessorScanPool&) = delete;

  // The smallest power of two not below nblk; 2 when nblk is 0.
  static index_t ringSize(index_t nblk);

  index_t limit() const { return _limit; }
  index_t numWrite() const { return _numWrite; }
  index_t numRead() const { return _numRead.load(std::memory_order_acquire); }
  index_t inFlight() const { return _numWrite - numRead(); }
  // True once a buffer could not be allocated.
  bool exhausted() const { return _exhausted; }

  // The buffer for the next block, or null when `limit` blocks are out or
  // memory ran out. It stays the next one until attached.
  TavaData::scan_t* next();
  // Gives the buffer of next() to raw (sample pointer and hand-back hook)
  // and counts the block as produced.
  void attach(TavaData::data_t& raw);

  static void freeScans(TavaData::scan_t* scans, void* self);

 private:
  void _reclaim();

  struct freeBuffer_t {
    void operator()(TavaData::scan_t* scans) const;
  };

  index_t _limit;
  std::vector<std::unique_ptr<TavaData::scan_t[], freeBuffer_t>> _owned;
  std::vector<TavaData::scan_t*> _free;
  std::vector<TavaData::scan_t*> _out;  // ring of _limit: buffers out, oldest at _reclaimed
  index_t _numWrite = 0;
  index_t _reclaimed = 0;
  std::atomic<index_t> _numRead{0};
  bool _exhausted = false;
};
