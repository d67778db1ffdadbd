// tqfakerack: a scripted stand-in for a rack of twelve probe amplifiers and
// twelve alarm relays on a serial line, for trying a rack server without
// hardware and for testing one. See usage() for the command line, the
// script steps and the transcript.
#include "IpcLinkText.h"
#include "IpcManager.h"
#include "IpcSerial.h"
#include "TavaFakeRack.h"
#include "ToolText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Goes to standard output with status 0 when asked for, and to standard error with status 2 after
// a command line error.
const char* kUsage =
    "usage: tqfakerack [-a SLOTS] [-i SLOT:FILE]... [-s SECONDS] [-b PATH] [SCRIPT | -]\n"
    "\n"
    "A stand-in rack controller on a pseudo-terminal: twelve amplifiers and twelve\n"
    "relays that follow a rack server's commands, with \"->\" prompts.\n"
    "\n"
    "  -a SLOTS      amplifiers present: a comma list of slots 0..11, \"all\"\n"
    "                (the default) or \"none\"\n"
    "  -i SLOT:FILE  the oscillator image of SLOT from a file of 512 bytes\n"
    "                (otherwise a generated image with a sound CRC)\n"
    "  -s SECONDS    oscillator settling time before an amplifier reports\n"
    "                \"locked\" (default 0)\n"
    "  -b PATH       bind the terminal over PATH, an existing node such as\n"
    "                /dev/ttyS0 (needs a mount namespace of one's own, for\n"
    "                example tests/sandbox); otherwise use the printed path\n"
    "  SCRIPT        steps to run from a file; \"-\" reads them from standard\n"
    "                input as they come. Without one the rack just answers.\n"
    "\n"
    "Steps, one a line ('#' starts a comment line):\n"
    "  present SLOT 0|1    plug an amplifier in or out (reported at the next reset)\n"
    "  image SLOT FILE     its image from a 512-byte file (\"generate\": made up)\n"
    "  short SLOT BYTES    the next \"data\" of SLOT sends BYTES bytes, then nothing\n"
    "  settle SECONDS      the settling time from now on\n"
    "  silent on|off       hear words but answer nothing\n"
    "  poweron [next]      the restart report (\"Channel N responds\" or \"not\n"
    "                      present\" for each slot): now, with a prompt; with\n"
    "                      \"next\" in front of the answer to the next word\n"
    "  prompt              a bare prompt\n"
    "  send TEXT           TEXT with \\r \\n \\t \\\\ \\xHH escapes, nothing added\n"
    "  garbage N           N bytes of noise that hold no prompt\n"
    "  expect [WORD]       wait until WORD is received (without WORD: the empty\n"
    "                      word); words before it count once\n"
    "  timeout MS          how long expect waits (default 10000); on time-out a\n"
    "                      \"!\" line is printed and the rack ends with status 1\n"
    "  sleep MS            pause the script\n"
    "  exit [STATUS]       end the rack (default status 0)\n"
    "\n"
    "Transcript on standard output, one line per event, flushed at once:\n"
    "  port PATH           first line: the terminal to open\n"
    "  < WORD              a word received (\"<\" alone: the empty word)\n"
    "  > TEXT              a report line sent; \"> ->\" the prompt\n"
    "  > [512 bytes of channel N]                     an oscillator image\n"
    "  > [B of 512 bytes of channel N, then silence]  a short image\n"
    "  > [B bytes]  > [B bytes of garbage]            send and garbage steps\n"
    "  ! TEXT              a note: a word sent before the prompt of the word\n"
    "                      before it (\"! early: ...\"), a failed step\n"
    "  = STEP              a step done, as written\n"
    "Exit status: the exit step's (default 0); 1 when an expect timed out; 2\n"
    "for a bad command line or script. Otherwise the rack answers until it is\n"
    "killed.\n";

void out(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Standard output to a pipe is buffered in full, so without the flush a program following the
  // transcript would see events late.
  std::fflush(stdout);
}

