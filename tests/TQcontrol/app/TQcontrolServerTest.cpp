// TQcontrol against the real TQserver with its simulator, both in one
// sandbox with its own network and host name "tqtest": the window finds
// the server by discovery and by name and lists what it runs; a new
// configuration goes through OK and Run behind the administrator password,
// and Stop ends the run; a wrong password, a server that goes away during
// the nested connect wait and a host that never answers leave the window
// responding.
#include "TQcontrolTestSupport.h"

#include <FL/Fl.H>
#include <signal.h>

#include <string>

#include "FakeServerSupport.h"
#include "TQserverSupport.h"

namespace {

using tqserver::Server;

constexpr const char* kFlag = "TQ_CONTROL_SERVER_TEST";

TEST(TQcontrolServer, RunsWithTheRealServerInItsSandbox) { tqcontrol::runInSandbox(kFlag, 3); }

class Inside : public tqcontrol::AppTest {
 protected:
  void SetUp() override {
    if (!tqcontrol::insideSandbox(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQcontrolServer.RunsWithTheRealServerInItsSandbox";
    ASSERT_TRUE(hosts.bound);
    Fl::add_timeout(0.05, tick, this);
    AppTest::SetUp();
    ASSERT_TRUE(tqcontrol::routeBroadcasts(true));
  }
  void TearDown() override {
    Fl::remove_timeout(tick, this);
    AppTest::TearDown();
  }
  static void tick(void* me) {
    ++static_cast<Inside*>(me)->ticks;
    Fl::repeat_timeout(0.05, tick, me);
  }
  // The server's link in the registry, null while there is none.
  TavaServerLink* server() { return app().manager().server(tqcontrol::sandboxHost()); }
  // The list line of configuration i (from 0), its state column.
  std::string state(unsigned i) {
    const std::string line = app()._configBrowser->text(int(i) + 1);
    const size_t from = line.find('\t') + 1;
    return line.substr(from, line.find('\t', from) - from);
  }
  void select(unsigned i) {
    app()._configBrowser->deselect();
    app()._configBrowser->select(int(i) + 1);
    app()._doConfigSelection();
  }

  fakeserver::Hosts hosts{tqcontrol::insideSandbox(kFlag) ? "127.0.0.1 localhost tqtest\n" : ""};
  int ticks = 0;
};

TEST_F(Inside, FindsTheServerByDiscoveryAndByName) {
  tqserver::freshFolder(tqserver::demoConfig(tqcontrol::sandboxHost()));
  Server running;
  ASSERT_TRUE(running.start({"-s"}));
  testing::internal::CaptureStdout();
  open();  // its discovery broadcast goes out at once
  ASSERT_TRUE(waitFor([&] { return app().configs() == 1; })) << running.log();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "adding config Demo rig from tqtest\n");
  ASSERT_NE(server(), nullptr);
  EXPECT_EQ(static_cast<tavaControlApp::serverlink_t*>(server())->openName.len(), 0u) << "it connected back";
  ASSERT_TRUE(waitFor([&] { return state(0) == "Running"; }));
  GuiTest::screenshot(&app(), "discovered");

  // The server goes and comes back where discovery cannot reach it (no
  // broadcast route any more): the name finds it.
  EXPECT_EQ(running.stop(SIGTERM), 0);
  ASSERT_TRUE(tqcontrol::routeBroadcasts(false));
  ASSERT_TRUE(waitFor([&] { return !server(); }));
  EXPECT_EQ(state(0), "New");
  ASSERT_TRUE(running.start({"-s"}));
  app()._serverName->value(tqcontrol::sandboxHost());
  app()._serverName->do_callback();
  ASSERT_TRUE(waitFor([&] {
    app()._serverDetect->do_callback();  // until the server listens
    return waitFor([&] { return server() != nullptr; }, 0.5);
  }));
  EXPECT_STREQ(static_cast<tavaControlApp::serverlink_t*>(server())->openName.text(), "tqtest");
  // Its name went into the listed copy's alternative names, so that copy
  // now differs from the server's ("*").
  ASSERT_TRUE(waitFor([&] { return state(0).rfind("Running", 0) == 0; })) << state(0);
  EXPECT_EQ(app().configs(), 1u) << "the same configuration again";
}

TEST_F(Inside, NewOkRunAndStopBehindThePassword) {
  tqserver::freshFolder("");
  Server idle;
  ASSERT_TRUE(idle.start({"-s"}));
  open();
  ASSERT_TRUE(waitFor([&] { return server() != nullptr; })) << idle.log();
  EXPECT_EQ(app().configs(), 0u) << "a server that runs nothing adds nothing";

  // New: two probes of a rack on this host, wired to its board.
  TavaControlApp& w = app();
  w._doConfigNew();
  TavaSystem& edited = w.system();
  edited.name(UtilString("bench"));
  edited.insertRack(0, UtilToken(tqcontrol::sandboxHost()));
  edited.insertDaq(0, UtilToken(tqcontrol::sandboxHost()));
  edited.probeChannel(0, 0);
  edited.probeChannel(1, 1);
  ASSERT_TRUE(edited.adminPassword(UtilToken(""), UtilToken("chief")));
  w._doEditApply();
  ASSERT_EQ(w.configs(), 1u);
  select(0);
  ASSERT_TRUE(w._menuTasksRun->active());

  dialogs.inputs = {"chief"};
  w._buttonAccelRun->do_callback();
  ASSERT_TRUE(waitFor([&] { return state(0) == "Running"; })) << idle.log();
  EXPECT_EQ(server()->running(), 1);
  EXPECT_STREQ(server()->config().name().text(), "bench");
  EXPECT_TRUE(w._menuTasksStop->active());
  EXPECT_TRUE(w._menuTasksMonitor->active());
  EXPECT_FALSE(w._menuTasksRun->active());

  dialogs.inputs = {"chief"};
  w._buttonAccelStop->do_callback();
  ASSERT_TRUE(waitFor([&] { return server()->running() == 0 && server()->config().numDaqs() == 0; }));
  EXPECT_EQ(state(0), "Changed") << "never saved to a file";
  EXPECT_EQ(w.configs(), 1u) << "the default configuration adds nothing";
  EXPECT_EQ(dialogs.shown.size(), 2u);
  dialogs.choices = {2};  // not saved at exit
}

// Captures the main window with three configurations for a person to
// look at; and a Run whose first host is silent and then killed, and whose
// second host never answers: the window serves its timers all along.
TEST_F(Inside, TheWindowKeepsRespondingWhileHostsFail) {
  tavaControlApp::connectWait = 3000000;
  tqserver::freshFolder("");
  Server silent;
  ASSERT_TRUE(silent.start({"-s"}));
  ASSERT_EQ(std::system("ip route replace 10.77.0.9/32 dev lo"), 0) << "packets to it are never answered";
  TavaControlApp& w = app();
  // Not linked yet when Run connects: discovery already went unanswered.
  TavaConfig cfg = tqcontrol::configOf(tqcontrol::sandboxHost(), 1, 1, 2);
  cfg.insertDaq(1, UtilToken("faraway"));
  cfg.daqAltNames(1, UtilString("10.77.0.9"));
  cfg.name(UtilString("two hosts"));
  ASSERT_TRUE(cfg.adminPassword(UtilToken(""), UtilToken("chief")));
  new TavaControlApp::system_t(cfg, w.manager());
  new TavaControlApp::system_t(tqcontrol::withFullName(tqcontrol::configOf("rig2", 1, 1, 4), "TQ-b"), w.manager());
  new TavaControlApp::system_t(tqcontrol::withFullName(TavaConfig(), "TQ-c"), w.manager());
  w._showConfigs();
  select(0);
  GuiTest::screenshot(&w, "three-configurations");

  // A wrong password first, then cancel: nothing happens.
  dialogs.inputs = {"wrong", nullptr};
  w._doConfigStart();
  EXPECT_EQ(dialogs.shown.back().rfind("password: Invalid password!\n", 0), 0u);
  EXPECT_FALSE(w.connecting());

  ASSERT_EQ(kill(silent.pid, SIGSTOP), 0);
  ticks = 0;
  Fl::add_timeout(1.0, [](void* server) { kill(static_cast<Server*>(server)->pid, SIGKILL); }, &silent);
  dialogs.inputs = {"chief"};
  w._doConfigStart();
  EXPECT_GE(ticks, 2) << "timers ran during the waits";
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back(),
            "alert: Can not connect to rack server host 'tqtest'\n"
            "Can not connect to daq server host 'tqtest'\n"
            "Can not connect to daq server host 'faraway'\n");
  silent.stop(0);
  tavaControlApp::connectWait = 15000000;
  dialogs.choices = {2, 2};  // not saved at exit
}

}  // namespace
