// UtilFifo: a ring buffer in which one thread hands items to another
// without a lock.
//
// Contract:
// - Exactly one producer thread (put) and one consumer thread (get, peek)
//   may use the ring at the same time; numFull(), numEmpty(), isEmpty(),
//   isFull() and size() may be called from either. put and get take no lock
//   and make no system call.
// - size(n), empty() and the destructor require that neither side is
//   active. An expanding ring (UTIL_FIFO_EXPAND) resizes inside put, so it
//   is for use by one thread only.
// - The capacity is a power of two; the counts of items ever put and taken
//   are 32-bit and wrap.
// - Options: UTIL_FIFO_OBJECT constructs items into their slots and
//   destroys them when taken; without it, items must be trivially copyable.
//   UTIL_FIFO_EXPAND doubles a full ring in put instead of refusing.
// - Memory exhaustion throws std::bad_alloc, as does a capacity above 2^31.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "Util.h"

enum : unsigned { UTIL_FIFO_OBJECT = 1u, UTIL_FIFO_EXPAND = 2u };

template <class T, unsigned options = 0u>
class UtilFifo {
  static constexpr bool kObject = (options & UTIL_FIFO_OBJECT) != 0;
  static constexpr bool kExpand = (options & UTIL_FIFO_EXPAND) != 0;
  static_assert(kObject || std::is_trivially_copyable_v<T>,
                "items that are not trivially copyable need UTIL_FIFO_OBJECT");

 public:
  // Room for n items, rounded up to a power of two (1 for n <= 1).
  explicit UtilFifo(index_t n = 1) : _buffer(capacityFor(n)), _indexMask(capacityFor(n) - 1) {}
  ~UtilFifo() { empty(); }
  UtilFifo(const UtilFifo&) = delete;
  UtilFifo& operator=(const UtilFifo&) = delete;

  // The smallest power of two >= n; 1 for n <= 1.
  static index_t capacityFor(index_t n) {
    if (n > (index_t(1) << 31))
      throw std::bad_alloc();
    return n <= 1 ? 1 : index_t(1) << Util::maxLog2(n);
  }

  index_t size() const { return _indexMask + 1; }
  // Resizes to room for n items, queued items kept in order. The capacity
  // never drops below the number of queued items, so nothing is lost.
  void size(index_t n);

  // Items queued; the read count is taken first so that a third thread
  // never sees more than were put.
  index_t numFull() const {
    index_t r = _readCount.load(std::memory_order_acquire);
    index_t w = _writeCount.load(std::memory_order_acquire);
    return Util::min(index_t(w - r), size());
  }
  index_t numEmpty() const { return size() - numFull(); }
  bool isEmpty() const { return numFull() == 0; }
  bool isFull() const { return numFull() == size(); }

  // Producer: appends a copy of item. False (nothing stored) when the ring
  // is full and does not expand.
  bool put(const T& item) { return _put(item); }
  bool put(T&& item) { return _put(std::move(item)); }
  // Consumer: takes the oldest item; an empty ring gives T().
  T get();
  // Consumer: the item k places after the oldest, left queued; k must be
  // below numFull(). The reference is valid until that item is taken.
  T& peek(index_t k) { return _buffer[(_readCount.load(std::memory_order_relaxed) + k) & _indexMask]; }
  const T& peek(index_t k) const { return _buffer[(_readCount.load(std::memory_order_relaxed) + k) & _indexMask]; }
  // Drops every queued item and sets both counts to 0.
  void empty();

 private:
  template <class U>
  bool _put(U&& item);

  Util::carray_t<T> _buffer;
  index_t _indexMask;
  // Each side's count sits on its own cache line with that side's last
  // sight of the other count, so the two threads do not share a line.
  alignas(64) std::atomic<index_t> _readCount{0};
  index_t _writeSeen = 0;  // consumer only
  alignas(64) std::atomic<index_t> _writeCount{0};
  index_t _readSeen = 0;  // producer only
};

template <class T, unsigned options>
template <class U>
bool UtilFifo<T, options>::_put(U&& item) {
  index_t w = _writeCount.load(std::memory_order_relaxed);
  if (index_t(w - _readSeen) > _indexMask) {
    _readSeen = _readCount.load(std::memory_order_acquire);
    if (index_t(w - _readSeen) > _indexMask) {
      if constexpr (!kExpand)
        return false;
      size(size() + 1);
      w = _writeCount.load(std::memory_order_relaxed);
    }
  }
  std::construct_at(&_buffer[w & _indexMask], std::forward<U>(item));
  _writeCount.store(w + 1, std::memory_order_release);
  return true;
}

template <class T, unsigned options>
T UtilFifo<T, options>::get() {
  index_t r = _readCount.load(std::memory_order_relaxed);
  if (_writeSeen == r) {
    _writeSeen = _writeCount.load(std::memory_order_acquire);
    if (_writeSeen == r)
      return T();
  }
  T* slot = &_buffer[r & _indexMask];
  T item(std::move(*slot));
  if constexpr (kObject)
    std::destroy_at(slot);
  _readCount.store(r + 1, std::memory_order_release);
  return item;
}

template <class T, unsigned options>
void UtilFifo<T, options>::empty() {
  index_t r = _readCount.load(std::memory_order_relaxed);
  index_t w = _writeCount.load(std::memory_order_relaxed);
  if constexpr (kObject)
    for (; r != w; ++r)
      std::destroy_at(&_buffer[r & _indexMask]);
  _readCount.store(0, std::memory_order_relaxed);
  _writeCount.store(0, std::memory_order_relaxed);
  _readSeen = _writeSeen = 0;
}

template <class T, unsigned options>
void UtilFifo<T, options>::size(index_t n) {
  index_t r = _readCount.load(std::memory_order_relaxed);
  index_t count = _writeCount.load(std::memory_order_relaxed) - r;
  index_t capacity = capacityFor(Util::max(n, count));
  if (capacity == size())
    return;
  // Items keep their slot numbers modulo the old capacity, so a run that
  // wrapped round the old end continues past it in the larger ring.
  Util::carray_t<T> fresh(capacity);
  index_t newMask = capacity - 1, newRead = r & _indexMask;
  for (index_t i = 0; i < count; ++i) {
    T* from = &_buffer[(r + i) & _indexMask];
    std::construct_at(&fresh[(newRead + i) & newMask], std::move(*from));
    if constexpr (kObject)
      std::destroy_at(from);
  }
  std::swap(fresh._pointer, _buffer._pointer);
  _indexMask = newMask;
  _readCount.store(newRead, std::memory_order_relaxed);
  _writeCount.store(newRead + count, std::memory_order_relaxed);
  _readSeen = newRead;
  _writeSeen = newRead + count;
}
