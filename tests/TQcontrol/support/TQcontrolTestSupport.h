// What the tests of the operator program share: a window of the real
// program built in the test's own process, under Xvfb, with a temporary
// HOME for its preferences and scripted answers for its dialogs; and the
// sandbox in which a test runs the program together with a real simulated
// TQserver.
//
// The window broadcasts discovery as soon as it is built, so no test runs
// it on the machine's network: AppTest first moves the test process into a
// network namespace of its own (loopback only, with broadcasts kept on
// loopback), and tests with a server run in tests/sandbox ("Inside" suites,
// started by runInSandbox).
//
// Include it first (it includes GuiTest.h, which must come before X11's
// headers).
#pragma once

#include "GuiTest.h"

#include "TavaControlApp.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tqcontrol {

// Moves this process into a network namespace of its own, once: loopback
// up, and datagrams to 255.255.255.255 sent over loopback from 127.0.0.1,
// so that discovery reaches servers of the same namespace and nothing
// else. Inside tests/sandbox only the broadcast route is added. False when
// the namespace cannot be made (no root and no user namespaces).
bool isolateNetwork();
// Puts the route of broadcasts over loopback in place (on) or takes it
// away, so that discovery reaches nobody; true when done.
bool routeBroadcasts(bool on);

// HOME points at a fresh temporary folder while the object lives (FLTK
// keeps the user's preferences under $HOME/.fltk).
class Home {
 public:
  Home();
  ~Home();
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  const std::string& path() const { return _path; }

 private:
  std::string _path;
  std::string _previous;
  bool _hadPrevious = false;
};

// The program's window, with the model's members open to tests.
class Window : public TavaControlApp {
 public:
  using TavaControlApp::TavaControlApp;
  using tavaControlApp::_bpsData;
  using tavaControlApp::_currentFile;
  using tavaControlApp::_fileList;
  using tavaControlApp::_files;
  using tavaControlApp::_readFiles;
  using tavaControlApp::_revData;
  using tavaControlApp::_simulators;
};

// A test with the program's window: SetUp makes the namespace and HOME,
// builds the window as main() does and starts it as run() does, without
// entering the loop (pump() and waitFor() turn the loop). TearDown
// destroys it: the exit questions go to `dialogs` as well.
class AppTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds and starts a window (after destroying the current one) and
  // waits until X has shown it.
  void open();
  // Destroys the window: the exit sequence runs and writes the preferences.
  void close();
  Window& app() { return *_app; }
  // Serves what is pending without waiting.
  void pump();
  // Turns the loop until done() holds or seconds pass; done()'s last result.
  bool waitFor(const std::function<bool()>& done, double seconds = 30);

  Home home;
  GuiTest::ScriptedDialogs dialogs;
  std::unique_ptr<Window> _app;
};

// A server as the window sees it, scripted by the test: the window gets a
// link on one end of a socket pair, the test speaks the server's side of
// the protocol on the other end and reads what the window sent.
class Peer {
 public:
  explicit Peer(TavaControlApp& app);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  void send(const std::string& text);
  // The greeting of a server of that host name running cfg (none: an idle
  // server) with the given running state.
  void greet(const std::string& host, const TavaConfig* cfg, int running);
  void config(const TavaConfig& cfg);
  // Everything the window has sent so far (not read before).
  std::string received();
  // The server goes away.
  void hangUp();
  // The server's end of the connection.
  int fd() const { return _fd; }
  tavaControlApp::serverlink_t* link;

 private:
  int _fd = -1;
};

// A server on 127.0.0.1:10755, served by the window's own loop (FLTK's),
// that does what the test asks with each connection: greets it as host
// `host` running cfg, hangs up at once, or keeps it open and says nothing.
class LocalServer {
 public:
  enum mode_t { GREET, HANG_UP, SILENT };
  LocalServer(mode_t mode, std::string host, TavaConfig cfg);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  mode_t mode;
  std::string host;
  TavaConfig cfg;
  int fd = -1;
  int accepted = 0;
  std::vector<int> clients;  // open connections, closed with the server

 private:
  static void _onAccept(int, void* me);
};

// A configuration of `racks` racks and `daqs` boards on host, with the
// first `probes` probes of rack 0 wired to channels 0.. of board 0; not
// marked changed.
TavaConfig configOf(const std::string& host, unsigned racks, unsigned daqs, unsigned probes);

// The configuration under another full name (configurations made within
// one second share theirs), not marked changed.
TavaConfig withFullName(const TavaConfig& cfg, const std::string& fullName);

// For tests with a real server: runs this test program's "Inside" tests in
// tests/sandbox as host "tqtest" (with its own network, host name and
// /var/lib/qhx) with the display usable there, and checks that `expected`
// of them passed. insideSandbox(flag) is true in those runs only.
void runInSandbox(const char* flag, int expected);
bool insideSandbox(const char* flag);

// The machine's host name inside the sandbox ("tqtest"), resolvable there.
const char* sandboxHost();

}  // namespace tqcontrol
