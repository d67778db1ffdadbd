#include "TavaServerApp.h"

#include <cstdlib>

#include "File64.h"
#include "IpcNet.h"
#include "TavaServerClientLink.h"
#include "TavaServerRackLinks.h"

namespace {

constexpr int64_t kSecond = 1000000;
// File mode without rewind: how often the replay is checked, and how long
// the pipeline may take to hand on its last sets once the capture has ended.
constexpr int64_t kFilePoll = 100000;
constexpr int64_t kFileDrainLimit = 10 * kSecond;
// Rebuilds after acquisition errors: a pipeline that fails within this time
// of its start is rebuilt after a growing delay, reset once one has run for
// the second time.
constexpr int64_t kQuickFailure = 10 * kSecond, kSoundRun = 60 * kSecond;
constexpr int64_t kMaxFailureDelay = 300 * kSecond;

}  // namespace

// ---------------------------------------------------------------- construction

// What both servers build first: the loop, registry, working system,
// channel records, queue and recorder, with nothing started.
TavaServerApp::TavaServerApp(const char* name, bool verbose, const char* dataRoot)
    : IpcManager(name, verbose),
      _manager(std::make_unique<manager_t>(this)),
      _system(*_manager),
      _dataRoot(dataRoot),
      _rawFolder(_dataRoot + "/raw"),
      _storage(dataRoot) {
  for (unsigned i = 0; i < TavaData::NUM_CHANNELS; ++i) {
    _resetChannel(i);
    _channels[i].stableAfter = 0;
  }
  _configRole = -1;
}

TavaServerApp::TavaServerApp(const char* name, const char* configFile, int port,
                             const TavaRackControl::options_t& options, bool simulated, bool verbose,
                             const char* dataRoot, TavaRackControl::timebase_t* rackClock)
    : TavaServerApp(name, verbose, dataRoot) {
  _portCountDown = port * 256 + 0x66;
  _portTimer(this);
  if (options.port >= 0) {
    _controller = TavaRackControl::open(options, this, this, rackClock);
    if (!_controller)
      fatal("Can not open serial port %d\n", options.port);
  }
  _configFile = configFile;
  _simulated = simulated;
  _system.load(_configFile);
  setWakeUp(_onWakeUp, this);
  onStorage();
  onConfig(nullptr);
}

TavaServerApp::TavaServerApp(const char* name, const char* configFile, int role, const char* dataFile, bool verbose,
                             const char* dataRoot)
    : TavaServerApp(name, verbose, dataRoot) {
  _configFile = configFile;
  _rewindFile = role > 999;
  _configRole = role % 1000;
  _system.load(_configFile);
  _dataFileName = dataFile;
  _dataFile = _dataFileName.text();
  if (index_t(_configRole) >= _system.numDaqs())
    return;
  const TavaConfig::daq_t& daq = _system.daq(index_t(_configRole));
  for (unsigned i = 0; i < TavaData::NUM_CHANNELS; ++i) {
    _resetChannel(i);
    const TavaConfig::probe_t* probe = daq.channels[i].probe;
    _channels[i].probe = probe;
    if (probe) {
      _channels[i].probeIndex = probe->parentIndex;
      _updateCals(i);
      _channels[i].stable = true;
      _channels[i].valid = _channels[i].calibration.load()->dnsTable().size() > 2;
      // No rack server in file mode: the amplifier state comes from the file.
    }
  }
  UtilString errors;
  _processor = TavaProcessor::create(this, errors);
  if (!_processor) {
    message("acquisition configuration failed to build, reason: '%s'\n", errors.text());
    return;
  }
  message("acquisition configuration built, starting it\n");
  _recordRaw = false;
  _recordProcessed = _recordCsv = false;
  if (_rewindFile) {
    _portCountDown = LISTEN_PORT * 256 + 0x66;
    _portTimer(this);
    // Every host of the configuration that clients receive is this server.
    const UtilString host = IpcNet::hostName();
    for (index_t r = 0; r < _system.numRacks(); ++r) {
      _system.rackHostName(r, host);
      _system.rackAltNames(r, "");
    }
    for (index_t d = 0; d < _system.numDaqs(); ++d) {
      _system.daqHostName(d, host);
      _system.daqAltNames(d, "");
    }
    setWakeUp(_onWakeUp, this);
  }
  _storage.setup(&_recorder);
  _relays.reset();
  _pipelineStart = clock();
  _processor->start();
}

