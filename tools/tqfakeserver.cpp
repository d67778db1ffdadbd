// tqfakeserver: a scripted stand-in for an acquisition or rack server, for
// trying out and testing programs that connect to one (operator program,
// client library, servers that use rack servers).
//
//   tqfakeserver [-p port] [-1] script [script...]
//
// Listens on port (default 10755) and prints "listening on <port>" once it
// does. Every connection runs a script from its first step: the first
// connection the first script, the second the second, and so on; the last
// script serves every further connection (so one script serves them all). Every line
// the client sends is printed as "< line"; a block the client announces
// ("config N", "simulator N") is read and printed as "< [N bytes]". Echo
// lines are returned unchanged, as a server does. With -1 the server ends
// when its first connection ends: exit status 0 when the script ran to its
// end, 1 otherwise.
//
// Script steps, one per line ('#' starts a comment line):
//   send TEXT          TEXT and "\r\n" (a status line)
//   line TEXT          TEXT and "\n"
//   raw TEXT           TEXT with \r \n \t \\ \xHH escapes, nothing added
//   config FILE        "config N\r\n" and the file's bytes
//   oscillator SLOT [FILE]  "oscillator SLOT 512\r\n" and 512 bytes of the
//                      file, blank-padded (all blanks without a file)
//   host N             host index of the records that follow (default 0)
//   data RECORD...     "data N\n" and the records: rev:CH:TIME, crev:CH:TIME
//                      (compressed), bps:CH:TIME:BLADES, mbps:CH:TIME:BLADES;
//                      TIME in microseconds or "now"
//   expect WORD...     waits for a client line that starts with these words
//                      ("*" matches any word); earlier unmatched lines count
//   timeout MS         how long expect waits (default 10000); on timeout the
//                      connection is closed and the step reported
//   sleep MS           pauses the script
//   close              closes the connection
//   exit [STATUS]      ends the server
// FILE paths are relative to the script's folder.
#include "IpcLinkText.h"
#include "IpcManager.h"
#include "TavaData.h"
#include "TavaOscillator.h"
#include "TavaProtocol.h"
#include "ToolText.h"
#include "UtilTime64.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Step = ToolStep;

struct Script {
  std::vector<Step> steps;
  std::string folder;
};

bool loadScript(const char* path, Script& script, std::string& error) {
  std::string text;
  if (!toolReadFile(path, text)) {
    error = std::string("cannot read ") + path;
    return false;
  }
  std::string p(path);
  size_t slash = p.rfind('/');
  script.folder = slash == std::string::npos ? "." : p.substr(0, slash);
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    Step step;
    if (toolParseStep(line, ++number, step))
      script.steps.push_back(step);
  }
  return true;
}

// One record of a "data" step, or an empty string when its description is bad.
std::string makeRecord(const std::string& what, unsigned host) {
  std::vector<std::string> f;
  std::stringstream in(what);
  for (std::string part; std::getline(in, part, ':');)
    f.push_back(part);
  if (f.size() < 3)
    return "";
  unsigned channel = unsigned(std::strtoul(f[1].c_str(), nullptr, 10));
  uint64_t time = f[2] == "now" ? uint64_t(UtilTime64::systemTime()) : std::strtoull(f[2].c_str(), nullptr, 10);
  unsigned blades = f.size() > 3 ? unsigned(std::strtoul(f[3].c_str(), nullptr, 10)) : 1;
  TavaData rec;
  if (f[0] == "rev" || f[0] == "crev") {
    rec = TavaData::allocateRev(host);
    rec->rev.channel = uint8_t(channel);
    rec->rev.valid = 1;
    rec->rev.speed = 100;
    rec->rev.length = 0.01f;
    for (int i = 0; i < TavaData::REV_BLOCKSIZE; ++i)
      rec->rev.data[i] = {int16_t(i % 512), int16_t(i % 512 + 16), int16_t(i % 512 - 16), 0};
    if (f[0] == "crev")
      rec = rec.compressRev();
  } else if (f[0] == "bps" || f[0] == "mbps") {
    rec = f[0] == "bps" ? TavaData::allocateSingleBps(host, blades) : TavaData::allocateMultiBps(host, blades);
    rec->bps.channel = uint8_t(channel);
    rec->bps.speed = 100;
    rec->bps.rms = 1;
    rec->bps.info.valid = 1;
  } else {
    return "";
  }
  rec->time = time;
  return std::string(reinterpret_cast<const char*>(&*rec), rec->size);
}

class FakeServer;

