// Pieces of the tests that run the real TQserver as their own host (inside
// tests/sandbox): the server as a child process, a raw protocol client on
// loopback, and the demonstration configuration made to name this host.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TavaConfig.h"
#include "TavaSimulator.h"

namespace tqserver {

// The server's data folder, fixed by design (private to the sandbox).
inline const std::string kRoot = "/var/lib/qhx";
inline const std::string kStartup = kRoot + "/config/vantrel2.cfg";

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The demonstration configuration with its hosts renamed to `host`.
inline std::string demoConfig(const std::string& host = "tqtest") {
  std::string text = readFile(std::string(TQ_SOURCE_DIR) + "/scripts/demo.cfg");
  replaceAll(text, "\"tqdemo\"", "\"" + host + "\"");
  return text;
}

// The pulse levels (percent, per channel) the demos give the simulator
// ("pulse_levels=" in scripts/demo-rig, which both demos share), so tests
// and the demos cannot drift apart; empty when the script has none.
inline std::vector<int> demoPulseLevels() {
  std::smatch m;
  const std::string script = readFile(std::string(TQ_SOURCE_DIR) + "/scripts/demo-rig");
  std::vector<int> levels;
  if (!std::regex_search(script, m, std::regex("\npulse_levels=([0-9,]+)\n")))
    return levels;
  std::stringstream words(m[1].str());
  for (std::string w; std::getline(words, w, ',');)
    levels.push_back(std::stoi(w));
  return levels;
}

// The records of one data block: (time, size) of each.
inline std::vector<std::pair<uint64_t, uint32_t>> records(const std::string& block) {
  std::vector<std::pair<uint64_t, uint32_t>> out;
  for (size_t at = 0; at + 24 <= block.size();) {
    uint32_t size;
    uint64_t time;
    std::memcpy(&size, block.data() + at + 4, 4);
    std::memcpy(&time, block.data() + at + 16, 8);
    if (size < 24)
      break;
    out.emplace_back(time, size);
    at += size;
  }
  return out;
}

// A fresh data folder with a start-up configuration (none for "").
inline void freshFolder(const std::string& startup) {
  for (const auto& e : std::filesystem::directory_iterator(kRoot))
    std::filesystem::remove_all(e.path());
  std::filesystem::create_directories(kRoot + "/config");
  if (!startup.empty())
    std::ofstream(kStartup) << startup;
}

// A configuration as a client sends it.
inline std::string configLine(const std::string& text) { return "config " + std::to_string(text.size()) + "\n" + text; }

// A simulator start with the configuration's default settings, or with
// these pulse levels (percent; the last one for the channels beyond).
inline std::string simulatorStart(const std::string& configText, const std::vector<int>& levels = {}) {
  TavaConfig c;
  UtilScanner s(configText.data(), index_t(configText.size()));
  c.load(s);
  TavaSimulator sim(c);
  for (size_t ch = 0; ch < 4 && !levels.empty(); ++ch)
    sim.pulseValue[ch] = levels[std::min(ch, levels.size() - 1)];
  sim.start = true;
  return "simulator 64\n" + std::string(reinterpret_cast<const char*>(&sim), sizeof sim);
}

// TQserver (or another program of the build, by its path in the build) as
// a child process; its output goes to a file.
class Server {
 public:
  // env: "NAME=value" settings added to the server's environment.
  bool start(const std::vector<std::string>& args, const std::string& log = "/var/lib/qhx/server.log",
             const std::vector<std::string>& env = {}, const std::string& program = "TQserver/TQserver") {
    logPath = log;
    pid = fork();
    if (pid == 0) {
      for (const std::string& e : env)
        putenv(strdup(e.c_str()));
      FILE* out = std::fopen(log.c_str(), "w");
      if (out) {
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
      }
      std::string tool = std::string(TQ_BINARY_DIR) + "/" + program;
      std::vector<std::string> words = args;
      std::vector<char*> argv{tool.data()};
      for (std::string& w : words)
        argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(127);
    }
    return pid > 0;
  }
  // Exit status after a signal (0 when none): 128 + signal when killed.
  int stop(int sig = SIGTERM) {
    if (pid <= 0)
      return -1;
    if (sig)
      kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string log() const { return readFile(logPath); }
  ~Server() {
    if (pid > 0)
      stop(SIGKILL);
  }
  pid_t pid = -1;
  std::string logPath;
};

// A raw client of the server protocol on 127.0.0.1:10755.
class Client {
 public:
  // Tries for up to `seconds` (the server may still be starting).
  bool connect(double seconds = 30, const char* address = "127.0.0.1", int port = 10755) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      if (receiveBuffer)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      inet_pton(AF_INET, address, &a.sin_addr);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return true;
      ::close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  void send(const std::string& text) const {
    size_t at = 0;
    while (at < text.size()) {
      ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0)
        return;
      at += size_t(n);
    }
  }
  // The next line, its line end included; "" on time-out or end of input.
  std::string line(double seconds = 30) {
    for (;;) {
      size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer.substr(0, nl + 1);
        buffer.erase(0, nl + 1);
        return l;
      }
      if (!fill(seconds))
        return "";
    }
  }
  // The next n raw bytes; shorter on time-out.
  std::string block(size_t n, double seconds = 30) {
    while (buffer.size() < n && fill(seconds)) {
    }
    std::string b = buffer.substr(0, n);
    buffer.erase(0, b.size());
    return b;
  }
  // The next line that starts with `word` (skipping blocks of "config",
  // "data" and "oscillator" lines); "" when none comes in time.
  std::string expect(const std::string& word, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::string l = line(seconds);
      if (l.empty())
        return "";
      if (l.rfind(word, 0) == 0)
        return l;
      skipBlock(l);
    }
    return "";
  }
  // Reads the block a line announces.
  std::string skipBlock(const std::string& l) {
    int n = 0, slot = 0;
    if (std::sscanf(l.c_str(), "config %d", &n) == 1 || std::sscanf(l.c_str(), "data %d", &n) == 1 ||
        std::sscanf(l.c_str(), "oscillator %d %d", &slot, &n) == 2)
      return block(size_t(n));
    return "";
  }
  bool fill(double seconds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(seconds * 1000)) <= 0)
      return false;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      return false;
    buffer.append(buf, size_t(n));
    return true;
  }
  ~Client() {
    if (fd >= 0)
      ::close(fd);
  }
  int fd = -1;
  int receiveBuffer = 0;  // bytes; 0: the system's
  std::string buffer;
};

}  // namespace tqserver
