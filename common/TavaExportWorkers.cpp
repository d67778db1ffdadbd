/*
 * Moves rows through reusable batches in three stages that share one mutex. The adding thread
 * fills a batch of its own without the lock and queues it when full; workers claim queued batches
 * in order but may finish them in any order; the writer takes only the front batch, once
 * formatted, and hands it back for refilling. Copying, formatting and file writes all run
 * unlocked.
 */
#include "TavaExportWorkers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

TavaExportWorkers::TavaExportWorkers(std::FILE* fp, const TavaExportRow& row, unsigned workers)
    : _fp(fp), _row(row), _maxQueued(2 * size_t(workers) + 2), _filling(std::make_unique<batch_t>()) {
  _threads.emplace_back(&TavaExportWorkers::_write, this);
  for (unsigned i = 0; i < workers; ++i)
    _threads.emplace_back(&TavaExportWorkers::_work, this);
}

TavaExportWorkers::~TavaExportWorkers() { finish(); }

uint32_t TavaExportWorkers::_copy(const TavaData::data_t* record) {
  if (!record)
    return NONE;
  std::vector<uint64_t>& words = _filling->words;
  const size_t at = words.size();
  // Rounds up to whole words, so a 20-byte record takes 3. Callers get an offset, not a pointer,
  // because a later resize may move the words.
  words.resize(at + (record->size + 7) / 8);
  std::memcpy(words.data() + at, record, record->size);
  return uint32_t(at);
}

void TavaExportWorkers::add(const TavaExportRow::scan_t& scan) {
  row_t row;
  row.first = NONE;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    row.channels[c] = _copy(scan.channels[c]);
    // A first record that is also a channel's record shares that copy instead of being stored
    // twice.
    if (scan.channels[c] == scan.first)
      row.first = row.channels[c];
  }
  if (row.first == NONE)
    row.first = _copy(scan.first);
  _filling->rows.push_back(row);
  if (_filling->rows.size() >= BATCH_ROWS || _filling->words.size() * 8 >= BATCH_BYTES)
    _submit();
}

void TavaExportWorkers::_submit() {
  std::unique_ptr<batch_t> next;
  {
    std::unique_lock<std::mutex> lock(_mutex);
    // Batches being formatted still count as queued: with 4 workers, add() blocks at 10.
    _room.wait(lock, [this] { return _queue.size() < _maxQueued; });
    _queue.push_back(std::move(_filling));
    ++_submitted;
    if (!_written.empty()) {
      next = std::move(_written.back());
      _written.pop_back();
    }
  }
  _claimable.notify_one();
  if (!next)
    next = std::make_unique<batch_t>();
  next->words.clear();
  next->rows.clear();
  next->formatted = false;
  _filling = std::move(next);
}

bool TavaExportWorkers::finish() {
  // Makes a second call harmless, such as the destructor's after an explicit finish().
  if (_threads.empty())
    return !failed();
  if (!_filling->rows.empty())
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
    // Stopping alone doesn't end a worker; batches still unclaimed are formatted first.
    if (_claimed == _submitted)
      return;
    // With 5 batches written and 7 claimed, this is _queue[2]. The reference outlives changes to
    // the deque, which holds only pointers.
    batch_t& batch = *_queue[_claimed - _writtenCount];
    ++_claimed;
    lock.unlock();
    _format(batch);
    lock.lock();
    batch.formatted = true;
    // A later batch needs no signal: the writer checks the new front itself after each write.
    if (&batch == _queue.front().get())
      _firstFormatted.notify_one();
  }
}

void TavaExportWorkers::_format(batch_t& batch) {
  const auto record = [&batch](uint32_t at) {
    return at == NONE ? nullptr : reinterpret_cast<const TavaData::data_t*>(batch.words.data() + at);
  };
  std::vector<char>& text = batch.text;
  batch.length = 0;
  try {
    for (const row_t& row : batch.rows) {
      // Grown seldom: a batch's text keeps its room when used again.
      if (text.size() < batch.length + _row.maxBytes())
        text.resize(std::max(2 * text.size(), batch.length + _row.maxBytes()));
      TavaExportRow::scan_t scan;
      scan.first = record(row.first);
      for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
        scan.channels[c] = record(row.channels[c]);
      batch.length = size_t(_row.format(scan, text.data() + batch.length) - text.data());
    }
  } catch (const std::bad_alloc&) {
    // Drops the whole batch's text, yet it still counts as formatted, so the writer isn't held up.
    batch.length = 0;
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
    // Must change together with the pop, or workers would index the wrong batch.
    ++_writtenCount;
    lock.unlock();
    _room.notify_one();
    if (std::fwrite(batch->text.data(), 1, batch->length, _fp) != batch->length)
      _failed = true;
    lock.lock();
    _written.push_back(std::move(batch));
  }
}
