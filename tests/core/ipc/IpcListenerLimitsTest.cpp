// A listener under load: a burst of connections waits in the backlog, and a
// listener without a descriptor for the next connection neither spins nor
// loses the service once descriptors are free again.
#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <fstream>

namespace {

std::string firstLine(const char* path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// Connections a listener has not accepted yet are made all the same, up to
// the system's backlog: 300 at once are all made (fewer where the system
// allows fewer).
TEST(IpcListener, ABurstOfConnectionsWaitsInTheBacklog) {
  const int most = std::atoi(firstLine("/proc/sys/net/core/somaxconn").c_str());
  const int burst = most > 0 && most < 300 ? most : 300;
  int port = 0;
  Ipc::fd_t listener = IpcNetTcp::openTcpListenSocket(0, &port);
  ASSERT_GE(listener, 0);
  std::vector<pollfd> clients;
  for (int i = 0; i < burst; ++i) {
    int fd = startConnect(port);
    ASSERT_GE(fd, 0);
    clients.push_back(pollfd{fd, POLLOUT, 0});
  }
  // A connect beyond the backlog is not refused, its handshake is dropped
  // and retried for minutes: the bound only stops a test that would hang.
  size_t made = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (made < clients.size() && std::chrono::steady_clock::now() < end) {
    ::poll(clients.data(), clients.size(), 100);
    made = 0;
    for (pollfd& p : clients) {
      int error = -1;
      socklen_t len = sizeof error;
      made += (p.revents & POLLOUT) && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
  }
  EXPECT_EQ(made, clients.size());
  for (pollfd& p : clients)
    ::close(p.fd);
  Ipc::close(listener);
}

// Counts the loop's passes.
class CountingManager : public TestManager {
 public:
  void update() override {
    ++passes;
    TestManager::update();
  }
  int passes = 0;
};

class OutOfDescriptors : public testing::TestWithParam<Shortage> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mgr.addTcpListener(0, &port));
    mgr.onConnection = [this](const IpcNet::linkdata_t& ldata) {
      new RecordingLink(ldata, &mgr, log);
      return true;
    };
  }
  void TearDown() override {
    shortage.lift();
    for (int fd : clients)
      ::close(fd);
  }
  size_t shortageWarnings() const {
    size_t n = 0;
    for (const std::string& w : mgr.warnings)
      n += w.find("no descriptor left") != std::string::npos;
    return n;
  }

  CountingManager mgr;
  int port = 0;
  DescriptorShortage shortage;
  std::vector<int> clients;
  std::vector<std::string> log;
};

TEST_P(OutOfDescriptors, TheListenerWaitsWithoutSpinningAndServesAgainLater) {
  clients.push_back(startConnect(port));  // before the shortage: its own socket exists
  pollfd made{clients.back(), POLLOUT, 0};
  ASSERT_EQ(::poll(&made, 1, 30000), 1) << "the connection waits in the backlog";
  const std::string unable = shortage.exhaust(GetParam());
  if (!unable.empty())
    GTEST_SKIP() << unable;
  // Half a second of the loop: a pass every 20 ms for runUntil's own timer
  // and one every acceptRetryTime, where a spinning loop makes thousands.
  runUntil(mgr, [] { return false; }, 0.5);
  EXPECT_LT(mgr.passes, 200);
  EXPECT_EQ(shortageWarnings(), 1u);
  EXPECT_TRUE(mgr.connections.empty());

  shortage.lift();
  clients.push_back(startConnect(port));
  const size_t expected = GetParam().waitingClientServed ? 2 : 1;
  ASSERT_TRUE(runUntil(mgr, [&] { return mgr.connections.size() == expected; }, 30));
  EXPECT_EQ(shortageWarnings(), 1u) << "said once";
}

INSTANTIATE_TEST_SUITE_P(Cases, OutOfDescriptors, testing::ValuesIn(shortages));

}  // namespace