// Starts from all or none present, then marks the listed slots: "0,3" leaves just those two. After
// a false return, present may be partly filled.
bool parseSlots(const char* text, bool (&present)[TavaFakeRack::RACK_AMPS]) {
  std::string s(text);
  bool all = s == "all";
  for (bool& p : present)
    p = all;
  if (all || s == "none")
    return true;
  // The bound is inclusive so that an empty last item is still looked at: "1," and the empty text
  // are refused. After the last item, at is set past the size to end the loop.
  for (size_t at = 0; at <= s.size();) {
    size_t comma = s.find(',', at);
    std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    long slot = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end || slot < 0 || slot >= TavaFakeRack::RACK_AMPS)
      return false;
    present[slot] = true;
    at = comma == std::string::npos ? s.size() + 1 : comma + 1;
  }
  return true;
}

// Fills the image only from a file of exactly the right size; otherwise it is left untouched and
// error says why. The content itself is not examined.
bool loadImage(const std::string& path, TavaOscillator& image, std::string& error) {
  std::string bytes;
  if (!toolReadFile(path, bytes)) {
    error = "cannot read " + path;
    return false;
  }
  if (bytes.size() != TavaOscillator::IMAGE_SIZE) {
    error = path + " holds " + std::to_string(bytes.size()) + " bytes, not 512";
    return false;
  }
  std::memcpy(image._data, bytes.data(), bytes.size());
  return true;
}

// Runs the steps in order; expect and sleep hold the ones behind them.
class Runner {
 public:
  Runner(IpcManager& loop, TavaFakeRack& rack, std::string folder) : _loop(loop), _rack(rack), _folder(folder) {}

  void add(const ToolStep& step) {
    _steps.push_back(step);
    run();
  }
  // A word has come: an expect may be met.
  void onWord() {
    // Without a waiting expect nothing is done here: the word stays in the rack's received list,
    // where a later expect looks for it.
    if (_waiting && !_steps.empty() && _steps.front().keyword == "expect")
      run();
  }

  // Carries out steps until one holds. An unmet expect stays at the front and is tried again by
  // the next run(); a sleep stays there until _wake() removes it. The _sleeping test keeps add()
  // from starting the same sleep again when more steps come in.
  void run() {
    while (!_steps.empty() && !_sleeping) {
      if (!_step(_steps.front()))
        return;
      const ToolStep& done = _steps.front();
      out("= " + done.keyword + (done.rest.empty() ? "" : " " + done.rest));
      _steps.pop_front();
    }
  }

 private:
  [[noreturn]] void _fail(const ToolStep& s, const std::string& why) {
    out("! line " + std::to_string(s.lineNumber) + " (" + s.keyword + "): " + why);
    std::exit(2);
  }

  // A missing word counts as -1 and fails like one out of range; "3x" fails because the number
  // does not end the word. A failure ends the program, so callers need no check.
  int _slot(const ToolStep& s, size_t i) {
    char* end = nullptr;
    long v = i < s.words.size() ? std::strtol(s.words[i].c_str(), &end, 10) : -1;
    if (v < 0 || v >= TavaFakeRack::RACK_AMPS || (end && *end))
      _fail(s, "needs a slot 0..11");
    return int(v);
  }

  long _count(const ToolStep& s, size_t i) {
    char* end = nullptr;
    long v = i < s.words.size() ? std::strtol(s.words[i].c_str(), &end, 10) : -1;
    if (v < 0 || (end && *end))
      _fail(s, "needs a count");
    return v;
  }

  // True means done, and run() then prints and removes the step; false leaves it at the front.
  bool _step(const ToolStep& s) {
    const std::string& k = s.keyword;
    if (k == "present") {
      _rack.setPresent(unsigned(_slot(s, 0)), _count(s, 1) != 0);
    } else if (k == "image") {
      int slot = _slot(s, 0);
      // The generated image is the starting point, so "generate" needs nothing more, while a file
      // overwrites it.
      TavaOscillator image = TavaFakeRack::makeImage(unsigned(slot));
      std::string error;
      if (s.words.size() < 2 || (s.words[1] != "generate" && !loadImage(_path(s.words[1]), image, error)))
        _fail(s, error.empty() ? "needs a file" : error);
      _rack.setImage(unsigned(slot), image);
    } else if (k == "short") {
      _rack.setShortImage(unsigned(_slot(s, 0)), int(_count(s, 1)));
    } else if (k == "settle") {
      _rack.setSettleTime(s.words.empty() ? 0 : std::atof(s.words[0].c_str()));
    } else if (k == "silent") {
      // Any word but "off", or none, switches silence on; likewise below, any word but "next", or
      // none, restarts now.
      _rack.setSilent(s.words.empty() || s.words[0] != "off");
    } else if (k == "poweron") {
      _rack.powerOn(s.words.empty() || s.words[0] != "next");
    } else if (k == "prompt") {
      _rack.prompt();
    } else if (k == "send") {
      _rack.sendRaw(toolUnescape(s.rest));
    } else if (k == "garbage") {
      _rack.sendGarbage(unsigned(_count(s, 0)));
    } else if (k == "expect") {
      return _expect(s);
    } else if (k == "timeout") {
      _timeoutMs = _count(s, 0);
    } else if (k == "sleep") {
      _sleeping = true;
      // Time-outs are given in microseconds, hence the factor 1000 on the step's milliseconds.
      _loop.addTimeOut(_count(s, 0) * 1000, &Runner::_wake, this);
      return false;
    } else if (k == "exit") {
      std::exit(s.words.empty() ? 0 : int(_count(s, 0)));
    } else {
      _fail(s, "unknown step");
    }
    return true;
  }

