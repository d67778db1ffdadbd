// What the window makes of the servers: links by discovery and by name,
// the registry, reported configurations, running states and closes while
// the monitor is shown, oscillator images, simulator settings, and the
// nested wait of a connect through alternative names, with the commands
// it refuses meanwhile.
#include "TQcontrolTestSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TavaSimulator.h"

namespace {

using tqcontrol::AppTest;
using tqcontrol::LocalServer;
using tqcontrol::Peer;
using tqcontrol::configOf;

// The link of registry entry i, null also while there is no such entry.
TavaServerLink* linkOf(TavaControlApp& w, unsigned i) {
  // The bound is checked first so that waitFor conditions can poll an entry before the server
  // behind it has reported.
  return i < w.manager().servers() ? w.manager().server(i) : nullptr;
}

class ServerEvents : public AppTest {
 protected:
  // Line numbers start at 1. The browser text is tab-separated and the state is its second column:
  // in "A\tActive\tx" from is 2 and the result "Active". Without a tab, npos + 1 wraps to 0 and
  // the whole line comes back.
  std::string state(int line) {
    std::string text = app()._configBrowser->text(line);
    const size_t from = text.find('\t') + 1;
    return text.substr(from, text.find('\t', from) - from);
  }
};

TEST_F(ServerEvents, AReportedConfigurationJoinsTheListOnce) {
  TavaControlApp& w = app();
  const TavaConfig cfg = configOf("rig", 1, 1, 2);
  // Capturing starts before the server greets, because the message is printed while the report is
  // being handled.
  testing::internal::CaptureStdout();
  Peer server(w);
  server.greet("rig", &cfg, 0);
  ASSERT_TRUE(waitFor([&] { return w.configs() == 1; }));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "adding config " + std::string(cfg.name().text()) + " from rig\n");
  // Only the start of the line is compared, since further columns follow the name.
  EXPECT_EQ(std::string(w._configBrowser->text(1)).substr(0, std::string(cfg.name().text()).size()),
            cfg.name().text());
  EXPECT_EQ(state(1), "Active");
  EXPECT_EQ(w._config(0)->fileName.len(), 0u);
  ASSERT_EQ(w.manager().servers(), 1u);
  EXPECT_EQ(w.manager().server(0u), server.link);
  // Reported again (the same full name): the entry's configuration is
  // replaced, its file name kept.
  w._config(0)->fileName = "rig.cfg";
  // The copy keeps the full name, which is what makes the second report match the existing entry
  // instead of adding one.
  TavaConfig revised = cfg;
  revised.sampleRate(2e6);
  server.config(revised);
  ASSERT_TRUE(waitFor([&] { return w._config(0)->sampleRate() == 2e6; }));
  EXPECT_EQ(w.configs(), 1u);
  EXPECT_STREQ(w._config(0)->fileName.text(), "rig.cfg");
}

TEST_F(ServerEvents, UnsavedEditsAreNotReplacedByAReport) {
  TavaControlApp& w = app();
  const TavaConfig cfg = configOf("rig", 1, 1, 2);
  // Constructing a system_t with the manager is enough to list it; the later count of 1 shows that
  // the report added no second entry.
  auto* listed = new TavaControlApp::system_t(cfg, w.manager());
  // Edited before the server greets, so that the report already meets a copy that differs from it.
  listed->sampleRate(3e6);  // an unsaved edit
  Peer server(w);
  server.greet("rig", &cfg, 0);
  // The size is tested first because text(1) of an empty browser is null, and state() would build
  // a string from it.
  ASSERT_TRUE(waitFor([&] { return w._configBrowser->size() == 1 && state(1) == "Active*"; }));
  EXPECT_EQ(w.configs(), 1u);
  EXPECT_EQ(w._config(0)->sampleRate(), 3e6);
  w._configBrowser->select(1);
  w._doConfigSelection();
  EXPECT_EQ(w._configInfo->buffer()->char_at(0), '*') << "the text says that the copies differ";
  dialogs.choices = {2};  // not saved at exit
}

TEST_F(ServerEvents, AnIdleServerAddsNothing) {
  TavaControlApp& w = app();
  Peer server(w);
  server.greet("idle", nullptr, 0);
  ASSERT_TRUE(waitFor([&] { return linkOf(w, 0) && w.manager().servers() == 1; }));
  pump();
  EXPECT_EQ(w.configs(), 0u);
}

