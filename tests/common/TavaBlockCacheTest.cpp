/*
 * Checks a per-thread store of spare blocks through keep and take. A block comes back only for the
 * exact byte size it was kept under, and keep refuses one when the store is full or the block is
 * too large. A refused block still belongs to the caller, who frees it. Tests on one thread share
 * its store, so each must empty what it put in.
 */
#include "TavaBlockCache.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Util.h"

namespace {

using C = TavaBlockCache;

// Takes every kept block of the sizes back and frees them, so that each
// test starts and ends with none kept.
void drain(std::initializer_list<size_t> sizes) {
  for (size_t bytes : sizes)
    while (void* b = C::take(bytes))
      Util::free(b);
}

TEST(TavaBlockCache, TakesBackOnlyABlockOfTheSameSize) {
  void* a = Util::malloc<char>(336);
  void* b = Util::malloc<char>(16480);
  ASSERT_TRUE(C::keep(a, 336));
  ASSERT_TRUE(C::keep(b, 16480));
  EXPECT_EQ(C::take(344), nullptr);
  EXPECT_EQ(C::take(16480), b);
  EXPECT_EQ(C::take(16480), nullptr) << "taken once";
  EXPECT_EQ(C::take(336), a);
  Util::free(a);
  Util::free(b);
}

TEST(TavaBlockCache, KeepsAFewBlocksOfBoundedSize) {
  std::vector<void*> blocks;
  for (size_t i = 0; i < C::BLOCKS; i++) {
    blocks.push_back(Util::malloc<char>(64));
    EXPECT_TRUE(C::keep(blocks.back(), 64));
  }
  void* more = Util::malloc<char>(64);
  EXPECT_FALSE(C::keep(more, 64)) << "full";
  Util::free(more);
  drain({64});
  // One byte over the limit is refused although the drain has just made room, so here the size
  // decides and not the count.
  void* large = Util::malloc<char>(C::MAX_BYTES + 1);
  EXPECT_FALSE(C::keep(large, C::MAX_BYTES + 1));
  Util::free(large);
}

TEST(TavaBlockCache, BlocksStayWithTheirThreadAndGoWithIt) {
  char* kept = nullptr;
  std::thread([&] {
    kept = Util::malloc<char>(128);
    EXPECT_TRUE(C::keep(kept, 128));
  }).join();
  EXPECT_EQ(C::take(128), nullptr) << "another thread's block";
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_DEATH(kept[10] = 1, "heap-use-after-free") << "freed when its thread ended";
#endif
}

#if defined(__SANITIZE_ADDRESS__)
TEST(TavaBlockCache, AKeptBlockUsedIsReported) {
  char* b = Util::malloc<char>(96);
  ASSERT_TRUE(C::keep(b, 96));
  EXPECT_DEATH(b[10] = 1, "use-after-poison");
  drain({96});
}
#endif

}  // namespace
