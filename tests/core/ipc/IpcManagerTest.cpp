/*
 * Drives the event loop through a TestManager, a pass at a time with update() or until it has
 * nothing left with run(), and reads the outcome from logs. A loop test puts a link on one end of
 * a socket pair and writes to the other end first, so the input is already waiting when the pass
 * starts. Tests with several links depend on the order they were added in, because a pass visits
 * them in that order and a removed link's place is taken by the last one.
 */
#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>

namespace {

struct TimerLog {
  std::vector<int> order;
  TestManager* mgr = nullptr;
};

// Timer arguments: a log and a tag, so that tests see which ran in what order.
struct Tagged {
  TimerLog* log;
  int tag;
};

// The argument must point to a live Tagged when the timer runs, since the cast checks nothing.
void record(void* arg) {
  auto* t = static_cast<Tagged*>(arg);
  t->log->order.push_back(t->tag);
}

TEST(IpcManager, RunReturnsAtOnceWithNothingToDo) {
  TestManager mgr;
  // A run() that waited here would hang the test, not fail it.
  mgr.run();
  SUCCEED();
}

TEST(IpcManager, TimersRunInDueOrderAndEqualTimesInTheOrderAdded) {
  TestManager mgr;
  TimerLog log;
  Tagged a{&log, 1}, b{&log, 2}, c{&log, 3}, late{&log, 9}, early{&log, 0};
  // An absolute time, shared by three timers; a plain int64_t counts from now. Here 1000 falls
  // before it and 40000 after it. The late timer is added first, so running in the order added
  // would give 9, 1, 2, 3, 0.
  UtilTime64 when = UtilTime64::systemTime() + int64_t(20000);
  mgr.addTimeOut(int64_t(40000), record, &late);
  mgr.addTimeOut(when, record, &a);
  mgr.addTimeOut(when, record, &b);
  mgr.addTimeOut(when, record, &c);
  mgr.addTimeOut(int64_t(1000), record, &early);
  mgr.run();  // no links: sleeps between timers, returns when none are left
  EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2, 3, 9}));
  EXPECT_EQ(mgr.timers(), 0u);
}

TEST(IpcManager, PastAndNegativeTimesRunInTheNextPass) {
  TestManager mgr;
  TimerLog log;
  Tagged past{&log, 1}, negative{&log, 2};
  mgr.addTimeOut(UtilTime64::systemTime() - int64_t(3600000000), record, &past);
  mgr.addTimeOut(int64_t(-5), record, &negative);
  auto start = std::chrono::steady_clock::now();
  mgr.update();
  EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "no wait for a timer already due";
}

TEST(IpcManager, TimerAddedByATimerRunsInTheSamePassOnlyWhenDue) {
  TestManager mgr;
  TimerLog log;
  log.mgr = &mgr;
  // The callback is a plain function pointer, so its lambda cannot capture; a static can be named
  // in it without capture. Its initializer runs once per process, so the log is set again below in
  // case the test is repeated.
  static Tagged later{&log, 2};
  later.log = &log;
  mgr.addTimeOut(
      int64_t(0),
      [](void* arg) {
        auto* l = static_cast<TimerLog*>(arg);
        l->order.push_back(1);
        l->mgr->addTimeOut(int64_t(50000), record, &later);
      },
      &log);
  // The first timer is due and adds one 50000 ahead, which this pass must leave alone; run() then
  // waits for it.
  mgr.update();
  EXPECT_EQ(log.order, std::vector<int>{1});
  mgr.run();
  EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
}

class LoopTest : public testing::Test {
 protected:
  // Links join the loop in the order of the calls, and the peer of the n-th one is peers[n]. The
  // link takes over fds[0]. A deleted flag must outlive its link, which writes to it when it goes.
  RecordingLink* addLink(std::vector<std::string>& log, bool* deleted = nullptr) {
    int fds[2];
    socketPair(fds);
    peers.push_back(fds[1]);
    auto* link = new RecordingLink(fds[0], &mgr, log);
    link->deleted = deleted;
    return link;
  }
  void TearDown() override {
    for (int fd : peers)
      ::close(fd);
  }
  // Outlives the logs, which are locals of the test bodies. Links still open at the end are
  // deleted by its destructor, which must therefore run no close hook that writes to a log.
  TestManager mgr;
  std::vector<int> peers;
};