TavaServerApp::~TavaServerApp() {
  _deletePipeline();
  _storage.close();
  // The loop's destructor deletes the remaining links without close hooks:
  // nothing may point at them from here on.
  _controller = nullptr;
  _newServer = nullptr;
}

// ---------------------------------------------------------------- running

void TavaServerApp::run() {
  if (_dataFile && !_rewindFile) {
    _runOnce();
    return;
  }
  IpcManager::run();
}

// Relays keep their states: only a configuration change or an acquisition
// error clears them.
void TavaServerApp::terminate() {
  _deletePipeline();
  _storage.close();
  _terminated = true;
  stop();
}

// One pass over the capture, every set recorded; ends once the capture has
// been replayed and the pipeline has handed on what it holds.
void TavaServerApp::_runOnce() {
  if (!_processor)
    return;
  while (!_processor->error() && !_terminateRequested) {
    UtilTime64::timeOut(kFilePoll);
    _handleSets();
  }
  const UtilTime64 limit = clock() + kFileDrainLimit;
  for (;;) {
    UtilTime64::timeOut(kFilePoll);
    const bool quiet = _clientData.isEmpty();
    _handleSets();
    if ((quiet && _processor->idle()) || clock() >= limit || _terminateRequested)
      break;
  }
  _stopPipeline();
}

bool TavaServerApp::_onTcpConnection(const linkdata_t& data) {
  new clientlink_t(data, this);
  return true;
}

// ---------------------------------------------------------------- timers

void TavaServerApp::_portTimer(void* arg) {
  TavaServerApp* app = static_cast<TavaServerApp*>(arg);
  int32_t& count = app->_portCountDown;
  const int port = count >> 8;
  if (count & 0x0F) {
    if (app->addTcpListener(port, nullptr))
      count &= ~0x0F;
    else if ((--count & 0x0F) == 0)
      app->fatal("Can not accept TCP connections on port %d\n", port);
  }
  if (count & 0xF0) {
    if (app->addUdpBroadcastListener(port))
      count &= ~0xF0;
    else if (((count -= 0x10) & 0xF0) == 0)
      app->fatal("Can not receive UDP messages on port %d\n", port);
  }
  if (count & 0xFF)
    app->addTimeOut(PORT_RETRY * kSecond, _portTimer, app);
}

void TavaServerApp::_storageTimer(void* arg) {
  TavaServerApp* app = static_cast<TavaServerApp*>(arg);
  app->_storageArmed = false;
  if (!app->_processor)
    return;
  app->onStorage();
  app->_storageArmed = true;
  app->addTimeOut(STORAGE_PERIOD * kSecond, _storageTimer, app);
}

// The one pending retry: a timer whose due time a later retry has moved
// (or that a started pipeline made pointless) does nothing.
void TavaServerApp::_retry(int64_t seconds) {
  _retryDue = clock() + seconds * kSecond;
  addTimeOut(seconds * kSecond, _retryTimer, this);
}

void TavaServerApp::_retryTimer(void* arg) {
  TavaServerApp* app = static_cast<TavaServerApp*>(arg);
  if (!app->_retryDue || clock() < app->_retryDue)
    return;
  app->_retryDue = 0;
  if (app->_processor)
    return;
  if (app->_adopting)
    app->_readoptLater = true;
  else
    app->onConfig(nullptr);
}

