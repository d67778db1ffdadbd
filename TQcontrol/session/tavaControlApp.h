#pragma once

#include "Fl_IconWindow.h"
#include "Fl_IpcManager.h"
#include "TavaData.h"
#include "TavaFile.h"
#include "TavaManager.h"
#include "TavaServerLink.h"
#include "TavaSystem.h"
#include "UtilArray.h"
#include "UtilString.h"
#include "UtilTime64.h"

#include <FL/Fl_Overlay_Window.H>
#include <FL/Fl_Preferences.H>
#include <FL/Fl_Text_Buffer.H>

#include <vector>

class TavaFile;
class TavaMonitor;
class TavaSimulator;

// The operator program's main window and everything it owns: the window,
// the event loop (FLTK's loop runs the core loop, so the program is
// single-threaded), the per-user preferences, the server registry, the
// working system that the editor pages, the monitor and the replay work
// on, the monitor's channel slots, the simulator settings and the replay
// files. The layout class TavaControlApp builds the widgets and holds the
// actions; this base holds the model, the server links and the services
// that pages reach.
//
// The registry's first system is the working system (registered first, at
// construction); every later one is a configuration of the list, owned by
// this window: configuration i is registry system i + 1.
//
// Threads: the user-interface thread only.
class tavaControlApp : public Fl_IconWindow<Fl_Overlay_Window>, public Fl_IpcManager {
 public:
  class serverlink_t;

  // The server registry of the window: connect() looks each name up and
  // opens a link to it, and waits, running nested passes of the loop,
  // until the look-up ends and then until the server reports.
  class manager_t : public TavaManager {
   public:
    explicit manager_t(tavaControlApp* app) : TavaManager(static_cast<IpcManager*>(app)) {}
    TavaServerLink* connect(UtilString hostName, UtilString altNames) override;
    tavaControlApp* app() const { return static_cast<tavaControlApp*>(_app); }
  };

  // A link to one server; every hook is forwarded to the window.
  class serverlink_t : public TavaServerLink {
   public:
    serverlink_t(const IpcNet::linkdata_t& data, tavaControlApp* app) : TavaServerLink(data, app) {}
    // Starts a connection to the server port of address, which name was
    // looked up to, without waiting for it: the link exists at once and
    // closes by itself when the connection fails. Null when no socket can
    // be made.
    static serverlink_t* open(const IpcNet::address_t& address, const char* name, tavaControlApp* app);
    tavaControlApp* app() const { return static_cast<tavaControlApp*>(_manager); }

    void _onClose() override;
    void _onHostName() override;
    void _onConfig() override;
    void _onStorage() override;
    void _onRunning() override;
    void _onData() override;
    void _onRelay(unsigned i) override;
    void _onPresent(unsigned i) override;
    void _onOscillator(unsigned i) override;

    UtilString openName;  // the name the program opened it by; empty after discovery
  };

  // A configuration of the window, with the file it was last read from or
  // written to. Every edit runs the window's _onConfigChange().
  class system_t : public TavaSystem {
   public:
    explicit system_t(TavaManager& mgr) : TavaSystem(mgr) {}
    system_t(const TavaConfig& cfg, TavaManager& mgr) : TavaSystem(cfg, mgr) {}
    system_t(const system_t& other) : TavaSystem(other), fileName(other.fileName), differs(other.differs) {}
    system_t& operator=(const TavaConfig& cfg);
    system_t& operator=(const system_t& other);
    tavaControlApp* app() const;

    UtilString fileName;
    // The copy of this configuration that a server reported or its file
    // holds differs, and this one has unsaved changes, so it was kept.
    bool differs = false;

   protected:
    void _onChange() override;
  };

  tavaControlApp(int x, int y, int w, int h, const char* label);
  ~tavaControlApp() override;

  // ---- what pages and panels reach ---------------------------------------
  TavaSystem& system() { return _system; }
  Fl_Preferences& prefs() { return _prefs; }
  manager_t& manager() { return _manager; }
  TavaData revData(unsigned i) const { return i < _revData.size() ? _revData[i] : TavaData(); }
  TavaData bpsData(unsigned i) const { return i < _bpsData.size() ? _bpsData[i] : TavaData(); }
  unsigned simulators() const { return _simulators.size(); }
  TavaSimulator* simulator(unsigned i) const { return _simulators[i]; }
  unsigned files() const { return _files.size(); }
  TavaFile* file(unsigned i) const { return _files[i]; }
  // The largest blade count among the stages of the working system's
  // active probes; 0 without active probes.
  unsigned maxBlades() const;
  int pageIndex() const { return _pageIndex; }
  // Looks the name up and starts a connection to its server; it joins the
  // registry when it reports its host name. A name that does not resolve
  // opens nothing.
  void doServerDetect(const char* name);
  // Sends every simulator record to the server of its acquisition unit.
  void doSimulators();
  // Record time of the monitor's last paced redraw.
  UtilTime64 lastRedraw() const { return _lastRedraw; }
  // True once the program has been asked to end (the loop then returns).
  bool stopped() const { return _stopped; }
  int subPageIndex() const { return _subPageIndex; }

  // The configurations of the list (registry systems after the first).
  unsigned configs() const { return _manager.systems() - 1; }
  system_t* _config(unsigned i) const { return static_cast<system_t*>(_manager.system(i + 1)); }

