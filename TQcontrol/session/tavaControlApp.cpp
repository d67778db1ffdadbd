/*
 * Implements the window's connecting, its colours and the forwarding of events from links and
 * configurations. A blocking connect() passes each candidate name to _waitFor(), which lists a
 * wait in _waits and runs the event loop until callbacks change that wait's flags. The look-up
 * sets the address, then _endWait() marks the wait as done. Because the loop keeps running,
 * another connect can start inside a wait, so waits form a stack and the innermost one ends first.
 */
#include "tavaControlApp.h"

#include "TavaFile.h"
#include "UtilStringList.h"
#include "TavaSimulator.h"

#include <FL/fl_draw.H>

namespace {

constexpr int kServerPort = TavaServerLink::LISTEN_PORT;

// A colour computed once from the toolkit's colours at first use.
Fl_Color blend(Fl_Color a, Fl_Color b, float weight) { return fl_color_average(a, b, weight); }

}  // namespace

// 15 seconds, counted separately for each name tried.
int64_t tavaControlApp::connectWait = 15000000;

// Members are built in the order the class declares them, so _manager exists before _system is
// constructed on it, and _system is destroyed first.
tavaControlApp::tavaControlApp(int x, int y, int w, int h, const char* label)
    : Fl_IconWindow<Fl_Overlay_Window>(x, y, w, h, label ? label : "TQcontrol"),
      Fl_IpcManager(label ? label : "TQcontrol", false),
      _prefs(Fl_Preferences::USER, "Orvo", "TQcontrol"),
      _manager(this),
      _system(_manager),
      _configInfoText(0, 1024) {
  addUdpBroadcastExplorer(kServerPort);
  // The initial size is also the smallest the user can shrink the window to.
  size_range(w, h);
}

tavaControlApp::~tavaControlApp() {
  for (unsigned i = 0; i < _files.size(); ++i)
    delete _files[i];
  for (unsigned i = 0; i < _simulators.size(); ++i)
    delete _simulators[i];
  // The list's configurations belong to the window; the working system
  // and the registry go with the members.
  while (configs())
    delete _config(configs() - 1);
}

unsigned tavaControlApp::maxBlades() const {
  unsigned most = 0;
  for (index_t i = 0; i < _system.numActives(); ++i) {
    const TavaConfig::stage_t* stage = _system.active(i).stage;
    // Stages without a positive count are skipped before the conversion to unsigned, where -1
    // would become the largest value and win the maximum.
    if (stage && stage->blades > 0)
      most = Util::max(most, unsigned(stage->blades));
  }
  return most;
}

// ---- colours ---------------------------------------------------------------

Fl_Color tavaControlApp::dynamicAlarmColor() {
  // The weight is the share of the first colour: red and yellow in equal parts, then 90% of that
  // mix with 10% background. The static keeps this result even if the background colour changes
  // later.
  static Fl_Color c = blend(blend(FL_RED, FL_YELLOW, 0.5f), FL_BACKGROUND_COLOR, 0.9f);
  return c;
}
Fl_Color tavaControlApp::dynamicWarningColor() {
  // The warning fades its alarm colour further: 0.6 of 0.9 leaves about 54% of the original mix.
  static Fl_Color c = blend(dynamicAlarmColor(), FL_BACKGROUND_COLOR, 0.6f);
  return c;
}
Fl_Color tavaControlApp::staticAlarmColor() {
  static Fl_Color c = blend(FL_YELLOW, FL_BACKGROUND_COLOR, 0.9f);
  return c;
}
Fl_Color tavaControlApp::staticWarningColor() {
  static Fl_Color c = blend(staticAlarmColor(), FL_BACKGROUND_COLOR, 0.6f);
  return c;
}
Fl_Color tavaControlApp::highAlarmColor() {
  static Fl_Color c = blend(blend(FL_BLUE, FL_MAGENTA, 0.5f), FL_BACKGROUND_COLOR, 0.7f);
  return c;
}
Fl_Color tavaControlApp::highWarningColor() {
  static Fl_Color c = blend(highAlarmColor(), FL_BACKGROUND_COLOR, 0.6f);
  return c;
}
Fl_Color tavaControlApp::lowAlarmColor() {
  static Fl_Color c = blend(FL_RED, FL_BACKGROUND_COLOR, 0.7f);
  return c;
}
Fl_Color tavaControlApp::lowWarningColor() {
  static Fl_Color c = blend(lowAlarmColor(), FL_BACKGROUND_COLOR, 0.6f);
  return c;
}

