// The stages page's refresh and actions. Clearances are shown in the
// configuration's clearance unit, diameters in the page's own unit and
// the once-per-revolution offset in degrees; the configuration holds
// millimetres and radians.
#include "TavaConfigEditStages.h"

#include <FL/Fl.H>
#include <algorithm>

namespace {

// Multiplied in for display and divided out for storage: 0.5 radians show as about 28.65 degrees.
constexpr double DEGREES = 180 / tavaConfigEditStages::PI;

}  // namespace

// The first menu speaks for all of them, as _doClearanceUnit() sets them alike. A value outside
// 0..2, such as -1 for no choice, falls back to the first scale.
double TavaConfigEditStages::_clearanceUnitScale() const {
  const int unit = _clearanceUnitMenu[0]->value();
  return CLEARANCE_SCALE[unit >= 0 && unit <= 2 ? unit : 0];
}

// The comparison serves as the array index: item 1 takes entry 1, anything else entry 0. The name
// below is chosen the same way, so scale and name stay paired.
double TavaConfigEditStages::_diameterUnitScale() const { return DIAMETER_SCALE[_diameterUnitMenu->value() == 1]; }
const char* TavaConfigEditStages::_diameterUnitName() const { return DIAMETER_NAME[_diameterUnitMenu->value() == 1]; }

void TavaConfigEditStages::show(TavaConfig* cfg) { _cfg = cfg; }

// Brought up, the page starts at the first stage. Shown again while on
// display (a server's report refreshes the page) it keeps the stage
// selected, so that a name being typed still goes to its own stage.
void TavaConfigEditStages::show() {
  if (_cfg)
    _show(visible() && _stages->value() > 0 ? index_t(_stages->value() - 1) : 0, true);
  if (!visible())
    Fl_Group::show();
}

void TavaConfigEditStages::_show(const TavaConfig::stage_t* st) {
  _stages->text(st->index + 1,
                UtilString(0, "%d\t%.2f\t%s", st->blades, st->diameter / _diameterUnitScale(), st->name.text()).text());
}

// Refreshes the fields for one stage and, with all set, every line of the list. It needs at least
// one stage, as a too large index is moved to the last one; _doDeleteStage() keeps that one.
void TavaConfigEditStages::_show(index_t index, bool all) {
  if (all) {
    setSize(_stages, _cfg->numStages());
    for (index_t i = 0; i < _cfg->numStages(); ++i)
      _show(&_cfg->stage(i));
  }
  if (index >= _cfg->numStages())
    index = _cfg->numStages() - 1;
  _stage = &_cfg->stage(index);
  // Must come before the scale is read below, since that is taken from the menus this call sets.
  _doClearanceUnit(_cfg->engine().units);
  if (Fl::focus() != _stageName)
    _stageName->value(_stage->name.text());
  setValue(_stageBlades, _stage->blades);
  setValue(_stageDiameter, _stage->diameter / _diameterUnitScale());
  setValue(_stageOprToBlade0, _stage->oprToBlade0 * DEGREES);
  const double scale = _clearanceUnitScale();
  // The order is that of alarmLevels: entry k shows level k.
  Fl_Spinner* const levels[] = {_stageLowAlarm,      _stageLowWarning,   _stageHighWarning,
                                _stageHighAlarm,     _stageStaticWarning, _stageStaticAlarm,
                                _stageDynamicWarning, _stageDynamicAlarm};
  for (int k = 0; k < TavaConfig::NUM_ALARM_LEVELS; ++k)
    setValue(levels[k], _stage->alarmLevels[k] / scale);
  setValue(_stageClearanceHysteresis, _stage->clearanceHysteresis / scale);
  setValue(_stageStaticHysteresis, _stage->staticHysteresis / scale);
  setValue(_stageDynamicHysteresis, _stage->dynamicHysteresis / scale);
  _stagePlot->show(*_cfg, *_stage, _diameterUnitScale(), _diameterUnitName());
  _stages->select(index + 1);
  // Without all, this is what brings the selected stage's own line up to date.
  _show(_stage);
}

