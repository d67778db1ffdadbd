// The password gate, Run and Stop: what reaches which server, the one
// alert for unreachable hosts, and the prompts.
#include "TQcontrolTestSupport.h"

#include "TavaControlDialogs.h"

#include <FL/Fl.H>
#include <sys/socket.h>

#include <string>

namespace {

using tqcontrol::AppTest;
using tqcontrol::LocalServer;
using tqcontrol::Peer;
using tqcontrol::configOf;

// Configuration blocks in what a server received.
int configBlocks(const std::string& sent) {
  int n = 0;
  for (size_t at = sent.find("config "); at != std::string::npos; at = sent.find("config ", at + 1))
    n += at == 0 || sent[at - 1] == '\n';
  return n;
}

class RunStop : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    tavaControlApp::connectWait = 1000000;
  }
  void TearDown() override {
    tavaControlApp::connectWait = 15000000;
    AppTest::TearDown();
  }
  // Lists cfg and selects it.
  TavaControlApp::system_t* list(const TavaConfig& cfg) {
    auto* listed = new TavaControlApp::system_t(cfg, app().manager());
    app()._showConfigs();
    app()._configBrowser->select(int(app().configs()));
    app()._doConfigSelection();
    return listed;
  }
};

TEST_F(RunStop, RunSendsTheConfigurationToEachBoardsHostOnly) {
  TavaConfig cfg = configOf("rack", 1, 0, 0);
  cfg.insertDaq(0, UtilToken("daq1"));
  cfg.insertDaq(1, UtilToken("daq2"));
  cfg.probeChannel(0, 0);
  Peer rack(app()), daq1(app()), daq2(app());
  rack.greet("rack", nullptr, 0);
  daq1.greet("daq1", nullptr, 0);
  daq2.greet("daq2", nullptr, 0);
  TavaControlApp::system_t* listed = list(cfg);
  ASSERT_TRUE(waitFor([&] { return listed->connected(); }));
  rack.received();
  daq1.received();
  daq2.received();
  app()._doConfigStart();  // no password set: no prompt
  pump();
  EXPECT_EQ(configBlocks(daq1.received()), 1);
  EXPECT_EQ(configBlocks(daq2.received()), 1);
  EXPECT_EQ(configBlocks(rack.received()), 0);
  EXPECT_TRUE(dialogs.shown.empty());
  // Stop: the default configuration to the linked boards' hosts only.
  daq1.config(cfg);
  ASSERT_TRUE(waitFor([&] { return listed->activated(); }));
  daq2.hangUp();
  ASSERT_TRUE(waitFor([&] { return !listed->daqServer(1); }));
  app()._doConfigStop();
  pump();
  const std::string sent = daq1.received();
  ASSERT_EQ(configBlocks(sent), 1);
  TavaConfig idle;
  const size_t text = sent.find("\r\n") + 2;
  UtilScanner scanner(sent.data() + text, index_t(sent.size() - text));
  idle.load(scanner);
  EXPECT_EQ(idle.numDaqs(), 0u);
  EXPECT_EQ(idle.numRacks(), 0u);
}

TEST_F(RunStop, UnreachableHostsGetOneAlertAndNothingIsSent) {
  TavaConfig cfg = configOf("100%s-rack", 1, 0, 0);
  cfg.insertDaq(0, UtilToken("daq"));
  cfg.insertDaq(1, UtilToken("lost-daq"));
  cfg.probeChannel(0, 0);
  Peer daq(app());
  daq.greet("daq", nullptr, 0);
  // Of a full name no server reports: the idle server's configuration,
  // made in the same second, would otherwise pass for it.
  list(tqcontrol::withFullName(cfg, "TQ-unreachable"));
  ASSERT_TRUE(waitFor([&] { return app().manager().server("daq") != nullptr; }));
  daq.received();
  app()._doConfigStart();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0],
            "alert: Can not connect to rack server host '100%s-rack'\n"
            "Can not connect to daq server host 'lost-daq'\n");
  pump();
  EXPECT_EQ(configBlocks(daq.received()), 0);
}

// While Run waits for the second board's host, the first goes away; once
// the window has seen that, the second host reports.
struct LostHostScript {
  TavaControlApp& w;
  Peer& first;
  LocalServer& second;
  int step = 0;

  static void act(void* me) {
    auto& s = *static_cast<LostHostScript*>(me);
    if (s.step == 0 && s.w.connecting() && !s.second.clients.empty()) {
      s.first.hangUp();
      s.step = 1;
    } else if (s.step == 1 && !s.w.manager().server("d1")) {
      const std::string report = "hostname 127.0.0.1\r\nconfig 0\r\n";
      EXPECT_EQ(::send(s.second.clients[0], report.data(), report.size(), MSG_NOSIGNAL), ssize_t(report.size()));
      s.step = 2;
    }
    Fl::repeat_timeout(0.01, act, me);
  }
};

