// labels: tsan
#include "GuiTest.h"

#include "../ipc/IpcTestSupport.h"
#include "Fl_IpcManager.h"
#include "IpcDiscovery.h"

#include <FL/Fl.H>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A bridge that records what the loop asks of it and lets tests see its lists.
class BridgeManager : public Fl_IpcManager {
 public:
  BridgeManager() : Fl_IpcManager("bridge", false) {}
  bool _onTcpConnection(const linkdata_t& ldata) override {
    connections.push_back(ldata);
    return onConnection ? onConnection(ldata) : false;
  }
  void _pendingOutput(IpcLink* link, bool on) override {
    pendingCalls.push_back(on);
    Fl_IpcManager::_pendingOutput(link, on);
  }
  void _addTimeOut(timeout_t& tout) override {
    timerArguments.push_back(tout.argument);
    Fl_IpcManager::_addTimeOut(tout);
  }
  unsigned links() const { return _links.size(); }
  IpcLink* linkAt(unsigned i) const { return _links[i]; }
  // Timers asked for with argument (a link's are its own).
  long timersOf(const void* argument) const {
    return std::count(timerArguments.begin(), timerArguments.end(), argument);
  }

  std::vector<linkdata_t> connections;
  std::function<bool(const linkdata_t&)> onConnection;
  std::vector<bool> pendingCalls;
  std::vector<void*> timerArguments;
};

// Runs update() until pred holds or the time is up; a 20 ms timer bounds
// every wait.
template <class Pred>
bool serveUntil(Fl_IpcManager& mgr, Pred pred, std::chrono::milliseconds limit = 30000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < end) {
    mgr.addTimeOut(
        int64_t(20000), [](void*) {}, nullptr);
    mgr.update();
  }
  return pred();
}

void send(int fd, const char* text) { ASSERT_EQ(::write(fd, text, std::strlen(text)), ssize_t(std::strlen(text))); }

class Bridge : public testing::Test {
 protected:
  void SetUp() override {
    GUI_TEST_NEEDS_DISPLAY();
    window.end();
    window.show();
  }
  void TearDown() override { window.hide(); }
  Fl_Window window{0, 0, 120, 80, "bridge"};
  BridgeManager mgr;
};

TEST_F(Bridge, ServesATcpLinkATimerAndAWakeUpWhileAWindowIsShown) {
  int port = 0;
  ASSERT_TRUE(mgr.addTcpListener(0, &port));
  std::vector<std::string> served;
  mgr.onConnection = [&](const IpcNet::linkdata_t& ldata) {
    auto* link = new RecordingLink(ldata, &mgr, served);
    link->onToken = [](RecordingLink& l, const std::string& line) { l.write(("echo " + line).c_str()); };
    return true;
  };
  bool timerRan = false;
  mgr.addTimeOut(
      int64_t(30000), [](void* ran) { *static_cast<bool*>(ran) = true; }, &timerRan);
  std::vector<int> codes;
  ASSERT_TRUE(
      mgr.setWakeUp([](int code, void* list) { static_cast<std::vector<int>*>(list)->push_back(code); }, &codes));
  std::thread waker([this] {
    std::this_thread::sleep_for(10ms);  // another thread, whenever it likes
    mgr.wakeUp(42);
    mgr.wakeUp(43);
  });

  IpcNet::linkdata_t client;
  ASSERT_TRUE(IpcNetTcp::openTcpConnection("127.0.0.1", port, client));
  send(client.fd, "hello\n");
  std::string reply;
  mgr.addTimeOut(
      int64_t(0), [](void* w) { static_cast<Fl_Window*>(w)->redraw(); }, &window);
  EXPECT_TRUE(serveUntil(mgr, [&] {
    char buffer[64];
    ssize_t got = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0)
      reply.append(buffer, static_cast<size_t>(got));
    return reply == "echo hello\n" && timerRan && codes.size() == 2;
  }));
  waker.join();
  EXPECT_EQ(served, std::vector<std::string>{"hello\n"});
  EXPECT_EQ(codes, (std::vector<int>{42, 43}));
  Ipc::close(client.fd);
  EXPECT_TRUE(serveUntil(mgr, [&] { return served.size() == 2; }));
  EXPECT_EQ(served.back(), "closed");
  GuiTest::screenshot(&window);
}

