// A rack controller and the stand-in rack on the two ends of a real
// pseudo-terminal (the controller's end opened raw at 19200 baud as a
// serial port), on one event loop, with the controller's time on a clock
// the test moves.
#pragma once

#include "IpcManager.h"
#include "IpcSerial.h"
#include "TavaFakeRack.h"
#include "TavaRackControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Keeps the loop's log lines and lets tests see its timers.
class RackLoop : public IpcManager {
 public:
  RackLoop() : IpcManager("rack", true) {}
  void message(const char* fmt, ...) override {
    va_list ap;
    va_start(ap, fmt);
    messages.push_back(format(fmt, ap));
    va_end(ap);
  }
  void warning(const char* fmt, ...) override {
    va_list ap;
    va_start(ap, fmt);
    warnings.push_back(format(fmt, ap));
    va_end(ap);
  }
  // Timers pending with this argument.
  unsigned timers(const void* argument) const {
    unsigned n = 0;
    for (index_t i = 0; i < _timeOuts.size(); ++i)
      n += _timeOuts[i].argument == argument;
    return n;
  }
  size_t count(const std::string& line) const { return size_t(std::count(messages.begin(), messages.end(), line)); }

  std::vector<std::string> messages;
  std::vector<std::string> warnings;

 private:
  static std::string format(const char* fmt, va_list ap) {
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    return text;
  }
};

// The controller's clock: moves only when the test advances it, and then
// runs the controller's timers in order of their due times.
class TestClock : public TavaRackControl::timebase_t {
 public:
  UtilTime64 now() override { return current; }
  void wakeAt(TavaRackControl* rack, UtilTime64 due) override { pending.insert({due, rack}); }
  void advance(double seconds) {
    UtilTime64 until = current + int64_t(seconds * 1e6);
    while (!pending.empty() && pending.begin()->first <= until) {
      auto [due, rack] = *pending.begin();
      pending.erase(pending.begin());
      current = due;
      rack->_onTimer();
    }
    current = until;
  }
  UtilTime64 current = UtilTime64(uint64_t(5000) * 1000000);  // well after 0, which means "never"
  std::multimap<UtilTime64, TavaRackControl*> pending;
};

// Records the hooks as "present", "present 3", "ready", "demodulator 3",
// "oscillator 3", "relay 3", "closed".
class RecordingHost : public TavaRackControlHost {
 public:
  void onPresent() override { calls.push_back("present"); }
  void onPresent(unsigned i) override { calls.push_back("present " + std::to_string(i)); }
  void onReady() override { calls.push_back("ready"); }
  void onDemodulator(unsigned i) override { calls.push_back("demodulator " + std::to_string(i)); }
  void onOscillator(unsigned i) override { calls.push_back("oscillator " + std::to_string(i)); }
  void onRelay(unsigned i) override { calls.push_back("relay " + std::to_string(i)); }
  void onRackClosed() override { calls.push_back("closed"); }
  size_t count(const std::string& call) const { return size_t(std::count(calls.begin(), calls.end(), call)); }
  std::vector<std::string> calls;
};

// The controller with its state open to the test.
class OpenRack : public TavaRackControl {
 public:
  using TavaRackControl::TavaRackControl;
  int busy() const { return _busy; }
  bool awaitingPrompt() const { return _busy & BUSY_PROMPT; }
  bool readingImage() const { return _readCount > 0; }
  int imageBytesMissing() const { return _readCount; }
  unsigned queued() const { return _queue.numFull(); }
  channel_t& amp(unsigned i) { return _channels[i]; }
  int requestedRelay(unsigned i) const { return _relays[i][1]; }
};

class RackBench {
 public:
  // slots: amplifiers present in the stand-in.
  // loopClock: the controller runs on the loop's own clock and timers.
  explicit RackBench(std::vector<unsigned> slots, TavaRackControl::options_t opts = {}, bool loopClock = false) {
    int leader = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (leader < 0 || ::grantpt(leader) != 0 || ::unlockpt(leader) != 0)
      throw std::runtime_error("pseudo-terminal");
    ::fcntl(leader, F_SETFL, ::fcntl(leader, F_GETFL) | O_NONBLOCK);
    int port = IpcSerial::openSerialPort(::ptsname(leader));
    if (port < 0)
      throw std::runtime_error("serial port");
    fake = new TavaFakeRack(leader, &loop, [this](const std::string& line) {
      transcript.push_back(line);
      if (onTranscript)
        onTranscript(line);
    });
    for (unsigned k = 0; k < 12; ++k)
      fake->setPresent(k, std::find(slots.begin(), slots.end(), k) != slots.end());
    rack = new OpenRack(port, opts, &loop, &host, loopClock ? nullptr : &clock);
  }
  ~RackBench() { clock.pending.clear(); }