// Run's connect wait serves everything else, and a host linked before may
// close meanwhile: Run goes by the links there are after the wait, so the
// configuration goes to all of its boards' hosts or to none.
TEST_F(RunStop, AHostThatClosesWhileAnotherIsAwaitedStopsTheRun) {
  tavaControlApp::connectWait = 600000000;  // a hang guard: the report ends the wait
  TavaConfig cfg = configOf("rack", 1, 0, 0);
  cfg.insertDaq(0, UtilToken("d1"));
  cfg.insertDaq(1, UtilToken("127.0.0.1"));  // not linked yet: Run connects it
  cfg.probeChannel(0, 0);
  Peer rack(app()), d1(app());
  rack.greet("rack", nullptr, 0);
  d1.greet("d1", nullptr, 0);
  // Of a full name no server reports: never active, and no exit question.
  TavaControlApp::system_t* listed = list(tqcontrol::withFullName(cfg, "TQ-lost"));
  ASSERT_TRUE(waitFor([&] { return listed->rackServer(0) && listed->daqServer(0); }));
  LocalServer d2(LocalServer::SILENT, "127.0.0.1", TavaConfig());
  LostHostScript script{app(), d1, d2};
  Fl::add_timeout(0.01, LostHostScript::act, &script);
  app()._doConfigStart();
  Fl::remove_timeout(LostHostScript::act, &script);
  ASSERT_EQ(script.step, 2) << "the wait ended before the script ran";
  EXPECT_NE(listed->daqServer(1), nullptr) << "the second host was linked";
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0], "alert: Can not connect to daq server host 'd1'\n");
  pump();
  std::string sent;
  char buf[65536];
  for (ssize_t n; (n = ::recv(d2.clients[0], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    sent.append(buf, size_t(n));
  EXPECT_EQ(configBlocks(sent), 0) << "nothing goes to only some of the hosts";
}

TEST_F(RunStop, AWrongPasswordAsksAgainAndCancelEndsTheCommand) {
  TavaConfig cfg = configOf("daq", 1, 1, 1);
  ASSERT_TRUE(cfg.adminPassword(UtilToken(""), UtilToken("secret")));
  Peer daq(app());
  daq.greet("daq", nullptr, 0);
  TavaControlApp::system_t* listed = list(cfg);
  ASSERT_TRUE(waitFor([&] { return listed->connected(); }));
  dialogs.inputs = {"wrong", nullptr};
  app()._doConfigStart();
  ASSERT_EQ(dialogs.shown.size(), 2u);
  const std::string question = "Enter administrator password for configuration " + std::string(cfg.name().text());
  EXPECT_EQ(dialogs.shown[0], "password: " + question);
  EXPECT_EQ(dialogs.shown[1], "password: Invalid password!\n" + question);
  pump();
  EXPECT_EQ(configBlocks(daq.received()), 0);
  dialogs.inputs = {"secret"};
  app()._doConfigStart();
  pump();
  EXPECT_EQ(configBlocks(daq.received()), 1);
  dialogs.choices = {2};  // not saved at exit
}

struct gate_t {
  const char* name;
  const char* admin;
  const char* user;
  bool asksAdmin, asksUser;
};

class PasswordGate : public testing::TestWithParam<gate_t> {};

// A role without a password of its own passes without a prompt.
TEST_P(PasswordGate, AsksOnlyForSetPasswords) {
  const gate_t& g = GetParam();
  TavaConfig cfg;
  ASSERT_TRUE(cfg.adminPassword(UtilToken(""), UtilToken(g.admin)));
  ASSERT_TRUE(cfg.userPassword(UtilToken(g.admin), UtilToken(g.user)));
  GuiTest::ScriptedDialogs dialogs;
  dialogs.inputs = {nullptr, nullptr};
  EXPECT_EQ(password(cfg, false), !g.asksAdmin);
  EXPECT_EQ(password(cfg, true), !g.asksUser);
  EXPECT_EQ(dialogs.shown.size(), size_t(g.asksAdmin) + size_t(g.asksUser));
}

INSTANTIATE_TEST_SUITE_P(Roles, PasswordGate,
                         testing::Values(gate_t{"None", "", "", false, false},
                                         gate_t{"UserOnly", "", "watch", false, true},
                                         gate_t{"AdminOnly", "boss", "", true, false},
                                         gate_t{"Both", "boss", "watch", true, true}),
                         [](const testing::TestParamInfo<gate_t>& info) { return std::string(info.param.name); });

// Captures the modal dialog on show and closes it, once it is there.
void captureDialog(void* path) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->modal()) {
      *static_cast<std::string*>(path) = GuiTest::screenshot(w, "password");
      w->hide();
      return;
    }
  Fl::repeat_timeout(0.1, captureDialog, path);
}

// The toolkit's own prompt, for a person to look at: shown, captured and
// closed from a timer while it waits for an answer.
TEST_F(RunStop, ThePasswordPrompt) {
  TavaConfig cfg;
  ASSERT_TRUE(cfg.adminPassword(UtilToken(""), UtilToken("secret")));
  const Fl_Dialogs::hooks_t scripted = Fl_Dialogs::replace(Fl_Dialogs::toolkit());
  std::string shot;
  Fl::add_timeout(0.1, captureDialog, &shot);
  EXPECT_FALSE(password(cfg, false)) << "closed without an answer";
  Fl_Dialogs::replace(scripted);
  EXPECT_FALSE(shot.empty());
}

}  // namespace