void TavaServerApp::adoptLater(std::unique_ptr<TavaConfig> config) {
  _pendingConfig = std::move(config);
  if (!_adoptArmed && !_adopting) {
    _adoptArmed = true;
    addTimeOut(int64_t(0), _adoptTimer, this);
  }
}

void TavaServerApp::_adoptTimer(void* arg) {
  TavaServerApp* app = static_cast<TavaServerApp*>(arg);
  app->_adoptArmed = false;
  if (app->_adopting || !app->_pendingConfig)
    return;
  std::unique_ptr<TavaConfig> config = std::move(app->_pendingConfig);
  app->onConfig(config.get());
}

// What waited for the adoption that just ended: the latest configuration
// from a client first, else a retry that came due meanwhile.
void TavaServerApp::_afterAdoption() {
  if (_pendingConfig) {
    _readoptLater = false;
    _adoptArmed = true;
    addTimeOut(int64_t(0), _adoptTimer, this);
  } else if (_readoptLater && !_processor) {
    _readoptLater = false;
    _retry(0);
  }
}

// ---------------------------------------------------------------- adoption

void TavaServerApp::onConfig(const TavaConfig* config) {
  if (_terminated)
    return;
  if (_adopting) {  // inside a nested rack-server connect: after it
    if (config)
      adoptLater(std::make_unique<TavaConfig>(*config));
    else
      _readoptLater = true;
    return;
  }
  _adopting = true;
  if (_processor) {
    _deletePipeline();
    _clearRelays();  // after the old pipeline's last sets have switched them
  }
  for (unsigned i = 0; i < TavaData::NUM_CHANNELS; ++i)
    _resetChannel(i);
  if (config) {
    _system = *config;
    _system.save(_configFile);
    _clearRelays();
  }
  const TavaConfig::daq_t* daq = _system.daq(IpcNet::hostName(), true);
  _configRole = daq ? int32_t(daq->index) : -1;
  if (config)
    message("Received config '%s', role=%d\n", _system.name().text(), _configRole);
  if (daq && daq->numUsed) {
    int64_t retry = 0;
    // A signal handled in a nested connect ends the adoption there.
    if (_linkRackServers(retry) && !_terminated)
      _startPipeline(retry);
    if (!_processor && !_terminated)
      _retry(retry);
  }
  _adopting = false;
  _eachClient([&](clientlink_t* c) {
    if (config)
      c->onConfig();
    c->onRunning();
  });
  _afterAdoption();
}

// Links every probe channel to its rack server. False when a retry is due
// (its period in retry): a rack server not ready (10 s) or not reachable
// (30 s while a listener is still being retried, else 120 s).
bool TavaServerApp::_linkRackServers(int64_t& retry) {
  const TavaConfig::daq_t& daq = _system.daq(index_t(_configRole));
  for (unsigned i = 0; i < TavaData::NUM_CHANNELS && !_terminated; ++i) {
    channel_t& ch = _channels[i];
    ch.probe = daq.channels[i].probe;
    ch.rack = nullptr;
    ch.probeIndex = TavaConfig::NONE;
    if (!ch.probe)
      continue;
    const TavaConfig::rack_t& rack = *ch.probe->parent;
    serverlink_t* link = static_cast<serverlink_t*>(_manager->connect(rack.hostName, rack.altNames));
    if (link) {
      ch.rack = link;
      ch.probeIndex = ch.probe->parentIndex;
      if (!link->ready() && retry <= 10)
        retry = 10;
    } else {
      _rackServerUnreachable(rack, retry);
    }
  }
  // A link may have closed while a later channel's connect waited.
  for (unsigned i = 0; i < TavaData::NUM_CHANNELS && retry == 0 && !_terminated; ++i)
    if (_channels[i].probe && !_channels[i].rack)
      _rackServerUnreachable(*_channels[i].probe->parent, retry);
  return retry == 0;
}

void TavaServerApp::_rackServerUnreachable(const TavaConfig::rack_t& rack, int64_t& retry) {
  message("Error: can not connect to rack server host '%s' -- can not start\n", rack.hostName.text());
  retry = (_portCountDown & 0xFF) ? 30 : 120;
}

