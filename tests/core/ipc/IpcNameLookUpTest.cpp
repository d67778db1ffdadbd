// labels: tsan
// Name look-ups run off the loop: a reverse look-up of an accepted or
// connected-back peer that hangs holds no link up, the name reaches the
// link when the look-up ends, and each address is looked up once for a
// while; a forward look-up that hangs holds up neither the loop nor a
// dotted address asked for after it.
#include "IpcDiscovery.h"
#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

std::string text(const UtilString& s) { return s.text(); }

// The look-up the loop's helper thread runs: it waits until the test opens
// the gate and then answers with the gate's name (empty: no name).
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  int calls = 0;
  bool open = false;
  std::string name;
  std::string asked;  // dotted address of the last look-up

  static UtilString lookUp(const IpcNet::address_t& addr) {
    Gate& g = the();
    std::unique_lock<std::mutex> hold(g.lock);
    ++g.calls;
    g.asked = IpcNet::addressIp(addr).text();
    g.changed.notify_all();
    g.changed.wait(hold, [&] { return g.open; });
    return UtilString(g.name.c_str());
  }
  // The same for a name: answers with the address the gate names (dotted
  // text; empty: the name does not resolve).
  static bool lookUpAddress(const char* name, int port, IpcNet::address_t& addr) {
    Gate& g = the();
    std::unique_lock<std::mutex> hold(g.lock);
    ++g.calls;
    g.asked = name;
    g.changed.notify_all();
    g.changed.wait(hold, [&] { return g.open; });
    return !g.name.empty() && IpcNet::makeAddress(g.name.c_str(), port, addr);
  }
  static Gate& the() {
    static Gate gate;
    return gate;
  }
  void reset() {
    std::lock_guard<std::mutex> hold(lock);
    calls = 0;
    open = false;
  }
  int callsSoFar() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  void answer(const std::string& answerName) {
    std::lock_guard<std::mutex> hold(lock);
    name = answerName;
    open = true;
    changed.notify_all();
  }
};

class NameLookUp : public testing::Test {
 protected:
  void SetUp() override {
    Gate::the().reset();
    mgr.setNameLookUp(Gate::lookUp);
    ASSERT_TRUE(mgr.addTcpListener(0, &port));
    mgr.onConnection = [this](const IpcNet::linkdata_t& ldata) {
      auto* link = new RecordingLink(ldata, &mgr, served);
      link->onToken = [](RecordingLink& self, const std::string& line) { self.write(("re: " + line).c_str()); };
      servedLinks.push_back(link);
      return true;
    };
  }
  // Lets a helper thread still waiting in the gate finish before the next test.
  void TearDown() override { Gate::the().answer(""); }

  RecordingLink* connect(std::vector<std::string>& log) {
    IpcNet::linkdata_t ldata;
    if (!IpcNetTcp::openTcpConnection("127.0.0.1", port, ldata))
      return nullptr;
    return new RecordingLink(ldata, &mgr, log);
  }
  bool waitForLookUps(int n) {
    Gate& g = Gate::the();
    std::unique_lock<std::mutex> hold(g.lock);
    return g.changed.wait_for(hold, std::chrono::seconds(30), [&] { return g.calls >= n; });
  }

  TestManager mgr;
  int port = 0;
  std::vector<std::string> served;
  std::vector<RecordingLink*> servedLinks;
};

TEST_F(NameLookUp, ALinkIsServedWhileItsLookUpHangsAndGetsItsNameWhenItEnds) {
  std::vector<std::string> clientLog;
  RecordingLink* client = connect(clientLog);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(runUntil(mgr, [&] { return !servedLinks.empty(); }));
  ASSERT_TRUE(waitForLookUps(1));
  EXPECT_EQ(Gate::the().asked, "127.0.0.1");

  // The look-up hangs: the link is served all the same, under its dotted form.
  client->write("echo delay 5\n");
  ASSERT_TRUE(runUntil(mgr, [&] { return !clientLog.empty(); }));
  EXPECT_EQ(clientLog[0], "re: echo delay 5\n");
  const IpcNet::linkdata_t& peer = servedLinks[0]->data();
  EXPECT_EQ(text(peer.address.hostName), "");
  EXPECT_EQ(text(IpcNet::addressHost(peer.address)), "127.0.0.1");
  EXPECT_EQ(Gate::the().callsSoFar(), 1);

  Gate::the().answer("probe-7.rig");
  ASSERT_TRUE(runUntil(mgr, [&] { return text(servedLinks[0]->data().address.hostName) == "probe-7.rig"; }));
  EXPECT_EQ(text(IpcNet::addressHost(servedLinks[0]->data().address)), "probe-7.rig");
}

TEST_F(NameLookUp, EachAddressIsLookedUpOnceForAWhile) {
  std::vector<std::string> a, b, c;
  ASSERT_NE(connect(a), nullptr);
  ASSERT_NE(connect(b), nullptr);
  ASSERT_TRUE(runUntil(mgr, [&] { return servedLinks.size() == 2; }));
  ASSERT_TRUE(waitForLookUps(1));
  Gate::the().answer("rig-host");
  ASSERT_TRUE(runUntil(mgr, [&] {
    return text(servedLinks[0]->data().address.hostName) == "rig-host" &&
           text(servedLinks[1]->data().address.hostName) == "rig-host";
  }));
  // A later connection of the same host comes with the kept name at once.
  ASSERT_NE(connect(c), nullptr);
  ASSERT_TRUE(runUntil(mgr, [&] { return mgr.connections.size() == 3; }));
  EXPECT_EQ(text(mgr.connections[2].address.hostName), "rig-host");
  EXPECT_EQ(Gate::the().callsSoFar(), 1);
}

