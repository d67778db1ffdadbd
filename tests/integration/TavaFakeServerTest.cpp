// A registry opens links by host name to the scripted fake server over
// real TCP on port 10755, inside a network namespace of its own (the test
// re-runs itself through tests/sandbox), and falls back to alternative
// names when the host name does not connect.
#include "FakeServerSupport.h"
#include "IpcManager.h"
#include "IpcNetTcp.h"
#include "TavaManager.h"
#include "TavaServerLink.h"
#include "TavaSystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* kInside = "TQ_FAKESERVER_INSIDE";

// Only ever true inside the sandbox that the outer test starts: the inner
// tests change /etc/hosts of their private mount namespace.
bool inside() { return fakeserver::inside(kInside); }

class ClientRegistry;

// Drops itself from the registry when it closes, as programs do.
class ClientLink : public TavaServerLink {
 public:
  ClientLink(const linkdata_t& ldata, IpcManager* loop, ClientRegistry* reg) : TavaServerLink(ldata, loop), _reg(reg) {}
  void _onHostName() override { identified = true; }
  void _onClose() override;
  bool identified = false;

 private:
  ClientRegistry* _reg;
};

// Opens links by host name, then by each alternative name, and waits (in
// passes of the loop) for the server to say who it is.
class ClientRegistry : public TavaManager {
 public:
  explicit ClientRegistry(IpcManager& loop) : TavaManager(loop) {}

  TavaServerLink* connect(UtilString hostname, UtilString altnames) override {
    if (TavaServerLink* link = TavaManager::connect(hostname, altnames))
      return link;
    std::vector<std::string> names{hostname.text()};
    std::istringstream alt(altnames.text());
    for (std::string n; alt >> n;)
      names.push_back(n);
    for (const std::string& name : names) {
      IpcNet::linkdata_t ldata;
      bool ok = IpcNetTcp::openTcpConnection(name.c_str(), TavaServerLink::LISTEN_PORT, ldata);
      attempts.push_back(name + (ok ? ":ok" : ":failed"));
      if (!ok)
        continue;
      ClientLink* link = new ClientLink(ldata, app(), this);
      UtilTime64 until = IpcManager::clock() + int64_t(30000000);
      while (!link->identified && !closed && IpcManager::clock() < until) {
        app()->addTimeOut(
            int64_t(20000), [](void*) {}, nullptr);
        app()->update();
      }
      if (closed || !link->identified) {
        closed = false;
        continue;
      }
      add(link, altnames);
      return server(hostname.text());
    }
    return nullptr;
  }

  std::vector<std::string> attempts;
  bool closed = false;
};

void ClientLink::_onClose() {
  _reg->remove(this);
  _reg->closed = true;
}

class Inside : public testing::Test {
 protected:
  void SetUp() override {
    if (!inside())
      GTEST_SKIP() << "runs inside tests/sandbox (started by FakeServer.InItsOwnNetwork)";
    ASSERT_TRUE(hosts.bound);
  }

  // Passes of the loop until done() or 30 s.
  template <class Done>
  bool runUntil(Done done) {
    UtilTime64 until = IpcManager::clock() + int64_t(30000000);
    while (!done() && IpcManager::clock() < until) {
      loop.addTimeOut(
          int64_t(20000), [](void*) {}, nullptr);
      loop.update();
    }
    return done();
  }

  // Names of this namespace: the host itself and an alias; "tqgone" and
  // "tqnowhere" resolve nowhere.
  fakeserver::Hosts hosts{inside() ? "127.0.0.1 localhost tqtest tqalias\n" : ""};
  IpcManager loop{"client", false};
  ClientRegistry reg{loop};
};

