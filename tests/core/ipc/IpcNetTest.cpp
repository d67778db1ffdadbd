/*
 * Checks address helpers, socket openers and the discovery text on their own first, then listeners
 * and links working together on a loop. The fixtures bind port 0 and read back the port the system
 * chose, so they need no fixed port to be free. One TestManager serves both ends of a connection,
 * which means that nothing is accepted, read or logged until runUntil() turns the loop. What
 * arrived is then read from the links' logs and from the manager's connection records, whose type
 * tells which kind of listener a connection came through.
 */
#include "IpcDiscovery.h"
#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace {

std::string text(const UtilString& s) { return s.text(); }

// The host and port go in; ip and name are what must come out. A null host asks for the
// any-address.
struct AddressCase {
  const char* label;
  const char* host;
  int port;
  const char* ip;
  const char* name;
};

// Test logs and CTest name each case by this, not by its bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.label; }

class MakeAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(MakeAddress, FillsAddressPortAndName) {
  const AddressCase& c = GetParam();
  IpcNet::address_t addr;
  // An old name must not survive: the numeric case expects an empty one.
  addr.hostName = "stale";
  ASSERT_TRUE(IpcNet::makeAddress(c.host, c.port, addr));
  EXPECT_EQ(text(IpcNet::addressIp(addr)), c.ip);
  EXPECT_EQ(IpcNet::addressPort(addr), c.port);
  EXPECT_EQ(text(addr.hostName), c.name);
}

// The broadcast address keeps its own text as its name, while another dotted address leaves the
// name empty.
INSTANTIATE_TEST_SUITE_P(Cases, MakeAddress,
                         testing::Values(AddressCase{"Broadcast", "255.255.255.255", 10755, "255.255.255.255",
                                                     "255.255.255.255"},
                                         AddressCase{"AnyHost", nullptr, 0, "0.0.0.0", ""},
                                         AddressCase{"NumericHost", "127.0.0.1", 80, "127.0.0.1", ""},
                                         AddressCase{"NamedHost", "localhost", 1, "127.0.0.1", "localhost"}));

TEST(IpcNet, AddressesCompareByIpOnlyAndHostFallsBackToIp) {
  IpcNet::address_t a, b;
  IpcNet::makeAddress("10.0.0.1", 1, a);
  IpcNet::makeAddress("10.0.0.1", 2, b);
  b.hostName = "other";
  // Equal although both the ports and the names differ.
  EXPECT_TRUE(a == b);
  IpcNet::makeAddress("10.0.0.2", 1, b);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(text(IpcNet::addressHost(a)), "10.0.0.1");
  a.hostName = "named";
  EXPECT_EQ(text(IpcNet::addressHost(a)), "named");
  // A copy must carry the name along with the raw address bytes.
  IpcNet::address_t copy = a;
  EXPECT_EQ(std::memcmp(copy.addressData, a.addressData, sizeof a.addressData), 0);
  EXPECT_EQ(text(copy.hostName), "named");
}

TEST(IpcNet, ReverseLookupStoresTheNameOrLeavesTheConstCopyAlone) {
  IpcNet::address_t addr;
  IpcNet::makeAddress("127.0.0.1", 0, addr);
  const IpcNet::address_t& constant = addr;
  // The const overload can just return the name, the other also stores it in the address. It goes
  // first, while hostName is still empty, or the check after it would show nothing.
  EXPECT_EQ(text(IpcNet::addressName(constant)), "localhost");
  EXPECT_EQ(text(addr.hostName), "");
  EXPECT_EQ(text(IpcNet::addressName(addr)), "localhost");
  EXPECT_EQ(text(addr.hostName), "localhost");
}

