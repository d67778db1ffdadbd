// TavaServerApp: the acquisition server program's one object. It is the
// server's event loop and owns, directly or through the loop, everything the
// server does: the TCP and UDP listeners on port 10755, its client links, the
// registry of the rack servers it links to, the working system (the adopted
// configuration), the four channel records the pipeline reads, the rack
// controller when the machine drives a rack, the processing pipeline, the
// recording folders, and the ring through which the pipeline hands finished
// data sets to the main thread.
//
// On the main thread every data set goes, in this order, to the clients, to
// automatic range and gain, to the alarm relays and to the recording folders.
//
// Adopting a configuration may wait for rack servers in nested passes of the
// loop. A configuration that arrives meanwhile (from a client, or a due
// retry) is adopted after the running adoption has finished; the latest one
// wins. A configuration from a client is always adopted from a timer, never
// inside the client's input handler.
//
// Threads: everything runs on the main thread except onData() (output
// thread) and onError() (a failing acquisition thread); the SIGTERM/SIGINT
// handler only writes a wake-up code.
#pragma once

#include <cstdint>
#include <memory>

#include "IpcManager.h"
#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaManager.h"
#include "TavaProcessor.h"
#include "TavaProcessorHost.h"
#include "TavaRackControl.h"
#include "TavaRackControlHost.h"
#include "TavaRangeGain.h"
#include "TavaRelays.h"
#include "TavaStorage.h"
#include "TavaSystem.h"
#include "UtilFifo.h"
#include "UtilString.h"
#include "UtilTime64.h"