TEST_F(Inside, ConnectsByHostNameAndTalksTheProtocol) {
  fakeserver::Process server;
  ASSERT_TRUE(
      server.start({"send hostname tqtest\n"
                    "send simulated 1\n"
                    "send present 0 1\n"
                    "oscillator 0\n"
                    "send running 1\n"
                    "expect data 50\n"
                    "host 0\n"
                    "data crev:0:now bps:0:now:4\n"
                    "expect echo delay *\n"
                    "expect record 1 0 0\n"
                    "send ready 1\n"
                    "expect storage\n"
                    "close\n"}));
  TavaConfig cfg;
  cfg.insertDaq(0, UtilToken("tqtest"));
  TavaSystem sys(cfg, reg);
  EXPECT_TRUE(sys.connect());
  EXPECT_EQ(reg.attempts, std::vector<std::string>{"tqtest:ok"});
  TavaServerLink* link = sys.daqServer(0);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(reg.server("tqtest"), link);
  EXPECT_EQ(reg.connect("tqtest", ""), link);  // known: nothing new is opened
  EXPECT_EQ(reg.attempts.size(), 1u);

  sys.data(0.05);
  ASSERT_TRUE(runUntil([&] { return bool(link->data().bpsData[0]); }));
  EXPECT_TRUE(link->data().revData[0].isUncompressedRev());
  EXPECT_EQ(link->simulated(), 1);
  EXPECT_EQ(link->running(), 1);
  EXPECT_EQ(link->present(), 1u);
  sys.record(true, false, false);
  ASSERT_TRUE(runUntil([&] { return link->ready() == 1; }));
  EXPECT_GE(link->delay(), 0.0);
  EXPECT_LT(link->delay(), 60.0) << "a round trip, however slow the machine";
  link->storage();
  ASSERT_TRUE(runUntil([&] { return sys.daqServer(0) == nullptr; }));  // the script ends: server closes
  std::string transcript;
  EXPECT_EQ(server.finish(transcript), 0) << transcript;
  EXPECT_NE(transcript.find("< data 50"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("< record 1 0 0"), std::string::npos);
  EXPECT_EQ(reg.servers(), 1u);  // the entry stays, without a link
}

TEST_F(Inside, FallsBackToAlternativeNames) {
  fakeserver::Process server;
  ASSERT_TRUE(server.start({"send hostname tqgone\nexpect relay 3 1\nclose\n"}));
  TavaServerLink* link = reg.connect("tqgone", "tqnowhere tqalias");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(reg.attempts, (std::vector<std::string>{"tqgone:failed", "tqnowhere:failed", "tqalias:ok"}));
  EXPECT_EQ(reg.server("tqgone"), link);
  EXPECT_EQ(reg.altNames("tqgone"), "tqnowhere tqalias");
  link->relay(3, 1);
  ASSERT_TRUE(runUntil([&] { return reg.server("tqgone") == nullptr; }));
  std::string transcript;
  EXPECT_EQ(server.finish(transcript), 0) << transcript;
}

TEST_F(Inside, NoNameConnects) {
  // No server: tqtest resolves but refuses, the others do not resolve.
  EXPECT_EQ(reg.connect("tqtest", "tqgone tqnowhere"), nullptr);
  EXPECT_EQ(reg.attempts, (std::vector<std::string>{"tqtest:failed", "tqgone:failed", "tqnowhere:failed"}));
  EXPECT_EQ(reg.servers(), 1u);
  EXPECT_EQ(reg.server(0u), nullptr);
}

TEST_F(Inside, ScriptThatIsNotMetFailsTheServer) {
  fakeserver::Process server;
  // The unmet expect's time starts only once the client has the link, so
  // the server cannot close before the client knows it.
  ASSERT_TRUE(server.start({"send hostname tqtest\nexpect storage\ntimeout 100\nexpect exit\nsend ready 1\n"}));
  TavaServerLink* link = reg.connect("tqtest", "");
  ASSERT_NE(link, nullptr);
  link->storage();
  ASSERT_TRUE(runUntil([&] { return reg.server("tqtest") == nullptr; }));
  std::string transcript;
  EXPECT_EQ(server.finish(transcript), 1) << transcript;
  EXPECT_NE(transcript.find("closed after step 3 of 5"), std::string::npos) << transcript;
}

// Runs the tests above as their own host.
TEST(FakeServer, InItsOwnNetwork) {
  if (std::getenv(kInside))
    GTEST_SKIP();
  fakeserver::runInSandbox(kInside, 4);
}

}  // namespace
