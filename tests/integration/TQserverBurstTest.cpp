// labels: long
// Clients that ask for data and never read it, against the real TQserver:
// what the server queues for each, the socket's own queue included, stays
// within four times the size of an update (the bound of the data throttle),
// and a burst of them leaves the other readers served.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cstdio>
#include <memory>

#include "FakeServerSupport.h"
#include "TQserverSupport.h"

namespace {

constexpr const char* kFlag = "TQ_BURST_TEST";
using tqserver::Client;
using tqserver::Server;

TEST(TQserverBurst, RunsAsItsOwnHost) { fakeserver::runInSandbox(kFlag, 2); }

// Bytes the server's socket of the client on `fd` holds that the client has
// not taken, as the system lists them (the sandbox's own sockets).
size_t serverSendQueue(int fd) {
  sockaddr_in own{};
  socklen_t len = sizeof own;
  getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len);
  std::istringstream table(tqserver::readFile("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    unsigned localPort = 0, remotePort = 0, state = 0;
    unsigned long sendQ = 0, recvQ = 0;
    if (std::sscanf(line.c_str(), "%*d: %*8x:%4x %*8x:%4x %2x %8lx:%8lx", &localPort, &remotePort, &state, &sendQ,
                    &recvQ) == 5 &&
        localPort == 10755 && remotePort == ntohs(own.sin_port))
      return sendQ;
  }
  return 0;
}

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQserverBurst.RunsAsItsOwnHost";
    const std::string text = tqserver::demoConfig();
    tqserver::freshFolder(text);
    ASSERT_TRUE(server.start({"-s"}));
    ASSERT_TRUE(reader.connect());
    ASSERT_EQ(reader.expect("running 1", 60), "running 1\r\n") << server.log();
    reader.send(tqserver::simulatorStart(text));
  }
  void TearDown() override {
    if (server.pid > 0) {
      EXPECT_EQ(server.stop(), 0) << server.log();
    }
  }

  // Reads n data blocks; the largest size seen goes into `largest`.
  void readBlocks(int n) {
    for (int i = 0; i < n; ++i) {
      const std::string l = reader.expect("data ", 60);
      ASSERT_NE(l, "") << "the reader's data stopped";
      largest = std::max(largest, reader.skipBlock(l).size());
    }
  }
  // A client that asks for a block at every set and reads nothing; its
  // receive buffer is small, so what the server gave it stays in the server.
  static std::unique_ptr<Client> stuckClient() {
    auto c = std::make_unique<Client>();
    c->receiveBuffer = 4096;
    if (c->connect())
      c->send("data 1\n");
    return c;
  }
  // An update is held back while the queue exceeds four times its size with
  // the revolution records uncompressed (they travel at about half): eight
  // blocks, and the one that passed the bound.
  size_t bound() const { return 9 * largest; }

  Server server;
  Client reader;
  size_t largest = 0;
};

TEST_F(Inside, AClientThatDoesNotReadIsQueuedAFewUpdatesAtMost) {
  reader.send("data 1\n");
  std::unique_ptr<Client> stuck = stuckClient();
  ASSERT_GE(stuck->fd, 0);
  readBlocks(100);  // every set is a block for both: far more than the bound
  const size_t held = serverSendQueue(stuck->fd);
  EXPECT_GT(held, largest);
  EXPECT_LE(held, bound()) << "largest block " << largest;
}

TEST_F(Inside, ABurstOfClientsThatDoNotReadLeavesTheReadersServed) {
  reader.send("data 100\n");
  readBlocks(3);
  std::vector<std::unique_ptr<Client>> stuck;
  for (int i = 0; i < 500; ++i) {
    stuck.push_back(stuckClient());
    ASSERT_GE(stuck.back()->fd, 0) << "client " << i << " could not connect";
  }
  // The sets go to every client in turn: the reader's keep coming while the
  // stuck clients fill up to their bound, which holds at any time.
  readBlocks(30);
  size_t most = 0;
  for (const auto& c : stuck)
    most = std::max(most, serverSendQueue(c->fd));
  EXPECT_LE(most, bound()) << "largest block " << largest;
}

}  // namespace
