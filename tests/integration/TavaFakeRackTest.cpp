// The stand-in rack as a program: its command line, its transcript, steps
// from standard input and a script, and a rack controller opening it as
// "/dev/ttyS0" inside a mount namespace of its own (the test re-runs itself
// through tests/sandbox).
#include "FakeServerSupport.h"
#include "IpcManager.h"
#include "IpcSerial.h"
#include "TavaRackControl.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Starts the rack tool as a child, feeds it steps through one pipe and reads its transcript
// through another, while a test plays the host on the terminal named in the first transcript line.
// Transcript lines begin with "<" for a word received, ">" for an answer, "=" for a step carried
// out and "!" for a complaint. They are consumed strictly in order, so lines left unread turn up
// in the next check. The Inside test needs the sandbox, which the last test starts when this
// environment variable is not set.
const char* kInside = "TQ_FAKERACK_INSIDE";

// tqfakerack as a child process, steps on its standard input, transcript
// from its standard output.
class RackProcess {
 public:
  bool start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
      return false;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The originals go after dup2: a copy of in[1] left in the child would keep it from ever
      // seeing the end of its own input.
      for (int fd : {in[0], in[1], out[0], out[1]})
        ::close(fd);
      std::string tool = std::string(TQ_BINARY_DIR) + "/tools/tqfakerack";
      // The pointers refer to tool and args, which both outlive the execv call.
      std::vector<char*> argv{tool.data()};
      for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      // Leaves without the exit handlers and stdio flush of the forked test program; finish() then
      // reports 127 for a tool that could not be run.
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed here by now. With out[1] still open, read() would never report
    // the end of the output to line() and all().
    input = in[1];
    output = out[0];
    return pid > 0;
  }

  void step(const std::string& text) {
    // A failed write returns from step() only; the calling test is marked as failed but runs on.
    ASSERT_EQ(::write(input, (text + "\n").data(), text.size() + 1), ssize_t(text.size() + 1));
  }

  // The next transcript line; empty at the end of the output or after 30 s.
  std::string line() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t nl;
    // One read may bring several lines, so the buffer is searched before polling. Waiting in
    // slices of 100 ms lets the deadline be checked while the tool is silent.
    while ((nl = buffer.find('\n')) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{output, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      char chunk[4096];
      ssize_t n = ::read(output, chunk, sizeof chunk);
      if (n <= 0)
        break;
      buffer.append(chunk, size_t(n));
    }
    if (nl == std::string::npos)
      return "";
    std::string text = buffer.substr(0, nl);
    buffer.erase(0, nl + 1);
    return text;
  }
  // Everything up to the end of the output (at most 30 s).
  std::string all() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char chunk[4096];
    // n keeps its last positive value when poll times out, so silence does not end the loop; only
    // a read of 0 or less, or the deadline, does.
    for (ssize_t n = 1; n > 0 && std::chrono::steady_clock::now() < end;) {
      pollfd p{output, POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && (n = ::read(output, chunk, sizeof chunk)) > 0)
        buffer.append(chunk, size_t(n));
    }
    std::string text;
    // Also hands over what line() had read ahead, and leaves the buffer empty.
    text.swap(buffer);
    return text;
  }
  // Lines up to and including the first that equals last.
  std::vector<std::string> linesUntil(const std::string& last) {
    std::vector<std::string> lines;
    // An end or time-out gives the lines so far, without last among them, so callers check the
    // content or the count.
    for (std::string l = line(); !l.empty(); l = line()) {
      lines.push_back(l);
      if (l == last)
        break;
    }
    return lines;
  }

  // Waits for the end (at most 30 s); its exit status, -1 when it does not end.
  int finish() {
    // 3000 rounds of 10 ms make the 30 s.
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // The child is reaped, so its number may be reused; -1 keeps the destructor from killing a
        // stranger.
        pid = -1;
        // 128 stands for a child ended by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      usleep(10000);
    }
    return -1;
  }

  // A test that stops early leaves the tool running; it is killed and reaped here.
  ~RackProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ::close(input);
    ::close(output);
  }

  pid_t pid = -1;
  int input = -1;
  int output = -1;
  std::string buffer;
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What the rack answers on the terminal to one word, up to its prompt.
std::string ask(int port, const std::string& word) {
  std::string text = word + "\n";
  if (::write(port, text.data(), text.size()) != ssize_t(text.size()))
    return "";
  std::string answer;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The answer keeps the prompt itself, which the tests compare too. After 30 s whatever has
  // arrived is returned.
  while (answer.find("->") == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{port, POLLIN, 0};
    char chunk[1024];
    ssize_t n = poll(&p, 1, 100) > 0 ? ::read(port, chunk, sizeof chunk) : 0;
    if (n > 0)
      answer.append(chunk, size_t(n));
  }
  return answer;
}

