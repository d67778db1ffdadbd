// A server link whose reported state the test sets directly, on one end of
// a socket pair (the other end reads what it sends). Not on an event loop:
// the test owns and deletes it.
#pragma once

#include "IpcNet.h"
#include "TavaServerLink.h"

#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class FakeServerLink : public TavaServerLink {
 public:
  explicit FakeServerLink(const char* host) : TavaServerLink(makePair(), nullptr) {
    peer = lastPeer();
    _hostName = host;
  }
  ~FakeServerLink() override { ::close(peer); }

  void setHostName(const char* host) { _hostName = host; }
  void setConfig(const TavaConfig& cfg) { _config = cfg; }
  // A configuration of another full name (full names come from the clock's
  // seconds, so two made in one test are equal).
  static TavaConfig renamed(const TavaConfig& cfg, const char* fullname) {
    UtilString text = cfg.save(0);
    std::string t(text.str(), text.len());
    size_t at = t.find("fullName = \"");
    t.replace(at, t.find('\n', at) - at, std::string("fullName = \"") + fullname + "\"");
    TavaConfig out;
    UtilScanner scanner(t.data(), index_t(t.size()));
    out.load(scanner);
    return out;
  }
  void setRunning(int v) { _running = v; }
  void setDelay(double v) { _delay = v; }
  TavaOscillator& image(unsigned slot) { return _channels[slot].oscillator; }

  // Everything the link has sent so far.
  std::string sent() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
      out.append(buf, size_t(n));
    return out;
  }

  int peer = -1;

 private:
  static int& lastPeer() {
    static int fd = -1;
    return fd;
  }
  static int makePair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
      throw std::runtime_error("socketpair");
    IpcNet::socketBlocking(fds[0], false);
    lastPeer() = fds[1];
    return fds[0];
  }
};
