// TavaBlockCache: a few freed memory blocks kept by each thread for its
// next allocation of the same size. Readers of files make tens of
// thousands of records a second, of a handful of sizes; the C library's
// allocator cost them more than the rest of a record's handling.
//
// Contract:
// - Blocks come from Util::malloc and hold at most MAX_BYTES bytes. A
//   thread keeps at most BLOCKS of them and frees them when it ends.
// - take() and keep() work on the calling thread's blocks only; no locks,
//   and a block kept on one thread is never handed out on another.
// - A kept block is poisoned for the address sanitizer, so a use after
//   its last release is still reported.
#pragma once

#include <cstddef>

class TavaBlockCache {
 public:
  static constexpr size_t BLOCKS = 4;
  static constexpr size_t MAX_BYTES = 40 * 1024;

  // A kept block of exactly bytes bytes, now the caller's; null when the
  // thread keeps none of that size.
  static void* take(size_t bytes);
  // Keeps block, of bytes bytes, for this thread. False when it keeps
  // BLOCKS already, the block is larger than MAX_BYTES or the thread is
  // ending: the caller frees the block itself.
  static bool keep(void* block, size_t bytes);
};
