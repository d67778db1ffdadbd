// A name server that does not answer holds up nobody: the real TQserver
// answers its clients and connects back to an announcer while the reverse
// look-up of the announcer's address hangs, and a link gets its name when
// the look-up ends. The sandbox's /etc/resolv.conf names a name server of
// the test's own, on loopback, which answers only when the test says so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>

#include "../core/ipc/IpcTestSupport.h"
#include "FakeServerSupport.h"
#include "TQserverSupport.h"

namespace {

constexpr const char* kFlag = "TQ_LOOKUP_TEST";
// Each try waits 30 s for an answer and there are five: a look-up the test
// does not answer lasts minutes, far beyond the waits below.
constexpr const char* kResolvConf = "nameserver 127.0.0.53\noptions timeout:30 attempts:5\n";
// The announcer's address: on loopback, but in no hosts file, so its name
// is asked of the name server.
constexpr const char* kAnnouncer = "127.0.0.5";
constexpr const char* kAnnouncerQuery = "5.0.0.127.in-addr.arpa";

sockaddr_in inet(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

int boundSocket(int type, const char* ip, int port) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a = inet(ip, port);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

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

bool readable(int fd, double seconds) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, int(seconds * 1000)) == 1;
}

// A name server on 127.0.0.53 that holds every question until answer().
class NameServer {
 public:
  NameServer() : fd(boundSocket(SOCK_DGRAM, "127.0.0.53", 53)) {}
  ~NameServer() { close(fd); }

  // Waits for the next question; its name ("" when none came in time).
  std::string question(double seconds = 60) {
    if (!readable(fd, seconds))
      return "";
    char buf[512];
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 17)
      return "";
    std::string name;
    size_t at = 12;
    while (at < size_t(n) && buf[at] && at + 1 + size_t(uint8_t(buf[at])) < size_t(n)) {
      name += (name.empty() ? "" : ".") + std::string(buf + at + 1, uint8_t(buf[at]));
      at += 1 + uint8_t(buf[at]);
    }
    asked.assign(buf, at + 5);  // header and question
    return name;
  }
  // Answers the last question with one PTR record naming `host`.
  void answer(const std::string& host) {
    std::string reply = asked;
    const unsigned char flags[] = {0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0};  // answer, 1 question, 1 record
    reply.replace(2, sizeof flags, reinterpret_cast<const char*>(flags), sizeof flags);
    std::string data;
    for (size_t start = 0; start <= host.size();) {
      size_t dot = std::min(host.find('.', start), host.size());
      data += char(dot - start) + host.substr(start, dot - start);
      start = dot + 1;
    }
    data += '\0';
    const unsigned char record[] = {0xc0, 12, 0, 12, 0, 1, 0, 0, 0, 60, 0, uint8_t(data.size())};
    reply.append(reinterpret_cast<const char*>(record), sizeof record).append(data);
    sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
  }

  int fd;
  sockaddr_in from{};
  std::string asked;
};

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
    resolvConf = std::make_unique<fakeserver::Hosts>(kResolvConf, "/etc/resolv.conf");
    ASSERT_TRUE(resolvConf->bound);
    names = std::make_unique<NameServer>();
    ASSERT_GE(names->fd, 0);
  }
  std::unique_ptr<fakeserver::Hosts> resolvConf;
  std::unique_ptr<NameServer> names;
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
