// A name server of the test's own for tests that run in tests/sandbox: the
// sandbox's /etc/resolv.conf (replaced with fakeserver::Hosts) names it,
// on loopback, and it holds every question until the test answers, so a
// look-up hangs for as long as the test likes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace dns {

// Each try waits 30 s for an answer and there are five: a look-up the test
// does not answer lasts minutes, far beyond the waits of the tests.
constexpr const char* kResolvConf = "nameserver 127.0.0.53\noptions timeout:30 attempts:5\n";

inline sockaddr_in inet(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

inline int boundSocket(int type, const char* ip, int port) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a = inet(ip, port);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool readable(int fd, double seconds) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, int(seconds * 1000)) == 1;
}

// The name server of kResolvConf, on 127.0.0.53. Used by one thread at a time.
class NameServer {
 public:
  NameServer() : fd(boundSocket(SOCK_DGRAM, "127.0.0.53", 53)) {}
  ~NameServer() { close(fd); }
  NameServer(const NameServer&) = delete;
  NameServer& operator=(const NameServer&) = delete;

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
  // Answers the last question that there is no such name.
  void refuse() {
    std::string reply = asked;
    const unsigned char flags[] = {0x81, 0x83, 0, 1, 0, 0, 0, 0, 0, 0};  // answer, no such name, 1 question
    reply.replace(2, sizeof flags, reinterpret_cast<const char*>(flags), sizeof flags);
    sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
  }

  int fd;
  sockaddr_in from{};
  std::string asked;
};

}  // namespace dns
