// The simulator panel: loads its controls from the application's
// simulator records and writes every record from them on every change,
// then has the window send them to the simulated servers.
#include "TavaSimulatorControl.h"

#include "tavaControlApp.h"
#include "TavaSimulatorSettings.h"
#include "TavaSystem.h"

#include <vector>

namespace {

// Keeps the application's order, null entries included, because the settings map rows to records
// by position. The pointers are borrowed.
std::vector<TavaSimulator*> records(const tavaControlApp& app) {
  std::vector<TavaSimulator*> list;
  for (unsigned i = 0; i < app.simulators(); ++i)
    list.push_back(app.simulator(i));
  return list;
}

}  // namespace

// Binds only; the controls are loaded by show() without arguments. A null app deactivates the
// panel, and neither show() nor _doSettings() then touches a record.
void TavaSimulatorControl::show(tavaControlApp* app) {
  _app = app;
  setActive(this, app && app->simulators() > 0);
}

void TavaSimulatorControl::show() {
  if (_app) {
    const std::vector<TavaSimulator*> list = records(*_app);
    TavaSimulatorSettings s;
    s.load(list.data(), unsigned(list.size()));
    if (!list.empty() && list[0]) {
      const TavaConfig::engine_t& e = _app->system().engine();
      // The ranges are set first because clamp() works against them. With a limit of 4000, a
      // record holding 5000 is shown as 4000, and the next change writes 4000 into every record.
      _speedValue->maximum(TavaSimulatorSettings::sliderMax(e.maximumSpeed));
      _speedRate->maximum(TavaSimulatorSettings::sliderMax(e.maxSpeedRate));
      _speedValue->value(_speedValue->clamp(s.speedValue));
      _speedRate->value(_speedRate->clamp(s.speedRate));
      _triggerEnable->value(s.triggerEnable);
      _sweepEnable->value(s.sweepEnable);
      setValue(_pulseShape, s.pulseShape);
      setValue(_pulseDip, s.pulseDip);
      // The two buttons hold the run state: one of them is active at a time, and _doSettings()
      // reads the state back from Stop.
      setActive(_start, !s.start);
      setActive(_stop, s.start);
    }
    for (unsigned r = 0; r < TavaSimulatorSettings::ROWS; ++r) {
      const bool used = TavaSimulatorSettings::rowUsed(r, unsigned(list.size()));
      setActive(_pulseValue[r]->parent(), used);
      setActive(_noiseValue[r]->parent(), used);
      _pulseValue[r]->value(s.pulseValue[r]);
      _noiseValue[r]->value(s.noiseValue[r]);
    }
  }
  if (!visible())
    Fl_Group::show();
}

void TavaSimulatorControl::_doSettings() {
  if (!_app)
    return;
  TavaSimulatorSettings s;
  s.speedValue = _speedValue->value();
  s.speedRate = _speedRate->value();
  s.triggerEnable = _triggerEnable->value() != 0;
  s.sweepEnable = _sweepEnable->value() != 0;
  s.pulseShape = _pulseShape->value();
  s.pulseDip = _pulseDip->value();
  s.start = _stop->active() != 0;
  for (unsigned r = 0; r < TavaSimulatorSettings::ROWS; ++r) {
    s.pulseValue[r] = _pulseValue[r]->value();
    s.noiseValue[r] = _noiseValue[r]->value();
  }
  // Rows without a record were loaded as 0, but store() does not reach them: with two records it
  // takes rows 0 to 7 only.
  const std::vector<TavaSimulator*> list = records(*_app);
  s.store(list.data(), unsigned(list.size()));
  _app->doSimulators();
}
