// Two servers on two hosts joined by a virtual cable (tests/sandbox pair):
// "rackhost" drives the stand-in rack (tools/tqfakerack) on its serial port,
// "acqhost" acquires from its simulator and links to the rack server for
// its probes' amplifiers: it starts once the rack is ready, and stops and
// reports when the rack server goes away. The rack server runs in this
// test's program, inside its host, with its rack controller on a clock ten
// times as fast as the real one, so the oscillators settle in seconds.
// Needs root (network namespaces of its own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <thread>

#include "IpcManager.h"
#include "TQserverSupport.h"
#include "TavaServerApp.h"

namespace fs = std::filesystem;
using tqserver::Client;

namespace {

const std::string kSandbox = std::string(TQ_SOURCE_DIR) + "/tests/sandbox";
const std::string kBin = TQ_BINARY_DIR;
constexpr const char* kFlag = "TQ_RACK_SERVER_INSIDE";

// The rack controller's clock, kScale times as fast as the event loop's.
// A wake-up is rounded up to the loop's microseconds, never early: the
// controller only runs what is due by the time it wakes.
class FastClock : public TavaRackControl::timebase_t {
 public:
  static constexpr int64_t kScale = 10;
  UtilTime64 now() override { return _origin + (IpcManager::clock() - _origin) * kScale; }
  void wakeAt(TavaRackControl* rack, UtilTime64 due) override {
    if (IpcManager* loop = rack->manager())
      loop->addTimeOut(std::max<int64_t>(0, (due - now() + kScale - 1) / kScale), &fire, static_cast<IpcLink*>(rack));
  }

 private:
  static void fire(void* link) { static_cast<TavaRackControl*>(static_cast<IpcLink*>(link))->_onTimer(); }
  const UtilTime64 _origin = IpcManager::clock();
};

// This test's program, as the given host of the pair would run TQserver.
std::string self() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  path.resize(size_t(std::max<ssize_t>(n, 0)));
  return path;
}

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
  if (geteuid() != 0)
    GTEST_SKIP() << "network namespaces of its own need root";
  if (!fs::exists("/dev/ttyS0"))
    GTEST_SKIP() << "no /dev/ttyS0 to bind the stand-in rack over";
  ASSERT_EQ(std::system((kSandbox + " pair up tqrk").c_str()), 0);

  Host rack("b", "rackhost",
            kBin +
                "/tools/tqfakerack -a 0,1,2,3 -b /dev/ttyS0 > /var/lib/qhx/rack.log 2>&1 &\n"
                "while ! grep -q port /var/lib/qhx/rack.log; do sleep 0.1; done\n" +
                kFlag + "=1 exec '" + self() + "' --gtest_filter=Inside.RackServerOnAFastClock > /var/lib/qhx/server.log 2>&1");
  std::string config = tqserver::demoConfig("acqhost");
  tqserver::replaceAll(config, "hostName = \"acqhost\"\n    altNames = \"localhost\"",
                       "hostName = \"rackhost\"\n    altNames = \"10.77.0.2\"");
  ASSERT_TRUE(waitFor(rack, "server.log", "accepting connections", 60)) << rack.file("server.log");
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
    // The stand-in rack is ready once its oscillators have settled (75 s
    // on the rack server's clock).
    running = c.expect("running 1", 150);
    if (running.empty())
      return;
    killed = kill(-rack.pid, SIGTERM);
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

// The rack host's server, started by the test above inside its host: the
// rack server of the stand-in rack on /dev/ttyS0 until it is killed.
TEST(Inside, RackServerOnAFastClock) {
  if (!std::getenv(kFlag))
    GTEST_SKIP() << "runs inside the rack host of TQserverRackHost.LinksToItsRackServerAndRebuildsWhenItIsLost";
  FastClock clock;
  TavaRackControl::options_t rack;
  rack.port = 0;
  TavaServerApp app("TQserver", "/var/lib/qhx/config/vantrel2.cfg", int(TavaServerApp::LISTEN_PORT), rack, false, true,
                    "/var/lib/qhx", &clock);
  app.message("accepting connections on TCP port %d\n", int(TavaServerApp::LISTEN_PORT));
  app.run();
}

}  // namespace
