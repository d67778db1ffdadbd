// labels: tsan
#include "Fl_Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

TEST(Workers, EveryTaskRunsOnceWhateverTheThreadsAndTasks) {
  struct case_t {
    unsigned threads, tasks;
  };
  const case_t cases[] = {{0, 0}, {0, 5}, {1, 1}, {1, 7}, {3, 0}, {3, 2}, {3, 100}};
  for (const case_t& c : cases) {
    Fl_Workers workers(c.threads);
    // Runs one after the other: a worker woken late must not run a later
    // run's tasks as an earlier one's.
    for (int run = 0; run < 50; ++run) {
      std::vector<std::atomic<int>> ran(c.tasks);
      workers.run(c.tasks, [&](unsigned i) { ++ran[i]; });
      for (unsigned i = 0; i < c.tasks; ++i)
        ASSERT_EQ(ran[i].load(), 1) << c.threads << " threads, task " << i << " of " << c.tasks << ", run " << run;
    }
  }
}

TEST(Workers, TheCallerAndEveryWorkerRunTasksAtOnce) {
  // Each task waits for all of them to have started: they can only if
  // the caller and the three workers run one each at the same time.
  Fl_Workers workers(3);
  std::mutex mutex;
  std::condition_variable started;
  unsigned count = 0;
  bool together = true;
  workers.run(4, [&](unsigned) {
    std::unique_lock<std::mutex> lock(mutex);
    ++count;
    started.notify_all();
    together = started.wait_for(lock, std::chrono::seconds(30), [&] { return count == 4; }) && together;
  });
  EXPECT_TRUE(together);
}

TEST(Workers, ATasksExceptionReachesTheCallerAndTheWorkersGoOn) {
  for (unsigned threads : {0u, 2u}) {
    Fl_Workers workers(threads);
    std::atomic<int> ran{0};
    EXPECT_THROW(workers.run(50,
                             [&](unsigned i) {
                               ++ran;
                               if (i == 3)
                                 throw std::runtime_error("task 3");
                             }),
                 std::runtime_error)
        << threads;
    EXPECT_GE(ran.load(), 4) << threads;
    ran = 0;
    workers.run(50, [&](unsigned) { ++ran; });
    EXPECT_EQ(ran.load(), 50) << threads;
  }
}

}  // namespace
