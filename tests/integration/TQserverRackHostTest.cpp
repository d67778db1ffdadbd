// Two servers on two hosts joined by a virtual cable (tests/sandbox pair):
// "rackhost" drives the stand-in rack (tools/tqfakerack) on its serial port,
// "acqhost" acquires from its simulator and links to the rack server for
// its probes' amplifiers: it starts once the rack is ready, and stops and
// reports when the rack server goes away. Needs root (network namespaces
// of its own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <thread>

#include "TQserverSupport.h"

namespace fs = std::filesystem;
using tqserver::Client;

namespace {

const std::string kSandbox = std::string(TQ_SOURCE_DIR) + "/tests/sandbox";
const std::string kBin = TQ_BINARY_DIR;

// A host of the pair running a shell command as its own host (own host
// name and /var/lib/qhx, the pair's network).
struct Host {
  Host(const std::string& side, const std::string& name, const std::string& command) {
    char tmpl[] = "/tmp/tqhostXXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/config");
    script = dir + "/run.sh";
    std::ofstream(script) << "#!/bin/sh\n" << command << "\n";
    fs::permissions(script, fs::perms::owner_all);
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      execlp("ip", "ip", "netns", "exec", ("tqrk-" + side).c_str(), kSandbox.c_str(), "-N", "-n", name.c_str(), "-d",
             dir.c_str(), script.c_str(), nullptr);
      _exit(127);
    }
  }
  ~Host() {
    if (pid > 0) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir);
  }
  std::string file(const std::string& name) const { return tqserver::readFile(dir + "/" + name); }
  std::string dir, script;
  pid_t pid = -1;
};

// Waits up to `seconds` for text to appear in a host's file.
bool waitFor(const Host& host, const std::string& name, const std::string& text, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (host.file(name).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

TEST(TQserverRackHost, LinksToItsRackServerAndRebuildsWhenItIsLost) {
  if (!std::getenv("TQ_SLOW_TESTS"))
    GTEST_SKIP() << "minutes of real time and not yet reliable on a loaded machine: set TQ_SLOW_TESTS=1 to run it";
  if (geteuid() != 0)
    GTEST_SKIP() << "network namespaces of its own need root";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a minute of real settling time: run in the Release build only";
#endif
  if (!fs::exists("/dev/ttyS0"))
    GTEST_SKIP() << "no /dev/ttyS0 to bind the stand-in rack over";
  ASSERT_EQ(std::system((kSandbox + " pair up tqrk").c_str()), 0);

  Host rack("b", "rackhost",
            kBin +
                "/tools/tqfakerack -a 0,1,2,3 -b /dev/ttyS0 > /var/lib/qhx/rack.log 2>&1 &\n"
                "while ! grep -q port /var/lib/qhx/rack.log; do sleep 0.1; done\n"
                "exec " +
                kBin + "/TQserver/TQserver -v 0 > /var/lib/qhx/server.log 2>&1");
  std::string config = tqserver::demoConfig("acqhost");
  tqserver::replaceAll(config, "hostName = \"acqhost\"\n    altNames = \"localhost\"",
                       "hostName = \"rackhost\"\n    altNames = \"10.77.0.2\"");
  ASSERT_TRUE(waitFor(rack, "server.log", "accepting connections", 10)) << rack.file("server.log");
  Host acq("a", "acqhost",
           "cat > /var/lib/qhx/config/vantrel2.cfg <<'EOF'\n" + config + "EOF\nexec " + kBin +
               "/TQserver/TQserver -v -s > /var/lib/qhx/server.log 2>&1");

  // The test's client joins the acquisition host's network.
  std::string running, afterLoss;
  int killed = -1;
  std::thread client([&] {
    int ns = open("/run/netns/tqrk-a", O_RDONLY);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
      return;
    close(ns);
    Client c;
    if (!c.connect(10, "10.77.0.1"))
      return;
    // The stand-in rack is ready once its oscillators have settled (25 s).
    running = c.expect("running 1", 150);
    if (running.empty())
      return;
    killed = std::system("pkill -TERM -f '^[^ ]*TQserver/TQserver -v 0'");
    afterLoss = c.expect("running 0", 60);
  });
  client.join();
  EXPECT_EQ(running, "running 1\r\n") << acq.file("server.log") << rack.file("server.log");
  EXPECT_EQ(killed, 0);
  EXPECT_EQ(afterLoss, "running 0\r\n");
  EXPECT_NE(acq.file("server.log")
                .find("Acquisition error: link to rack controller 'rack0' on server 'rackhost' "
                      "closed."),
            std::string::npos)
      << acq.file("server.log");
  std::system((kSandbox + " pair down tqrk").c_str());
}

}  // namespace