// ---- connections -----------------------------------------------------------

bool tavaControlApp::_onTcpConnection(const IpcNet::linkdata_t& data) {
  new serverlink_t(data, this);
  return true;
}

tavaControlApp::serverlink_t* tavaControlApp::serverlink_t::open(const IpcNet::address_t& address, const char* name,
                                                                  tavaControlApp* app) {
  IpcNet::linkdata_t data;
  data.address = address;
  // The flag is not looked at afterwards: a connection still being made gets its link just like a
  // finished one.
  bool inProgress = false;
  data.fd = IpcNetTcp::openTcpClientSocket(data.address, &inProgress);
  if (data.fd < 0)
    return nullptr;
  data.port = kServerPort;
  data.type = IpcNet::TCPSOCKET;
  serverlink_t* link = new serverlink_t(data, app);
  link->openName = name;
  return link;
}

TavaServerLink* tavaControlApp::manager_t::connect(UtilString hostName, UtilString altNames) {
  // Names are looked up and waited for only when the base class returns no link.
  if (TavaServerLink* link = TavaManager::connect(hostName, altNames))
    return link;
  UtilStringList candidates;
  candidates.append(hostName);
  UtilScanner scanner(altNames);
  UtilToken words[64];
  const unsigned n = scanner.scan(words, 64, " \t", "", true, 0, 0);
  for (unsigned i = 0; i < n; ++i)
    if (words[i].len())
      candidates.append(UtilString(words[i]));
  for (unsigned c = 0; c < candidates.size(); ++c) {
    app()->_waitFor(candidates[c]);
    // The registry is asked for hostName whichever candidate was tried. An alternative name is
    // just another way to reach the server, and one that reports a different host name does not
    // end the search.
    if (TavaServerLink* link = server(hostName.text()))
      return link;
  }
  return nullptr;
}

// A name server that does not answer holds the look-up for seconds: the
// window works on meanwhile, and says what it waits for.
void tavaControlApp::_waitFor(const UtilString& name) {
  // The wait lives on this stack frame while _waits and the look-up hold its address. The first
  // loop therefore has no other exit than _onAddress() clearing lookingUp; leaving earlier would
  // let the callback write to a dead frame.
  wait_t wait(name);
  _waits.push_back(&wait);
  _newServer = nullptr;
  _onConnectWait();
  lookUpAddress(name.text(), kServerPort, _onAddress, &wait);
  while (wait.lookingUp)
    update();
  if (wait.found && (wait.link = serverlink_t::open(wait.address, name.text(), this))) {
    _newServer = wait.link;
    addTimeOut(connectWait, _onWaitTimeOut, wait.link);
    _onConnectWait();
    // An inner wait runs inside this update(), so an outer wait that is already done returns only
    // after the inner one has.
    while (!wait.done)
      update();
  }
  std::erase(_waits, &wait);
  // Hands _newServer back to the enclosing wait, if there is one; it is null when that wait is
  // still looking up its name. The hook follows, so that it sees the restored state.
  _newServer = _waits.empty() ? nullptr : _waits.back()->link;
  _onConnectWait();
}

void tavaControlApp::_onAddress(void* wait, const char*, const IpcNet::address_t* address) {
  wait_t* awaited = static_cast<wait_t*>(wait);
  awaited->lookingUp = false;
  awaited->found = address != nullptr;
  if (address)
    awaited->address = *address;
}