TEST(FakeRackTool, HelpDescribesOptionsStepsAndTranscript) {
  RackProcess rack;
  ASSERT_TRUE(rack.start({"--help"}));
  std::string text = rack.all();
  EXPECT_EQ(rack.finish(), 0);
  for (const char* part : {"usage: tqfakerack", "-a SLOTS", "-b PATH", "poweron", "silent on|off", "expect [WORD]",
                           "port PATH", "< WORD", "! early"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(FakeRackTool, RefusesABadCommandLine) {
  // Each list has two words, since the failure message reads args[1].
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-a", "12"}, {"-i", "3:/nonexistent/image"}, {"-a", "0,,1"}, {"one", "two"}}) {
    RackProcess rack;
    ASSERT_TRUE(rack.start(args));
    EXPECT_EQ(rack.finish(), 2) << args[0] << " " << args[1];
  }
}

TEST(FakeRackTool, AnswersOnItsTerminalAndTranscribesEverything) {
  RackProcess rack;
  ASSERT_TRUE(rack.start({"-a", "0,3", "-"}));
  std::string first = rack.line();
  ASSERT_EQ(first.rfind("port /dev/pts/", 0), 0u) << first;
  // Skips the five characters of "port " to get the path.
  int port = IpcSerial::openSerialPort(first.substr(5).c_str());
  ASSERT_GE(port, 0);
  rack.step("present 1 1");
  EXPECT_EQ(rack.line(), "= present 1 1");
  std::string answer = ask(port, "reset");
  EXPECT_NE(answer.find("Channel 1 responds\r\nChannel 2 not present\r\n"), std::string::npos) << answer;
  std::vector<std::string> lines = rack.linesUntil("> ->");
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "< reset");
  EXPECT_EQ(lines[4], "> Channel 3 responds");
  EXPECT_EQ(ask(port, "gain"), "->");
  EXPECT_EQ(ask(port, "2"), "Channel 0 set 2 : MEDIUM\r\nChannel 1 set 2 : MEDIUM\r\nChannel 3 set 2 : MEDIUM\r\n->");
  // One call for each of the two words asked above, so that the next line read is the settle step.
  rack.linesUntil("> ->");
  rack.linesUntil("> ->");
  // An oscillator switched on reports "locked" only after the settling time.
  rack.step("settle 1000");
  EXPECT_EQ(rack.line(), "= settle 1000");
  // Each ask() waits for its prompt, so none of these words counts as early.
  for (const char* word : {"channel", "0", "osc", "0", "osc", "1", "status"})
    ask(port, word);
  EXPECT_EQ(ask(port, "?"), "Channel 0 set 0 : NOT LOCKED\r\n->");
  rack.step("settle 0");
  EXPECT_EQ(ask(port, "status"), "->");
  EXPECT_EQ(ask(port, "?"), "Channel 0 set 3 : LOCKED\r\n->");
  // Drops the transcript of the terminal dialogue up to its last prompt; otherwise the check for
  // two words sent at once would read old lines.
  rack.linesUntil("= settle 0");
  rack.linesUntil("> Channel 0 set 3 : LOCKED");
  rack.linesUntil("> ->");
  // Two words without waiting for the prompt in between.
  ASSERT_EQ(::write(port, "channel\n3\n", 10), 10);
  EXPECT_TRUE(contains(rack.linesUntil("> ->"), "< channel"));
  // The first prompt closes "channel", the second closes "3", so the complaint is looked for in
  // this second group.
  std::vector<std::string> early = rack.linesUntil("> ->");
  EXPECT_TRUE(contains(early, "! early: '3' came before the prompt of the word before it")) << early[0];
  rack.step("exit 3");
  EXPECT_EQ(rack.finish(), 3);
  ::close(port);
}

TEST(FakeRackTool, ScriptStepsRunInOrderAndAnExpectThatIsNotMetEndsTheRack) {
  char dir[] = "/tmp/tqfakerackXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string script = std::string(dir) + "/script";
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before the rack starts.
  std::ofstream(script) << "# a silent rack\nsilent on\ntimeout 50\nexpect nothing\nexit 0\n";
  RackProcess rack;
  ASSERT_TRUE(rack.start({script}));
  EXPECT_EQ(rack.line().rfind("port /dev/pts/", 0), 0u);
  EXPECT_EQ(rack.line(), "= silent on");
  EXPECT_EQ(rack.line(), "= timeout 50");
  EXPECT_EQ(rack.line(), "! line 4 (expect nothing): not received in time");
  EXPECT_EQ(rack.finish(), 1);
  std::remove(script.c_str());
  rmdir(dir);
}

// A host that counts what the controller tells it.
class CountingHost : public TavaRackControlHost {
 public:
  void onPresent() override {}
  // Adds 1 for slot 3 and 0 for other slots.
  void onPresent(unsigned i) override { present += i == 3; }
  void onReady() override {}
  void onDemodulator(unsigned) override {}
  void onOscillator(unsigned) override {}
  void onRelay(unsigned) override {}
  void onRackClosed() override {}
  int present = 0;
};

TEST(Inside, TheServerOpensTheRackAsItsSerialPort) {
  if (!fakeserver::inside(kInside))
    GTEST_SKIP() << "runs inside tests/sandbox (started by FakeRackTool.BoundInItsOwnMountNamespace)";
  RackProcess rack;
  ASSERT_TRUE(rack.start({"-a", "0,3", "-b", "/dev/ttyS0", "-"}));
  ASSERT_EQ(rack.line(), "port /dev/ttyS0");
  IpcManager loop("server", false);
  CountingHost host;
  TavaRackControl* controller = TavaRackControl::open(TavaRackControl::options_t{false, 0, -1}, &loop, &host);
  ASSERT_NE(controller, nullptr);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits for two reports of slot 3. The empty 20 ms time-out gives update() something to wake
  // for, so that the deadline is checked even without traffic.
  while (host.present < 2 && std::chrono::steady_clock::now() < end) {
    loop.addTimeOut(
        int64_t(20000), [](void*) {}, nullptr);
    loop.update();
  }
  EXPECT_EQ(controller->present(3), 1);
  EXPECT_EQ(controller->present(4), 0);
  std::vector<std::string> lines = rack.linesUntil("< reset");
  // A bare "<" is an empty word received; the controller sends two before its first reset.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "<"), 2);
  EXPECT_TRUE(contains(lines, "< period"));
  rack.step("exit");
  EXPECT_EQ(rack.finish(), 0);
}

// Runs the test above in a mount namespace of its own.
TEST(FakeRackTool, BoundInItsOwnMountNamespace) {
  // The sandbox runs this same program with the variable set; without this check the test would
  // start a sandbox within the sandbox.
  if (std::getenv(kInside))
    GTEST_SKIP();
  struct stat node;
  if (stat("/dev/ttyS0", &node) != 0)
    GTEST_SKIP() << "no /dev/ttyS0 to bind over";
  fakeserver::runInSandbox(kInside, 1);
}

}  // namespace
