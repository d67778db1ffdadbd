// The window looks server names up beside its loop: while Run or Retrieve
// Configuration waits for a name server that does not answer, the window
// answers the operator; Run's label says what it waits for, and a name
// that does not resolve ends the wait as a host that cannot be reached
// does. The sandbox's /etc/resolv.conf names a name server of the test's
// own, on loopback, which holds the first question until the test lets it
// refuse.
#include "TQcontrolTestSupport.h"

#include <FL/Fl.H>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "FakeServerSupport.h"
#include "NameServerSupport.h"

namespace {

constexpr const char* kFlag = "TQ_CONTROL_LOOKUP_TEST";
// In no hosts file: asked of the name server.
constexpr const char* kHost = "rig.lab";

TEST(TavaControlAppLookUp, RunsWithItsOwnNameServer) { tqcontrol::runInSandbox(kFlag, 2); }

// Keeps the name server on a thread of its own, since a window that looks
// names up in its own thread cannot: holds the first question until
// released, then refuses it and every later one until the keeper goes. A
// keeper that is never released refuses after a minute, so that a window
// that hangs in its look-up fails the test instead of holding it up.
class Keeper {
 public:
  Keeper() : _thread([this] { _keep(); }) {}
  ~Keeper() {
    _stop = true;
    release();
    _thread.join();
  }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  bool listening() const { return _names.fd >= 0; }
  // True once the first question has come (and is being held).
  bool asked() const { return _asked; }
  // True once the first question has been refused.
  bool answered() const { return _answered; }
  // True from the first question until it is refused: a window that looks
  // names up in its own thread can do nothing meanwhile.
  bool holding() const { return _asked && !_answered; }
  // The first question; read once asked() is true.
  const std::string& firstQuestion() const { return _first; }
  void release() {
    std::lock_guard<std::mutex> hold(_lock);
    _released = true;
    _changed.notify_all();
  }

 private:
  void _keep() {
    _first = _names.question(60);
    _asked = !_first.empty();
    {
      std::unique_lock<std::mutex> hold(_lock);
      _changed.wait_for(hold, std::chrono::seconds(60), [this] { return _released; });
    }
    if (_asked) {
      _answered = true;
      _names.refuse();
    }
    while (!_stop)
      if (!_names.question(0.1).empty())
        _names.refuse();
  }

  dns::NameServer _names;  // bound before the window asks; then the thread's alone
  std::string _first;
  std::atomic<bool> _asked{false};
  std::atomic<bool> _answered{false};
  std::atomic<bool> _stop{false};
  std::mutex _lock;
  std::condition_variable _changed;
  bool _released = false;
  std::thread _thread;
};

class Inside : public tqcontrol::AppTest {
 protected:
  void SetUp() override {
    if (!tqcontrol::insideSandbox(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TavaControlAppLookUp.RunsWithItsOwnNameServer";
    ASSERT_TRUE(resolvConf.bound);
    AppTest::SetUp();
  }

  fakeserver::Hosts resolvConf{tqcontrol::insideSandbox(kFlag) ? dns::kResolvConf : "", "/etc/resolv.conf"};
};

// What the operator does and sees while the look-up is held: a click on
// the first line of the list, and what the window shows after it. Once
// the look-up has been answered the operator does nothing.
struct Operator {
  TavaControlApp& w;
  Keeper& names;
  bool clicked = false;
  std::string label{};
  std::string info{};

  static void act(void* me) {
    auto& o = *static_cast<Operator*>(me);
    if (!o.clicked && o.names.holding()) {
      o.label = o.w.label();
      Fl_Browser* list = o.w._configBrowser;
      GuiTest::click(&o.w, list->x() + 30, list->y() + Fl::box_dy(list->box()) + 4);
      char* text = o.w._configInfo->buffer()->text();
      o.info = text;
      std::free(text);
      o.clicked = true;
      o.names.release();
    }
    Fl::repeat_timeout(0.01, act, me);
  }
};

TEST_F(Inside, TheWindowAnswersWhileRunLooksAHostUpAndANameThatDoesNotResolveFailsTheRun) {
  TavaControlApp& w = app();
  for (const char* name : {"A", "B"}) {
    TavaConfig cfg = tqcontrol::configOf(name[0] == 'A' ? "rig-a" : kHost, 1, 1, 1);
    cfg.name(UtilString(name));
    new TavaControlApp::system_t(tqcontrol::withFullName(cfg, std::string("TQ-") + name), w.manager());
  }
  w._showConfigs();
  w._configBrowser->select(2);
  w._doConfigSelection();
  Keeper names;
  ASSERT_TRUE(names.listening());
  Operator person{w, names};
  Fl::add_timeout(0.01, Operator::act, &person);
  Fl_Widget* run = w._buttonAccelRun;
  ASSERT_TRUE(run->active_r());
  GuiTest::click(&w, run->x() + run->w() / 2, run->y() + run->h() / 2);
  Fl::remove_timeout(Operator::act, &person);

  ASSERT_TRUE(names.asked()) << "the name server was never asked";
  EXPECT_EQ(names.firstQuestion(), kHost);
  EXPECT_TRUE(person.clicked) << "the window did not answer while the name server held the look-up";
  EXPECT_EQ(person.label, std::string("TQcontrol - Looking up server '") + kHost + "'");
  EXPECT_NE(person.info.find("name = \"A\""), std::string::npos) << "the panel shows the line clicked:\n"
                                                                 << person.info;
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0], std::string("alert: Can not connect to rack server host '") + kHost +
                                  "'\nCan not connect to daq server host '" + kHost + "'\n");
  EXPECT_FALSE(w.connecting());
}

TEST_F(Inside, TheWindowAnswersWhileRetrieveConfigurationLooksTheTypedNameUp) {
  TavaControlApp& w = app();
  TavaConfig cfg = tqcontrol::configOf("rig-a", 1, 1, 1);
  cfg.name(UtilString("A"));
  new TavaControlApp::system_t(tqcontrol::withFullName(cfg, "TQ-A"), w.manager());
  w._showConfigs();
  Keeper names;
  ASSERT_TRUE(names.listening());
  w._serverName->value(kHost);
  w._serverName->do_callback();
  Fl_Widget* retrieve = w._serverDetect;
  ASSERT_TRUE(retrieve->active_r());
  Operator person{w, names};
  Fl::add_timeout(0.01, Operator::act, &person);
  GuiTest::click(&w, retrieve->x() + retrieve->w() / 2, retrieve->y() + retrieve->h() / 2);
  // The keeper answers once the operator has clicked, or by itself after a
  // minute when the window could not let the operator click.
  waitFor([&] { return person.clicked || names.answered(); }, 120);
  Fl::remove_timeout(Operator::act, &person);

  ASSERT_TRUE(names.asked()) << "the name server was never asked";
  EXPECT_EQ(names.firstQuestion(), kHost);
  EXPECT_TRUE(person.clicked) << "the window did not answer while the name server held the look-up";
  EXPECT_NE(person.info.find("name = \"A\""), std::string::npos) << "the panel shows the line clicked:\n"
                                                                 << person.info;
}

}  // namespace
