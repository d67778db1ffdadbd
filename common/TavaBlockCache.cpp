#include "TavaBlockCache.h"

#include "Util.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

struct blocks_t {
  struct entry_t {
    size_t bytes;
    void* block;
  };
  size_t count = 0;
  bool closed = false;  // the thread is ending
  entry_t entries[TavaBlockCache::BLOCKS];

  void close() {
    closed = true;
    while (count) {
      const entry_t& e = entries[--count];
      ASAN_UNPOISON_MEMORY_REGION(e.block, e.bytes);
      Util::free(e.block);
    }
  }
};

// Trivially destructible, so usable up to the thread's very end, when
// records held by other thread-local objects are let go; the guard, armed
// with the thread's first kept block, frees the blocks among the thread's
// own objects.
thread_local blocks_t tBlocks;
struct guard_t {
  bool armed = false;
  ~guard_t() { tBlocks.close(); }
};
thread_local guard_t tGuard;

}  // namespace

void* TavaBlockCache::take(size_t bytes) {
  blocks_t& b = tBlocks;
  for (size_t i = b.count; i-- > 0;)
    if (b.entries[i].bytes == bytes) {
      void* block = b.entries[i].block;
      b.entries[i] = b.entries[--b.count];
      ASAN_UNPOISON_MEMORY_REGION(block, bytes);
      return block;
    }
  return nullptr;
}

bool TavaBlockCache::keep(void* block, size_t bytes) {
  blocks_t& b = tBlocks;
  if (b.closed || b.count == BLOCKS || bytes > MAX_BYTES)
    return false;
  tGuard.armed = true;
  b.entries[b.count++] = {bytes, block};
  ASAN_POISON_MEMORY_REGION(block, bytes);
  return true;
}
