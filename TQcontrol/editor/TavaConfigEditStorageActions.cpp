// The storage page's actions: every edit copies the system's storage
// record, changes the copy, writes it back through the configuration's
// setter and refreshes the page from the configuration.
#include "TavaConfigEditStorage.h"

#include "TavaDiskUsage.h"
#include "TavaServerLink.h"
#include "TavaSystem.h"

#include <algorithm>

namespace {

constexpr double GBYTE = 1073741824.0;  // 2^30
// In seconds, the unit in which the storage record keeps its durations and intervals.
constexpr double MINUTE = 60, HOUR = 3600, DAY = 86400;

// The smallest length, interval and rate the page writes, in the unit of
// the spinner it comes from.
constexpr double LEAST = 0.2;
// Used for the full rate scope interval alone; the other minimums are LEAST.
constexpr double LEAST_SCOPE = 0.01;

// A term's file length in the unit shown; 0 for a term that is off.
double fileLength(double duration, int32_t files, double unit) { return files >= 1 ? duration / files / unit : 0; }
// A term of 172800 seconds shown in days gives 2. With 48 files, fileLength() gives 1 for the same
// term in hours.
double termLength(double duration, int32_t files, double unit) { return files >= 1 ? duration / unit : 0; }

}  // namespace

void TavaConfigEditStorage::show(TavaSystem* sys, bool noedit) {
  _sys = sys;
  show();
  if (noedit) {
    // The casts give the list one element type, as the controls are of different widget classes.
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(_fullRateEnable), static_cast<Fl_Widget*>(_mediumTermEnable),
                         static_cast<Fl_Widget*>(_longTermEnable), static_cast<Fl_Widget*>(_startStopEnable),
                         static_cast<Fl_Widget*>(_manualStorage)})
      setOutput(w, true);
  }
}

void TavaConfigEditStorage::show() {
  if (_sys) {
    const TavaConfig::storage_t& s = _sys->storage();
    _fullRateEnable->value(s.fullRateNumFiles > 0);
    setValue(_fullRateDuration, termLength(s.fullRateDuration, s.fullRateNumFiles, HOUR));
    // The unit differs by term: full rate files are shown in seconds, medium term in minutes and
    // long term in hours. A full rate hour in 6 files shows 600.
    setValue(_fullRateInterval, fileLength(s.fullRateDuration, s.fullRateNumFiles, 1));
    setValue(_fullRateScopeInterval, s.fullRateScopeInterval);
    _mediumTermEnable->value(s.mediumTermNumFiles > 0);
    setValue(_mediumTermDuration, termLength(s.mediumTermDuration, s.mediumTermNumFiles, DAY));
    setValue(_mediumTermInterval, fileLength(s.mediumTermDuration, s.mediumTermNumFiles, MINUTE));
    setValue(_mediumTermRevInterval, s.mediumTermRevInterval);
    setValue(_mediumTermScopeInterval, s.mediumTermScopeInterval);
    _longTermEnable->value(s.longTermNumFiles > 0);
    setValue(_longTermDuration, termLength(s.longTermDuration, s.longTermNumFiles, DAY));
    setValue(_longTermInterval, fileLength(s.longTermDuration, s.longTermNumFiles, HOUR));
    setValue(_longTermRevInterval, s.longTermRevInterval / MINUTE);
    setValue(_longTermScopeInterval, s.longTermScopeInterval / MINUTE);
    _startStopEnable->value(s.startStopEnable);
    setValue(_startMinSpeed, s.startMinSpeed);
    setValue(_stopMaxSpeed, s.stopMaxSpeed);
    setValue(_startMaxSpeed, s.startMaxSpeed);
    setValue(_stopMinSpeed, s.stopMinSpeed);
    setValue(_startStopEventLength, s.startStopEventLength / MINUTE);
    setValue(_startStopDiskUsage, s.startStopDiskUsage / GBYTE);
    setValue(_manualDiskUsage, s.manualDiskUsage / GBYTE);
    // The closed choice names the combination; -1 shows no item, any other
    // value outside 0..7 keeps the item shown before.
    if (s.manualEnable >= -1 && s.manualEnable <= 7)
      _manualEnable->value(s.manualEnable);
    // The items at positions 1, 2 and 4 stand for the single bits. A value of 5 marks items 1 and
    // 4 and clears item 2.
    setValue(&menu__manualEnable[1], s.manualEnable & 1);
    setValue(&menu__manualEnable[2], s.manualEnable & 2);
    setValue(&menu__manualEnable[4], s.manualEnable & 4);
    _manualEnable->redraw();
    // The estimates depend on the settings just shown, so the server list is rebuilt with them.
    showServers();
  }
  if (!visible())
    Fl_Group::show();
}

// Rebuilds the list from the disk usage estimate, which leaves out hosts without a connected
// probe. One host short of space is enough to set _spaceWarning.
void TavaConfigEditStorage::showServers() {
  _daqServerDisplay->clear();
  _spaceWarning = false;
  if (!_sys)
    return;
  for (const TavaDiskUsage::host_t& host : TavaDiskUsage::estimate(*_sys)) {
    const TavaServerLink* link = _sys->daqServer(host.daq);
    double freeSpace[2] = {0, 0};
    // Both figures must be above 0 to count as a report. Otherwise the row shows N/A for both and
    // the host cannot raise the warning.
    const bool reported = link && link->storage(0) > 0 && link->storage(1) > 0;
    if (reported) {
      freeSpace[0] = link->storage(0);
      freeSpace[1] = link->storage(1);
      // Only the first of the two figures is compared with the host's need; the second is just
      // displayed.
      if (host.shortOf(freeSpace[0]))
        _spaceWarning = true;
    }
    _daqServerDisplay->add(TavaDiskUsage::row(*_sys, host, reported ? freeSpace : nullptr).text());
  }
}

