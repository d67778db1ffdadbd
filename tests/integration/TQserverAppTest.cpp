// The server application in this test's own process, as host "tqtest"
// (tests/sandbox), with its clients on port 10756 and a rack server that
// the test plays itself on 127.0.0.1:10755: what becomes of the sets a
// stopped pipeline leaves, what the relays hear when the server ends, and
// adoptions whose rack-server connect is cut short by a lost link or by
// termination. The test drives the application's loop, so each step waits
// for the event it needs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "../TQserver/support/TavaServerTestSupport.h"
#include "FakeServerSupport.h"
#include "TQserverSupport.h"
#include "TavaFile.h"
#include "TavaServerApp.h"

namespace fs = std::filesystem;
using tqserver::Client;
using tqserver::kRoot;

namespace {

constexpr const char* kFlag = "TQ_SERVER_APP_TEST";
constexpr int kClientPort = 10756;
constexpr double kWait = 30;  // seconds: a generous bound for every event

TEST(TQserverApp, RunsAsItsOwnHost) { fakeserver::runInSandbox(kFlag, 5); }

// The rack server of the configurations below, played by the test: it
// accepts on 127.0.0.1:10755 and greets only when told to.
class RackPeer {
 public:
  RackPeer() {
    _listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(10755);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening = bind(_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(_listener, 8) == 0;
  }
  ~RackPeer() {
    for (int fd : _accepted)
      close(fd);
    close(_listener);
  }
  // The next connection; -1 when none comes in time.
  int accept() {
    pollfd p{_listener, POLLIN, 0};
    if (poll(&p, 1, int(kWait * 1000)) <= 0)
      return -1;
    int fd = ::accept(_listener, nullptr, nullptr);
    if (fd >= 0)
      _accepted.push_back(fd);
    return fd;
  }
  // The greeting of a ready rack server that calls itself host.
  static void greet(int fd, const std::string& host) {
    const std::string g = "hostname " + host + "\r\nready 1\r\nrunning 1\r\n";
    send(fd, g.data(), g.size(), MSG_NOSIGNAL);
  }
  // What arrives on fd until its end, or what has arrived when `quiet`.
  static std::string received(int fd, bool quiet = false) {
    std::string text;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, quiet ? 0 : int(kWait * 1000)) <= 0)
        return text;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0)
        return text;
      text.append(buf, size_t(n));
    }
  }

  bool listening = false;

 private:
  int _listener = -1;
  std::vector<int> _accepted;
};

// The application with its log kept.
class App : public TavaServerApp {
 public:
  App()
      : TavaServerApp("TQserver", (kRoot + "/config/none.cfg").c_str(), kClientPort, TavaRackControl::options_t(), true,
                      false, kRoot.c_str()) {}
  void message(const char* fmt, ...) override {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    log += text;
  }
  // Passes of the loop until done() holds; false when it does not in time.
  bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      addTimeOut(
          int64_t(2000), [](void*) {}, nullptr);
      update();
    }
    return true;
  }
  std::string log;
};

// A board of this host with probes on channels 0 and 1, in rack slots 0
// and 1 of rackone, or in slot 0 of rackone and of racktwo; relay 0 of
// rackone in use.
TavaConfig rig(const char* name, bool twoRacks = false) {
  TavaConfig c = tqtest::makeServerConfig(2);
  c.name(UtilString(name));
  c.daqHostName(0, "tqtest");
  c.rackHostName(0, "rackone");
  if (twoRacks) {
    c.insertRack(1, UtilToken("racktwo"));
    c.probeChannel(1, TavaConfig::NONE);
    c.probeStage(TavaConfig::NUM_RACK_PROBES, 0);
    c.probeChannel(TavaConfig::NUM_RACK_PROBES, 1);
  }
  c.relayUsage(0, TavaConfig::relay_t::RELAY_CONFIG_OPERATIONAL, 0);
  return c;
}

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQserverApp.RunsAsItsOwnHost";
    tqserver::freshFolder("");
    ASSERT_TRUE(rack.listening);
    app = std::make_unique<App>();
  }
  // Adopts cfg, answering its one rack-server connect as rackone.
  void start(const TavaConfig& cfg) {
    std::thread adoption([&] { app->onConfig(&cfg); });
    rackFd = rack.accept();
    if (rackFd >= 0)
      RackPeer::greet(rackFd, "rackone");
    adoption.join();
    ASSERT_GE(rackFd, 0);
    ASSERT_NE(app->processor(), nullptr) << app->log;
  }
  // The names of the files under the data folder that hold a record of
  // time t, and of all files.
  static std::vector<std::string> filesWith(UtilTime64 t, std::vector<std::string>* all = nullptr) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(kRoot)) {
      const std::string name = e.path().filename().string();
      if (all && e.is_regular_file())
        all->push_back(name);
      if (e.path().extension() != ".qrx")
        continue;
      std::unique_ptr<TavaFile> file(TavaFile::open(UtilString(e.path().c_str())));
      for (TavaData d = file ? file->read() : TavaData(); d; d = file->read())
        if (d->time == t) {
          found.push_back(name);
          break;
        }
    }
    return found;
  }

  fakeserver::Hosts hosts{"127.0.0.1 localhost rackone racktwo\n"};
  RackPeer rack;
  std::unique_ptr<App> app;
  int rackFd = -1;
  const UtilTime64 setTime = tqtest::utc(2026, 3, 1, 12, 0, 0);
};