  // Looks through the words received since the last look, moving _seen past each. If "reset" and
  // "data" have come, "expect data" passes over both, and a later "expect reset" needs a new one.
  // The whole rest of the line is compared, so an empty rest matches the empty word.
  bool _expect(const ToolStep& s) {
    const std::vector<std::string>& words = _rack.received();
    while (_seen < words.size())
      if (words[_seen++] == s.rest) {
        _waiting = false;
        return true;
      }
    // The deadline is set at the first try alone; trying again when words or steps arrive does not
    // extend it.
    if (!_waiting) {
      _waiting = true;
      _deadline = IpcManager::clock() + _timeoutMs * 1000;
      _loop.addTimeOut(_timeoutMs * 1000, &Runner::_expired, this);
    }
    return false;
  }

  // Relative names are taken from the script's folder, not the working directory.
  std::string _path(const std::string& name) const { return name[0] == '/' ? name : _folder + "/" + name; }

  // Does for a sleep what run() does for other steps, printing and removing it, then goes on with
  // the steps behind it.
  static void _wake(void* runner) {
    Runner* r = static_cast<Runner*>(runner);
    r->_sleeping = false;
    out("= sleep " + r->_steps.front().rest);
    r->_steps.pop_front();
    r->run();
  }

  // Timers of earlier expects fire before the current deadline: ignored.
  static void _expired(void* runner) {
    Runner* r = static_cast<Runner*>(runner);
    // With the default 10 s, an expect met after 1 s leaves its timer behind; that fires at 10 s,
    // while an expect begun at 1 s has its deadline at 11 s.
    if (!r->_waiting || IpcManager::clock() < r->_deadline)
      return;
    const ToolStep& s = r->_steps.front();
    out("! line " + std::to_string(s.lineNumber) + " (expect " + s.rest + "): not received in time");
    std::exit(1);
  }

  IpcManager& _loop;
  TavaFakeRack& _rack;
  std::string _folder;
  std::deque<ToolStep> _steps;
  size_t _seen = 0;  // received words already looked at by expect
  bool _waiting = false;
  bool _sleeping = false;
  long _timeoutMs = 10000;
  // Has a meaning only while _waiting is set.
  UtilTime64 _deadline;
};

// Steps from standard input, one a line, as they come.
class StepInput : public IpcLinkText {
 public:
  StepInput(IpcManager* loop, Runner& runner) : IpcLinkText(0, loop, SCAN_LINE, nullptr), _runner(runner) {}
  int _read(void* buffer, int nbytes) override { return Ipc::read(fd(), buffer, nbytes); }
  void _onInput(const UtilToken& token) override {
    std::string line(token.str(), token.len());
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    ToolStep step;
    // The number goes up for every line, including those that yield no step, so that error
    // messages name the line as the user counts it.
    if (toolParseStep(line, ++_number, step))
      _runner.add(step);
  }

 private:
  Runner& _runner;
  int _number = 0;
};

// The leader end of a new pseudo-terminal; path: its follower's name. The
// follower is opened here too and kept open, raw at 19200 baud, so the
// leader never sees a hang-up while the server closes and reopens its end.
int openTerminal(std::string& path, int& follower) {
  int leader = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The follower cannot be opened before grantpt and unlockpt have succeeded. On failure errno is
  // left for the caller's message.
  if (leader < 0 || ::grantpt(leader) != 0 || ::unlockpt(leader) != 0)
    return -1;
  path = ::ptsname(leader);
  follower = IpcSerial::openSerialPort(path.c_str());
  if (follower < 0)
    return -1;
  ::fcntl(leader, F_SETFL, ::fcntl(leader, F_GETFL) | O_NONBLOCK);
  return leader;
}

