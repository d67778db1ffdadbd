// Replay of recorded data files in the monitor: the chosen file's
// configuration becomes the working system, the recordings of that
// configuration in the file's folder are grouped into sets, and the set's
// records are merged by time into the channel slots, one record per idle
// call of the loop, with pause, single step, freeze, position and file set.
#include <FL/Fl_Wizard.H>

#include "File64.h"
#include "TavaControlApp.h"
#include "TavaControlDialogs.h"
#include "TavaMonitor.h"
#include "Fl_Dialogs.h"
#include "TavaPreferences.h"

#include <memory>

namespace {

constexpr int64_t kRedrawInterval = 200000;  // microseconds of data time

// The file-set slider's range: one step per set.
void setSetRange(Fl_Slider* slider, unsigned sets) { slider->range(0, sets ? sets - 1 : 0); }

}  // namespace

void TavaControlApp::_onIdle(void* app) { static_cast<TavaControlApp*>(app)->_onIdle(); }

// The static forwarder, which shares its name with the step itself.
static const IpcManager::idlecallback_t replayStep = &TavaControlApp::_onIdle;

void TavaControlApp::_doReplayStart() {
  // With nothing remembered the chooser opens in the working folder.
  const UtilString last = preferenceText(_prefs, "lastfile");
  const UtilString chosen = native_file_chooser("Select Vantrel file to open", "*.qrx", last.len() ? last.text() : nullptr,
                                                Fl_Native_File_Chooser::BROWSE_FILE);
  if (!chosen.len())
    return;
  UtilString why;
  std::unique_ptr<TavaFile> probe(TavaFile::open(chosen, &why));
  if (!probe) {
    Fl_Dialogs::alertf("Can not open Vantrel data file '%s'\n%s", chosen.text(), why.text());
    return;
  }
  setIdle(nullptr, nullptr);  // a replay under way ends here
  _stepping = false;
  _locked = false;
  _prefs.set("lastfile", chosen.text());
  _system = probe->config();

  _fileList.empty();
  TavaFile::scan(File64::dirName(chosen), _fileList, _system);
  // The chosen file plays in the set that holds it; a file that lies in no
  // set (another name, an unreadable folder) gets a set of its own.
  const UtilToken base = File64::baseName(chosen, nullptr);
  _currentFile = _fileList.size();
  for (index_t i = 0; i < _fileList.size() && _currentFile == _fileList.size(); ++i)
    for (index_t k = 0; k < _fileList[i].size(); ++k)
      if (_fileList[i][k].str() && File64::baseName(_fileList[i][k], nullptr) == base)
        _currentFile = i;
  if (_currentFile == _fileList.size()) {
    UtilArray<UtilString, 1024u> own;
    own.size(Util::max<index_t>(_system.numDaqs(), 1));
    own[0] = chosen;
    _fileList += own;
  }
  setSetRange(_replayFile, _fileList.size());
  _replayFile->value(_currentFile);
  probe.reset();
  // The set opens before the page shows, so that the monitor knows it
  // replays; nothing of an earlier session stays in the slots or the sets.
  _openFiles(_currentFile);
  _emptySlots();

  _doReplayPause(false);
  _updateLabel(UtilString(0, "Replaying %s", chosen.text()));
  _lastRedraw = 0;
  _doPage(3, 0);
  _monitor->empty();
  _monitor->firstTab();
  _monitor->plotMode(false);
}

void TavaControlApp::_doReplayStop() {
  setIdle(nullptr, nullptr);
  _doPage(0, 0);
  _updateLabel(UtilString());
  _closeFiles();
}

void TavaControlApp::_doReplayPause(bool pause) {
  setIdle(pause ? nullptr : replayStep, pause ? nullptr : this);
  // While playing the position and file set show progress but take no
  // input.
  setOutput(_replayPosition->parent(), !pause);
  setOutput(_replayFile->parent(), !pause);
  _replayPlay->value(_replayPlay->child(pause ? 0 : 1));
  _replayStep->value(_replayStep->child(pause ? 0 : 1));
  _monitor->plotMode(pause);
  _stepping = false;
  _locked = false;
}

void TavaControlApp::_doReplayStep() {
  _stepping = true;
  setIdle(replayStep, this);
}

void TavaControlApp::_doReplayFreeze(bool freeze) {
  _locked = freeze;
  _replayStep->value(_replayStep->child(freeze ? 2 : 1));
}

void TavaControlApp::_doReplayPosition(double x) {
  if (_files.size() == 0 || _files[0]->timeStamps() <= 1)
    return;
  for (index_t i = 0; i < _files.size(); ++i) {
    const unsigned n = _files[i]->timeStamps();
    if (n == 0)
      continue;
    const unsigned b = Util::min(n - 1, unsigned(n * Util::max(x, 0.0)));
    _files[i]->seek(b);
    _fileData[i] = TavaData();
    _fileEnds[i].ended = false;
    if (i == 0) {
      _replayPosition->value(double(b) / n);
      _monitor->show(_files[0]->timeStamp(b).time);
    }
  }
  _lastRedraw = 0;
  _showPosition();
}