TEST_F(ServerEvents, ASecondLinkToAHostIsClosed) {
  TavaControlApp& w = app();
  Peer first(w), second(w);
  first.greet("rig", nullptr, 0);
  // The first link has to be registered before the second greets; otherwise it would be open which
  // of the two is the duplicate.
  ASSERT_TRUE(waitFor([&] { return linkOf(w, 0) == first.link; }));
  second.greet("rig", nullptr, 0);
  char byte;
  // recv gives 0 only at the end of the stream. An open socket without data gives -1, and bytes
  // sent before the close are eaten one per poll until the end is reached.
  ASSERT_TRUE(waitFor([&] { return ::recv(second.fd(), &byte, 1, MSG_DONTWAIT) == 0; })) << "closed";
  EXPECT_EQ(w.manager().servers(), 1u);
  EXPECT_EQ(w.manager().server(0u), first.link);
}

TEST_F(ServerEvents, ACloseKeepsTheEntryWithoutALink) {
  TavaControlApp& w = app();
  {
    // The peer lives only in this block; leaving it closes the connection while the window keeps
    // running.
    Peer server(w);
    server.greet("rig", nullptr, 0);
    ASSERT_TRUE(waitFor([&] { return linkOf(w, 0) != nullptr; }));
  }
  // linkOf is null for a missing entry too, so the count of 1 is what proves that the entry was
  // kept.
  ASSERT_TRUE(waitFor([&] { return w.manager().servers() == 1 && !linkOf(w, 0); }));
  EXPECT_STREQ(w.manager().hostName(0u).text(), "rig");
}

TEST_F(ServerEvents, TheMonitorEndsWhenItsSystemStopsOrLosesAHost) {
  TavaControlApp& w = app();
  // The rack is on one host and the board, added next, on another, so the system depends on two
  // links and can lose either. The third peer, "other", serves no part of it.
  TavaConfig cfg = configOf("rack", 1, 0, 0);
  cfg.insertDaq(0, UtilToken("daq"));
  cfg.probeChannel(0, 0);
  Peer rack(w), daq(w), other(w);
  rack.greet("rack", nullptr, 0);
  daq.greet("daq", &cfg, 1);
  other.greet("other", nullptr, 1);
  w.system() = cfg;
  ASSERT_TRUE(waitFor([&] { return w.system().running(); }));
  w._doPage(2, 0);
  // Neither a stop on an unrelated host nor a repeated "running 1" from the system's own host may
  // end the monitor.
  other.send("running 0\r\n");
  daq.send("running 1\r\n");
  pump();
  other.hangUp();  // the monitored system keeps all its links
  ASSERT_TRUE(waitFor([&] { return !w.manager().server("other"); }));
  EXPECT_EQ(w.pageIndex(), 2);
  daq.send("running 0\r\n");
  ASSERT_TRUE(waitFor([&] { return w.pageIndex() == 0; }));
  // Once more, ended by the loss of the rack server.
  daq.send("running 1\r\n");
  // The system must count as running again before the monitor page is opened; the return to page 0
  // can then be put down to the lost rack link.
  ASSERT_TRUE(waitFor([&] { return w.system().running(); }));
  w._doPage(2, 0);
  rack.hangUp();
  ASSERT_TRUE(waitFor([&] { return w.pageIndex() == 0; }));
}

TEST_F(ServerEvents, OscillatorImagesGoToTheProbesOfTheirRack) {
  TavaControlApp& w = app();
  const TavaConfig cfg = configOf("rig", 1, 1, 1);
  // The same configuration is held twice, as a list entry and as the working system, and one image
  // has to reach both.
  new TavaControlApp::system_t(cfg, w.manager());
  w.system() = cfg;
  Peer server(w);
  server.greet("rig", nullptr, 0);
  unsigned char image[512];
  // The factor 7 is odd, so the low byte takes all 256 values before it repeats; i = 37 gives 259,
  // stored as 3. The data therefore contains NUL, CR and LF, and a reader has to go by the
  // announced 512 bytes, not by line ends.
  for (unsigned i = 0; i < sizeof image; ++i)
    image[i] = static_cast<unsigned char>(i * 7);
  // The explicit length is needed: image[0] is 0, and a string built from the pointer alone would
  // be empty.
  server.send("oscillator 3 512\r\n" + std::string(reinterpret_cast<char*>(image), sizeof image));
  auto holds = [&](const TavaConfig& c) { return std::memcmp(&c.probe(3).oscillator, image, sizeof image) == 0; };
  ASSERT_TRUE(waitFor([&] { return holds(*w._config(0)); }));
  EXPECT_TRUE(holds(w.system()));
}

