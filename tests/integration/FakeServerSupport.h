// Pieces of the tests that talk to tools/tqfakeserver as their own host:
// the fake server as a child process, the test's own /etc/hosts, and the
// outer test that re-runs the test program inside tests/sandbox.
//
// The inner tests (suite "Inside", which CTest does not list) run only when
// the outer test started them: they change /etc/hosts of the sandbox's
// private mount namespace.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fakeserver {

// True only inside the sandbox that runInSandbox started with this flag.
inline bool inside(const char* flag) { return std::getenv(flag) && std::getenv("TQ_SANDBOX_INNER"); }

// The fake server as a child process with its transcript on a pipe; its
// scripts (the first connection's first) and their files in a folder of
// their own.
class Process {
 public:
  // options: "-1" to end with the first connection, or empty.
  bool start(const std::vector<std::string>& scripts, const char* options = "-1") {
    char dir[] = "/tmp/tqfakeXXXXXX";
    if (!mkdtemp(dir))
      return false;
    folder = dir;
    std::vector<std::string> paths;
    for (size_t i = 0; i < scripts.size(); ++i) {
      paths.push_back(folder + "/script" + std::to_string(i));
      std::ofstream(paths.back()) << scripts[i];
    }
    int out[2];
    if (pipe(out) != 0)
      return false;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::string tool = std::string(TQ_BINARY_DIR) + "/tools/tqfakeserver";
      std::vector<char*> argv{tool.data()};
      std::string opts = options;
      if (!opts.empty())
        argv.push_back(opts.data());
      for (std::string& p : paths)
        argv.push_back(p.data());
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(127);
    }
    ::close(out[1]);
    transcript = fdopen(out[0], "r");
    char line[256];
    return fgets(line, sizeof line, transcript) && std::string(line).rfind("listening on 10755", 0) == 0;
  }

  // A file next to the scripts, for their "config" steps.
  void file(const std::string& name, const std::string& text) const { std::ofstream(folder + "/" + name) << text; }

  // Waits for the server to end (ends it first when stop); its exit status
  // and everything it printed.
  int finish(std::string& text, bool stop = false) {
    if (stop)
      kill(pid, SIGTERM);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, transcript)) > 0)
      text.append(buf, n);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  ~Process() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (transcript)
      fclose(transcript);
    if (!folder.empty())
      std::system(("rm -rf '" + folder + "'").c_str());
  }

  pid_t pid = -1;
  FILE* transcript = nullptr;
  std::string folder;
};

// /etc/hosts of the sandbox (or another file, such as /etc/resolv.conf),
// replaced for the object's life. Outside a sandbox, or with an empty text,
// nothing is replaced.
class Hosts {
 public:
  explicit Hosts(const std::string& text, const char* target = "/etc/hosts") : target(target) {
    if (text.empty() || !std::getenv("TQ_SANDBOX_INNER"))
      return;
    char hosts[] = "/tmp/tqhostsXXXXXX";
    int fd = mkstemp(hosts);
    if (fd < 0)
      return;
    bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    path = hosts;
    bound = written && mount(hosts, target, nullptr, MS_BIND, nullptr) == 0;
  }
  ~Hosts() {
    if (bound)
      umount(target);
    if (!path.empty())
      unlink(path.c_str());
  }
  const char* target;
  std::string path;
  bool bound = false;
};

// Runs this test program's "Inside" tests in a sandbox as host tqtest and
// checks that all `expected` of them passed.
inline void runInSandbox(const char* flag, int expected) {
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  ASSERT_GT(n, 0);
  self.resize(size_t(n));
  std::string cmd = std::string("env ") + flag + "=1 '" + TQ_SOURCE_DIR + "/tests/sandbox' -n tqtest '" + self +
                    "' --gtest_filter='Inside.*' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, got);
  int status = pclose(p);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] " + std::to_string(expected) + " test"), std::string::npos) << out;
}

}  // namespace fakeserver
