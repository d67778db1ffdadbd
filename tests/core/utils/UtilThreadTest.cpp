// labels: tsan
#include "UtilThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "UtilSemaphore.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A thread whose work is given by the test; the body sees the thread so it
// can poll, warn, fail or leave.
class body_thread_t : public UtilThread {
 public:
  using body_t = std::function<void(body_thread_t&)>;
  body_thread_t(const char* name, body_t body) : UtilThread(name), _body(std::move(body)) {}
  // The thread has to end here, while _body still exists: by the time the base destructor runs,
  // the members of this class are already destroyed.
  ~body_thread_t() override { kill(2'000'000); }

  using UtilThread::_active;
  using UtilThread::_error;
  using UtilThread::_exit;
  using UtilThread::_warning;

 private:
  void _run() override { _body(*this); }
  body_t _body;
};

// Counts the ends of a scope: shows that leaving a thread unwinds its stack.
struct scope_t {
  // Refers to a counter outside the thread, so the test can read it after the thread's stack is
  // gone.
  std::atomic<int>& ends;
  ~scope_t() { ++ends; }
};

// Call after a successful start(). Yields until the thread has left the started state, so that a
// following kill() meets a thread under way.
void waitUntilRunning(const UtilThread& thread) {
  while (thread.state() == UtilThread::STAT_STARTED)
    std::this_thread::yield();
}

TEST(UtilThreadTest, NewThreadIsStoppedAtNormalPriority) {
  body_thread_t thread("idle", [](body_thread_t&) {});
  EXPECT_FALSE(thread.running());
  EXPECT_TRUE(thread.stopped());
  EXPECT_EQ(thread.priority(), UtilThread::PRI_NORMAL);
  // Without a message, warning() is an empty string while error() is null, so only the latter can
  // serve as a failure check.
  EXPECT_STREQ(thread.warning(), "");
  EXPECT_EQ(thread.error(), nullptr);
  EXPECT_STREQ(thread.name(), "idle");
  thread.stop();  // not running: nothing happens
  thread.kill(0);
  EXPECT_TRUE(thread.stopped());
}

TEST(UtilThreadTest, CooperativeThreadStopsOnRequestAndCanRestart) {
  std::atomic<int> passes{0};
  body_thread_t thread("loop", [&](body_thread_t& t) {
    while (t._active())
      ++passes;
  });
  CaptureStderr();
  // The second round shows that kill() leaves the object fit for another start. The empty stderr
  // at the end shows that neither round needed a forced termination.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());  // already running
    EXPECT_TRUE(thread.running());
    waitUntilRunning(thread);
    thread.kill(60'000'000);  // a grace no busy machine uses up
    EXPECT_FALSE(thread.running());
    EXPECT_TRUE(thread.stopped());
  }
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(UtilThreadTest, ErrorFormatsMessageFailsAndUnwinds) {
  std::atomic<int> ends{0};
  // A plain bool is enough, because it is read only after kill(-1) has waited for the thread to
  // end.
  bool reachedAfterError = false;
  body_thread_t thread("failing", [&](body_thread_t& t) {
    scope_t scope{ends};
    t._error("bad value %d in %s", 42, "block");
    reachedAfterError = true;
  });
  ASSERT_TRUE(thread.start());
  // Used here as a plain wait. The failure and its message must outlast it.
  thread.kill(-1);
  EXPECT_TRUE(thread.failed());
  EXPECT_FALSE(thread.running());
  ASSERT_NE(thread.error(), nullptr);
  EXPECT_STREQ(thread.error(), "bad value 42 in block");
  EXPECT_FALSE(reachedAfterError);
  EXPECT_EQ(ends, 1);
  // A new start clears the failure.
  ASSERT_TRUE(thread.start());
  // The same body runs again, so the thread must end up failed once more.
  thread.kill(-1);
  EXPECT_TRUE(thread.failed());
}

TEST(UtilThreadTest, WarningKeepsStateAndRunning) {
  // Unlike _error, _warning returns to the body, so the thread ends normally and counts as
  // stopped, with the text still readable afterwards.
  body_thread_t thread("warning", [](body_thread_t& t) { t._warning("low signal on %s", "ch2"); });
  ASSERT_TRUE(thread.start());
  thread.kill(-1);
  EXPECT_TRUE(thread.stopped());
  EXPECT_EQ(thread.error(), nullptr);
  EXPECT_STREQ(thread.warning(), "low signal on ch2");
}

