// labels: tsan long
#include "UtilFifo.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "UtilString.h"
#include "UtilThread.h"

namespace {

TEST(UtilFifoTest, CapacityIsNextPowerOfTwo) {
  struct case_t {
    index_t request, capacity;
  };
  const case_t cases[] = {{0, 1},       {1, 1},       {2, 2},
                          {3, 4},       {5, 8},       {1000, 1024},
                          {1024, 1024}, {1025, 2048}, {index_t(1) << 31, index_t(1) << 31}};
  for (const case_t& c : cases)
    EXPECT_EQ(UtilFifo<int>::capacityFor(c.request), c.capacity) << c.request;
  EXPECT_EQ(UtilFifo<int>(1000).size(), 1024u);
  EXPECT_THROW(UtilFifo<int>::capacityFor((index_t(1) << 31) + 1), std::bad_alloc);
}

TEST(UtilFifoTest, CountsFollowPutAndGet) {
  UtilFifo<int> fifo(4);
  EXPECT_TRUE(fifo.isEmpty());
  EXPECT_EQ(fifo.numEmpty(), 4u);
  for (int i = 1; i <= 4; ++i)
    EXPECT_TRUE(fifo.put(i));
  EXPECT_TRUE(fifo.isFull());
  EXPECT_EQ(fifo.numFull(), 4u);
  EXPECT_EQ(fifo.peek(0), 1);
  EXPECT_EQ(fifo.peek(3), 4);
  // A full ring that does not expand refuses and keeps what it holds.
  EXPECT_FALSE(fifo.put(99));
  EXPECT_EQ(fifo.get(), 1);
  EXPECT_EQ(fifo.numFull(), 3u);
  EXPECT_TRUE(fifo.put(5));
  for (int i = 2; i <= 5; ++i)
    EXPECT_EQ(fifo.get(), i);
  EXPECT_TRUE(fifo.isEmpty());
  EXPECT_EQ(fifo.get(), 0);  // empty ring gives T()
  EXPECT_EQ(fifo.numFull(), 0u);
}

// Three items wrapped round the end of a ring of 4 (slots 3, 0, 1).
TEST(UtilFifoTest, GrowingAWrappedRingKeepsOrderInConsecutiveSlots) {
  UtilFifo<int> fifo(4);
  for (int i = 0; i < 3; ++i)
    fifo.put(-1);
  for (int i = 0; i < 3; ++i)
    fifo.get();
  for (int i = 1; i <= 3; ++i)
    fifo.put(i);
  ASSERT_EQ(&fifo.peek(1) - &fifo.peek(0), -3);  // slot 0 after slot 3
  fifo.size(8);
  EXPECT_EQ(fifo.size(), 8u);
  ASSERT_EQ(fifo.numFull(), 3u);
  for (index_t k = 0; k < 3; ++k) {
    EXPECT_EQ(fifo.peek(k), int(k + 1));
    EXPECT_EQ(&fifo.peek(k) - &fifo.peek(0), ptrdiff_t(k));  // slots 3, 4, 5
  }
  fifo.put(4);
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(fifo.get(), i);
}

TEST(UtilFifoTest, ShrinkingNeverDropsQueuedItems) {
  UtilFifo<int> fifo(16);
  for (int i = 0; i < 5; ++i)
    fifo.put(i);
  fifo.size(2);
  EXPECT_EQ(fifo.size(), 8u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(fifo.get(), i);
  fifo.size(2);
  EXPECT_EQ(fifo.size(), 2u);
}

TEST(UtilFifoTest, ExpandingRingDoublesWhenFullAndKeepsOrder) {
  UtilFifo<UtilString, UTIL_FIFO_OBJECT | UTIL_FIFO_EXPAND> fifo(4);
  fifo.put("zero");
  fifo.get();  // make the contents wrap
  const char* words[] = {"one", "two", "three", "four", "five"};
  for (const char* w : words)
    EXPECT_TRUE(fifo.put(w));
  EXPECT_EQ(fifo.size(), 8u);
  for (const char* w : words)
    EXPECT_TRUE(fifo.get() == w) << w;
  EXPECT_TRUE(fifo.isEmpty());
}

// Short strings keep their text inside the object, so moving one as bytes
// would leave it pointing into the old storage.
TEST(UtilFifoTest, ObjectItemsSurviveRelocation) {
  UtilFifo<std::string, UTIL_FIFO_OBJECT | UTIL_FIFO_EXPAND> fifo(2);
  for (int i = 0; i < 100; ++i)
    fifo.put(std::to_string(i));
  EXPECT_EQ(fifo.size(), 128u);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(fifo.get(), std::to_string(i));
}

struct counted_t {
  static inline int alive = 0;
  int value = 0;
  counted_t() { ++alive; }
  counted_t(int v) : value(v) { ++alive; }
  counted_t(const counted_t& o) : value(o.value) { ++alive; }
  ~counted_t() { --alive; }
};

TEST(UtilFifoTest, ObjectItemsAreDestroyedWhenTakenEmptiedOrReleased) {
  counted_t::alive = 0;
  {
    UtilFifo<counted_t, UTIL_FIFO_OBJECT> fifo(8);
    for (int i = 0; i < 6; ++i)
      fifo.put(counted_t(i));
    EXPECT_EQ(counted_t::alive, 6);
    EXPECT_EQ(fifo.get().value, 0);
    EXPECT_EQ(counted_t::alive, 5);
    fifo.size(16);
    EXPECT_EQ(counted_t::alive, 5);
    fifo.empty();
    EXPECT_EQ(counted_t::alive, 0);
    EXPECT_TRUE(fifo.isEmpty());
    for (int i = 0; i < 3; ++i)
      fifo.put(counted_t(i));
  }
  EXPECT_EQ(counted_t::alive, 0);
}

// The producer runs as a UtilThread, the consumer is the test's thread.
class producer_t : public UtilThread {
 public:
  producer_t(UtilFifo<uint32_t>& fifo, uint32_t count) : UtilThread("producer"), _fifo(fifo), _count(count) {}
  ~producer_t() override { kill(-1); }

 private:
  void _run() override {
    for (uint32_t i = 0; i < _count && _active();)
      if (_fifo.put(i))
        ++i;
      else
        std::this_thread::yield();  // a full ring: let the consumer run on a busy machine
  }
  UtilFifo<uint32_t>& _fifo;
  uint32_t _count;
};

TEST(UtilFifoTest, TwoThreadsTransferTenMillionItemsInOrder) {
  constexpr uint32_t kCount = 10'000'000;
  UtilFifo<uint32_t> fifo(1024);
  producer_t producer(fifo, kCount);
  ASSERT_TRUE(producer.start());
  uint32_t mismatches = 0;
  for (uint32_t expected = 0; expected < kCount;) {
    if (fifo.isEmpty()) {
      std::this_thread::yield();
      continue;
    }
    mismatches += fifo.get() != expected;
    ++expected;
  }
  producer.kill(-1);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_TRUE(fifo.isEmpty());
  EXPECT_TRUE(producer.stopped());
}

// Items with their own heap storage, constructed in the slot by the producer
// and destroyed by the consumer: the hand-over must publish the whole object.
TEST(UtilFifoTest, TwoThreadsTransferObjectItems) {
  constexpr int kCount = 200'000;
  UtilFifo<std::string, UTIL_FIFO_OBJECT> fifo(64);
  std::thread producer([&] {
    for (int i = 0; i < kCount;)
      if (fifo.put(std::string(40, char('a' + i % 26)) + std::to_string(i)))
        ++i;
  });
  int mismatches = 0;
  for (int i = 0; i < kCount;) {
    if (fifo.isEmpty())
      continue;
    mismatches += fifo.get() != std::string(40, char('a' + i % 26)) + std::to_string(i);
    ++i;
  }
  producer.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
