/*
 * Shows one probe's settings in the editing column and writes each edit straight to the
 * configuration. The channel browser supplies the probe: its selection reaches _show(), which
 * fills the widgets and remembers the probe for the _do methods. Those return early without a
 * probe, and several call _show() again because the edit changes what else is displayed or open.
 * Lengths are divided by the unit scale on the way to the widgets and multiplied by it on the way
 * back.
 */
#include "tavaConfigEditChannels.h"

#include "TavaConfigEditChannels.h"
#include "TavaEditUnits.h"
#include "TavaEditWidgets.h"

namespace {
using probe_t = TavaConfig::probe_t;
using channel_t = TavaConfig::channel_t;
}  // namespace

tavaConfigEditChannels::tavaConfigEditChannels(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label) {}

// Every instance is built as the layout class, which holds the widgets.
TavaConfigEditChannels* tavaConfigEditChannels::_ui() { return static_cast<TavaConfigEditChannels*>(this); }

void tavaConfigEditChannels::show(TavaConfig* config) {
  _cfg = config;
  _ui()->_channelBrowser->show(config);
}

void tavaConfigEditChannels::show() {
  Fl_Choice* stage = _ui()->_stage;
  // True only on the first call, as the menu built below keeps at least its closing item. Later
  // stage->menu() would return that built menu, not the layout's own, whose first item is the
  // pattern for a stage.
  if (!_stageMenu.size())
    _savedStageMenu = stage->menu();
  const index_t stages = _cfg ? _cfg->numStages() : 0;
  // The menu items point to the text of these strings, so the array gets its full size before the
  // first pointer is taken.
  _stageNames.size(stages);
  _stageMenu.empty();
  for (index_t i = 0; i < stages; ++i) {
    _stageNames[i] = _cfg->stage(i).name;
    Fl_Menu_Item item = _savedStageMenu[0];
    item.text = _stageNames[i].str();
    _stageMenu.append(item);
  }
  _stageMenu.append(_savedStageMenu[1]);
  // Fl_Choice uses the array it is given without copying it, which is why the items and their
  // names are members and not locals.
  stage->menu(_stageMenu.data());
  // Comes after the menu is in place: the browser shows its selected probe here, and that picks an
  // entry of the stage menu by index.
  _ui()->_channelBrowser->show();
  if (!visible())
    Fl_Group::show();
}

// The first menu can speak for all of them because _doClearanceUnit() sets them alike.
double tavaConfigEditChannels::_clearanceUnitScale() {
  return TavaEditUnits::scale(unsigned(_ui()->_clearanceUnitMenu[0]->value()));
}

void tavaConfigEditChannels::_show(const probe_t* probe) {
  TavaConfigEditChannels* ui = _ui();
  // Passes the configuration's own unit, so this only sets the menus and cannot come back here. It
  // has to precede the scale below, which is read from a menu.
  if (_cfg)
    _doClearanceUnit(_cfg->engine().units);
  _probe = probe;
  if (!probe) {
    TavaEditWidgets::value(ui->_name, "");
    setActive(ui->_channelEdit, false);
    return;
  }
  setActive(ui->_channelEdit, true);
  const double scale = _clearanceUnitScale();
  TavaEditWidgets::value(ui->_name, probe->name.text());
  ui->_type->value(int(probe->type));
  ui->_stage->value(int(probe->stageIndex));
  TavaEditWidgets::value(ui->_radialPosition, TavaEditUnits::degrees(probe->radialPosition));
  // With 0.0254 mm to the unit, a set-back of 0.508 mm is shown as 20, and _doPositionSettings()
  // turns 20 back into 0.508.
  TavaEditWidgets::value(ui->_setBack, probe->setBack / scale);
  TavaEditWidgets::value(ui->_axialPosition, probe->axialPosition / scale);
  ui->_osc->value(int(probe->demodulator.osc));
  ui->_gain->value(int(probe->demodulator.gain));
  ui->_filter->value(int(probe->demodulator.filter));
  ui->_ac->value(int(probe->demodulator.ac));
  // An unwired probe has no channel record to read, and _doAdcSettings() writes nothing for it.
  if (probe->channel) {
    ui->_range->value(int(probe->channel->range));
    ui->_coupling->value(int(probe->channel->coupling));
  }
  // The box is the inverse of the stored flag: checked means the probe has its own levels.
  // _doAlarmSettings() inverts it again when writing.
  ui->_overrideAlarms->value(!probe->stageAlarms);
  // Spinners and alarmLevels are paired by index in the loop below, so the order here must stay
  // that of the stored levels.
  Fl_Spinner* const levels[TavaConfig::NUM_ALARM_LEVELS] = {
      ui->_lowAlarm,      ui->_lowWarning,  ui->_highWarning,    ui->_highAlarm,
      ui->_staticWarning, ui->_staticAlarm, ui->_dynamicWarning, ui->_dynamicAlarm};
  for (int i = 0; i < TavaConfig::NUM_ALARM_LEVELS; ++i)
    TavaEditWidgets::value(levels[i], probe->alarmLevels[i] / scale);
  // A laser probe has no demodulator: everything but its type is closed,
  // so that a probe set to laser by mistake can be set back.
  const bool capacitance = probe->type == probe_t::TYPE_CAPACITANCE;
  setActive(ui->_demodulatorSettings, capacitance);
  for (int i = 0; i < ui->_probeConfig->children(); ++i) {
    Fl_Widget* row = ui->_probeConfig->child(i);
    setActive(row, capacitance || row == ui->_type->parent());
  }
}

