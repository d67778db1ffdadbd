// Discovery and unreachable peers between two test hosts: network
// namespaces joined by a veth pair (tests/sandbox pair). Each side runs its own
// event loop on a thread that has joined its namespace.
#include "../core/ipc/IpcTestSupport.h"
#include "IpcDiscovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sched.h>
#include <thread>

namespace {

std::string text(const UtilString& s) { return s.text(); }

class TwoHosts : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root for network namespaces";
    name = "tq" + std::to_string(::getpid());
    ASSERT_EQ(std::system(command("up").c_str()), 0) << "tests/sandbox pair up failed";
  }
  void TearDown() override {
    if (!name.empty())
      std::system(command("down").c_str());
  }
  std::string command(const char* action) const {
    return std::string(TQ_SOURCE_DIR "/tests/sandbox pair ") + action + " " + name;
  }
  // Runs body on a thread inside host "a" or "b".
  std::thread onHost(char host, std::function<void()> body) {
    std::string path = "/run/netns/" + name + "-" + host;
    return std::thread([path, body] {
      int ns = ::open(path.c_str(), O_RDONLY);
      bool joined = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
      if (ns >= 0)
        ::close(ns);
      if (joined)
        body();
      else
        ADD_FAILURE() << "cannot join " << path;
    });
  }
  std::string name;
};

// Host a explores, host b listens on the discovery port. b connects back
// once however often a repeats itself, b speaks first, and a refuses a
// second connection from b's address.
TEST_F(TwoHosts, DiscoveryConnectsBackOnceAndExplorerKeepsOnePerPeer) {
  std::atomic<bool> done{false};
  std::atomic<int> explorerPort{0};
  std::vector<IpcNet::linkdata_t> explored, heard;
  std::vector<std::string> explorerLog, listenerLog;
  bool explorerSocketDrained = false;
  bool secondRefused = false;

  std::thread a = onHost('a', [&] {
    TestManager mgr;
    mgr.onConnection = [&](const IpcNet::linkdata_t& ldata) {
      new RecordingLink(ldata, &mgr, explorerLog);
      return true;
    };
    ASSERT_TRUE(mgr.addUdpBroadcastExplorer(IpcDiscovery::port));
    ASSERT_EQ(mgr.links(), 2u);  // its TCP listener and its datagram socket
    // Stray datagrams on the explorer's socket are read and dropped.
    IpcNet::address_t own;
    ASSERT_TRUE(IpcNet::socketAddress(mgr.linkAt(1)->fd(), own));
    IpcNet::address_t to;
    IpcNet::makeAddress("127.0.0.1", IpcNet::addressPort(own), to);
    Ipc::fd_t stray = IpcNetUdp::openUdpSendSocket();
    IpcNet::send(stray, "junk", 4, to);
    Ipc::close(stray);
    runUntil(
        mgr,
        [&] {
          pollfd p{mgr.linkAt(1)->fd(), POLLIN, 0};
          return ::poll(&p, 1, 0) == 0;
        },
        2);
    pollfd p{mgr.linkAt(1)->fd(), POLLIN, 0};
    explorerSocketDrained = ::poll(&p, 1, 0) == 0;
    runUntil(
        mgr, [&] { return done.load(); }, 20);
    explored = mgr.connections;
  });

  std::thread b = onHost('b', [&] {
    TestManager mgr;
    RecordingLink* served = nullptr;
    mgr.onConnection = [&](const IpcNet::linkdata_t& ldata) {
      served = new RecordingLink(ldata, &mgr, listenerLog);
      served->write("hello from b\r\n");  // the server speaks first
      explorerPort = ldata.port;
      return true;
    };
    ASSERT_TRUE(mgr.addUdpBroadcastListener(IpcDiscovery::port));
    ASSERT_TRUE(runUntil(
        mgr, [&] { return explorerPort.load() != 0; }, 10));
    // Let the explorer repeat itself twice (once a second): no new connection.
    runUntil(
        mgr, [] { return false; }, 2.5);
    // A second connection from this address is closed by the explorer.
    IpcNet::linkdata_t second;
    ASSERT_TRUE(IpcNetTcp::openTcpConnection("10.77.0.1", explorerPort, second));
    std::vector<std::string> secondLog;
    new RecordingLink(second, &mgr, secondLog);
    runUntil(
        mgr, [&] { return !secondLog.empty(); }, 5);
    secondRefused = secondLog == std::vector<std::string>{"closed"};
    heard = mgr.connections;
    done = true;
  });
  a.join();
  b.join();

  EXPECT_TRUE(explorerSocketDrained);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].type, IpcNet::UDPLISTENER);
  EXPECT_EQ(text(IpcNet::addressIp(heard[0].address)), "10.77.0.1");
  ASSERT_EQ(explored.size(), 1u);
  EXPECT_EQ(explored[0].type, IpcNet::UDPEXPLORER);
  EXPECT_EQ(explored[0].port, heard[0].port);
  EXPECT_EQ(text(IpcNet::addressIp(explored[0].address)), "10.77.0.2");
  ASSERT_FALSE(explorerLog.empty());
  EXPECT_EQ(explorerLog[0], "hello from b\r\n");  // later: "closed", when b's loop ends
  EXPECT_TRUE(secondRefused);
}

TEST_F(TwoHosts, UnreachableAddressGivesUpWithinTheTimeOut) {
  bool connected = true;
  std::chrono::duration<double> took{};
  std::thread a = onHost('a', [&] {
    IpcNet::linkdata_t ldata;
    auto start = std::chrono::steady_clock::now();
    connected = IpcNetTcp::openTcpConnection("10.77.0.9", IpcDiscovery::port, ldata);
    took = std::chrono::steady_clock::now() - start;
  });
  a.join();
  EXPECT_FALSE(connected);
  double limit = IpcNetTcp::connectTimeOutMs / 1000.0;
  EXPECT_GT(took.count(), limit * 0.8);  // it really waited for an answer...
  EXPECT_LT(took.count(), limit + 30);   // ...and gave up, long before the system's own minutes of retries
}

}  // namespace