// A set the old pipeline left queued is recorded under the configuration
// it was made with and reaches a client before the new "config" line.
TEST_F(Inside, SetsLeftByTheOldPipelineAreHandedOnUnderTheOldConfiguration) {
  TavaConfig first = rig("first"), second = rig("second");
  ASSERT_NO_FATAL_FAILURE(start(first));
  Client c;
  ASSERT_TRUE(c.connect(kWait, "127.0.0.1", kClientPort));
  c.send("data -1\nrecord 0 1 1\necho ready\n");
  std::string seen;
  ASSERT_TRUE(app->pumpUntil([&] {
    c.fill(0);
    return c.buffer.find("echo ready") != std::string::npos;
  }));
  c.buffer.clear();
  app->onData(tqtest::revolutionSet(setTime, 1, 50));  // queued, not yet handed on
  app->onConfig(&second);
  ASSERT_TRUE(app->pumpUntil([&] {
    c.fill(0);
    return c.buffer.find("running") != std::string::npos;
  }));
  const size_t data = c.buffer.find("data "), config = c.buffer.find("config ");
  ASSERT_NE(config, std::string::npos);
  EXPECT_LT(data, config) << "the set reaches the client before the new configuration";
  app.reset();
  std::vector<std::string> all;
  const std::vector<std::string> holding = filesWith(setTime, &all);
  ASSERT_FALSE(holding.empty());
  for (const std::string& name : holding)
    EXPECT_EQ(name.rfind("first.", 0), 0u) << name;
  for (const std::string& name : all)
    EXPECT_EQ(name.find("second"), std::string::npos) << name << ": the second configuration recorded nothing";
}

TEST_F(Inside, TerminationHandsOnTheSetsQueuedAtThatMoment) {
  ASSERT_NO_FATAL_FAILURE(start(rig("first")));
  app->onData(tqtest::revolutionSet(setTime, 1, 50));
  app->terminate();
  app.reset();
  EXPECT_FALSE(filesWith(setTime).empty());
}

// Relays are cleared by a configuration change or an acquisition error,
// not by the end of the server.
TEST_F(Inside, EndingTheServerLeavesTheRelaysAsTheyAre) {
  for (bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "terminate, then destroy" : "destroy");
    if (!app) {
      tqserver::freshFolder("");  // no start-up configuration saved by the last one
      app = std::make_unique<App>();
    }
    ASSERT_NO_FATAL_FAILURE(start(rig("first")));
    EXPECT_NE(RackPeer::received(rackFd, true).find("relay 0 0"), std::string::npos) << "cleared at the start";
    if (terminate)
      app->terminate();
    app.reset();
    EXPECT_EQ(RackPeer::received(rackFd).find("relay"), std::string::npos);
  }
}

// rackone's link closes while the connect to racktwo waits for its
// greeting: the pipeline is not started without it, and a retry follows.
TEST_F(Inside, ALinkLostDuringALaterConnectIsNoticedBeforeTheStart) {
  TavaConfig cfg = rig("first", true);
  std::thread adoption([&] { app->onConfig(&cfg); });
  const int one = rack.accept();
  if (one >= 0)
    RackPeer::greet(one, "rackone");
  const int two = rack.accept();
  if (two >= 0) {
    shutdown(one, SHUT_WR);
    RackPeer::received(one);  // the server has seen the end and closed the link
    RackPeer::greet(two, "racktwo");
  }
  adoption.join();
  ASSERT_GE(two, 0) << app->log;
  EXPECT_EQ(app->processor(), nullptr);
  EXPECT_NE(app->log.find("Error: can not connect to rack server host 'rackone' -- can not start\n"), std::string::npos)
      << app->log;
}

// Termination requested while the adoption waits for its rack server's
// greeting: nothing is built, whatever the rack server does afterwards.
TEST_F(Inside, TerminationDuringAConnectBuildsNoPipeline) {
  std::atomic<bool> terminated{false};
  app->requestTerminate();  // handled in the connect's first pass, before this timer
  app->addTimeOut(
      int64_t(0), [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &terminated);
  TavaConfig cfg = rig("first");
  std::thread adoption([&] { app->onConfig(&cfg); });
  const int fd = rack.accept();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
  while (!terminated && std::chrono::steady_clock::now() < end)
    std::this_thread::yield();
  if (fd >= 0)
    RackPeer::greet(fd, "rackone");
  adoption.join();
  EXPECT_TRUE(terminated);
  EXPECT_EQ(app->processor(), nullptr);
  EXPECT_EQ(app->log.find("Started"), std::string::npos) << app->log;
}

}  // namespace