void TavaServerApp::_startPipeline(int64_t& retry) {
  const UtilTime64 settled = now() + SETTLING * kSecond;
  for (unsigned i = 0; i < TavaData::NUM_CHANNELS; ++i) {
    channel_t& ch = _channels[i];
    serverlink_t* link = static_cast<serverlink_t*>(ch.rack);
    if (!link)
      continue;
    link->TavaServerLink::demodulator(ch.probeIndex, ch.probe->demodulator);
    onDemodulator(link, ch.probeIndex);
    onOscillator(link, ch.probeIndex);
    ch.stable = ch.valid = false;
    ch.stableAfter = ch.oscChangeAfter = settled;
  }
  _clearRelays();
  UtilString errors;
  _processor = TavaProcessor::create(this, errors);
  if (!_processor) {
    message("Error: could not build data processor, reason: '%s' -- can not start\n", errors.text());
    retry = 300;
    return;
  }
  _relays.reset();
  _storage.setup(&_recorder);
  _pipelineStart = clock();
  _processor->start();
  onStorage();
  if (!_storageArmed) {
    _storageArmed = true;
    addTimeOut(STORAGE_PERIOD * kSecond, _storageTimer, this);
  }
  message("Started\n");
}

void TavaServerApp::_resetChannel(unsigned i) {
  channel_t& ch = _channels[i];
  ch.rack = nullptr;
  ch.probe = nullptr;
  ch.probeIndex = TavaConfig::NONE;
  ch.demodulator = TavaDemodulator(false);
  ch.stableAfter = UtilTime64(~uint64_t(0));
  ch.oscChangeAfter = 0;
  ch.stable = false;
  ch.valid = false;
}

// The revolution threads take the table as published: a new immutable one
// replaces it, so a table in use is never changed or freed.
void TavaServerApp::_updateCals(unsigned i) {
  channel_t& ch = _channels[i];
  ch.calibration.store(ch.probe ? std::make_shared<const TavaCalibration>(*ch.probe) : TavaCalibrationRef());
  ch.valid = ch.probe && _system.probeCalValid(ch.probe->index);
}

void TavaServerApp::_clearRelays() {
  for (index_t r = 0; r < _system.numRacks(); ++r) {
    TavaServerLink* link = _manager->server(_system.rack(r).hostName.text());
    if (!link)
      continue;
    for (unsigned slot = 0; slot < TavaConfig::NUM_RACK_RELAYS; ++slot)
      if (_system.rack(r).relays[slot].usage != TavaConfig::relay_t::RELAY_UNUSED)
        link->relay(slot, 0);
  }
}

TavaRackLink* TavaServerApp::rackServer(index_t rack) {
  if (rack >= _system.numRacks())
    return nullptr;
  return static_cast<serverlink_t*>(_manager->server(_system.rack(rack).hostName.text()));
}

bool TavaServerApp::adjustRange(unsigned i, int direction) {
  return _processor && _processor->adjustRange(i, direction);
}

// ---------------------------------------------------------------- pipeline

// The sets the pipeline left queued are handed on while the configuration
// they were made with is still in force, and before the recordings of that
// configuration end.
void TavaServerApp::_stopPipeline() {
  if (!_processor)
    return;
  _processor->stop();
  _handleSets();
  _storage.close();
}

void TavaServerApp::_deletePipeline() {
  _stopPipeline();
  delete _processor;
  _processor = nullptr;
}

void TavaServerApp::_dropQueuedSets() {
  while (!_clientData.isEmpty())
    _clientData.get();
}

// Output thread. A full ring drops the set rather than wait.
void TavaServerApp::onData(const TavaData::set_t& set) {
  if (_clientData.put(set))
    wakeUp(WAKE_DATA);
}

