// labels: tsan
#include "UtilMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// Guarded and direct locking alternate on one mutex, so both ways in must exclude each other.
TEST(UtilMutexTest, SerialisesReadModifyWriteAcrossThreads) {
  constexpr int kThreads = 4, kRounds = 100'000;
  UtilMutex mutex;
  long counter = 0;  // deliberately plain: only the mutex protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (i % 2) {
          std::lock_guard<UtilMutex> lock(mutex);
          ++counter;
        } else {
          mutex.lock();
          ++counter;
          mutex.unlock();
        }
      }
    });
  // Joining first makes the plain read of counter below race-free; a lost increment would leave it
  // short of 4 * 100000 = 400000.
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(counter, long(kThreads) * kRounds);
}

}  // namespace