  // Loop passes until pred() holds (at most 60 s of real time, for the
  // pseudo-terminal to carry the bytes on a busy machine). Returns pred().
  template <class Pred>
  bool pumpUntil(Pred pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred() && std::chrono::steady_clock::now() < end) {
      loop.addTimeOut(
          int64_t(2000), [](void*) {}, nullptr);
      loop.update();
    }
    return pred();
  }
  // Until the controller awaits no prompt and reads no image: the rack has
  // answered everything sent so far.
  bool pump() {
    return pumpUntil([this] { return !rack->awaitingPrompt() && !rack->readingImage(); });
  }
  // Pumps and moves the clock to each settling wait's end until the
  // controller is ready.
  bool runToReady() {
    for (int i = 0; i < 100 && pump() && !rack->ready() && !clock.pending.empty(); ++i)
      clock.advance(double(clock.pending.begin()->first - clock.current) * 1e-6);
    return rack->ready();
  }
  // Ready, and the amplifiers' settling after the set-up is over.
  bool readyAndSettled() {
    if (!runToReady())
      return false;
    clock.advance(TavaRackControl::OSC_PWRON_TIMEOUT);
    return pump() && rack->busy() == 0;
  }
  // Report lines from the rack, ended by its prompt; returns once handled.
  bool report(const std::string& lines) {
    size_t prompts = loop.count("RECV: '->'\n");
    fake->sendRaw(lines + "\r\n->");
    return pumpUntil([&] { return loop.count("RECV: '->'\n") > prompts; });
  }
  void send(const std::vector<std::string>& words) {
    for (const std::string& w : words)
      rack->passthrough(w.c_str());
  }
  // Makes word ("gain" or "ac") the last of the two sent.
  bool lastSent(const char* word) {
    send({word, "?"});
    return pump();
  }
  size_t count(const std::string& word) const { return size_t(std::count(received().begin(), received().end(), word)); }
  // Seconds from switching amplifier 3's oscillator to level until the
  // next "osc" word goes out (whole seconds of the controller's clock),
  // and the word sent for the level.
  int settleWait(int level, std::string* sentLevel = nullptr) {
    size_t before = count("osc");
    EXPECT_EQ(rack->demodulator(3, TavaDemodulator(level, 1, 1, 2, true)), 1);
    size_t from = received().size();
    send({"osc", "?"});
    int seconds = 0;
    for (; pump() && count("osc") < before + 2 && seconds < 100; ++seconds)
      clock.advance(1);
    auto at = std::find(received().begin() + long(from), received().end(), "osc");
    if (sentLevel && at != received().end())
      *sentLevel = *(at + 1);
    return seconds;
  }

  const std::vector<std::string>& received() const { return fake->received(); }
  // The words received from index from on.
  std::vector<std::string> receivedFrom(size_t from) const {
    return std::vector<std::string>(received().begin() + long(std::min(from, received().size())), received().end());
  }

  TestClock clock;
  RecordingHost host;
  std::vector<std::string> transcript;
  std::function<void(const std::string&)> onTranscript;
  RackLoop loop;  // declared last: it deletes its links first
  TavaFakeRack* fake = nullptr;
  OpenRack* rack = nullptr;
};

// The words the controller sends to set a rack up: the amplifiers in
// slots with their requested settings (download defaults unless given),
// relays open unless closed.
inline std::vector<std::string> setupWords(const std::vector<unsigned>& slots, const std::vector<int>& closed = {}) {
  std::vector<std::string> w = {"period", "0", "channel", "all", "osc", "?", "filter", "?", "gain", "?",
                                "ac",     "?", "status",  "?",   "osc", "0", "osc",    "1", "osc",  "2"};
  for (unsigned k : slots)
    w.insert(w.end(), {"channel", std::to_string(k), "osc", "1", "gain", "1", "filter", "2", "ac", "1", "data"});
  for (int r = 0; r < 12; ++r) {
    bool close = std::find(closed.begin(), closed.end(), r) != closed.end();
    w.insert(w.end(), {close ? "close" : "open", std::to_string(r)});
  }
  w.insert(w.end(), {"period", "300"});
  return w;
}

inline const std::vector<std::string> kWakeAndReset = {"", "", "period", "0", "reset", ""};
inline const std::vector<std::string> kPoll = {"refresh", "channel", "all", "status", "?"};

inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}
