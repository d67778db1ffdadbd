// A name server that does not answer holds up nobody: the real TQserver
// answers its clients and connects back to an announcer while the reverse
// look-up of the announcer's address hangs, and a link gets its name when
// the look-up ends. The sandbox's /etc/resolv.conf names a name server of
// the test's own, on loopback, which answers only when the test says so.
#include <gtest/gtest.h>

#include <memory>

#include "../core/ipc/IpcTestSupport.h"
#include "FakeServerSupport.h"
#include "NameServerSupport.h"
#include "TQserverSupport.h"

namespace {

constexpr const char* kFlag = "TQ_LOOKUP_TEST";
// The announcer's address: on loopback, but in no hosts file, so its name
// is asked of the name server.
constexpr const char* kAnnouncer = "127.0.0.5";
constexpr const char* kAnnouncerQuery = "5.0.0.127.in-addr.arpa";

using dns::boundSocket;
using dns::inet;
using dns::readable;

// A TCP socket listening on every address of this host: the announcer's
// side, to which a hearer connects back; its port into `port`.
int announcerListener(int& port) {
  int fd = boundSocket(SOCK_STREAM, "0.0.0.0", 0);
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (fd < 0 || listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(bound.sin_port);
  return fd;
}

// Sends the discovery datagram for `port` from the announcer's address.
void announce(int port, int discoveryPort) {
  int fd = boundSocket(SOCK_DGRAM, kAnnouncer, 0);
  const std::string text = "IpcManager Connect " + std::to_string(port);
  sockaddr_in to = inet("127.0.0.1", discoveryPort);
  sendto(fd, text.c_str(), text.size() + 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

TEST(TQserverLookUp, RunsAsItsOwnHost) { fakeserver::runInSandbox(kFlag, 2); }

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQserverLookUp.RunsAsItsOwnHost";
    resolvConf = std::make_unique<fakeserver::Hosts>(dns::kResolvConf, "/etc/resolv.conf");
    ASSERT_TRUE(resolvConf->bound);
    names = std::make_unique<dns::NameServer>();
    ASSERT_GE(names->fd, 0);
  }
  std::unique_ptr<fakeserver::Hosts> resolvConf;
  std::unique_ptr<dns::NameServer> names;
};

TEST_F(Inside, TheServerAnswersAndConnectsBackWhileALookUpHangs) {
  tqserver::freshFolder("");
  tqserver::Server server;
  ASSERT_TRUE(server.start({}));
  tqserver::Client client;
  ASSERT_TRUE(client.connect());
  ASSERT_NE(client.expect("running"), "") << server.log();

  int port = 0;
  int back = announcerListener(port);
  ASSERT_GE(back, 0);
  announce(port, 10755);
  ASSERT_EQ(names->question(), kAnnouncerQuery) << server.log();

  // The look-up now waits for the name server, which does not answer.
  client.send("echo delay 5\n");
  EXPECT_EQ(client.expect("echo", 60), "echo delay 5\n") << "echo answered while the look-up hangs";
  EXPECT_TRUE(readable(back, 60)) << "connected back while the look-up hangs";
  close(back);
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(Inside, ALinkGetsItsNameWhenTheLookUpEnds) {
  TestManager hearer;
  ASSERT_TRUE(hearer.addUdpBroadcastListener(0));
  IpcNet::address_t udp;
  ASSERT_TRUE(IpcNet::socketAddress(hearer.linkAt(0)->fd(), udp));
  std::vector<std::string> log;
  std::vector<IpcLink*> links;
  hearer.onConnection = [&](const IpcNet::linkdata_t& ldata) {
    links.push_back(new RecordingLink(ldata, &hearer, log));
    return true;
  };
  int port = 0;
  int back = announcerListener(port);
  ASSERT_GE(back, 0);
  announce(port, IpcNet::addressPort(udp));
  ASSERT_TRUE(runUntil(hearer, [&] { return !links.empty(); }));
  ASSERT_EQ(names->question(), kAnnouncerQuery);
  EXPECT_EQ(std::string(IpcNet::addressHost(links[0]->data().address).text()), kAnnouncer);

  names->answer("announcer.rig");
  EXPECT_TRUE(runUntil(hearer, [&] { return std::string(links[0]->data().address.hostName.text()) == "announcer.rig"; }));
  close(back);
}

}  // namespace
