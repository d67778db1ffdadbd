// Formats TavaExport's rows on worker threads and writes them to the
// stream in the order they were added, by a writer thread of its own, so
// that formatting millions of numbers runs beside the reading of the
// input instead of after it.
//
// Contract:
// - The stream and the row are not owned and must outlive this object;
//   nothing else may use the stream until finish() returned.
// - One thread adds rows and calls failed() and finish(). add() copies
//   the scan's records, so that the caller lets go of them while they are
//   still in its cache; it blocks while a few batches wait, so memory
//   stays bounded whatever the input.
// - A failed write (a full disk) is kept: failed() says so from then on;
//   memory exhaustion on a worker counts as a failed write.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TavaExportRow.h"

class TavaExportWorkers {
 public:
  // A piece of work: this many rows, fewer when their records take more
  // than BATCH_BYTES.
  enum { BATCH_ROWS = 256, BATCH_BYTES = 1 << 20 };

  TavaExportWorkers(std::FILE* fp, const TavaExportRow& row, unsigned workers);
  // Finishes, as finish() does.
  ~TavaExportWorkers();
  TavaExportWorkers(const TavaExportWorkers&) = delete;
  TavaExportWorkers& operator=(const TavaExportWorkers&) = delete;

  // Queues the row of a scan, taking a copy of its records.
  void add(const TavaExportRow::scan_t& scan);
  // Whether a write of the rows failed so far.
  bool failed() const { return _failed.load(std::memory_order_relaxed); }
  // Writes every queued row and ends the threads; false when a write
  // failed. No add() may follow.
  bool finish();

 private:
  enum : uint32_t { NONE = ~0u };
  // A row's records: where each starts in the batch's words, NONE for a
  // channel without one.
  struct row_t {
    uint32_t first;
    uint32_t channels[TavaData::NUM_CHANNELS];
  };
  // Batches are used again once written, with the room they have.
  struct batch_t {
    std::vector<uint64_t> words;  // copies of the records, each at a word
    std::vector<row_t> rows;
    std::vector<char> text;  // room for a row more than the text has
    size_t length = 0;
    bool formatted = false;
  };
  uint32_t _copy(const TavaData::data_t* record);
  void _submit();
  void _work();
  void _write();
  void _format(batch_t& batch);

  std::FILE* _fp;
  const TavaExportRow& _row;
  const size_t _maxQueued;
  std::unique_ptr<batch_t> _filling;  // the adding thread's batch

  std::mutex _mutex;
  std::condition_variable _claimable;       // a batch to format, or stopping
  std::condition_variable _firstFormatted;  // the first batch formatted, or stopping
  std::condition_variable _room;            // a batch written
  // Submitted and not yet written, in order: the first is batch number
  // _writtenCount, and batches before number _claimed are taken by a
  // worker.
  std::deque<std::unique_ptr<batch_t>> _queue;
  size_t _writtenCount = 0, _claimed = 0, _submitted = 0;
  // Written batches, for the adding thread to fill again.
  std::vector<std::unique_ptr<batch_t>> _written;
  bool _stopping = false;
  std::atomic<bool> _failed{false};
  std::vector<std::thread> _threads;
};