// One client connection running its own pass through the script.
class Session : public IpcLinkText {
 public:
  Session(const linkdata_t& ldata, FakeServer* server, const Script& script);
  ~Session() override;

  int _read(void* buffer, int nbytes) override { return IpcNet::recv(fd(), buffer, nbytes); }
  int _write(const void* buffer, int nbytes) override { return IpcNet::send(fd(), buffer, nbytes); }
  void _onInput(const UtilToken& token) override;
  void _onReadDirect() override;
  void _onClose() override;

  void run();

 private:
  bool _step(const Step& step);  // false: the script waits here
  bool _matches(const Step& step, const std::string& line) const;
  void _fail(const Step& step, const std::string& why);
  static void _wake(void* session);
  static void _expired(void* session);
  void _addTimer(int64_t ms, IpcManager::timercallback_t callback);

  FakeServer* _server;
  const Script& _script;
  size_t _pc = 0;
  bool _waiting = false;  // in sleep or expect
  UtilTime64 _deadline;   // of the current expect, on the loop's clock
  int _timeoutMs = 10000;
  unsigned _host = 0;
  std::deque<std::string> _unmatched;
  std::string _block;
};

class FakeServer : public IpcManager {
 public:
  FakeServer(const std::vector<Script>& scripts, bool once)
      : IpcManager("tqfakeserver", false), _scripts(scripts), _once(once) {}

  bool _onTcpConnection(const linkdata_t& ldata) override {
    if (_once && _served)
      return false;
    const Script& script = _scripts[std::min(_served, _scripts.size() - 1)];
    ++_served;
    auto* session = new Session(ldata, this, script);
    session->run();
    return true;
  }

  void sessionEnded(bool completed) {
    if (_once) {
      status = completed ? 0 : 1;
      stop();
    }
  }

  int status = 0;

 private:
  const std::vector<Script>& _scripts;
  bool _once;
  size_t _served = 0;  // connections so far
};

Session::Session(const linkdata_t& ldata, FakeServer* server, const Script& script)
    : IpcLinkText(ldata, server, SCAN_LINE, nullptr), _server(server), _script(script) {}

Session::~Session() = default;

void Session::_onClose() {
  std::printf("closed after step %zu of %zu\n", _pc, _script.steps.size());
  std::fflush(stdout);
  _server->sessionEnded(_pc >= _script.steps.size());
}

void Session::_onInput(const UtilToken& token) {
  std::string line(token.str(), token.len());
  std::string shown = line;
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
    shown.pop_back();
  std::printf("< %s\n", shown.c_str());
  std::fflush(stdout);
  std::vector<std::string> w = toolSplit(shown);
  if (w.empty())
    return;
  if (w[0] == "echo") {
    write(line.data(), int(line.size()));
    write("\r\n", 2);
  }
  if ((w[0] == "config" || w[0] == "simulator") && w.size() >= 2) {
    long n = std::strtol(w[1].c_str(), nullptr, 10);
    if (n < 0 || n > TavaProtocol::MAX_CONFIG_BLOCK) {
      std::printf("! block of %ld bytes refused\n", n);
      close();
      return;
    }
    _block.assign(size_t(n), '\0');
    _unmatched.push_back(shown);
    _readDirect(_block.data(), int(n));
    return;
  }
  _unmatched.push_back(shown);
  if (_waiting && _pc < _script.steps.size() && _script.steps[_pc].keyword == "expect")
    run();
}

void Session::_onReadDirect() {
  std::printf("< [%zu bytes]\n", _block.size());
  std::fflush(stdout);
  if (_waiting && _pc < _script.steps.size() && _script.steps[_pc].keyword == "expect")
    run();
}

bool Session::_matches(const Step& step, const std::string& line) const {
  std::vector<std::string> w = toolSplit(line);
  if (w.size() < step.words.size())
    return false;
  for (size_t i = 0; i < step.words.size(); ++i)
    if (step.words[i] != "*" && step.words[i] != w[i])
      return false;
  return true;
}

void Session::_fail(const Step& step, const std::string& why) {
  std::fprintf(stderr, "tqfakeserver: script line %d (%s): %s\n", step.lineNumber, step.keyword.c_str(), why.c_str());
  close();
}

void Session::_wake(void* session) {
  Session* s = static_cast<Session*>(session);
  s->_waiting = false;
  ++s->_pc;
  s->run();
}

// Timers of earlier expects fire before the current deadline and are ignored.
void Session::_expired(void* session) {
  Session* s = static_cast<Session*>(session);
  if (s->_waiting && s->_pc < s->_script.steps.size() && s->_script.steps[s->_pc].keyword == "expect" &&
      IpcManager::clock() >= s->_deadline)
    s->_fail(s->_script.steps[s->_pc], "no matching line in time");
}

