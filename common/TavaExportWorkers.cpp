#include "TavaExportWorkers.h"

#include <new>
#include <utility>

TavaExportWorkers::TavaExportWorkers(std::FILE* fp, const TavaExportRow& row, unsigned workers)
    : _fp(fp), _row(row), _maxQueued(2 * size_t(workers) + 2), _filling(std::make_unique<batch_t>()) {
  _threads.emplace_back(&TavaExportWorkers::_write, this);
  for (unsigned i = 0; i < workers; ++i)
    _threads.emplace_back(&TavaExportWorkers::_work, this);
}

TavaExportWorkers::~TavaExportWorkers() { finish(); }

void TavaExportWorkers::add(TavaExportRow::scan_t&& scan) {
  _filling->scans.push_back(std::move(scan));
  if (_filling->scans.size() >= BATCH_ROWS)
    _submit();
}

void TavaExportWorkers::_submit() {
  std::vector<std::unique_ptr<batch_t>> written;
  {
    std::unique_lock<std::mutex> lock(_mutex);
    _room.wait(lock, [this] { return _queue.size() < _maxQueued; });
    _queue.push_back(std::move(_filling));
    ++_submitted;
    written.swap(_written);
  }
  _claimable.notify_one();
  // Their records go back on the thread that took them from the reader:
  // the allocator serves a thread's own frees without taking a lock that
  // the reading thread's allocations wait on.
  written.clear();
  _filling = std::make_unique<batch_t>();
}

bool TavaExportWorkers::finish() {
  if (_threads.empty())
    return !failed();
  if (!_filling->scans.empty())
    _submit();
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  }
  _claimable.notify_all();
  _firstFormatted.notify_all();
  for (std::thread& t : _threads)
    t.join();
  _threads.clear();
  _written.clear();
  return !failed();
}

void TavaExportWorkers::_work() {
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    _claimable.wait(lock, [this] { return _claimed < _submitted || _stopping; });
    if (_claimed == _submitted)
      return;
    batch_t& batch = *_queue[_claimed - _writtenCount];
    ++_claimed;
    lock.unlock();
    _format(batch);
    lock.lock();
    batch.formatted = true;
    if (&batch == _queue.front().get())
      _firstFormatted.notify_one();
  }
}

void TavaExportWorkers::_format(batch_t& batch) {
  try {
    batch.text.reset(new char[batch.scans.size() * _row.maxBytes()]);
    char* p = batch.text.get();
    for (const TavaExportRow::scan_t& scan : batch.scans)
      p = _row.format(scan, p);
    batch.length = size_t(p - batch.text.get());
  } catch (const std::bad_alloc&) {
    _failed = true;
  }
}

void TavaExportWorkers::_write() {
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    _firstFormatted.wait(lock, [this] {
      return (!_queue.empty() && _queue.front()->formatted) || (_stopping && _queue.empty());
    });
    if (_queue.empty())
      return;
    std::unique_ptr<batch_t> batch = std::move(_queue.front());
    _queue.pop_front();
    ++_writtenCount;
    lock.unlock();
    _room.notify_one();
    if (std::fwrite(batch->text.get(), 1, batch->length, _fp) != batch->length)
      _failed = true;
    batch->text.reset();
    lock.lock();
    _written.push_back(std::move(batch));
  }
}