TEST_F(LoopTest, TimersOfALinkEndWithIt) {
  std::vector<std::string> log;
  TimerLog timers;
  RecordingLink* closed = addLink(log);
  RecordingLink* deleted = addLink(log);
  Tagged keep{&timers, 1};
  // The link itself is the timer's argument, and that is how the timer is tied to it. Were such a
  // timer left behind, record() would read a link as a Tagged.
  mgr.addTimeOut(int64_t(0), record, closed);
  mgr.addTimeOut(int64_t(0), record, &keep);
  mgr.addTimeOut(int64_t(0), record, deleted);
  closed->close();
  delete deleted;  // direct deletion: removed at once, no close hook
  // Both timers are gone before any pass runs, though the closed link's hook comes later, in
  // update().
  EXPECT_EQ(mgr.timers(), 1u);
  mgr.update();
  EXPECT_EQ(timers.order, std::vector<int>{1});
  EXPECT_EQ(log, std::vector<std::string>{"closed"});
}

TEST_F(LoopTest, LinkClosedFromAnotherLinksHookGetsNoMoreEventsAndIsDeletedAfterThePass) {
  std::vector<std::string> logA, logB, logC;
  bool bDeleted = false;
  RecordingLink* a = addLink(logA);
  RecordingLink* b = addLink(logB, &bDeleted);
  addLink(logC);
  // The places are a, b, c. Closing b from a's hook puts c in place 1, which the pass visits next,
  // so c is served now, while b's waiting line is dropped.
  a->onToken = [&](RecordingLink&, const std::string&) {
    b->close();
    EXPECT_FALSE(bDeleted);  // still alive until the pass ends
  };
  for (int fd : peers)
    ::send(fd, "x\n", 2, 0);
  mgr.update();
  EXPECT_EQ(logA, std::vector<std::string>{"x\n"});
  EXPECT_EQ(logB, std::vector<std::string>{"closed"});
  EXPECT_TRUE(bDeleted);
  EXPECT_EQ(logC, std::vector<std::string>{"x\n"});  // moved into b's place, not yet visited
}

TEST_F(LoopTest, LinkMovedIntoAVisitedPlaceWaitsForTheNextPass) {
  std::vector<std::string> logA, logB, logC;
  RecordingLink* a = addLink(logA);
  RecordingLink* b = addLink(logB);
  addLink(logC);
  // Here b, in place 1, closes a, and c moves from place 2 to place 0. The pass has been there
  // already and goes on to place 2, now empty; c's line stays in its socket until the next
  // update().
  b->onToken = [&](RecordingLink&, const std::string&) { a->close(); };
  for (int fd : peers)
    ::send(fd, "x\n", 2, 0);
  mgr.update();
  EXPECT_EQ(logA, (std::vector<std::string>{"x\n", "closed"}));
  EXPECT_TRUE(logC.empty());
  mgr.update();
  EXPECT_EQ(logC, std::vector<std::string>{"x\n"});
}

TEST_F(LoopTest, IdleWorkRunsOnlyWhenAPassDidNothingElse) {
  std::vector<std::string> log;
  addLink(log);
  int idle = 0;
  mgr.setIdle([](void* n) { ++*static_cast<int*>(n); }, &idle);
  // The link is open but silent, so this pass must not wait for input while there is idle work.
  // The next two passes have a line and then a due timer to handle, and the count stays at 1.
  mgr.update();
  EXPECT_EQ(idle, 1);
  ::send(peers[0], "x\n", 2, 0);
  mgr.update();
  EXPECT_EQ(idle, 1);
  mgr.addTimeOut(
      int64_t(0), [](void*) {}, nullptr);
  mgr.update();
  EXPECT_EQ(idle, 1);
  // The counter is a local and the manager outlives it.
  mgr.setIdle(nullptr, nullptr);
}