// Returns at once, unlike connect(): no wait is listed, and the callback opens the link whenever
// the address arrives. A null or empty name is ignored.
void tavaControlApp::doServerDetect(const char* name) {
  if (name && *name)
    lookUpAddress(name, kServerPort, _onDetectAddress, this);
}

void tavaControlApp::_onDetectAddress(void* window, const char* name, const IpcNet::address_t* address) {
  if (address)
    serverlink_t::open(*address, name, static_cast<tavaControlApp*>(window));
}

void tavaControlApp::doSimulators() {
  for (unsigned i = 0; i < _simulators.size(); ++i) {
    const TavaSimulator* record = _simulators[i];
    // A record whose unit is outside the current configuration, or has no server link, is skipped
    // but stays in the list, so a later call can still send it.
    if (record->index < _system.numDaqs())
      if (TavaServerLink* link = _system.daqServer(record->index))
        link->simulator(*record);
  }
}

// Only sets the flag; _waitFor() owns the wait and removes it once its loop sees the change.
// Without a matching wait nothing happens.
void tavaControlApp::_endWait(serverlink_t* link) {
  for (wait_t* wait : _waits)
    if (wait->link == link)
      wait->done = true;
}

// The awaited server has not reported in time: the wait goes on with the
// next name. A link that never said who it is is of no use and goes.
void tavaControlApp::_onWaitTimeOut(void* link) {
  serverlink_t* awaited = static_cast<serverlink_t*>(link);
  tavaControlApp* window = awaited->app();
  // A finished outer wait stays in _waits while an inner one runs, so the link alone does not show
  // that somebody is still waiting; done must be checked too.
  bool waiting = false;
  for (wait_t* wait : window->_waits)
    waiting |= wait->link == awaited && !wait->done;
  if (!waiting)
    return;
  window->_endWait(awaited);
  bool registered = false;
  for (unsigned i = 0; i < window->_manager.servers(); ++i)
    registered |= window->_manager.server(i) == awaited;
  if (!registered)
    awaited->close();
}

// ---- link hooks: each goes to the window -----------------------------------

void tavaControlApp::serverlink_t::_onClose() {
  if (tavaControlApp* window = app())
    window->_onClose(this);
}
void tavaControlApp::serverlink_t::_onHostName() { app()->_onHostName(this); }
void tavaControlApp::serverlink_t::_onConfig() { app()->_onConfig(this); }
void tavaControlApp::serverlink_t::_onStorage() { app()->_onStorage(); }
void tavaControlApp::serverlink_t::_onRunning() { app()->_onRunning(this); }
void tavaControlApp::serverlink_t::_onData() { app()->_onData(this); }
void tavaControlApp::serverlink_t::_onRelay(unsigned i) { app()->_onRelay(this, i); }
void tavaControlApp::serverlink_t::_onPresent(unsigned i) { app()->_onPresent(this, i); }
void tavaControlApp::serverlink_t::_onOscillator(unsigned i) { app()->_onOscillator(this, i); }

// ---- configurations --------------------------------------------------------

tavaControlApp::system_t& tavaControlApp::system_t::operator=(const TavaConfig& cfg) {
  // Only the configuration is replaced: fileName and differs keep their values, whereas assigning
  // another system_t copies them as well.
  TavaSystem::operator=(cfg);
  return *this;
}

tavaControlApp::system_t& tavaControlApp::system_t::operator=(const system_t& other) {
  if (this != &other) {
    TavaSystem::operator=(other);
    fileName = other.fileName;
    differs = other.differs;
  }
  return *this;
}

tavaControlApp* tavaControlApp::system_t::app() const {
  // The cast requires that a system with a manager was given a manager_t, although the
  // constructors accept any TavaManager.
  return manager() ? static_cast<manager_t*>(manager())->app() : nullptr;
}

void tavaControlApp::system_t::_onChange() {
  // The base class handles the change first, so the window's handler runs after it.
  TavaSystem::_onChange();
  if (tavaControlApp* window = app())
    window->_onConfigChange();
}
