// labels: tsan
#include "UtilSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <type_traits>

namespace {

// The count is read through the system semaphore, the first member of a
// standard-layout object.
static_assert(std::is_standard_layout_v<UtilSemaphore>);
// The -1 stays if sem_getvalue fails, and no check expects it.
int countOf(UtilSemaphore& semaphore) {
  int value = -1;
  sem_getvalue(reinterpret_cast<sem_t*>(&semaphore), &value);
  return value;
}

TEST(UtilSemaphoreTest, InitialCountIsClipped) {
  struct case_t {
    int request, count;
  };
  // INT_MAX is 2147483647 and is lowered to 1 << 30, which is 1073741824.
  const case_t cases[] = {{INT_MIN, 0}, {-1, 0}, {0, 0}, {3, 3}, {1 << 30, 1 << 30}, {INT_MAX, 1 << 30}};
  for (const case_t& c : cases) {
    UtilSemaphore semaphore(c.request);
    EXPECT_TRUE(semaphore.initialized()) << c.request;
    EXPECT_EQ(countOf(semaphore), c.count) << c.request;
  }
}

TEST(UtilSemaphoreTest, WaitTakesOneAndBlocksAtZeroUntilPosted) {
  UtilSemaphore semaphore(2);
  EXPECT_TRUE(semaphore.wait());
  EXPECT_TRUE(semaphore.wait());
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    semaphore.wait();
    passed = true;
  });
  // Gives the waiter time to reach wait(). If it starts late, passed is still false, so slowness
  // cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(passed);
  // Has to come before join(), which would otherwise wait for a thread blocked at zero.
  EXPECT_TRUE(semaphore.post());
  waiter.join();
  EXPECT_TRUE(passed);
}

}  // namespace