TEST_F(LoopTest, StopEndsRunAfterThePass) {
  std::vector<std::string> log;
  RecordingLink* link = addLink(log);
  // Called at the first line already, yet the second, which came in the same write, is still
  // delivered. The link stays open: run() ends because of stop(), not for want of links.
  link->onToken = [this](RecordingLink&, const std::string&) { mgr.stop(); };
  ::send(peers[0], "a\nb\n", 4, 0);
  mgr.run();
  EXPECT_EQ(log, (std::vector<std::string>{"a\n", "b\n"}));
  EXPECT_EQ(mgr.links(), 1u);
}

TEST_F(LoopTest, DestructorDeletesLinksWithoutCloseHooks) {
  std::vector<std::string> log;
  bool deleted[2] = {false, false};
  {
    TestManager local;
    int fds[2];
    socketPair(fds);
    peers.push_back(fds[1]);
    auto* open = new RecordingLink(fds[0], &local, log);
    open->deleted = &deleted[0];
    socketPair(fds);
    peers.push_back(fds[1]);
    auto* closing = new RecordingLink(fds[0], &local, log);
    closing->deleted = &deleted[1];
    // Closed, but no pass follows to run its hook and delete it, so the destructor has to find it
    // as well as the open one.
    closing->close();
  }
  EXPECT_TRUE(deleted[0]);
  EXPECT_TRUE(deleted[1]);
  EXPECT_TRUE(log.empty());
}

// A link made from a connection record; reads nothing.
struct RecordLink : IpcLink {
  using IpcLink::IpcLink;
  void _onInput() override {}
};

TEST_F(LoopTest, LinkLookupMatchesAddressAndPort) {
  std::vector<std::string> log;
  addLink(log);
  IpcNet::linkdata_t ldata;
  ASSERT_TRUE(IpcNet::makeAddress("10.1.2.3", 99, ldata.address));
  ldata.port = 4000;
  ldata.type = IpcNet::UDPLISTENER;
  int fds[2];
  socketPair(fds);
  peers.push_back(fds[1]);
  ldata.fd = fds[0];
  auto* withData = new RecordLink(ldata, &mgr);
  EXPECT_EQ(withData->data().type, IpcNet::UDPLISTENER);
  IpcNet::linkdata_t query;
  // The other link, made from a bare descriptor, must not match either.
  IpcNet::makeAddress("10.1.2.3", 1, query.address);  // the address's own port takes no part
  query.port = 4000;
  EXPECT_EQ(mgr.link(query), withData);
  query.port = 4001;
  EXPECT_EQ(mgr.link(query), nullptr);
  IpcNet::makeAddress("10.1.2.4", 99, query.address);
  query.port = 4000;
  EXPECT_EQ(mgr.link(query), nullptr);
}

TEST(IpcManagerLinkArray, AddRefusesDuplicatesAndRemoveFillsTheGapWithTheLast) {
  IpcManager::linkarray_t links;
  // Made-up pointers, distinct and never dereferenced: the array just compares and stores them.
  auto p = [](uintptr_t n) { return reinterpret_cast<IpcLink*>(n * 16); };
  EXPECT_TRUE(links.add(p(1)));
  EXPECT_TRUE(links.add(p(2)));
  EXPECT_TRUE(links.add(p(3)));
  EXPECT_FALSE(links.add(p(2)));
  // From 1, 2, 3 the last moves into the first place, leaving 3, 2.
  EXPECT_TRUE(links.remove(p(1)));
  EXPECT_FALSE(links.remove(p(1)));
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], p(3));
  EXPECT_EQ(links[1], p(2));
}