TEST_F(ServerEvents, SimulatorSettingsGoToTheirBoardsHost) {
  tqcontrol::Window& w = app();
  // Board 0 is on host "a" and board 1, added next, on host "b". A simulator's index names the
  // board and so decides which host gets its settings.
  TavaConfig cfg = configOf("a", 0, 1, 0);
  cfg.insertDaq(1, UtilToken("b"));
  w.system() = cfg;
  Peer a(w), b(w);
  a.greet("a", nullptr, 0);
  b.greet("b", nullptr, 0);
  ASSERT_TRUE(waitFor([&] { return w.system().daqServer(0) && w.system().daqServer(1); }));
  // What the greetings caused to be sent is read away here, so that the later checks see the
  // simulator traffic alone.
  a.received();
  b.received();
  TavaSimulator toB(cfg), nowhere(cfg);
  toB.index = 1;
  // There are only boards 0 and 1, so index 5 has no host and must be passed over without
  // disturbing the other entry.
  nowhere.index = 5;
  w._simulators.append(new TavaSimulator(toB));
  w._simulators.append(new TavaSimulator(nowhere));
  w.doSimulators();
  pump();
  EXPECT_EQ(a.received(), "");
  const std::string sent = b.received();
  // The header is 14 bytes and the settings are 64, so exactly 78 bytes mean one message; a second
  // one for the index without a board would show here.
  ASSERT_EQ(sent.size(), std::string("simulator 64\r\n").size() + 64) << sent;
  EXPECT_EQ(sent.rfind("simulator 64\r\n", 0), 0u);
}

// Shortens the connect wait so that time-outs can be tested, and runs a repeating timer whose
// count shows whether the event loop was served during a wait.
class ConnectWait : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    tavaControlApp::connectWait = 2000000;
    Fl::add_timeout(0.05, tick, this);
  }
  void TearDown() override {
    // The timer holds a pointer to this fixture, so it has to be gone before the fixture is. The
    // wait is shared by all tests of the program and is put back for the next one.
    Fl::remove_timeout(tick, this);
    tavaControlApp::connectWait = 15000000;
    AppTest::TearDown();
  }
  static void tick(void* me) {
    ++static_cast<ConnectWait*>(me)->ticks;
    // An FLTK timeout fires once, so each tick has to arm the next.
    Fl::repeat_timeout(0.05, tick, me);
  }
  int ticks = 0;
};

TEST_F(ConnectWait, TheSecondAlternativeNameReachesTheHost) {
  LocalServer server(LocalServer::GREET, "rig", configOf("rig", 1, 1, 1));
  ticks = 0;
  // "unknown.invalid" does not resolve; the address does.
  TavaServerLink* link = app().manager().connect(UtilString("rig"), UtilString("unknown.invalid 127.0.0.1"));
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(link->hostName().text(), "rig");
  EXPECT_EQ(app().configs(), 1u) << "its configuration was reported during the wait";
  EXPECT_STREQ(app().manager().altNames(0u).text(), "unknown.invalid 127.0.0.1");
  // Linked now: no second connection.
  EXPECT_EQ(app().manager().connect(UtilString("rig"), UtilString("127.0.0.1")), link);
  // Still one accepted connection, so the second connect call returned the existing link without
  // opening a socket.
  EXPECT_EQ(server.accepted, 1);
}

TEST_F(ConnectWait, AServerOfAnotherNameIsNotTheHost) {
  LocalServer server(LocalServer::GREET, "someone-else", configOf("someone-else", 0, 1, 0));
  // The address answers, but the name the server reports decides: the caller gets null although a
  // link was made.
  EXPECT_EQ(app().manager().connect(UtilString("rig"), UtilString("127.0.0.1")), nullptr);
  EXPECT_NE(app().manager().server("someone-else"), nullptr) << "registered under its own name";
}

// The mode also selects the checks: all but HANG_UP must last for the full time-outs. In the
// "Unanswered" row the address leads past the local server, so SILENT serves only to choose those
// checks.
struct failure_t {
  const char* name;
  LocalServer::mode_t mode;
  const char* address;
};

// The parameter comes in through WithParamInterface because ConnectWait is already a test fixture;
// TestWithParam would bring in a second testing::Test base.
class ConnectFailure : public ConnectWait, public testing::WithParamInterface<failure_t> {};