class TavaServerApp : public IpcManager,
                      public TavaProcessorHost,
                      public TavaRackControlHost,
                      public TavaRelays::app_t,
                      public TavaRangeGain::app_t {
 public:
  class clientlink_t;  // TavaServerClientLink.h
  class serverlink_t;  // TavaServerRackLinks.h
  class manager_t;     // TavaServerRackLinks.h

  enum : int { LISTEN_PORT = 10755, DATA_SETS = 1024 };
  // Wake-up codes: data sets are queued; an acquisition thread failed;
  // SIGTERM or SIGINT asked the server to end.
  enum : int { WAKE_DATA = 0, WAKE_ERROR = 1, WAKE_TERMINATE = 2 };
  // Seconds.
  static constexpr int64_t PORT_RETRY = 30, STORAGE_PERIOD = 30, SETTLING = 5, OSC_CHANGE_HOLD = 60;

  // The normal server (configFile: the start-up configuration, also where
  // every configuration adopted from a client is saved). rackClock: the
  // rack controller's clock, null for the event loop's; it must outlive
  // the server.
  TavaServerApp(const char* name, const char* configFile, int port, const TavaRackControl::options_t& options,
                bool simulated, bool verbose, const char* dataRoot = "/var/lib/qhx",
                TavaRackControl::timebase_t* rackClock = nullptr);
  // The file-replay server: role above 999 replays in a loop and serves
  // clients; role % 1000 names the board whose channels are replayed.
  TavaServerApp(const char* name, const char* configFile, int role, const char* dataFile, bool verbose,
                const char* dataRoot = "/var/lib/qhx");
  ~TavaServerApp() override;

  // File mode without rewind: replays the capture once, recording its sets,
  // and returns. Otherwise the event loop, until terminate or nothing is
  // left to wait for.
  void run() override;
  // Stops the pipeline, hands on the sets it left, finishes the recordings
  // and ends run(); relays keep their states. Nothing is adopted after it.
  void terminate();
  bool terminated() const { return _terminated; }
  // From a signal handler: terminate() on the main thread, soon.
  void requestTerminate() {
    _terminateRequested = true;
    wakeUp(WAKE_TERMINATE);
  }

  // ---- pipeline (TavaProcessorHost); onData on the output thread ----
  const TavaConfig& config() const override { return _system; }
  const char* rawFolder() const override { return _rawFolder.text(); }
  UtilTime64 now() const override { return UtilTime64::systemTime(); }
  void onData(const TavaData::set_t& set) override;
  void onError() override { wakeUp(WAKE_ERROR); }
  void onWarning(const char* text) override { warning("%s\n", text); }

  // ---- recording folders, relays, range and gain ----
  index_t configRole() const { return index_t(_configRole); }
  bool recordProcessed() const { return _recordProcessed; }
  bool recordCsv() const { return _recordCsv; }
  TavaRackLink* rackServer(index_t rack) override;
  TavaProcessorHost::channel_t& channel(unsigned i) override { return _channels[i]; }
  bool adjustRange(unsigned i, int direction) override;

  // ---- rack controller (TavaRackControlHost): broadcasts to the clients ----
  void onPresent() override;
  void onPresent(unsigned i) override;
  void onReady() override;
  void onDemodulator(unsigned i) override;
  void onOscillator(unsigned i) override;
  void onRelay(unsigned i) override;
  void onRackClosed() override { _controller = nullptr; }

  // ---- rack-server links (TavaServerRackLinks.cpp) ----
  void onHostName(serverlink_t* link);
  void onRunning(serverlink_t* link);
  void onClose(serverlink_t* link);
  void onOscillator(serverlink_t* link, unsigned i);
  void onDemodulator(serverlink_t* link, unsigned i);
  serverlink_t* newServer() const { return _newServer; }
  void newServer(serverlink_t* link) { _newServer = link; }

  // ---- clients (TavaServerClientLink.cpp) ----
  // Client links register in connection order and leave in their close hook.
  void onOpen(clientlink_t* link);
  void onClose(clientlink_t* link);
  // A configuration received from a client: adopted from a timer.
  void adoptLater(std::unique_ptr<TavaConfig> config);
  // Adopts config (copied), or re-adopts the working system with null.
  void onConfig(const TavaConfig* config);
  // Measures the free disk space and reports it to every client.
  void onStorage();
  void onRunning();
  int nextClient() { return ++_nextClient; }
  void relayOwner(unsigned relay, clientlink_t* link) { _relayOwner[relay] = link; }

  // ---- settings read by the links ----
  TavaSystem& system() { return _system; }
  TavaProcessor* processor() const { return _processor; }
  TavaRackControl* controller() const { return _controller; }
  double diskSpace(unsigned i) const { return _diskSpace[i % 2]; }
  bool simulated() const { return _simulated; }
  bool invert(index_t i) const { return i < 4 && _invert[i]; }
  void invert(index_t i, bool on) { _invert[i % 4] = on; }
  void recordRaw(bool on) { _recordRaw = on; }
  void recordProcessed(bool on) { _recordProcessed = on; }
  void recordCsv(bool on) { _recordCsv = on; }
  bool rewindFile() const { return _rewindFile; }
  const TavaStorage& storage() const { return _storage; }

  bool _onTcpConnection(const linkdata_t& data) override;

 private:
  TavaServerApp(const char* name, bool verbose, const char* dataRoot);
  void _resetChannel(unsigned i);
  void _updateCals(unsigned i);
  void _clearRelays();
  void _stopPipeline();
  void _deletePipeline();
  void _dropQueuedSets();
  bool _linkRackServers(int64_t& retry);
  void _rackServerUnreachable(const TavaConfig::rack_t& rack, int64_t& retry);
  void _startPipeline(int64_t& retry);
  void _retry(int64_t seconds);
  void _afterAdoption();
  void _handleSets();
  void _handleSet(const TavaData::set_t& set);
  void _acquisitionError();
  void _runOnce();
  channel_t* _channelOf(serverlink_t* link, unsigned slot);
  template <class F>
  void _eachClient(F f);
  static void _onWakeUp(int code, void* app);
  static void _portTimer(void* app);
  static void _storageTimer(void* app);
  static void _retryTimer(void* app);
  static void _adoptTimer(void* app);

  UtilArray<clientlink_t*, 0u> _clients;
  std::unique_ptr<manager_t> _manager;
  TavaSystem _system;
  serverlink_t* _newServer = nullptr;
  TavaRackControl* _controller = nullptr;
  TavaProcessor* _processor = nullptr;
  UtilString _configFile;
  UtilString _dataRoot;
  UtilString _rawFolder;
  UtilString _dataFileName;
  double _diskSpace[2] = {0, 0};
  bool _invert[4] = {false, false, false, false};
  bool _recordProcessed = false;
  bool _recordCsv = false;
  int32_t _portCountDown = 0;
  int32_t _nextClient = 0;
  UtilFifo<TavaData::set_t, UTIL_FIFO_OBJECT> _clientData{DATA_SETS};
  clientlink_t* _relayOwner[TavaConfig::NUM_RACK_RELAYS] = {};
  // What the recording folders read of the application. Their clock is the
  // record time when a capture is processed once (file mode without
  // rewind), so recordings of an old capture are not deleted as old.
  class recorder_t : public TavaStorage::app_t {
   public:
    explicit recorder_t(TavaServerApp& app) : _app(app) {}
    const TavaConfig& config() const override { return _app.config(); }
    index_t configRole() const override { return _app.configRole(); }
    bool recordProcessed() const override { return _app.recordProcessed(); }
    bool recordCsv() const override { return _app.recordCsv(); }
    UtilTime64 now() const override { return _app._replayTime ? _app._replayTime : _app.now(); }
    void onWarning(const char* text) override { _app.onWarning(text); }

   private:
    TavaServerApp& _app;
  };
  recorder_t _recorder{*this};
  UtilTime64 _replayTime = 0;  // latest record of a one-pass replay
  TavaStorage _storage;
  TavaRelays _relays{*this};
  TavaRangeGain _rangeGain{*this};

  // Adoption: one at a time; what arrives meanwhile waits for its end.
  bool _adopting = false;
  bool _readoptLater = false;
  bool _adoptArmed = false;
  std::unique_ptr<TavaConfig> _pendingConfig;
  // The one pending retry (loop clock; 0: none). A later retry replaces it.
  UtilTime64 _retryDue = 0;
  bool _storageArmed = false;
  // Rebuilds after acquisition errors back off while a pipeline keeps failing
  // soon after its start.
  UtilTime64 _pipelineStart = 0;
  int64_t _failureDelay = 0;
  bool _terminated = false;
  std::atomic<bool> _terminateRequested{false};
};