TEST(UtilThreadTest, MessagesAreCutTo955CharactersAndZeroFilled) {
  // 955 is the longest text kept whole and 956 the first to lose a character; 0 checks that an
  // empty message replaces the earlier one.
  const size_t lengths[] = {0, 10, 955, 956, 5000};
  for (bool asError : {false, true}) {
    for (size_t length : lengths) {
      std::string text(length, 'x');
      body_thread_t thread("message", [&](body_thread_t& t) {
        // Fills the buffer with 'y', so anything a shorter message fails to clear is found by the
        // zero check below.
        t._warning("%s", std::string(2000, 'y').c_str());  // longer text first
        if (asError)
          t._error("%s", text.c_str());
        // Reached only in the warning case, since _error leaves the body.
        t._warning("%s", text.c_str());
      });
      ASSERT_TRUE(thread.start());
      thread.kill(-1);
      // warning() gives the message text in both cases, also after an error.
      const char* message = thread.warning();
      size_t expected = std::min<size_t>(length, 955);
      EXPECT_EQ(std::strlen(message), expected) << length;
      EXPECT_EQ(std::string(message, expected), text.substr(0, expected));
      // Reads on past the terminator to the end of the buffer, where every byte must be zero.
      for (size_t i = expected; i < UtilThread::MESSAGE_SIZE; ++i)
        ASSERT_EQ(message[i], 0) << i;
      EXPECT_EQ(thread.failed(), asError);
    }
  }
}

TEST(UtilThreadTest, LeavingFromInsideEndsStoppedAndUnwinds) {
  // Called from the thread itself, both must leave the body at once and not return, ending as
  // stopped rather than failed.
  const std::function<void(body_thread_t&)> leaves[] = {
      [](body_thread_t& t) { t.stop(); },
      [](body_thread_t& t) { t._exit(); },
  };
  for (const auto& leave : leaves) {
    std::atomic<int> ends{0};
    bool reachedAfter = false;
    body_thread_t thread("leaving", [&](body_thread_t& t) {
      scope_t scope{ends};
      leave(t);
      reachedAfter = true;
    });
    ASSERT_TRUE(thread.start());
    thread.kill(-1);
    EXPECT_TRUE(thread.stopped());
    EXPECT_FALSE(reachedAfter);
    EXPECT_EQ(ends, 1);
  }
}

TEST(UtilThreadTest, KillWithoutLimitWaitsForTheThreadToEnd) {
  // Starts at zero, so the body blocks until the opener posts.
  UtilSemaphore gate(0);
  std::atomic<bool> finished{false};
  body_thread_t thread("slow", [&](body_thread_t&) {
    gate.wait();  // ignores the stop request
    finished = true;
  });
  ASSERT_TRUE(thread.start());
  std::thread opener([&] {
    // Gives kill(-1) time to be waiting already when the gate opens. Had it given up early,
    // finished would still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.post();
  });
  CaptureStderr();
  thread.kill(-1);
  EXPECT_EQ(GetCapturedStderr(), "");
  opener.join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(thread.stopped());
}