void Session::_addTimer(int64_t ms, IpcManager::timercallback_t callback) {
  if (_manager)
    _manager->addTimeOut(ms * 1000, callback, this);
}

void Session::run() {
  while (_pc < _script.steps.size()) {
    if (!_step(_script.steps[_pc]))
      return;
    ++_pc;
  }
}

bool Session::_step(const Step& s) {
  const std::string& k = s.keyword;
  if (k == "send" || k == "line" || k == "raw") {
    std::string bytes = k == "raw" ? toolUnescape(s.rest) : s.rest + (k == "send" ? "\r\n" : "\n");
    write(bytes.data(), int(bytes.size()));
  } else if (k == "config") {
    std::string text;
    if (s.words.empty() || !toolReadFile(_script.folder + "/" + s.words[0], text)) {
      _fail(s, "cannot read the configuration file");
      return false;
    }
    std::string head = "config " + std::to_string(text.size()) + "\r\n";
    write(head.data(), int(head.size()));
    write(text.data(), int(text.size()));
  } else if (k == "oscillator") {
    std::string image(TavaOscillator::IMAGE_SIZE, ' ');
    if (s.words.size() > 1) {
      std::string file;
      if (!toolReadFile(_script.folder + "/" + s.words[1], file)) {
        _fail(s, "cannot read the image file");
        return false;
      }
      image.replace(0, std::min(file.size(), image.size()), file.substr(0, image.size()));
    }
    std::string head = "oscillator " + (s.words.empty() ? std::string("0") : s.words[0]) + " 512\r\n";
    write(head.data(), int(head.size()));
    write(image.data(), int(image.size()));
  } else if (k == "host") {
    _host = s.words.empty() ? 0 : unsigned(std::strtoul(s.words[0].c_str(), nullptr, 10));
  } else if (k == "data") {
    std::string records;
    for (const std::string& what : s.words) {
      std::string rec = makeRecord(what, _host);
      if (rec.empty()) {
        _fail(s, "bad record " + what);
        return false;
      }
      records += rec;
    }
    std::string head = "data " + std::to_string(records.size()) + "\n";
    write(head.data(), int(head.size()));
    write(records.data(), int(records.size()));
  } else if (k == "expect") {
    while (!_unmatched.empty()) {
      std::string line = _unmatched.front();
      _unmatched.pop_front();
      if (_matches(s, line)) {
        _waiting = false;
        return true;
      }
    }
    if (!_waiting) {
      _waiting = true;
      _deadline = IpcManager::clock() + int64_t(_timeoutMs) * 1000;
      _addTimer(_timeoutMs, _expired);
    }
    return false;
  } else if (k == "timeout") {
    _timeoutMs = s.words.empty() ? 10000 : std::atoi(s.words[0].c_str());
  } else if (k == "sleep") {
    _waiting = true;
    _addTimer(s.words.empty() ? 0 : std::atoi(s.words[0].c_str()), _wake);
    return false;
  } else if (k == "close") {
    ++_pc;
    close();
    return false;
  } else if (k == "exit") {
    std::fflush(stdout);
    std::exit(s.words.empty() ? 0 : std::atoi(s.words[0].c_str()));
  } else {
    _fail(s, "unknown step");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = TavaProtocol::PORT;
  bool once = false;
  int opt;
  while ((opt = getopt(argc, argv, "p:1")) != -1) {
    if (opt == 'p')
      port = std::atoi(optarg);
    else if (opt == '1')
      once = true;
    else {
      std::fprintf(stderr, "usage: %s [-p port] [-1] script [script...]\n", argv[0]);
      return 2;
    }
  }
  if (optind >= argc) {
    std::fprintf(stderr, "usage: %s [-p port] [-1] script [script...]\n", argv[0]);
    return 2;
  }
  std::vector<Script> scripts(size_t(argc - optind));
  for (size_t i = 0; i < scripts.size(); ++i) {
    std::string error;
    if (!loadScript(argv[optind + int(i)], scripts[i], error)) {
      std::fprintf(stderr, "tqfakeserver: %s\n", error.c_str());
      return 2;
    }
  }
  FakeServer server(scripts, once);
  int bound = 0;
  if (!server.addTcpListener(port, &bound)) {
    std::fprintf(stderr, "tqfakeserver: cannot listen on port %d\n", port);
    return 2;
  }
  std::printf("listening on %d\n", bound);
  std::fflush(stdout);
  server.run();
  return server.status;
}