// Does not look at _spaceWarning: the caller decides when the colour is on.
void TavaConfigEditStorage::warning(bool on) { _daqServerDisplay->color(on ? 88 : FL_BACKGROUND2_COLOR); }

void TavaConfigEditStorage::_doFullRateEnable() { _doTermEnable(TavaDiskUsage::FULL_RATE, _fullRateEnable); }
void TavaConfigEditStorage::_doMediumTermEnable() { _doTermEnable(TavaDiskUsage::MEDIUM_TERM, _mediumTermEnable); }
void TavaConfigEditStorage::_doLongTermEnable() { _doTermEnable(TavaDiskUsage::LONG_TERM, _longTermEnable); }

// Switching a term off negates its file count, so that switching it on
// again restores count and duration.
void TavaConfigEditStorage::_doTermEnable(int term, Fl_ToggleGroup* toggle) {
  TavaConfig::storage_t s = _sys->storage();
  // A reference into the copy, so that negating it below changes the record that is written back.
  int32_t& files = term == TavaDiskUsage::FULL_RATE     ? s.fullRateNumFiles
                   : term == TavaDiskUsage::MEDIUM_TERM ? s.mediumTermNumFiles
                                                        : s.longTermNumFiles;
  // Nothing to do when the button already agrees with the record. This also keeps a second call
  // from flipping the sign back.
  if ((files > 0) == (toggle->value() != 0))
    return;
  // 24 files become -24 and later 24 again. A count of 0 stays 0, so such a term remains off and
  // show() resets its button.
  files = -files;
  _sys->storage(s);
  show();
}

// With chnum the file count is fitted to the wanted file length: 10 hours at 600 seconds takes 20
// files up to 60. Without it the count stays, so 20 files become 1800 seconds each and show()
// displays that.
void TavaConfigEditStorage::_doFullRate(bool chnum) {
  TavaConfig::storage_t s = _sys->storage();
  const double plen = std::max(LEAST, _fullRateInterval->value());
  // The minimum applies in the spinner's unit, before conversion: 0.2 hours are 720 seconds.
  const double tlen = std::max(LEAST, _fullRateDuration->value()) * HOUR;
  TavaDiskUsage::setFiles(tlen, plen, s.fullRateDuration, s.fullRateNumFiles, chnum);
  s.fullRateScopeInterval = std::max(LEAST_SCOPE, _fullRateScopeInterval->value());
  _sys->storage(s);
  show();
}

void TavaConfigEditStorage::_doMediumTerm(bool chnum) {
  TavaConfig::storage_t s = _sys->storage();
  const double plen = std::max(LEAST, _mediumTermInterval->value()) * MINUTE;
  const double tlen = std::max(LEAST, _mediumTermDuration->value()) * DAY;
  // Counting down from 100 files for 10 hours at 30 minutes starts at 22 and stops at 20, the
  // first count whose files are not shorter than asked.
  TavaDiskUsage::setFiles(tlen, plen, s.mediumTermDuration, s.mediumTermNumFiles, chnum);
  s.mediumTermRevInterval = std::max(LEAST, _mediumTermRevInterval->value());
  s.mediumTermScopeInterval = std::max(LEAST, _mediumTermScopeInterval->value());
  _sys->storage(s);
  show();
}

void TavaConfigEditStorage::_doLongTerm(bool chnum) {
  TavaConfig::storage_t s = _sys->storage();
  const double plen = std::max(LEAST, _longTermInterval->value()) * HOUR;
  const double tlen = std::max(LEAST, _longTermDuration->value()) * DAY;
  // Fitting does not count down below 16 files. With 40 files stored, 30 days at 48 hours end at
  // 16 files of 45 hours, and show() puts 45 in the field.
  TavaDiskUsage::setFiles(tlen, plen, s.longTermDuration, s.longTermNumFiles, chnum);
  // The long term intervals are entered in minutes, unlike the medium term ones, so their minimum
  // is 12 seconds.
  s.longTermRevInterval = std::max(LEAST, _longTermRevInterval->value()) * MINUTE;
  s.longTermScopeInterval = std::max(LEAST, _longTermScopeInterval->value()) * MINUTE;
  _sys->storage(s);
  show();
}

// Writes only on a real change of state, and then stores the other start and stop fields along
// with it.
void TavaConfigEditStorage::_doStartStopEnable() {
  if (_sys->storage().startStopEnable != (_startStopEnable->value() != 0))
    _doStartStop();
}

// Stores the whole group as entered, without the minimums the terms have.
void TavaConfigEditStorage::_doStartStop() {
  TavaConfig::storage_t s = _sys->storage();
  s.startStopEnable = _startStopEnable->value() != 0;
  s.startMinSpeed = _startMinSpeed->value();
  s.stopMaxSpeed = _stopMaxSpeed->value();
  s.startMaxSpeed = _startMaxSpeed->value();
  s.stopMinSpeed = _stopMinSpeed->value();
  s.startStopEventLength = _startStopEventLength->value() * MINUTE;
  s.startStopDiskUsage = _startStopDiskUsage->value() * GBYTE;
  _sys->storage(s);
  show();
}

// Flips one option and stores the manual disk usage in the same write. Bit 4 turns 5 into 1; a bit
// of 0 stores the disk usage alone.
void TavaConfigEditStorage::_doOptions(int bit) {
  TavaConfig::storage_t s = _sys->storage();
  s.manualDiskUsage = _manualDiskUsage->value() * GBYTE;
  s.manualEnable ^= bit;
  _sys->storage(s);
  show();
}