TEST(IpcNet, BindToAnyPortReportsThePortChosen) {
  // Starts at a value no port has, so the check below fails if the opener does not write it.
  int port = -1;
  Ipc::fd_t fd = IpcNetUdp::openUdpReceiveSocket(0, &port);
  ASSERT_GE(fd, 0);
  IpcNet::address_t bound;
  ASSERT_TRUE(IpcNet::socketAddress(fd, bound));
  EXPECT_GT(port, 0);
  EXPECT_EQ(port, IpcNet::addressPort(bound));
  // A second plain socket cannot take the same port.
  EXPECT_EQ(IpcNetUdp::openUdpReceiveSocket(port, nullptr), -1);
  Ipc::close(fd);
  // Ipc::close takes the variable by reference and resets it, so a closed number is not used again
  // by mistake.
  EXPECT_EQ(fd, -1);
}

TEST(IpcNet, OptionsOnABadDescriptorFailAndNegativePassesThrough) {
  EXPECT_EQ(IpcNet::socketBroadcast(-1, true), -1);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A failing option closes the descriptor and returns -1, and -1 given to the next call comes out
  // as -1. Calls can thus be chained with a single check at the end and no descriptor left open.
  EXPECT_EQ(IpcNet::socketReuseAddress(fds[0], true), -1);  // not a socket
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);                  // and closed on the way
  ::close(fds[1]);
  EXPECT_EQ(IpcNetUdp::openUdpSendMulticastSocket(), -1);
  EXPECT_EQ(IpcNetUdp::openUdpReceiveMulticastSocket("239.1.1.1", 5000, nullptr), -1);
}

TEST(IpcDiscovery, DatagramIsTheTextAndOneZeroByte) {
  UtilString message = IpcDiscovery::message(40000);
  EXPECT_EQ(text(message), "IpcManager Connect 40000");
  // The text has 24 characters, and the zero byte makes 25.
  EXPECT_EQ(message.len() + 1, 25u);
}

// The answer 0 stands for "no port", which is why a datagram naming port 0 needs no answer of its
// own. Any run of blanks or tabs separates the words. The twenty-digit number is too large for 64
// bits and must be turned down, not wrapped into the range.
TEST(IpcDiscovery, ParseTakesOnlyAPortInRange) {
  struct {
    const char* text;
    int port;
  } cases[] = {{"IpcManager Connect 40000", 40000},
               {"IpcManager   Connect\t7", 7},
               {"IpcManager Connect 65535", 65535},
               {"IpcManager Connect 0", 0},
               {"IpcManager Connect 65536", 0},
               {"IpcManager Connect -1", 0},
               {"IpcManager Connect 99999999999999999999", 0},
               {"IpcManager Connect", 0},
               {"Hello 5", 0},
               {"", 0}};
  for (auto& c : cases)
    EXPECT_EQ(IpcDiscovery::parse(c.text), c.port) << c.text;
}

class TcpTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mgr.addTcpListener(0, &port));
    ASSERT_GT(port, 0);
    mgr.onConnection = [this](const IpcNet::linkdata_t& ldata) {
      // Returning false tells the manager that nobody took the connection, and the manager then
      // closes it.
      if (refuse)
        return false;
      server = new RecordingLink(ldata, &mgr, serverLog);
      return true;
    };
  }
  TestManager mgr;
  int port = 0;
  bool refuse = false;
  // The link accepted last; null until the loop has accepted one.
  RecordingLink* server = nullptr;
  // Destroyed before mgr, being declared after it. Links still open are deleted by the manager
  // later, without close hooks, so they do not write here.
  std::vector<std::string> serverLog, clientLog;
};