TEST_F(Bridge, ALinkClosedByAnotherLinksHandlerGetsNoMoreEvents) {
  int a[2], b[2];
  socketPair(a);
  socketPair(b);
  std::vector<std::string> aLog, bLog;
  auto* first = new RecordingLink(a[0], &mgr, aLog);
  auto* second = new RecordingLink(b[0], &mgr, bLog);
  bool secondDeleted = false;
  second->deleted = &secondDeleted;
  first->onToken = [second](RecordingLink&, const std::string&) { second->close(); };
  send(b[1], "for b\n");
  send(a[1], "for a\n");
  ASSERT_TRUE(serveUntil(mgr, [&] { return !aLog.empty(); }));
  EXPECT_EQ(bLog, std::vector<std::string>{"closed"});  // the close hook, and no input
  EXPECT_TRUE(secondDeleted);
  EXPECT_EQ(mgr.links(), 1u);
  ::close(a[1]);
  ::close(b[1]);
}

TEST_F(Bridge, TimersRunInOrderAndEarlierOnesReplaceTheArmedTimeout) {
  std::vector<std::string> ran;
  struct timer_t {
    std::vector<std::string>* ran;
    const char* name;
    Fl_IpcManager* mgr;
  };
  auto record = [](void* t) {
    auto* timer = static_cast<timer_t*>(t);
    timer->ran->push_back(timer->name);
  };
  timer_t late{&ran, "late", &mgr}, soon1{&ran, "soon1", &mgr}, soon2{&ran, "soon2", &mgr}, soon3{&ran, "soon3", &mgr},
      adder{&ran, "adder", &mgr};
  mgr.addTimeOut(int64_t(600000000), record, &late);  // armed for 10 minutes ...
  UtilTime64 due = IpcManager::clock() + 5000;
  // ... until earlier ones come, three of them due at the same microsecond
  for (timer_t* t : {&soon1, &soon2, &soon3}) {
    IpcManager::timeout_t tout{due, record, t};
    static_cast<IpcManager&>(mgr)._addTimeOut(tout);
  }
  // a callback adds a timer behind the queue head: served by re-arming
  mgr.addTimeOut(
      int64_t(1000),
      [](void* t) {
        auto* timer = static_cast<timer_t*>(t);
        timer->ran->push_back(timer->name);
        timer->mgr->addTimeOut(
            int64_t(20000), [](void* r) { static_cast<std::vector<std::string>*>(r)->push_back("added"); }, timer->ran);
      },
      &adder);
  auto start = std::chrono::steady_clock::now();
  while (ran.size() < 5 && std::chrono::steady_clock::now() - start < 60s)
    mgr.update();  // blocks until the FLTK timeout: only the bridge's arming wakes it
  EXPECT_EQ(ran, (std::vector<std::string>{"adder", "soon1", "soon2", "soon3", "added"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "long before the late timer";
}

TEST_F(Bridge, TimersOfAClosedLinkNeverRun) {
  int fds[2];
  socketPair(fds);
  std::vector<std::string> log;
  auto* link = new RecordingLink(fds[0], &mgr, log);
  mgr.addTimeOut(
      int64_t(1000), [](void* l) { static_cast<RecordingLink*>(l)->events.push_back("timer"); }, link);
  link->close();
  bool later = false;
  mgr.addTimeOut(
      int64_t(5000), [](void* flag) { *static_cast<bool*>(flag) = true; }, &later);
  ASSERT_TRUE(serveUntil(mgr, [&] { return later; }));
  EXPECT_EQ(log, std::vector<std::string>{"closed"});
  ::close(fds[1]);
}

void countIdle(void* n) { ++*static_cast<int*>(n); }

TEST_F(Bridge, IdleWorkIsRegisteredOnceAndRemoved) {
  int calls = 0;
  mgr.setIdle(countIdle, &calls);
  mgr.setIdle(countIdle, &calls);
  mgr.refresh();
  EXPECT_GT(calls, 0);
  Fl::remove_idle(countIdle, &calls);  // one registration only: nothing left after one removal
  EXPECT_FALSE(Fl::has_idle(countIdle, &calls));
  mgr.setIdle(nullptr, nullptr);
  mgr.setIdle(countIdle, &calls);
  EXPECT_TRUE(Fl::has_idle(countIdle, &calls));
  mgr.setIdle(nullptr, nullptr);
  EXPECT_FALSE(Fl::has_idle(countIdle, &calls));
}

TEST_F(Bridge, RunReturnsWhenTheLastWindowIsHiddenOrOnStop) {
  int fds[2];
  socketPair(fds);
  std::vector<std::string> log;
  new RecordingLink(fds[0], &mgr, log);
  int idle = 0;
  mgr.setIdle(countIdle, &idle);
  mgr.addTimeOut(
      int64_t(60000000), [](void*) {}, nullptr);  // a timer far away
  mgr.addTimeOut(
      int64_t(10000), [](void* w) { static_cast<Fl_Window*>(w)->hide(); }, &window);
  mgr.run();
  EXPECT_FALSE(window.shown());

  window.show();
  mgr.addTimeOut(
      int64_t(10000), [](void* m) { static_cast<Fl_IpcManager*>(m)->stop(); }, &mgr);
  mgr.run();
  EXPECT_TRUE(window.shown());
  mgr.setIdle(nullptr, nullptr);
  ::close(fds[1]);
}

// A handler that waits in nested passes: its own link, which has more input
// meanwhile, is not watched, so the nested waits block instead of spinning,
// and the input comes once the handler returns.
TEST_F(Bridge, NestedPassesLeaveTheBusyLinkAloneUntilItsHandlerReturns) {
  int fds[2];
  socketPair(fds);
  std::vector<std::string> log;
  auto* link = new RecordingLink(fds[0], &mgr, log);
  int nestedWaits = 0;
  link->onToken = [&](RecordingLink&, const std::string& line) {
    if (line != "first\n")
      return;
    mgr.addTimeOut(
        int64_t(1000), [](void* fd) { send(*static_cast<int*>(fd), "second\n"); }, &fds[1]);
    bool done = false;
    mgr.addTimeOut(
        int64_t(40000), [](void* d) { *static_cast<bool*>(d) = true; }, &done);
    while (!done) {
      mgr.update();
      ++nestedWaits;
    }
  };
  send(fds[1], "first\n");
  ASSERT_TRUE(serveUntil(mgr, [&] { return log.size() == 2; }));
  EXPECT_EQ(log, (std::vector<std::string>{"first\n", "second\n"}));
  EXPECT_LT(nestedWaits, 20);
  ::close(fds[1]);
}

TEST_F(Bridge, UpdateServesLinksWhileNoWindowIsShown) {
  window.hide();
  int fds[2];
  socketPair(fds);
  std::vector<std::string> log;
  new RecordingLink(fds[0], &mgr, log);
  send(fds[1], "early\n");
  EXPECT_TRUE(serveUntil(
      mgr, [&] { return !log.empty(); }, 2000ms));  // Fl::wait() alone would not wait
  EXPECT_EQ(log, std::vector<std::string>{"early\n"});
  ::close(fds[1]);
}

bool raiseDescriptorLimit(rlim_t wanted) {
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(limit.rlim_max, wanted);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur >= wanted;
}

// 2,000 descriptors: most links are past FLTK's select() limit.
TEST_F(Bridge, AThousandLinksServedAndRemoved) {
  ASSERT_TRUE(raiseDescriptorLimit(4096));
  constexpr int count = 1000;
  std::vector<std::string> log;
  std::vector<RecordingLink*> links;
  std::vector<int> peers;
  for (int i = 0; i < count; ++i) {
    int fds[2];
    socketPair(fds);
    links.push_back(new RecordingLink(fds[0], &mgr, log));
    peers.push_back(fds[1]);
  }
  ASSERT_GT(peers.back(), FD_SETSIZE);
  for (int fd : peers)
    send(fd, "x\n");
  ASSERT_TRUE(serveUntil(mgr, [&] { return log.size() == count; }));
  for (RecordingLink* link : links)
    link->close();
  mgr.refresh();
  EXPECT_EQ(mgr.links(), 0u);
  EXPECT_EQ(log.size(), 2u * count);  // every link closed once
  for (int fd : peers)
    ::close(fd);

  int fds[2];  // the loop still works: no stale descriptor is waited on
  socketPair(fds);
  std::vector<std::string> after;
  new RecordingLink(fds[0], &mgr, after);
  send(fds[1], "y\n");
  EXPECT_TRUE(serveUntil(
      mgr, [&] { return !after.empty(); }, 2000ms));
  ::close(fds[1]);
}

// Output queued on a descriptor past the select() limit drains through the
// relay's write watch.
TEST_F(Bridge, QueuedOutputOnAHighDescriptorDrains) {
  ASSERT_TRUE(raiseDescriptorLimit(4096));
  int fds[2];
  socketPair(fds);
  ASSERT_EQ(::dup2(fds[0], 3000), 3000);
  ::close(fds[0]);
  std::vector<std::string> log;
  auto* link = new RecordingLink(3000, &mgr, log);
  std::string big(4 << 20, 'z');
  ASSERT_EQ(link->write(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
  ASSERT_TRUE(link->pending());
  size_t received = 0;
  EXPECT_TRUE(serveUntil(mgr, [&] {
    char buffer[65536];
    ssize_t got;
    while ((got = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      received += static_cast<size_t>(got);
    return received == big.size() && !link->pending();
  }));
  EXPECT_EQ(mgr.pendingCalls, (std::vector<bool>{true, false}));
  ::close(fds[1]);
}

// Discovery's connect back is asynchronous: under the bridge it waits for
// writability through FLTK and then completes or fails.
TEST_F(Bridge, AsynchronousConnectCompletesOrFails) {
  ASSERT_TRUE(mgr.addUdpBroadcastListener(0));
  IpcNet::address_t bound, to;
  ASSERT_TRUE(IpcNet::socketAddress(mgr.linkAt(0)->fd(), bound));
  IpcNet::makeAddress("127.0.0.1", IpcNet::addressPort(bound), to);
  int tcpPort = 0, refusedPort = 0;
  ASSERT_TRUE(mgr.addTcpListener(0, &tcpPort));
  Ipc::fd_t gone = IpcNetTcp::openTcpListenSocket(0, &refusedPort);
  Ipc::close(gone);
  std::vector<std::string> log;
  mgr.onConnection = [&](const IpcNet::linkdata_t& ldata) {
    new RecordingLink(ldata, &mgr, log);
    return true;
  };
  Ipc::fd_t sender = IpcNetUdp::openUdpSendSocket();
  auto announce = [&](int port) {
    UtilString message = IpcDiscovery::message(port);
    ASSERT_GT(IpcNet::send(sender, message.str(), static_cast<int>(message.len()) + 1, to), 0);
  };
  auto connectionsOf = [&](IpcNet::linktype_t type) {
    return std::count_if(mgr.connections.begin(), mgr.connections.end(),
                         [type](const IpcNet::linkdata_t& c) { return c.type == type; });
  };

  announce(refusedPort);  // nobody there: the connection in progress fails
  // Left: the two listeners and the link that brings name look-ups back.
  EXPECT_TRUE(serveUntil(mgr, [&] { return mgr.pendingCalls.size() == 1 && mgr.links() == 3; }));
  EXPECT_EQ(mgr.connections.size(), 0u);

  announce(tcpPort);  // our own listener: both ends arrive
  EXPECT_TRUE(serveUntil(
      mgr, [&] { return connectionsOf(IpcNet::UDPLISTENER) == 1 && connectionsOf(IpcNet::TCPLISTENER) == 1; }));
  EXPECT_EQ(mgr.pendingCalls.size(), 2u);  // both waited for writability
  EXPECT_EQ(mgr.links(), 5u);              // those three and both ends
  Ipc::close(sender);
}

class BridgeOutOfDescriptors : public Bridge, public testing::WithParamInterface<Shortage> {
 protected:
  void TearDown() override {
    shortage.lift();
    for (int fd : clients)
      ::close(fd);
    Bridge::TearDown();
  }
  DescriptorShortage shortage;
  std::vector<int> clients;
};

// A listener without a descriptor for a waiting connection holds its input
// until its retry timer: the bridge stops watching it meanwhile, so every
// wait ends either for that timer or for the listener's next try, which
// holds again. Watched all the same, the connections still waiting would
// wake every wait at once. Once a descriptor is free they are taken.
TEST_P(BridgeOutOfDescriptors, AHeldListenerIsNotWatchedUntilItsRetry) {
  ASSERT_TRUE(raiseDescriptorLimit(4096));  // room above the loop's ceiling
  int port = 0;
  ASSERT_TRUE(mgr.addTcpListener(0, &port));
  const IpcLink* listener = mgr.linkAt(0);
  std::vector<std::string> log;
  mgr.onConnection = [&](const IpcNet::linkdata_t& ldata) {
    new RecordingLink(ldata, &mgr, log);
    return true;
  };
  // Over the ceiling each try takes one connection and drops it: three wait.
  constexpr int waiting = 3;
  for (int i = 0; i < waiting; ++i) {
    clients.push_back(startConnect(port));
    pollfd made{clients.back(), POLLOUT, 0};
    ASSERT_EQ(::poll(&made, 1, 30000), 1) << "the connection waits in the backlog";
  }
  const std::string unable = shortage.exhaust(GetParam());
  if (!unable.empty())
    GTEST_SKIP() << unable;

  // Try, retry, try, retry, try: five passes for three holds, more for the
  // display's own events (other programs' windows taking the focus on a
  // busy display). A listener still watched wakes every pass at once for
  // the half second of retries: thousands of passes, even on a slow
  // machine. The far timer only ends a broken run.
  bool stuck = false;
  mgr.addTimeOut(
      int64_t(60000000), [](void* s) { *static_cast<bool*>(s) = true; }, &stuck);
  int passes = 0;
  while (mgr.timersOf(listener) < waiting && passes < 100000 && !stuck) {
    mgr.update();
    ++passes;
  }
  EXPECT_EQ(mgr.timersOf(listener), waiting);
  EXPECT_LT(passes, 1000);
  EXPECT_TRUE(mgr.connections.empty());

  shortage.lift();
  clients.push_back(startConnect(port));
  const size_t expected = GetParam().waitingClientServed ? waiting + 1 : 1;
  EXPECT_TRUE(serveUntil(mgr, [&] { return mgr.connections.size() == expected; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeOutOfDescriptors, testing::ValuesIn(shortages));

// FLTK holds callbacks into the bridge and its links; a bridge that is
// gone leaves none behind (they would run on freed objects).
TEST(BridgeTeardown, LeavesNoWatchTimeoutOrIdleWorkInFltk) {
  GUI_TEST_NEEDS_DISPLAY();
  int fds[2];
  socketPair(fds);
  int idle = 0;
  std::vector<std::string> log;
  {
    BridgeManager mgr;
    new RecordingLink(fds[0], &mgr, log);
    mgr.addTimeOut(
        int64_t(0), [](void*) { ADD_FAILURE() << "timer of a destroyed bridge"; }, nullptr);
    mgr.setIdle(countIdle, &idle);
  }
  int reused[2];  // likely the number the link had
  socketPair(reused);
  send(reused[1], "x\n");
  for (int i = 0; i < 3; ++i)
    Fl::wait(0.0);
  EXPECT_EQ(idle, 0);
  EXPECT_TRUE(log.empty());
  for (int fd : {fds[1], reused[0], reused[1]})
    ::close(fd);
}

}  // namespace