TEST_F(NameLookUp, AFailedLookUpLeavesTheDottedFormAndIsKeptToo) {
  std::vector<std::string> a, b;
  ASSERT_NE(connect(a), nullptr);
  ASSERT_TRUE(runUntil(mgr, [&] { return servedLinks.size() == 1; }));
  ASSERT_TRUE(waitForLookUps(1));
  Gate::the().answer("");
  ASSERT_NE(connect(b), nullptr);
  ASSERT_TRUE(runUntil(mgr, [&] { return servedLinks.size() == 2; }));
  for (RecordingLink* link : servedLinks)
    EXPECT_EQ(text(IpcNet::addressHost(link->data().address)), "127.0.0.1");
  EXPECT_EQ(Gate::the().callsSoFar(), 1);
}

// The hearing side of discovery connects back at once while the announcer's
// look-up hangs, and repeated datagrams of one host cost one look-up.
TEST_F(NameLookUp, DiscoveryConnectsBackWithoutWaitingForTheName) {
  TestManager hearer;
  hearer.setNameLookUp(Gate::lookUp);
  ASSERT_TRUE(hearer.addUdpBroadcastListener(0));
  IpcNet::address_t bound, to;
  ASSERT_TRUE(IpcNet::socketAddress(hearer.linkAt(0)->fd(), bound));
  IpcNet::makeAddress("127.0.0.1", IpcNet::addressPort(bound), to);
  std::vector<std::string> log;
  std::vector<RecordingLink*> back;
  hearer.onConnection = [&](const IpcNet::linkdata_t& ldata) {
    back.push_back(new RecordingLink(ldata, &hearer, log));
    return true;
  };
  Ipc::fd_t sender = IpcNetUdp::openUdpSendSocket();
  UtilString message = IpcDiscovery::message(port);  // this test's listener stands for the explorer
  auto announce = [&] {
    ASSERT_EQ(IpcNet::send(sender, message.str(), static_cast<int>(message.len()) + 1, to),
              static_cast<int>(message.len()) + 1);
  };
  auto both = [&](std::function<bool()> pred) {
    return runUntil(hearer, [&] {
      mgr.addTimeOut(int64_t(0), [](void*) {}, nullptr);
      mgr.update();
      return pred();
    });
  };

  announce();
  ASSERT_TRUE(both([&] { return back.size() == 1 && servedLinks.size() == 1; }));
  ASSERT_TRUE(waitForLookUps(2));  // the hearer's of the announcer, the explorer's of the hearer
  EXPECT_EQ(text(back[0]->data().address.hostName), "");

  Gate::the().answer("explorer-host");
  ASSERT_TRUE(both([&] { return text(back[0]->data().address.hostName) == "explorer-host"; }));
  back[0]->close();
  announce();  // no longer served: connects back again, under the kept name
  ASSERT_TRUE(both([&] { return back.size() == 2; }));
  EXPECT_EQ(text(back[1]->data().address.hostName), "explorer-host");
  EXPECT_EQ(Gate::the().callsSoFar(), 2);
  Ipc::close(sender);
}

// What lookUpAddress hands back: the name asked for and the address found
// ("ip:port"), or "-" when the name did not resolve.
void recordAddress(void* log, const char* name, const IpcNet::address_t* addr) {
  const std::string found =
      addr ? text(IpcNet::addressIp(*addr)) + ":" + std::to_string(IpcNet::addressPort(*addr)) : std::string("-");
  static_cast<std::vector<std::string>*>(log)->push_back(std::string(name) + " " + found);
}

TEST_F(NameLookUp, AnAddressLookUpHangsOffTheLoopAndADottedAddressDoesNotWaitBehindIt) {
  mgr.setAddressLookUp(Gate::lookUpAddress);
  std::vector<std::string> found;
  mgr.lookUpAddress("rig.lab", 10755, recordAddress, &found);
  ASSERT_TRUE(waitForLookUps(1));
  EXPECT_EQ(Gate::the().asked, "rig.lab");

  // The name's look-up hangs: a dotted address is answered in a pass all
  // the same, without a look-up.
  mgr.lookUpAddress("127.0.0.7", 10755, recordAddress, &found);
  ASSERT_TRUE(runUntil(mgr, [&] { return !found.empty(); }));
  EXPECT_EQ(found, std::vector<std::string>{"127.0.0.7 127.0.0.7:10755"});
  EXPECT_EQ(Gate::the().callsSoFar(), 1);

  Gate::the().answer("127.0.0.9");
  ASSERT_TRUE(runUntil(mgr, [&] { return found.size() == 2; }));
  EXPECT_EQ(found[1], "rig.lab 127.0.0.9:10755");

  Gate::the().answer("");  // no such name
  mgr.lookUpAddress("nowhere.lab", 10755, recordAddress, &found);
  ASSERT_TRUE(runUntil(mgr, [&] { return found.size() == 3; }));
  EXPECT_EQ(found[2], "nowhere.lab -");
}

}  // namespace