TEST_F(TcpTest, ListenAcceptConnectAndTalkOnLoopback) {
  IpcNet::linkdata_t ldata;
  // Succeeds before the loop has run: the kernel completes the handshake and keeps the connection
  // in the backlog. That is why connecting and accepting can share one thread.
  ASSERT_TRUE(IpcNetTcp::openTcpConnection("localhost", port, ldata));
  EXPECT_EQ(ldata.type, IpcNet::TCPSOCKET);
  EXPECT_EQ(ldata.port, port);
  EXPECT_EQ(text(ldata.address.hostName), "localhost");
  auto* client = new RecordingLink(ldata, &mgr, clientLog);
  client->write("hello\n");
  ASSERT_TRUE(runUntil(mgr, [&] { return !serverLog.empty(); }));
  EXPECT_EQ(serverLog, std::vector<std::string>{"hello\n"});
  ASSERT_EQ(mgr.connections.size(), 1u);
  const IpcNet::linkdata_t& accepted = mgr.connections[0];
  EXPECT_EQ(accepted.type, IpcNet::TCPLISTENER);
  // The listener's port, not the one the system gave the client's end.
  EXPECT_EQ(accepted.port, port);
  EXPECT_EQ(text(IpcNet::addressIp(accepted.address)), "127.0.0.1");
  // The name comes from a look-up off the loop, into the link.
  EXPECT_TRUE(runUntil(mgr, [&] { return text(server->data().address.hostName) == "localhost"; }));
  server->write("hi\r\n");
  ASSERT_TRUE(runUntil(mgr, [&] { return !clientLog.empty(); }));
  EXPECT_EQ(clientLog, std::vector<std::string>{"hi\r\n"});
}

// Command lines must leave at once on both sides, also while an earlier
// one is not yet acknowledged.
TEST_F(TcpTest, BothEndsSendWithoutDelay) {
  // TCP_NODELAY switches off Nagle's algorithm, which holds back a small segment while earlier
  // data is unacknowledged. It is checked on a finished connect, an accepted socket and a connect
  // just started, as each is opened in its own way.
  auto noDelay = [](int fd) {
    int on = 0;
    socklen_t len = sizeof on;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
  };
  IpcNet::linkdata_t ldata;
  ASSERT_TRUE(IpcNetTcp::openTcpConnection("127.0.0.1", port, ldata));
  EXPECT_TRUE(noDelay(ldata.fd));
  new RecordingLink(ldata, &mgr, clientLog);
  ASSERT_TRUE(runUntil(mgr, [&] { return server != nullptr; }));
  EXPECT_TRUE(noDelay(server->fd()));
  bool async = false;
  Ipc::fd_t started = IpcNetTcp::openTcpClientSocket("127.0.0.1", port, &async);
  ASSERT_GE(started, 0);
  EXPECT_TRUE(noDelay(started));
  Ipc::close(started);
}

TEST_F(TcpTest, ConnectionNobodyTakesIsClosed) {
  refuse = true;
  IpcNet::linkdata_t ldata;
  ASSERT_TRUE(IpcNetTcp::openTcpConnection("127.0.0.1", port, ldata));
  new RecordingLink(ldata, &mgr, clientLog);
  ASSERT_TRUE(runUntil(mgr, [&] { return !clientLog.empty(); }));
  // The client sees the end of the stream, which shows that the other side was really closed and
  // not just forgotten.
  EXPECT_EQ(clientLog, std::vector<std::string>{"closed"});
}

TEST_F(TcpTest, ListenerWithNothingWaitingDoesNotBlock) {
  ASSERT_EQ(mgr.links(), 1u);
  // Called directly, without poll() having reported a connection. An accept that blocked would
  // hang here.
  mgr.linkAt(0)->_onInput();
  EXPECT_EQ(mgr.links(), 1u);
  EXPECT_TRUE(mgr.connections.empty());
}