void TavaControlApp::_doReplayFile(int set) {
  for (;;) {
    if (_fileList.size() == 0)
      return;
    const unsigned a = unsigned(Util::max(0, Util::min(set, int(_fileList.size()) - 1)));
    if (a == _currentFile) {
      _replayFile->value(_currentFile);
      _lastRedraw = 0;
      return;
    }
    if (_openFiles(a)) {
      _currentFile = a;
      _replayPosition->value(0);
      _replayLabel();
      if (_files[0]->timeStamps() > 0)
        _monitor->show(_files[0]->timeStamp(0).time);
      _replayFile->value(_currentFile);
      _lastRedraw = 0;
      _showPosition();
      return;
    }
    // None of the set's files opens: it leaves the list, and the set
    // being played stays open.
    if (a < _currentFile)
      --_currentFile;
    _fileList.remove(a, 1);
    setSetRange(_replayFile, _fileList.size());
  }
}

void TavaControlApp::_replayLabel() { _updateLabel(UtilString(0, "Replaying %s", _files[0]->name().text())); }

void TavaControlApp::_onIdle() {
  _replayNext();
  _reportFiles();
}

void TavaControlApp::_replayNext() {
  TavaData r = _readFiles();
  if (!r && _currentFile + 1 < _fileList.size()) {
    ++_currentFile;
    if (!_openFiles(_currentFile)) {
      _fileList.remove(_currentFile, 1);
      setSetRange(_replayFile, _fileList.size());
      --_currentFile;
      return;
    }
    _replayFile->value(_currentFile);
    _replayLabel();
    r = _readFiles();
  }
  if (!r) {
    _replayRest();
    _doReplayPause(true);
    return;
  }
  if (_replayRecord(r) && _stepping)
    setIdle(nullptr, nullptr);
}

// The last revolution of the recording is shown too: nothing follows to
// dispatch it.
void TavaControlApp::_replayRest() {
  if (_undispatched && _pageIndex == 3) {
    _monitor->dispatch();
    _monitor->refresh();
    _syncPosition();
  }
  _undispatched = false;
}

bool TavaControlApp::_replayRecord(TavaData r) {
  const index_t slot = index_t(r->host) * TavaConfig::NUM_DAQ_CHANNELS + r.channel();
  if (slot >= _revData.size() || !(r.isRev() || r.isBps()))
    return false;
  const TavaData& held = r.isRev() ? _revData[slot] : _bpsData[slot];
  // Revolutions without sync all carry sync word 0 and number 0: a channel
  // that repeats one starts the next, so that none of them is overwritten
  // before it is dispatched.
  const bool repeated = held && held.syncInfo() == r.syncInfo() && held.revNum() == r.revNum();
  const bool newRev = r.isBps() && (r.syncInfo() != _numSync || r.revNum() != _revNum || repeated);
  const bool dispatched = newRev && held && _pageIndex == 3;
  if (dispatched) {
    _monitor->dispatch();
    _undispatched = false;
    _numSync = r.syncInfo();
    _revNum = r.revNum();
    _showSpeed(r);
    _syncPosition();
    if (r->time > _lastRedraw + kRedrawInterval && !_locked) {
      _monitor->refresh();
      _lastRedraw = r->time;
    }
  }
  if (r.isRev())
    _revData[slot] = r.uncompressRev();
  else
    _storeBps(slot, r);
  _undispatched = true;
  return dispatched;
}

// The position slider shows where the revolution in the time display lies
// in the first open file, so that both move together.
void TavaControlApp::_syncPosition() {
  if (_files.size() > 0 && _files[0]->timeStamps() > 1 && _monitor->shownTime())
    _replayPosition->value(double(_monitor->shownTime() - _files[0]->timeStamp(0).time) /
                           double(_files[0]->timeRange()));
}

// A new position or file set shows the values found there: the slots and
// the monitor's sets forget what they held, and the first whole revolution
// from here on is dispatched (the last one when the files end first).
void TavaControlApp::_showPosition() {
  _emptySlots();
  _monitor->empty();
  bool dispatched = false;
  for (TavaData r; !dispatched && (r = _readFiles());)
    dispatched = _replayRecord(r);
  if (!dispatched)
    _replayRest();
  _monitor->refresh();
  _reportFiles();
}

// Each file that ended early says why, once. The idle work rests while
// the message is shown (the toolkit would spin its loop meanwhile).
void TavaControlApp::_reportFiles() {
  if (_fileReports.empty())
    return;
  const idlecallback_t idle = _idleCallback;
  void* const argument = _idleArgument;
  setIdle(nullptr, nullptr);
  const std::vector<UtilString> reports = std::move(_fileReports);
  _fileReports.clear();
  for (const UtilString& why : reports)
    Fl_Dialogs::alertf("Data file read up to its last whole record:\n%s", why.text());
  if (_pageIndex == 3)
    setIdle(idle, argument);
}
