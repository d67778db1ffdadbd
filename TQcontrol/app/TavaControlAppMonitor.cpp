// The window's side of the live monitor: start and stop behind the user
// password, the data interval, manual recording, the routing of the
// servers' data into the channel slots with redraws paced by record time
// and link delay, and the speed display.
#include "TavaControlApp.h"
#include "TavaControlDialogs.h"
#include "TavaSimulator.h"

namespace {

constexpr double kMinRate = 0.05;  // seconds
constexpr double kMaxRate = 10.0;
constexpr double kRateStep = 0.05;
constexpr int64_t kSecond = 1000000;  // microseconds

// Bits of the configuration's storage.manualEnable.
enum { MANUAL_PROCESSED = 1, MANUAL_CSV = 2, MANUAL_RAW = 4 };

}  // namespace

void TavaControlApp::_doMonitorStart() {
  system_t* selected = _current();
  if (!selected || !selected->running() || !password(*selected, true))
    return;
  // The prompt ran nested passes of the loop: links may have closed and
  // the list may have changed meanwhile.
  selected = _current();
  if (!selected || !selected->running())
    return;
  _system = *selected;
  const index_t slots = _system.numChannels();
  _revData.size(slots);
  _bpsData.size(slots);
  _bpsReceived.size(slots);
  _doMonitorUpdateRate(_updateRate->value());
  for (index_t i = 0; i < _simulators.size(); ++i)
    delete _simulators[i];
  _simulators.empty();
  for (index_t j = 0; j < _system.numDaqs(); ++j) {
    const TavaServerLink* link = _system.daqServer(j);
    if (link && link->simulated()) {
      TavaSimulator* simulator = new TavaSimulator(_system);
      simulator->index = uint8_t(j);
      _simulators += simulator;
    }
  }
  _updateLabel(UtilString(0, "Monitoring %s", _system.name().text()));
  _doPage(2, 0);
  _lastRedraw = 0;
  _monitor->plotMode(false);
  const int32_t manual = _system.storage().manualEnable;
  const std::pair<Fl_Light_Button*, int> switches[] = {
      {_recordProcessed, MANUAL_PROCESSED}, {_recordCsv, MANUAL_CSV}, {_recordRaw, MANUAL_RAW}};
  for (const auto& [button, bit] : switches) {
    setActive(button, (manual & bit) != 0);
    button->value((manual & bit) != 0);
  }
}

void TavaControlApp::_doMonitorStop() {
  _doMonitorUpdateRate(0);
  _updateLabel(UtilString());
  _doPage(0, 0);
}

void TavaControlApp::_doMonitorUpdateRate(double seconds) { _system.data(seconds); }

void TavaControlApp::_doMonitorUpdateRate() {
  if (_updateRate->value() < kMinRate)
    _updateRate->value(kMinRate);
  else if (_updateRate->value() > kMaxRate)
    _updateRate->value(kMaxRate);
  _doMonitorUpdateRate(_updateRate->value());
}

void TavaControlApp::_doMonitorRecordSelect() {
  setActive(_recordStart, _recordRaw->value() || _recordProcessed->value() || _recordCsv->value());
}

void TavaControlApp::_doMonitorRecordStart() {
  setActive(_recordRaw->parent(), false);
  setActive(_recordStart, false);
  setActive(_recordStop, true);
  _system.record(_recordRaw->value(), _recordProcessed->value(), _recordCsv->value());
}

void TavaControlApp::_doMonitorRecordStop() {
  setActive(_recordRaw->parent(), true);
  setActive(_recordStart, true);
  setActive(_recordStop, false);
  _system.record(false, false, false);
}

void TavaControlApp::_storeBps(index_t slot, const TavaData& record) {
  if (_bpsReceived.size() != _bpsData.size())
    _bpsReceived.size(_bpsData.size());
  if (record == _bpsReceived[slot])
    return;
  _bpsReceived[slot] = record;
  // Outlying blades are marked once, on a copy of our own: the link keeps
  // the record as the server sent it.
  TavaData validated = record;
  if (validated.isSingleBps()) {
    validated._makeUnique();
    validated.validateSingleBps();
  }
  _bpsData[slot] = validated;
}

void TavaControlApp::_onData(serverlink_t* link) {
  // Only the shown monitor's data sets were built from the working system
  // as it is now. A slow link's block that comes after the monitor was
  // left would reach sets that point into a working system replaced or
  // edited since, and the slots that the replay fills.
  if (_pageIndex != 2)
    return;
  const TavaConfig::daq_t* daq = _system.daq(link->hostName(), true);
  if (!daq)
    return;
  const index_t base = daq->index * TavaConfig::NUM_DAQ_CHANNELS;
  if (base + TavaConfig::NUM_DAQ_CHANNELS > _revData.size())
    return;
  const TavaData::set_t& set = link->data();
  UtilTime64 time = 0;
  TavaData speed;
  for (index_t i = 0; i < TavaConfig::NUM_DAQ_CHANNELS; ++i) {
    _revData[base + i] = set.revData[i];
    _storeBps(base + i, set.bpsData[i]);
    for (const TavaData* record : {&set.revData[i], &set.bpsData[i]}) {
      if (!*record)
        continue;
      time = (*record)->time;
      if (!speed)
        speed = *record;
    }
  }
  _monitor->dispatch();
  _showSpeed(speed);
  _pacedRedraw(time);
}

void TavaControlApp::_pacedRedraw(UtilTime64 time) {
  // Data time gone back (a server restarted, a clock set back): pace from
  // the new time on.
  if (time < _lastRedraw)
    _lastRedraw = 0;
  const int64_t interval = int64_t(_updateRate->value() * 1e6);
  if (!(_lastRedraw + interval < time))
    return;
  const double delay = _system.delay();
  if (delay < 1.0 || (delay <= 5.0 && _lastRedraw + kSecond < time)) {
    _monitor->refresh();
    _lastRedraw = time;
  } else if (delay > 5.0) {
    // The link cannot keep up: ask for data less often.
    _updateRate->value(_updateRate->value() + kRateStep);
    _doMonitorUpdateRate(_updateRate->value());
  }
}

void TavaControlApp::_showSpeed(TavaData record) {
  if (!record.isRev() && !record.isBps())
    return;
  const float speed = record.isRev() ? record->rev.speed : record->bps.speed;
  const uint32_t sync = record.isRev() ? record->rev.syncInfo : record->bps.syncInfo;
  const double rpm = speed > 0 ? int(speed * 600 + 0.5) * 0.1 : 0.0;
  UtilString source;
  if (sync & TavaData::SYNC_SOURCE_1_REV) {
    source = "1/rev";
  } else if (sync & 15) {
    const unsigned channel = 31 - unsigned(__builtin_clz(sync & 15));
    source = UtilString(0, "CH%u", unsigned(record->host) * TavaConfig::NUM_DAQ_CHANNELS + channel);
  } else {
    source = rpm == 0 ? "N/A" : "1/rev";
  }
  for (int i = 0; i < 2; ++i) {
    _speedOutput[i]->value(rpm);
    _speedSource[i]->value(source.text());
  }
}
