// The setup page's refresh and actions: each action writes one record or
// group of values through the configuration's setters.
#include "TavaConfigEditSetup.h"

#include "TavaLocalTime.h"
#include "TavaPasswordChange.h"
#include "TavaPasswordEntry.h"

#include <FL/Fl.H>
#include <cstdlib>

namespace {

// The page shows kilohertz and the configuration holds hertz: show() divides by this and
// _doAcquisitionSettings() multiplies, so 2.5 on the page is stored as 2500.
constexpr double KHZ = 1000;

// The processing settings' clips: the interval of updates without a
// once-per-revolution mark and the shortest update interval, seconds.
double clip(double v, double low, double high) { return v >= high ? high : v < low ? low : v; }

void setText(Fl_Input_* w, const UtilString& text) {
  // A refill does not undo what is being typed into the focused field.
  if (Fl::focus() != w)
    w->value(text.text());
}

}  // namespace

// Only stores the pointer; the fields are filled by the next show() without arguments.
void TavaConfigEditSetup::show(TavaConfig* cfg) { _cfg = cfg; }

void TavaConfigEditSetup::show() {
  if (_cfg) {
    const TavaConfig& c = *_cfg;
    setText(_name, c.name());
    setValue(_sampleRate, c.sampleRate() / KHZ);
    setValue(_lowSpeedFilter, c.lowSpeedFilter());
    setValue(_lowSpeedUpdate, c.lowSpeedUpdate());
    setValue(_minUpdateInterval, c.minUpdateInterval());
    setValue(_revAveraging, c.revAveraging());
    _alarmMode->value(c.alarmMode());
    _creationTime->value(TavaLocalTime::text(c.creationTime()).text());
    _modificationTime->value(TavaLocalTime::text(c.modificationTime()).text());
    const TavaConfig::maintainer_t& m = c.maintainer();
    setText(_maintainerName, m.name);
    setText(_maintainerPhone, m.phone);
    setText(_maintainerEmail, m.email);
    // The notes are held in a text buffer, which setText() cannot take, so its rule about the
    // focused field is repeated here.
    if (Fl::focus() != _maintainerNotes)
      _maintainerNotesText.text(m.notes.text());
    const TavaConfig::engine_t& e = c.engine();
    setText(_engineName, e.name);
    setText(_engineLocation, e.location);
    setText(_engineManufacturer, e.manufacturer);
    setText(_engineSerial, e.serialNumber);
    setValue(_maximumSpeed, e.maximumSpeed);
    setValue(_minLockSpeed, e.minLockSpeed);
    setValue(_maxSpeedRate, e.maxSpeedRate);
    _counterClockwise->value(e.counterClockwise ? 1 : 0);
    // The box is the inverse of the stored state: it is ticked when the advanced settings differ
    // from the defaults.
    _advancedEnable->value(!c.defaultAdvanced());
    const TavaConfig::advanced_t& a = c.advanced();
    _oscAutoSwitchEnable->value(a.oscAutoSwitchEnable ? 1 : 0);
    _acAutoSwitchEnable->value(a.acAutoSwitchEnable ? 1 : 0);
    _oscReTuneEnable->value(a.oscReTuneEnable ? 1 : 0);
    setValue(_oscAutoSwitchMinBps, a.oscAutoSwitchMinBps);
    setValue(_oscAutoSwitchMaxBps, a.oscAutoSwitchMaxBps);
    setValue(_acAutoSwitchMinBps, a.acAutoSwitchMinBps);
    setValue(_acAutoSwitchMaxBps, a.acAutoSwitchMaxBps);
    setValue(_oscReTuneInterval, a.oscReTuneInterval);
  }
  if (!visible())
    Fl_Group::show();
}

void TavaConfigEditSetup::_doName() { _cfg->name(UtilString(_name->value())); }