// select() cannot watch descriptors from 1024 up, so a loop built on it would fail here.
TEST_F(LoopTest, DescriptorsAbove1023AreWatched) {
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2100) {
    // A process may raise its soft limit as far as the hard one without privileges.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < 2100)
    GTEST_SKIP() << "descriptor limit too low";
  int fds[2];
  socketPair(fds);
  ASSERT_EQ(::dup2(fds[0], 2050), 2050);
  ::close(fds[0]);
  peers.push_back(fds[1]);
  std::vector<std::string> log;
  new RecordingLink(2050, &mgr, log);
  ::send(fds[1], "high\n", 5, 0);
  mgr.update();
  EXPECT_EQ(log, std::vector<std::string>{"high\n"});
}

TEST(IpcManagerWakeUp, NeedsAPipe) {
  TestManager mgr;
  EXPECT_FALSE(mgr.wakeUp(1));
  std::vector<int> codes;
  ASSERT_TRUE(mgr.setWakeUp([](int code, void* arg) { static_cast<std::vector<int>*>(arg)->push_back(code); }, &codes));
  EXPECT_EQ(mgr.links(), 1u);
  EXPECT_TRUE(mgr.wakeUp(7));
  EXPECT_TRUE(mgr.wakeUp(-2));
  // Two codes were sent before any pass; after two passes both must have arrived, in order and
  // with the sign kept.
  mgr.update();
  mgr.update();
  EXPECT_EQ(codes, (std::vector<int>{7, -2}));
  EXPECT_TRUE(mgr.setWakeUp(nullptr, nullptr));
  EXPECT_FALSE(mgr.wakeUp(3));
  mgr.run();  // the pipe's reading link sees the end and goes; nothing is left
  EXPECT_EQ(mgr.links(), 0u);
}

// Out of descriptors: no pipe, no wake-up, and no descriptor of the
// process closed on the way out; once descriptors are free it works.
TEST(IpcManagerWakeUp, FailsCleanlyWithoutDescriptors) {
  // The undefined-behaviour sanitizer checks an object's type through a pipe
  // the first time it meets it, which it cannot open while the test holds
  // every descriptor: let it meet the type on a loop whose set-up succeeds.
  {
    TestManager warm;
    int ignored = 0;
    ASSERT_TRUE(warm.setWakeUp([](int c, void* arg) { *static_cast<int*>(arg) = c; }, &ignored));
  }
  TestManager mgr;
  int sentinel = ::dup(1);
  ASSERT_GE(sentinel, 0);
  // dup() returns the lowest free number, so all numbers below it are in use. With 6, say, a limit
  // of 6 allows 0 to 5, all taken, and the next open fails. Descriptors already open are not
  // affected.
  int lowestFree = ::dup(1);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  int code = 0;
  bool made = mgr.setWakeUp([](int c, void* arg) { *static_cast<int*>(arg) = c; }, &code);
  // Restored before the checks, so that they and the rest of the process have descriptors again.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_FALSE(made);
  EXPECT_EQ(mgr.links(), 0u);
  EXPECT_FALSE(mgr.wakeUp(1));
  EXPECT_NE(::fcntl(sentinel, F_GETFD), -1) << "an unrelated descriptor was closed";
  ::close(sentinel);
  ASSERT_TRUE(mgr.setWakeUp([](int c, void* arg) { *static_cast<int*>(arg) = c; }, &code));
  EXPECT_TRUE(mgr.wakeUp(5));
  mgr.update();
  EXPECT_EQ(code, 5);
}

TEST(IpcManagerLog, MessageOnlyWhenVerboseAndWarningWithPrefix) {
  IpcManager quiet("quiet", false);
  testing::internal::CaptureStdout();
  quiet.message("hidden %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStderr();
  quiet.warning("careful %s\n", "now");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quiet: careful now\n");
  IpcManager loud("loud", true);
  testing::internal::CaptureStdout();
  loud.message("shown\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "loud: shown\n");
}

TEST(IpcManagerLogDeathTest, FatalEndsWithStatusOne) {
  IpcManager mgr("mgr", false);
  // The statement runs in a child process; the text is a pattern looked for in its standard error.
  EXPECT_EXIT(mgr.fatal("bad %d\n", 3), testing::ExitedWithCode(1), "mgr: bad 3");
}

}  // namespace
