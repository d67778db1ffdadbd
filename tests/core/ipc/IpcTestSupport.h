// Small pieces shared by the event-loop tests: a socket text link that
// records what it is handed, non-blocking socket pairs and connects, and a
// process without a descriptor for a listener's next connection.
#pragma once

#include <gtest/gtest.h>

#include "IpcLinkText.h"
#include "IpcManager.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Both ends non-blocking; [0] for the link, [1] for the test's side.
inline void socketPair(int fds[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
    throw std::runtime_error("socketpair");
  IpcNet::socketBlocking(fds[0], false);
  IpcNet::socketBlocking(fds[1], false);
}

// Runs loop passes until the link on fd has read everything waiting for it
// or is gone (at most maxPasses), then one more pass, which deletes a link
// closed in the last one.
inline void pumpUntilRead(IpcManager& mgr, int fd, const bool& deleted, int maxPasses = 10000) {
  auto pass = [&mgr] {
    mgr.addTimeOut(
        int64_t(0), [](void*) {}, nullptr);
    mgr.update();
  };
  for (int i = 0; i < maxPasses && !deleted; ++i) {
    pass();
    int waiting = 0;
    if (deleted || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0)
      break;
  }
  pass();
}

// Records every token ("text") and completed raw read ("raw:bytes") with
// the pass it came in; onToken may act on a token (ask for a block, close).
class RecordingLink : public IpcLinkText {
 public:
  RecordingLink(int fd, IpcManager* mgr, std::vector<std::string>& log, int mode = SCAN_LINE,
                const char* delim = nullptr)
      : IpcLinkText(fd, mgr, mode, delim), events(log) {}
  RecordingLink(const linkdata_t& ldata, IpcManager* mgr, std::vector<std::string>& log)
      : IpcLinkText(ldata, mgr, SCAN_LINE, nullptr), events(log) {}
  ~RecordingLink() override {
    if (deleted)
      *deleted = true;
  }

  using IpcLinkText::_onInput;
  int _read(void* buffer, int nbytes) override { return IpcNet::recv(fd(), buffer, nbytes); }
  int _write(const void* buffer, int nbytes) override { return IpcNet::send(fd(), buffer, nbytes); }

  void _onInput(const UtilToken& token) override {
    std::string text(token.str(), token.len());
    events.push_back(text);
    if (onToken)
      onToken(*this, text);
  }
  void _onReadDirect() override {
    events.push_back("raw:" + std::string(block.data(), block.size()));
    if (onBlock)
      onBlock(*this);
  }
  void _onClose() override { events.push_back("closed"); }

  // Starts a raw read of n bytes into block.
  void readBlock(int n) {
    block.assign(static_cast<size_t>(n > 0 ? n : 0), '\0');
    _readDirect(block.data(), n);
  }

  std::vector<std::string>& events;  // outlives the link
  std::string block;
  std::function<void(RecordingLink&, const std::string&)> onToken;
  std::function<void(RecordingLink&)> onBlock;
  bool* deleted = nullptr;
};

// Passes the loop until pred holds or seconds have gone; never blocks
// longer than 20 ms at a time. Returns pred().
template <class Pred>
bool runUntil(IpcManager& mgr, Pred pred, double seconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred() && std::chrono::steady_clock::now() < end) {
    mgr.addTimeOut(
        int64_t(20000), [](void*) {}, nullptr);
    mgr.update();
  }
  return pred();
}

// A manager that records warnings and lets tests see its lists.
class TestManager : public IpcManager {
 public:
  TestManager() : IpcManager("test", false) {}
  void warning(const char* fmt, ...) override {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    warnings.push_back(text);
  }
  void _pendingOutput(IpcLink* link, bool pending) override {
    pendingCalls.push_back(pending);
    IpcManager::_pendingOutput(link, pending);
  }
  bool _onTcpConnection(const linkdata_t& ldata) override {
    connections.push_back(ldata);
    return onConnection ? onConnection(ldata) : false;
  }
  unsigned links() const { return _links.size(); }
  IpcLink* linkAt(unsigned i) const { return _links[i]; }
  unsigned timers() const { return _timeOuts.size(); }

  std::vector<std::string> warnings;
  std::vector<bool> pendingCalls;
  std::vector<linkdata_t> connections;
  std::function<bool(const linkdata_t&)> onConnection;
};

// A non-blocking connect to 127.0.0.1:port; the socket, or -1.
inline int startConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  IpcNet::socketBlocking(fd, false);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
    Ipc::close(fd);
  return fd;
}

// How the process runs out of descriptors for a listener's next connection.
struct Shortage {
  const char* label;
  bool processLimit;  // true: RLIMIT_NOFILE; false: every descriptor below the loop's ceiling in use
  bool waitingClientServed;  // the connection that waited through it is served afterwards
};

inline void PrintTo(const Shortage& s, std::ostream* os) { *os << s.label; }

// Both shortages. Over the ceiling the waiting connection is accepted but
// cannot be kept.
inline const Shortage shortages[] = {{"ProcessLimit", true, true}, {"LoopCeiling", false, false}};

// Leaves no descriptor for a listener's next connection, and gives them
// back on lift() or when it goes.
class DescriptorShortage {
 public:
  DescriptorShortage() = default;
  DescriptorShortage(const DescriptorShortage&) = delete;
  DescriptorShortage& operator=(const DescriptorShortage&) = delete;
  ~DescriptorShortage() { lift(); }

  // Empty when done, else why it cannot be done in this process (the test
  // skips then).
  std::string exhaust(const Shortage& how) {
    if (::getrlimit(RLIMIT_NOFILE, &_saved) != 0)
      return "no descriptor limit to read";
    _lowered = how.processLimit;
    if (how.processLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
      // The sanitizers' own checks open descriptors (a pipe to probe memory)
      // and fail without one: the loop's ceiling shows the same there.
      return "the sanitizer runtime needs descriptors of its own";
#endif
      int lowestFree = ::dup(0);
      ::close(lowestFree);
      rlimit low = _saved;
      low.rlim_cur = rlim_t(lowestFree);
      EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
      return "";
    }
    if (_saved.rlim_cur <= rlim_t(IpcManager::maxDescriptors) + 8)
      return "the descriptor limit is the ceiling itself";
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
      _fillers.push_back(fd);
      if (fd >= IpcManager::maxDescriptors - 1)
        break;
    }
    EXPECT_EQ(_fillers.back(), IpcManager::maxDescriptors - 1);
    return "";
  }
  void lift() {
    if (_lowered)
      ::setrlimit(RLIMIT_NOFILE, &_saved);
    _lowered = false;
    for (int fd : _fillers)
      ::close(fd);
    _fillers.clear();
  }

 private:
  rlimit _saved{};
  bool _lowered = false;
  std::vector<int> _fillers;
};