void TavaServerApp::_onWakeUp(int code, void* arg) {
  TavaServerApp* app = static_cast<TavaServerApp*>(arg);
  if (code == WAKE_DATA)
    app->_handleSets();
  else if (code == WAKE_TERMINATE)
    app->terminate();
  else
    app->_acquisitionError();
}

void TavaServerApp::_handleSets() {
  while (!_clientData.isEmpty() && !_terminated)
    _handleSet(_clientData.get());
}

void TavaServerApp::_handleSet(const TavaData::set_t& set) {
  if (_dataFile && !_rewindFile) {
    for (const TavaData& bps : set.bpsData)
      if (bps && bps->time > _replayTime)
        _replayTime = bps->time;
  } else {
    _eachClient([&](clientlink_t* c) { c->onData(set); });
    _rangeGain.update(set);
    _relays.update(set);
  }
  _storage.dispatch(set);
}

void TavaServerApp::_acquisitionError() {
  if (!_processor)
    return;
  _processor->stop();
  _storage.close();
  message("Acquisition error: %s\n", _processor->error() ? _processor->error() : "");
  onRunning();
  _dropQueuedSets();
  // A pipeline that keeps failing right after its start is rebuilt after a
  // growing delay instead of at once.
  const int64_t ran = int64_t(clock()) - int64_t(_pipelineStart);
  if (ran >= kSoundRun)
    _failureDelay = 0;
  if (ran < kQuickFailure) {
    _failureDelay = _failureDelay ? std::min(2 * _failureDelay, kMaxFailureDelay) : kSecond;
    _deletePipeline();
    _clearRelays();
    _eachClient([](clientlink_t* c) { c->onRunning(); });
    _retryDue = clock() + _failureDelay;
    addTimeOut(_failureDelay, _retryTimer, this);
    return;
  }
  onConfig(nullptr);
}

// ---------------------------------------------------------------- reports

template <class F>
void TavaServerApp::_eachClient(F f) {
  // A handler may close links; closed ones leave _clients in their hook,
  // after the pass, so the list stays valid while it is walked.
  for (index_t i = 0; i < _clients.size(); ++i)
    f(_clients[i]);
}

void TavaServerApp::onStorage() {
  uint64_t total = 0, used = 0, free = 0;
  _diskSpace[0] = File64::fileSystemInfo(_dataRoot, total, used, free) ? double(free) : 0;
  _diskSpace[1] = File64::fileSystemInfo(_rawFolder, total, used, free) ? double(free) : 0;
  _eachClient([](clientlink_t* c) { c->onStorage(); });
}

void TavaServerApp::onRunning() {
  _eachClient([](clientlink_t* c) { c->onRunning(); });
}

void TavaServerApp::onPresent() {
  _eachClient([](clientlink_t* c) { c->onPresent(); });
}

void TavaServerApp::onPresent(unsigned i) {
  _eachClient([i](clientlink_t* c) { c->onPresent(i); });
}

void TavaServerApp::onReady() {
  _eachClient([](clientlink_t* c) { c->onReady(); });
}

void TavaServerApp::onDemodulator(unsigned i) {
  _eachClient([i](clientlink_t* c) { c->onDemodulator(i); });
}

void TavaServerApp::onOscillator(unsigned i) {
  _eachClient([i](clientlink_t* c) { c->onOscillator(i); });
}

void TavaServerApp::onRelay(unsigned i) {
  _eachClient([i](clientlink_t* c) { c->onRelay(i); });
}

void TavaServerApp::onOpen(clientlink_t* link) { _clients += link; }

void TavaServerApp::onClose(clientlink_t* link) {
  for (index_t i = 0; i < _clients.size(); ++i)
    if (_clients[i] == link) {
      _clients.remove(i, 1);
      break;
    }
  for (unsigned r = 0; r < TavaConfig::NUM_RACK_RELAYS; ++r)
    if (_relayOwner[r] == link) {
      if (_controller)
        _controller->relay(r, false);
      _relayOwner[r] = nullptr;
    }
}