int usageError(const char* why) {
  std::fprintf(stderr, "tqfakerack: %s\n%s", why, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Looked for before getopt runs, so help is given wherever it stands and even if other options
  // are wrong.
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  bool present[TavaFakeRack::RACK_AMPS];
  parseSlots("all", present);
  std::vector<std::pair<int, TavaOscillator>> images;
  double settle = 0;
  std::string bindPath;
  int opt;
  while ((opt = getopt(argc, argv, "a:i:s:b:")) != -1) {
    std::string error;
    // parseSlots starts afresh, so a second -a replaces the first.
    if (opt == 'a' && !parseSlots(optarg, present))
      return usageError("bad slot list");
    if (opt == 'i') {
      const char* colon = std::strchr(optarg, ':');
      // Without a colon the slot becomes -1 and is refused below, before colon + 1 is used. atoi
      // stops at the colon by itself.
      int slot = colon ? std::atoi(optarg) : -1;
      TavaOscillator image;
      if (slot < 0 || slot >= TavaFakeRack::RACK_AMPS)
        return usageError("-i needs SLOT:FILE with a slot 0..11");
      if (!loadImage(colon + 1, image, error))
        return usageError(error.c_str());
      // Kept until the rack exists; if a slot is given twice, the later image is set last.
      images.emplace_back(slot, image);
    }
    if (opt == 's')
      settle = std::atof(optarg);
    if (opt == 'b')
      bindPath = optarg;
    if (opt == '?')
      return usageError("bad option");
  }
  if (optind + 1 < argc)
    return usageError("one script at most");
  // The script is read before the terminal is opened, so an unreadable file ends the program
  // before a port is announced.
  std::string scriptPath = optind < argc ? argv[optind] : "";
  std::string script;
  if (!scriptPath.empty() && scriptPath != "-" && !toolReadFile(scriptPath, script))
    return usageError(("cannot read " + scriptPath).c_str());

  std::string path;
  int follower = -1;
  int leader = openTerminal(path, follower);
  if (leader < 0) {
    std::perror("tqfakerack: pseudo-terminal");
    return 2;
  }
  if (!bindPath.empty()) {
    // The bind mount puts the follower in place of an existing node, so a server can keep its
    // configured path. That path is then the one announced.
    if (::mount(path.c_str(), bindPath.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      std::fprintf(stderr, "tqfakerack: cannot bind %s over %s: %s\n", path.c_str(), bindPath.c_str(),
                   std::strerror(errno));
      return 2;
    }
    path = bindPath;
  }

  IpcManager loop("tqfakerack", false);
  // The rack's callback needs the runner and the runner needs the rack, so the callback holds this
  // pointer by reference. Until it is set, lines are printed and no expect is tried.
  Runner* runner = nullptr;
  auto* rack = new TavaFakeRack(leader, &loop, [&runner](const std::string& line) {
    out(line);
    if (runner && line[0] == '<')
      runner->onWord();
  });
  for (unsigned k = 0; k < unsigned(TavaFakeRack::RACK_AMPS); ++k)
    rack->setPresent(k, present[k]);
  for (auto& [slot, image] : images)
    rack->setImage(unsigned(slot), image);
  rack->setSettleTime(settle);
  size_t slash = scriptPath.rfind('/');
  // "tests/a.txt" gives the folder "tests"; a bare name or "-" gives the working directory.
  Runner steps(loop, *rack, slash == std::string::npos ? "." : scriptPath.substr(0, slash));
  runner = &steps;
  // Announced after the slots, images and settling time are set, so a server started on seeing
  // this line meets the rack as configured.
  out("port " + path);
  if (scriptPath == "-") {
    new StepInput(&loop, steps);
  } else {
    // Steps up to the first unmet expect or sleep are carried out right here, before the loop
    // runs; the rest are queued and continue from its timers and received words.
    std::istringstream in(script);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ToolStep step;
      if (toolParseStep(line, ++number, step))
        steps.add(step);
    }
  }
  loop.run();
  Ipc::close(follower);
  return 0;
}