TEST(IpcNetTcp, RefusedConnectionFails) {
  int port = 0;
  Ipc::fd_t fd = IpcNetTcp::openTcpListenSocket(0, &port);
  ASSERT_GE(fd, 0);
  // Frees a port that was just bound, so that most likely nobody listens on it.
  Ipc::close(fd);
  IpcNet::linkdata_t ldata;
  EXPECT_FALSE(IpcNetTcp::openTcpConnection("127.0.0.1", port, ldata));
  EXPECT_EQ(ldata.fd, -1);
  bool async = true;
  Ipc::fd_t c = IpcNetTcp::openTcpClientSocket("127.0.0.1", port, &async);
  if (c >= 0) {  // loopback may report the refusal only later
    EXPECT_TRUE(async);
    // A connect in progress becomes writable once its outcome is known, failure included; the call
    // after it has to tell the two apart.
    pollfd p{c, POLLOUT, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_FALSE(IpcNetTcp::openTcpClientSocketAsync(c));
    Ipc::close(c);
  }
}

// The hearing side of discovery, fed by unicast datagrams on loopback.
class DiscoveryListener : public testing::Test {
 protected:
  void SetUp() override {
    // Added first, so that linkAt(0) below is the datagram listener.
    ASSERT_TRUE(mgr.addUdpBroadcastListener(0));
    IpcNet::address_t bound;
    ASSERT_TRUE(IpcNet::socketAddress(mgr.linkAt(0)->fd(), bound));
    // Takes just the port from the bound socket and pairs it with loopback, where the test sends.
    IpcNet::makeAddress("127.0.0.1", IpcNet::addressPort(bound), to);
    ASSERT_TRUE(mgr.addTcpListener(0, &tcpPort));  // stands for the explorer's listener
    mgr.onConnection = [this](const IpcNet::linkdata_t& ldata) {
      new RecordingLink(ldata, &mgr, log);
      return true;
    };
    sender = IpcNetUdp::openUdpSendSocket();
  }
  void TearDown() override { Ipc::close(sender); }
  void say(const std::string& datagram) {
    ASSERT_EQ(IpcNet::send(sender, datagram.data(), static_cast<int>(datagram.size()), to),
              static_cast<int>(datagram.size()));
  }
  int connectionsOf(IpcNet::linktype_t type) {
    int n = 0;
    for (auto& c : mgr.connections)
      n += c.type == type;
    return n;
  }
  TestManager mgr;
  IpcNet::address_t to;
  int tcpPort = 0;
  Ipc::fd_t sender = -1;
  std::vector<std::string> log;
};

TEST_F(DiscoveryListener, ConnectsBackOnceToAnAnnouncer) {
  UtilString message = IpcDiscovery::message(tcpPort);
  std::string datagram(message.str(), message.len() + 1);
  say(datagram);
  // One datagram gives two records, because both ends live on this manager: the connection made
  // back to the announcer, and the same connection accepted by the TCP listener.
  ASSERT_TRUE(runUntil(mgr, [&] { return mgr.connections.size() == 2; }));
  EXPECT_EQ(connectionsOf(IpcNet::UDPLISTENER), 1);
  EXPECT_EQ(connectionsOf(IpcNet::TCPLISTENER), 1);
  for (auto& c : mgr.connections)
    if (c.type == IpcNet::UDPLISTENER) {
      EXPECT_EQ(c.port, tcpPort);
      EXPECT_EQ(text(IpcNet::addressIp(c.address)), "127.0.0.1");
    }
  unsigned links = mgr.links();
  say(datagram);  // served already: no second connection
  // There is no event to wait for when nothing should happen, so the loop turns for a fixed 0.2
  // seconds in which a wrong second connection would show.
  runUntil(
      mgr, [] { return false; }, 0.2);
  EXPECT_EQ(mgr.connections.size(), 2u);
  EXPECT_EQ(mgr.links(), links);
}

TEST_F(DiscoveryListener, IgnoresOtherTextAndPortsOutOfRange) {
  say("Hello there");
  say("IpcManager Connect 0");
  say("IpcManager Connect 70000");
  // An empty datagram reads as zero bytes, which on a stream would mean the end; the listener must
  // not close over it, as the count of links confirms.
  say("");
  runUntil(
      mgr, [] { return false; }, 0.2);
  EXPECT_TRUE(mgr.connections.empty());
  EXPECT_EQ(mgr.links(), 2u);  // both listeners still there
}

}  // namespace
