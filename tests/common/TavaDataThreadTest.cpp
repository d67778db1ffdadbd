// labels: tsan
#include "TavaData.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using T = TavaData;

std::atomic<int> freed{0};

void countFree(T::scan_t*, void*) { freed++; }

TEST(TavaDataThreads, LastHolderOnAnyThreadFreesOnce) {
  for (int round = 0; round < 50; round++) {
    freed = 0;
    std::vector<std::thread> threads;
    {
      T raw = T::allocateRaw(0);
      raw->raw.freeBuffer = countFree;
      std::vector<T> copies(8, raw);
      for (T& c : copies) {
        threads.emplace_back([h = std::move(c)]() mutable {
          for (int i = 0; i < 200; i++) {
            T more(h);
            T other = more;
            other = T();
          }
          h = T();
        });
      }
    }
    for (std::thread& t : threads)
      t.join();
    EXPECT_EQ(freed.load(), 1);
  }
}

T makeSingle(uint64_t rev, float amp) {
  T b = T::allocateSingleBps(0, 2);
  b->bps.syncInfo = (1u << T::SYNC_COUNT_SHIFT) | T::SYNC_SOURCE_1_REV;
  b->bps.single.revNum = rev;
  b->bps.single.data[0] = {amp, 0.5f};
  b->bps.single.data[1] = {amp, 0.25f};
  return b;
}

// The accumulating thread never writes a record that readers on other
// threads still hold: their view stays as it was shared.
TEST(TavaDataThreads, AccumulationCopiesSharedRecords) {
  T acc = makeSingle(1, 1.0f);
  acc += makeSingle(2, 1.0f);  // a multi record covering revolutions 1..2

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; r++) {
    T snapshot = acc;
    readers.emplace_back([snapshot, &stop, &wrong]() mutable {
      while (!stop) {
        if (snapshot->bps.multi.revLast != 2 || snapshot->bps.multi.data[0].amplitude != 1.0f)
          wrong++;
        T copy = snapshot;
      }
      snapshot = T();  // last release may happen here
    });
  }
  for (uint64_t rev = 3; rev < 2000; rev++) {
    acc += makeSingle(rev, 4.0f);
    if (rev == 1000)
      stop = true;
  }
  for (std::thread& t : readers)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(acc->bps.multi.revLast, 1999u);
  EXPECT_EQ(acc->bps.multi.data[0].maxAmplitude, 4.0f);
}

// Sets are made on one thread and released on another, as the output
// thread hands them to the main thread.
TEST(TavaDataThreads, SetsReleasedOnAnotherThread) {
  std::mutex lock;
  std::vector<T::set_t> queue;
  freed = 0;
  std::thread producer([&] {
    for (int i = 0; i < 500; i++) {
      T::set_t s;
      s.hostIndex = 1;
      s.revData[0] = T::allocateRev(1);
      s.bpsData[0] = makeSingle(uint64_t(i), 1.0f);
      T raw = T::allocateRaw(1);
      raw->raw.freeBuffer = countFree;
      s.revData[3] = raw;
      std::lock_guard<std::mutex> g(lock);
      queue.push_back(s);
    }
  });
  int taken = 0;
  while (taken < 500) {
    std::vector<T::set_t> got;
    {
      std::lock_guard<std::mutex> g(lock);
      got.swap(queue);
    }
    taken += int(got.size());
    for (T::set_t& s : got) {
      T compressed = s.revData[0].compressRev();
      EXPECT_TRUE(compressed.isCompressedRev());
    }
  }
  producer.join();
  EXPECT_EQ(freed.load(), 500);
}

// Records a reader fills are let go of on another thread, alone or after
// a copy on the reading thread, while the reader makes more of the same
// sizes: each arrives whole, and the blocks each thread keeps for reuse
// never meet.
TEST(TavaDataThreads, FilledRecordsReleasedOnAnotherThread) {
  std::mutex lock;
  std::vector<T> queue;
  std::atomic<int> wrong{0};
  std::thread consumer([&] {
    for (int taken = 0; taken < 2000;) {
      std::vector<T> got;
      {
        std::lock_guard<std::mutex> g(lock);
        got.swap(queue);
      }
      for (const T& r : got)
        if (r->time != r->size || r->bps.channel != uint8_t(r->size))
          wrong++;
      taken += int(got.size());
    }
  });
  std::vector<T> kept;
  for (int i = 0; i < 2000; i++) {
    T r = T::allocateToFill(i % 3 ? 336 : 16464);
    r->time = r->size;
    r->bps.channel = uint8_t(r->size);
    if (i % 5 == 0)
      kept.push_back(r);  // shared: the last holder is either thread
    if (kept.size() > 8)
      kept.erase(kept.begin());
    std::lock_guard<std::mutex> g(lock);
    queue.push_back(std::move(r));
  }
  consumer.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