void tavaConfigEditChannels::_doProbeName() {
  if (!_probe)
    return;
  _cfg->probeName(_probe->index, UtilString(_ui()->_name->value()));
  // Rewrites the probe's line in the list with the new name; this overload does not call the
  // selection hook, so the page is not filled again.
  _ui()->_channelBrowser->show(_probe);
}

void tavaConfigEditChannels::_doProbeType() {
  if (!_probe)
    return;
  _cfg->probeType(_probe->index, probe_t::type_t(_ui()->_type->value()));
  // The type decides which rows are open, so the column is filled again.
  _show(_probe);
}

void tavaConfigEditChannels::_doProbeStage() {
  if (!_probe)
    return;
  _cfg->probeStage(_probe->index, index_t(_ui()->_stage->value()));
  _show(_probe);
}

void tavaConfigEditChannels::_doPositionSettings() {
  if (!_probe)
    return;
  TavaConfigEditChannels* ui = _ui();
  const double scale = _clearanceUnitScale();
  // The setter takes the axial position before the set-back, the reverse of the order in which
  // _show() fills them.
  _cfg->probePosition(_probe->index, TavaEditUnits::radians(ui->_radialPosition->value()),
                      ui->_axialPosition->value() * scale, ui->_setBack->value() * scale);
}

void tavaConfigEditChannels::_doDemodulatorSettings() {
  if (!_probe)
    return;
  TavaConfigEditChannels* ui = _ui();
  _cfg->probeDemodulator(_probe->index, TavaDemodulator(ui->_osc->value(), ui->_gain->value(), ui->_ac->value(),
                                                        ui->_filter->value(), false));
}

void tavaConfigEditChannels::_doAdcSettings() {
  if (!_probe || !_probe->channel)
    return;
  TavaConfigEditChannels* ui = _ui();
  // Taken once before the first setter, so that range and coupling go to the same channel.
  const index_t channel = _probe->channelIndex;
  _cfg->channelRange(channel, channel_t::range_t(ui->_range->value()));
  _cfg->channelCoupling(channel, channel_t::coupling_t(ui->_coupling->value()));
}

void tavaConfigEditChannels::_doAlarmSettings() {
  if (!_cfg || !_probe)
    return;
  TavaConfigEditChannels* ui = _ui();
  const double scale = _clearanceUnitScale();
  _cfg->probeAlarms(_probe->index, !ui->_overrideAlarms->value(), ui->_lowAlarm->value() * scale,
                    ui->_lowWarning->value() * scale, ui->_highWarning->value() * scale,
                    ui->_highAlarm->value() * scale, ui->_staticWarning->value() * scale,
                    ui->_staticAlarm->value() * scale, ui->_dynamicWarning->value() * scale,
                    ui->_dynamicAlarm->value() * scale);
  // Shows the levels the configuration now holds, which need not be those typed in, for instance
  // when the probe follows its stage.
  _show(_probe);
}

void tavaConfigEditChannels::_doClearanceUnit(int unit) {
  // The comparison ends the recursion: _show() calls back with the stored unit, which matches, and
  // only the menus are set.
  if (_cfg && unit != _cfg->engine().units) {
    // The setter takes the whole engine record, so a copy is changed in one field and the others
    // go back as they were.
    TavaConfig::engine_t engine = _cfg->engine();
    engine.units = uint8_t(unit);
    _cfg->engine(engine);
    _show(_probe);  // sets the menus first, then shows every length again
  }
  for (Fl_Choice* menu : _ui()->_clearanceUnitMenu)
    menu->value(unit);
}