// Writes the whole group, whichever field was changed.
void TavaConfigEditSetup::_doAcquisitionSettings() {
  // The clipped values go back into the fields before anything is stored, so that page and
  // configuration agree. An update of 0.2 becomes 0.5 and one of 9 becomes 4.
  setValue(_lowSpeedUpdate, clip(_lowSpeedUpdate->value(), 0.5, 4));
  setValue(_minUpdateInterval, clip(_minUpdateInterval->value(), 0.01, 1));
  _cfg->sampleRate(_sampleRate->value() * KHZ);
  _cfg->lowSpeedFilter(_lowSpeedFilter->value());
  _cfg->lowSpeedUpdate(_lowSpeedUpdate->value());
  _cfg->minUpdateInterval(_minUpdateInterval->value());
  _cfg->revAveraging(static_cast<unsigned>(_revAveraging->value()));
  _cfg->alarmMode(static_cast<TavaConfig::alarmmode_t>(_alarmMode->value()));
}

void TavaConfigEditSetup::_doMaintainer() {
  TavaConfig::maintainer_t m = _cfg->maintainer();  // keeps both password hashes
  m.name = _maintainerName->value();
  m.phone = _maintainerPhone->value();
  m.email = _maintainerEmail->value();
  // The text buffer returns an allocated copy that the caller must release with free(), here after
  // the assignment has read it.
  char* notes = _maintainerNotesText.text();
  m.notes = notes;
  free(notes);
  _cfg->maintainer(m);
}

void TavaConfigEditSetup::_doEngine() {
  TavaConfig::engine_t e = _cfg->engine();  // keeps the clearance unit
  e.name = _engineName->value();
  e.location = _engineLocation->value();
  e.manufacturer = _engineManufacturer->value();
  e.serialNumber = _engineSerial->value();
  e.minLockSpeed = _minLockSpeed->value();
  e.maximumSpeed = _maximumSpeed->value();
  e.maxSpeedRate = _maxSpeedRate->value();
  e.counterClockwise = _counterClockwise->value() != 0;
  _cfg->engine(e);
}

// Acts only when the box is cleared while the settings differ from the defaults. Ticking it stores
// nothing: it merely stays ticked until the next show(), which sets it from the configuration
// again.
void TavaConfigEditSetup::_doAdvancedEnable() {
  if (_advancedEnable->value() || _cfg->defaultAdvanced())
    return;
  _cfg->advancedDefaults();
  // Brings the restored defaults into the fields, which still hold the old values.
  show();
}

// Builds the record from the widgets alone, without starting from the stored one as the maintainer
// and engine actions do. A member added to advanced_t must therefore be set here too, or its
// stored value is lost.
void TavaConfigEditSetup::_doAdvanced() {
  TavaConfig::advanced_t a;
  a.oscAutoSwitchEnable = _oscAutoSwitchEnable->value() != 0;
  a.acAutoSwitchEnable = _acAutoSwitchEnable->value() != 0;
  a.oscReTuneEnable = _oscReTuneEnable->value() != 0;
  a.oscAutoSwitchMinBps = _oscAutoSwitchMinBps->value();
  a.oscAutoSwitchMaxBps = _oscAutoSwitchMaxBps->value();
  a.acAutoSwitchMinBps = _acAutoSwitchMinBps->value();
  a.acAutoSwitchMaxBps = _acAutoSwitchMaxBps->value();
  a.oscReTuneInterval = _oscReTuneInterval->value();
  _cfg->advanced(a);
}

// Repeats until the entry is accepted or the window is closed without done being set, in which
// case nothing is applied. A refused entry brings the window up again with the reason in it.
void TavaConfigEditSetup::_doPasswords() {
  TavaPasswordEntry window;
  for (;;) {
    // Reset on each round, since a refused entry leaves it true and closing the window would then
    // count as another confirmation.
    window.done = false;
    window.show();
    // Keeps the program's events running while the window is up, so other callbacks can run before
    // this loop ends.
    while (window.shown())
      Fl::wait();
    if (!window.done)
      return;
    const char* message = _passwordsFrom(window);
    if (!message)
      return;
    window.message->value(message);
  }
}

// Returns null when the change was applied, otherwise the message to show. The values are matched
// by position: three administrator fields, then two user fields.
const char* TavaConfigEditSetup::_passwordsFrom(TavaPasswordEntry& window) {
  const TavaPasswordChange typed{window.adminPassword[0]->value(), window.adminPassword[1]->value(),
                                 window.adminPassword[2]->value(), window.userPassword[0]->value(),
                                 window.userPassword[1]->value()};
  return typed.apply(*_cfg);
}