// Each ends the wait by itself (closed link, or the time-out), the loop
// keeps serving timers meanwhile, and the next name is tried.
TEST_P(ConnectFailure, EndsTheWaitAndTriesTheNextName) {
  const failure_t& f = GetParam();
  if (std::string(f.address) == "10.77.0.9") {
    // "replace" also succeeds when the route is already there, so the test can be repeated. It
    // needs the right to change routes.
    ASSERT_EQ(std::system("ip route replace 10.77.0.9/32 dev lo"), 0) << "packets to it are never answered";
  }
  LocalServer server(f.mode, "rig", configOf("rig", 0, 1, 0));
  ticks = 0;
  const UtilTime64 start = IpcManager::clock();
  // The same address is given twice, separated by a space, so both attempts fail in the same way.
  // With a wait of 2000000 the two time-outs must add up to at least 4000000 on the manager's
  // clock.
  EXPECT_EQ(app().manager().connect(UtilString("rig"), UtilString(f.address) + " " + f.address), nullptr);
  EXPECT_FALSE(app().connecting());
  if (f.mode != LocalServer::HANG_UP) {
    EXPECT_GT(ticks, 0) << "timers ran during the wait";
    EXPECT_GE(int64_t(IpcManager::clock() - start), 2 * tavaControlApp::connectWait) << "one time-out per name";
  }
  if (std::string(f.address) == "127.0.0.1") {
    EXPECT_EQ(server.accepted, 2) << "both names were tried";
  }
  // The failed host stays in the registry as an entry without a link, and both attempts share that
  // one entry.
  EXPECT_EQ(app().manager().servers(), 1u);
  EXPECT_EQ(app().manager().server(0u), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Servers, ConnectFailure,
                         testing::Values(failure_t{"HangsUp", LocalServer::HANG_UP, "127.0.0.1"},
                                         failure_t{"NeverReports", LocalServer::SILENT, "127.0.0.1"},
                                         failure_t{"Unanswered", LocalServer::SILENT, "10.77.0.9"}),
                         [](const testing::TestParamInfo<failure_t>& info) { return std::string(info.param.name); });

TEST_F(ConnectWait, RetrieveConfigurationConnectsByName) {
  LocalServer server(LocalServer::GREET, "rig", configOf("rig", 1, 1, 1));
  TavaControlApp& w = app();
  w._serverName->value("127.0.0.1");
  // Setting the value from code does not run an FLTK widget's callback, so it is called by hand;
  // it is what switches the retrieve button on and off.
  w._serverName->do_callback();
  ASSERT_TRUE(w._serverDetect->active());
  w._serverDetect->do_callback();
  ASSERT_TRUE(waitFor([&] { return w.configs() == 1; }));
  EXPECT_STREQ(w.manager().altNames(0u).text(), "127.0.0.1") << "the name it was opened by";
  w._serverName->value("");
  w._serverName->do_callback();
  EXPECT_FALSE(w._serverDetect->active());
}

// Setup or Run of configuration "B", whose hosts accept a connection but
// never report, waits; meanwhile configuration "A" runs on a linked server
// and is listed first. duringWait() runs once inside the wait, then the
// silent host hangs up, which ends each wait.
class WaitingAction : public ConnectWait {
 protected:
  void SetUp() override {
    ConnectWait::SetUp();
    // A failed ASSERT or a skip in the base SetUp only returns from that function, so it has to be
    // checked here before the window is used.
    if (HasFatalFailure() || IsSkipped())
      return;
    tavaControlApp::connectWait = 600000000;  // a hang guard: the hang-up ends it
    silent = std::make_unique<LocalServer>(LocalServer::SILENT, "b", TavaConfig());
    TavaControlApp& w = app();
    TavaConfig a = configOf("h0", 1, 1, 1);
    a.name(UtilString("A"));
    h0 = std::make_unique<Peer>(w);
    h0->greet("h0", &a, 1);
    ASSERT_TRUE(waitFor([&] { return w.configs() == 1 && w._config(0)->running(); }));
    TavaConfig b = configOf("127.0.0.1", 1, 1, 1);
    b.name(UtilString("B"));
    // The separate full name keeps "B" from being taken for "A", as configurations made in the
    // same second could be.
    new TavaControlApp::system_t(tqcontrol::withFullName(b, "TQ-b"), w.manager());
    w._showConfigs();
    select(2);
  }
  void select(int line) {
    app()._configBrowser->deselect();
    app()._configBrowser->select(line);
    app()._doConfigSelection();
  }
  void clickOn(Fl_Widget* b) { GuiTest::click(&app(), b->x() + b->w() / 2, b->y() + b->h() / 2); }
  // Clicks the button (Setup or Run) for "B" and returns when its action
  // has ended.
  void actOnB(Fl_Widget* button, std::function<void()> during) {
    // Everything is set up before the click, because clickOn does not return until the nested wait
    // is over; from then on only the timer can act.
    duringWait = std::move(during);
    Fl::add_timeout(0.01, watch, this);
    clickOn(button);
    Fl::remove_timeout(watch, this);
    EXPECT_FALSE(duringWait) << "the wait was never seen";
  }
  static void watch(void* me) {
    auto* self = static_cast<WaitingAction*>(me);
    // Both conditions are needed: the window must be inside its wait, and the silent server must
    // have accepted the connection whose closing will end it.
    if (self->app().connecting() && self->silent->accepted > 0) {
      if (self->duringWait)
        std::exchange(self->duringWait, nullptr)();
      for (int c : self->silent->clients)
        ::close(c);
      // Cleared so that a later tick does not close the same descriptor numbers again, which may
      // by then belong to something else.
      self->silent->clients.clear();
    }
    // Armed again only after duringWait has returned, so watch cannot be entered a second time
    // while that function handles events.
    Fl::repeat_timeout(0.01, watch, me);
  }

  std::unique_ptr<LocalServer> silent;  // made in the test's network
  std::unique_ptr<Peer> h0;
  std::function<void()> duringWait;
};

TEST_F(WaitingAction, NothingMovesThePageOrReplacesTheWorkingSystemMeanwhile) {
  TavaControlApp& w = app();
  actOnB(w._buttonAccelSetup, [&] {
    EXPECT_STREQ(w.label(), "TQcontrol - Waiting for server '127.0.0.1'");
    const std::pair<Fl_Widget*, Fl_Menu_Item*> refused[] = {{w._buttonAccelNew, w._menuFileNew},
                                                            {w._buttonAccelClose, w._menuFileClose},
                                                            {w._buttonAccelSetup, w._menuTasksSetup},
                                                            {w._buttonAccelRun, w._menuTasksRun},
                                                            {w._buttonAccelDataPlay, w._menuTasksDataPlay},
                                                            {w._buttonAccelExit, w._menuFileExit}};
    for (const auto& [button, item] : refused) {
      // active_r also takes the parent groups into account, so it tells whether the button can
      // really be used.
      EXPECT_FALSE(button->active_r()) << button->label();
      EXPECT_FALSE(item->active()) << button->label();
    }
    EXPECT_TRUE(w._menuFileOpen->active());
    // The running "A": its monitor would replace the working system.
    select(1);
    EXPECT_FALSE(w._buttonAccelMonitor->active_r());
    EXPECT_FALSE(w._menuTasksMonitor->active());
    EXPECT_TRUE(w._buttonAccelStop->active_r());
    // A real click at the refused button has to leave the page alone, beyond the button merely
    // looking inactive.
    clickOn(w._buttonAccelMonitor);
    EXPECT_EQ(w.pageIndex(), 0);
    w.do_callback();  // the window manager's close
    EXPECT_FALSE(w.stopped());
  });
  // The editor opens on "B", which the operator chose, and only then.
  EXPECT_EQ(w.pageIndex(), 1);
  EXPECT_STREQ(w.system().name().text(), "B");
  EXPECT_STREQ(w.label(), "TQcontrol - Configuring B");
  EXPECT_EQ(h0->received().find("data "), std::string::npos);
  EXPECT_FALSE(w.connecting());
  w._doEditCancel();
  EXPECT_TRUE(w._buttonAccelNew->active_r());
  EXPECT_TRUE(w._buttonAccelExit->active_r());
}

TEST_F(WaitingAction, TheEditorDoesNotOpenWhereTheWaitDidNotStart) {
  TavaControlApp& w = app();
  actOnB(w._buttonAccelSetup, [&] {
    select(1);
    // Called directly, this moves the window to the monitor and makes "A" the working system while
    // Setup is still waiting. Setup must notice that on its return and leave both alone.
    w._doMonitorStart();  // around the refused controls
  });
  EXPECT_EQ(w.pageIndex(), 2);
  EXPECT_STREQ(w.system().name().text(), "A");
  EXPECT_STREQ(w.label(), "TQcontrol - Monitoring A");
  w._doMonitorStop();
}

// Nor does Run go on there: B's unreachable hosts are not reported over
// A's monitor.
TEST_F(WaitingAction, RunDoesNotGoOnWhereTheWaitDidNotStart) {
  TavaControlApp& w = app();
  actOnB(w._buttonAccelRun, [&] {
    select(1);
    w._doMonitorStart();  // around the refused controls
  });
  EXPECT_EQ(w.pageIndex(), 2);
  // Hosts that cannot be reached normally bring up an alert; none may appear here, because Run has
  // to give up before it gets that far.
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(h0->received().find("config "), std::string::npos);
  w._doMonitorStop();
}

}  // namespace
