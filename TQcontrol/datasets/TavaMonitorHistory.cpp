/*
 * Keeps samples in a table of equally sized chunks, taking slots at the back and giving whole
 * chunks back at the front. The two ends share _front and _size, which say which slots hold
 * samples. _free() deletes chunks but leaves their pointers in the table, so the callers that go
 * on using it drop those entries next.
 */
#include "TavaMonitorHistory.h"

#include <cstring>

TavaMonitorHistory::TavaMonitorHistory(const TavaMonitorHistory& other) { *this = other; }

TavaMonitorHistory& TavaMonitorHistory::operator=(const TavaMonitorHistory& other) {
  if (this == &other)
    return *this;
  empty();
  _columns = other._columns;
  const std::size_t bytes = _chunkBytes();
  _chunks.space(other._chunks.size());
  for (index_t k = 0; k < other._chunks.size(); ++k) {
    std::byte* chunk = new std::byte[bytes];
    std::memcpy(chunk, other._chunks[k], bytes);
    _chunks += chunk;
  }
  // Only now: a failed allocation leaves an empty history (whose chunks
  // are taken again by appending).
  _front = other._front;
  _size = other._size;
  return *this;
}

TavaMonitorHistory::~TavaMonitorHistory() { _free(_chunks.size()); }

void TavaMonitorHistory::columns(index_t n) {
  if (n == _columns)
    return;
  empty();
  _columns = n;
}

TavaMonitorHistory::row_t TavaMonitorHistory::append() {
  const index_t k = _front + _size;
  const index_t slot = k & (CHUNK - 1);
  // Left uninitialised: the caller writes every slot before it is read.
  if ((k >> CHUNK_SHIFT) == _chunks.size())
    _chunks += new std::byte[_chunkBytes()];
  std::byte* chunk = _chunks[k >> CHUNK_SHIFT];
  ++_size;
  return row_t(_samples(chunk) + slot, reinterpret_cast<float*>(chunk) + slot);
}

void TavaMonitorHistory::removeFront(index_t n) {
  if (n >= _size) {
    empty();
    return;
  }
  _front += n;
  _size -= n;
  // With _front at 200 and 400 samples held, removing 100 makes _front 300: one chunk goes, and
  // _front becomes 44 in the chunk that is now first.
  const index_t drop = _front >> CHUNK_SHIFT;
  _free(drop);
  _chunks.remove(0, drop);
  _front &= CHUNK - 1;
}

void TavaMonitorHistory::empty() {
  _free(_chunks.size());
  _chunks.empty();
  _front = 0;
  _size = 0;
}

void TavaMonitorHistory::_free(index_t count) {
  for (index_t k = 0; k < count; ++k)
    delete[] _chunks[k];
}