void TavaConfigEditStages::_doStageSelection() { _show(static_cast<index_t>(_stages->value() - 1), false); }

// Inserts behind the selected stage. NONE means that no stage was added, and the page stays as it
// is.
void TavaConfigEditStages::_doAddStage() {
  const index_t at = _cfg->insertStage(_stage->index + 1);
  if (at != TavaConfig::NONE)
    _show(at, true);
}

void TavaConfigEditStages::_doDeleteStage() {
  if (_cfg->numStages() <= 1)
    return;
  const index_t index = _stage->index;
  _cfg->removeStage(index);
  // The following stage moves up into the selection. Deleting index 3 of four stages leaves three,
  // so index 2 is selected instead.
  _show(std::min(index, _cfg->numStages() - 1), true);
}

// The selection follows the moved stage. At either end of the list the request is ignored.
void TavaConfigEditStages::_doSwapStages(int direction) {
  const index_t index = _stage->index;
  if (direction < 0 && index > 0) {
    _cfg->swapStages(index, index - 1);
    _show(index - 1, true);
  } else if (direction > 0 && index + 1 < _cfg->numStages()) {
    _cfg->swapStages(index, index + 1);
    _show(index + 1, true);
  }
}

void TavaConfigEditStages::_doStageName() {
  const index_t index = _stage->index;
  _cfg->stageName(index, UtilString(_stageName->value()));
  // Rewrites only the list line, leaving the field being typed into alone.
  _show(&_cfg->stage(index));
}

void TavaConfigEditStages::_doStageParameters() {
  const index_t index = _stage->index;
  _cfg->stageDiameter(index, _stageDiameter->value() * _diameterUnitScale());
  _cfg->stageOprToBlade0(index, _stageOprToBlade0->value() / DEGREES);
  _cfg->stageBlades(index, static_cast<int>(_stageBlades->value()));
  // Shows the values as the configuration now holds them, after its setters have run.
  _show(index, false);
}

// Turns the shown values back into millimetres, the reverse of the division in _show(). The
// arguments follow the same order as the levels there.
void TavaConfigEditStages::_doStageAlarms() {
  const index_t index = _stage->index;
  const double s = _clearanceUnitScale();
  _cfg->stageAlarms(index, _stageLowAlarm->value() * s, _stageLowWarning->value() * s,
                    _stageHighWarning->value() * s, _stageHighAlarm->value() * s, _stageStaticWarning->value() * s,
                    _stageStaticAlarm->value() * s, _stageDynamicWarning->value() * s,
                    _stageDynamicAlarm->value() * s);
  _cfg->stageHysteresis(index, _stageClearanceHysteresis->value() * s, _stageStaticHysteresis->value() * s,
                        _stageDynamicHysteresis->value() * s);
}

// Only the display changes. The whole list is rewritten because each line carries a diameter.
void TavaConfigEditStages::_doDiameterUnit() { _show(_stage->index, true); }

// Serves the menus as well as _show(). Choosing unit 2 while 0 is stored writes 2 and calls
// _show(), which calls back here with 2; the units now match, so the nested call only sets the
// menus and the recursion ends.
void TavaConfigEditStages::_doClearanceUnit(int uidx) {
  if (uidx < 0 || uidx > 2)
    return;
  if (uidx != _cfg->engine().units) {
    TavaConfig::engine_t e = _cfg->engine();
    e.units = static_cast<uint8_t>(uidx);
    // Stored before _show() runs, because that reads the unit back from the engine record. The
    // alarm levels themselves stay in millimetres.
    _cfg->engine(e);
    _show(_stage->index, false);
  }
  for (Fl_Choice* menu : _clearanceUnitMenu)
    menu->value(uidx);
}