  // Alarm and warning colours: fixed blends with the background colour,
  // computed on first use.
  static Fl_Color dynamicAlarmColor();
  static Fl_Color dynamicWarningColor();
  static Fl_Color staticAlarmColor();
  static Fl_Color staticWarningColor();
  static Fl_Color highAlarmColor();
  static Fl_Color highWarningColor();
  static Fl_Color lowAlarmColor();
  static Fl_Color lowWarningColor();

  // A nested connect wait gives a server this long to report, per name,
  // once the name is looked up (microseconds; tests shorten it).
  static int64_t connectWait;
  // True while a nested connect wait runs.
  bool connecting() const { return !_waits.empty(); }
  // The name the innermost connect wait tries, and whether it is still
  // looking that name up; empty and false when no wait runs.
  UtilString connectName() const { return connecting() ? _waits.back()->name : UtilString(); }
  bool lookingUp() const { return connecting() && _waits.back()->lookingUp; }

  // ---- server events, forwarded by the links ------------------------------
  virtual void _onHostName(serverlink_t* link) = 0;
  virtual void _onConfig(serverlink_t* link) = 0;
  virtual void _onStorage() = 0;
  virtual void _onRunning(serverlink_t* link) = 0;
  virtual void _onData(serverlink_t* link) = 0;
  virtual void _onRelay(serverlink_t* link, unsigned i) = 0;
  virtual void _onPresent(serverlink_t* link, unsigned i) = 0;
  virtual void _onOscillator(serverlink_t* link, unsigned i) = 0;
  virtual void _onClose(serverlink_t* link) = 0;
  // After every edit of any configuration of the window.
  virtual void _onConfigChange() = 0;
  // A nested connect wait began, moved from the look-up to the server, or
  // ended (connecting() tells whether one still runs; _newServer is the
  // link awaited, null while the name is looked up).
  virtual void _onConnectWait() = 0;

 protected:
  bool _onTcpConnection(const IpcNet::linkdata_t& data) override;
  // Ends the nested wait for link, if one waits for it.
  void _endWait(serverlink_t* link);

  int _pageIndex = 0;
  int _subPageIndex = 0;
  Fl_Preferences _prefs;
  manager_t _manager;
  system_t _system;
  serverlink_t* _newServer = nullptr;
  Fl_Widget* _page = nullptr;
  Fl_Text_Buffer _configInfoText;
  UtilArray<TavaData, 1024u> _revData;
  UtilArray<TavaData, 1024u> _bpsData;
  // The blade-pass record each slot last received, before its outlying
  // blades were marked on a copy (_bpsData): a record that stays in a
  // link's data set is taken once.
  UtilArray<TavaData, 1024u> _bpsReceived;
  UtilArray<TavaSimulator*, 0u> _simulators;
  UtilArray<TavaFile*, 0u> _files;
  UtilString _windowLabel;
  TavaMonitor* _monitor = nullptr;
  UtilTime64 _lastRedraw = 0;
  // Replay: the recording's file sets (one name slot per acquisition
  // host), the set being played, one look-ahead record per open file (in
  // the order of _files), the sync word and revolution number of the last
  // dispatched revolution, a single step under way, frozen redraws.
  TavaFile::namesetlist_t _fileList;
  unsigned _currentFile = 0;
  UtilArray<TavaData, 1024u> _fileData;
  uint32_t _numSync = 0;
  uint64_t _revNum = ~uint64_t(0);
  bool _stepping = false;
  bool _locked = false;
  bool _undispatched = false;  // the slots hold a revolution not dispatched yet
  // Per open file (in the order of _files): what its reader said when it
  // was opened (what an unfinished recording dropped), and whether its end
  // has been met since it was opened or last sought.
  struct fileend_t {
    UtilString openNote;
    bool ended = false;
  };
  std::vector<fileend_t> _fileEnds;
  // Why files ended early ("name: reason"), not yet told to the user.
  std::vector<UtilString> _fileReports;

  // Opens every named file of set i that opens and, when at least one
  // did, closes the files open before and takes the new ones: a set none
  // of whose files opens leaves the current set open. True when one did.
  bool _openFiles(unsigned i);
  void _closeFiles();
  // The next record of the open files in time order (on equal times the
  // earlier file first); empty once every file is at its end. A file
  // whose reader stopped early, or that was recovered from an unfinished
  // recording, adds the reader's reason to _fileReports at its end.
  TavaData _readFiles();
  // Empties the channel slots (sized for the working system) and forgets
  // the last dispatched revolution.
  void _emptySlots();

 private:
  friend class manager_t;
  // One nested connect wait, for one name; waits nest when an action
  // started during a wait connects again.
  struct wait_t {
    explicit wait_t(const UtilString& tried) : name(tried) {}
    UtilString name;
    bool lookingUp = true;
    IpcNet::address_t address;  // what the look-up found
    bool found = false;
    serverlink_t* link = nullptr;
    bool done = false;
  };
  // Tries one name: its look-up, then its server's report, each awaited
  // in nested passes of the loop.
  void _waitFor(const UtilString& name);
  static void _onAddress(void* wait, const char* name, const IpcNet::address_t* address);
  static void _onDetectAddress(void* window, const char* name, const IpcNet::address_t* address);
  static void _onWaitTimeOut(void* link);
  std::vector<wait_t*> _waits;
};