// Threads that ignore the stop request: one keeps computing (offering a
// cancellation point on each pass), one is blocked for good.
TEST(UtilThreadTest, KillCancelsUncooperativeThreadsAfterGrace) {
  UtilSemaphore never(0);
  std::atomic<int> ends{0};
  const std::function<void(body_thread_t&)> bodies[] = {
      [&](body_thread_t&) {
        scope_t scope{ends};
        std::atomic<unsigned> spins{0};
        for (;;) {
          // The atomic step gives the endless loop an effect; a loop without any may be assumed by
          // the compiler to end.
          spins.fetch_add(1, std::memory_order_relaxed);
          // Deferred cancellation takes effect only at cancellation points, and pure computing has
          // none, so the loop must offer one.
          pthread_testcancel();
        }
      },
      [&](body_thread_t&) {
        scope_t scope{ends};
        // Nothing ever posts this semaphore, so the wait itself has to react to the cancellation.
        never.wait();
      },
  };
  for (const auto& body : bodies) {
    // The counter is shared by both bodies and must start again from zero for the check of exactly
    // one unwinding.
    ends = 0;
    body_thread_t thread("stubborn", body);
    ASSERT_TRUE(thread.start());
    // Lets the grace be spent on the body rather than on starting up.
    waitUntilRunning(thread);
    CaptureStderr();
    thread.kill(20'000);
    EXPECT_EQ(GetCapturedStderr(), "Terminated uncooperative thread 'stubborn'\n");
    EXPECT_FALSE(thread.running());
    EXPECT_TRUE(thread.stopped());
    EXPECT_EQ(ends, 1);  // cancellation unwound the stack
  }
}

// A thread deleting its own object leaves at once and never touches the
// object again (the sanitizer build would see a use after free).
class self_deleting_t : public UtilThread {
 public:
  self_deleting_t(UtilSemaphore& done) : UtilThread("selfish"), _done(done) {}

 private:
  void _run() override {
    // Lives on the thread's stack and holds its own reference to the semaphore, so it can post
    // during unwinding without touching the deleted object.
    struct signal_t {
      UtilSemaphore& done;
      ~signal_t() { done.post(); }
    } signal{_done};
    delete this;
  }
  UtilSemaphore& _done;
};

TEST(UtilThreadTest, ThreadDeletingItsOwnObjectComplainsAndLeaves) {
  UtilSemaphore done(0);
  CaptureStderr();
  auto* thread = new self_deleting_t(done);
  ASSERT_TRUE(thread->start());
  // Waits on the semaphore rather than through the thread pointer, which is dangling once the
  // object is deleted. The post comes after the messages, so the capture is complete.
  done.wait();
  EXPECT_EQ(GetCapturedStderr(),
            "Thread 'selfish' called its own destructor\n"
            "Dazed and confused, but attempting to clean up as best as possible\n");
}

TEST(UtilThreadTest, PriorityLevelsSpreadOverThePolicyRange) {
  using T = UtilThread;
  struct case_t {
    T::priority_t level;
    int wide, single;
  };
  // The six levels divide the range into five equal steps, cut to whole numbers. For 1 to 99 a
  // step is 98 / 5 = 19.6, so the second level is 1 + 19.6, cut to 20, and the third 1 + 39.2, cut
  // to 40. A range of 0 to 0, as Linux has for its normal policy, leaves 0 for every level.
  const case_t cases[] = {
      {T::PRI_LOWEST, 1, 0},        {T::PRI_BELOW_NORMAL, 20, 0}, {T::PRI_NORMAL, 40, 0},
      {T::PRI_ABOVE_NORMAL, 59, 0}, {T::PRI_HIGHEST, 79, 0},      {T::PRI_REAL_TIME, 99, 0},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(T::priorityLevel(c.level, 1, 99), c.wide) << int(c.level);
    EXPECT_EQ(T::priorityLevel(c.level, 0, 0), c.single) << int(c.level);
  }
}

TEST(UtilThreadTest, PriorityChangesWhileRunningAndUnknownLevelIsNormal) {
  std::atomic<int> seen{-1};
  body_thread_t thread("prio", [&](body_thread_t& t) {
    while (t._active())
      seen = t.priority();
  });
  // Set before the start, the priority must be kept and be what the body sees once it runs.
  thread.priority(UtilThread::PRI_HIGHEST);
  EXPECT_EQ(thread.priority(), UtilThread::PRI_HIGHEST);
  ASSERT_TRUE(thread.start());
  // Waits for the body itself to report the level instead of relying on a delay; the same is done
  // after the change to lowest.
  while (seen != UtilThread::PRI_HIGHEST)
    std::this_thread::yield();
  thread.priority(UtilThread::PRI_LOWEST);
  while (seen != UtilThread::PRI_LOWEST)
    std::this_thread::yield();
  thread.priority(UtilThread::priority_t(17));  // unknown: normal
  EXPECT_EQ(thread.priority(), UtilThread::PRI_NORMAL);
  EXPECT_TRUE(thread.running());
  // Has no time limit, so it relies on the body polling _active() to end.
  thread.kill(-1);
  EXPECT_TRUE(thread.stopped());
}

}  // namespace
