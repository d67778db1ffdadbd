/*
 * Shows one probe's calibration and writes the user's changes back to the configuration. The
 * browser hands a probe to _show, which fills the widgets and the plot and then runs
 * _doCalPointSelect and _doCalMode to settle the selected point and which fields can be edited.
 * The action methods write through the configuration's setters, and those that change the table or
 * the mode call _show again, so the page displays what was stored. _pointIndex follows the
 * selected list line, counted from 0, and is -1 when there is no point.
 */
#include "tavaConfigEditCalibration.h"

#include "Fl_Dialogs.h"
#include "TavaCalibrationCsv.h"
#include "TavaConfigEditCalibration.h"
#include "TavaEditUnits.h"
#include "TavaEditWidgets.h"

#include <algorithm>
#include <vector>

namespace {
using probe_t = TavaConfig::probe_t;
using calpoint_t = probe_t::calpoint_t;
}  // namespace

// ---- the plot ---------------------------------------------------------------

tavaConfigEditCalibration::calplot_t::calplot_t(int x, int y, int w, int h, const char* label)
    : Fl_PlotXY(x, y, w, h, label) {
  dns = new Fl_PlotCurveDataXY();
  dns->title("DNS");
  add(dns);
  rms = new Fl_PlotCurveDataXY();
  rms->title("RMS");
  add(rms);
  title("Calibration Curves");
  xAxis()->title("Clearance (mm)");
  yAxis()->title("Response (Volts)");
  xAxis()->range(0, 10);
  yAxis()->range(0, 10);
}

void tavaConfigEditCalibration::calplot_t::show(const TavaConfig::probe_t* shown, int unit) {
  probe = shown;
  xScale = unit;
  const index_t n = shown ? shown->calData.size() : 0;
  std::vector<double> x(n), dnsValues(n), rmsValues(n);
  // Starting from 0 keeps negative values from setting the upper end of an axis.
  double xmax = 0, ymax = 0;
  for (index_t i = 0; i < n; ++i) {
    const calpoint_t& point = shown->calData[i];
    // The plot works in the shown unit: 25.4 mm is drawn at 1 when inches are chosen.
    x[i] = point.clearance / TavaEditUnits::scale(unsigned(unit));
    dnsValues[i] = point.dns;
    rmsValues[i] = point.rms;
    xmax = std::max(xmax, x[i]);
    ymax = std::max({ymax, point.dns, point.rms});
  }
  for (Fl_PlotCurveDataXY* curve : {dns, rms}) {
    curve->numSections(1);
    curve->numPoints(0, unsigned(n));
  }
  dns->data(0, unsigned(n), x.data(), dnsValues.data());
  rms->data(0, unsigned(n), x.data(), rmsValues.data());
  xAxis()->title(UtilString(0, "Clearance (%s)", TavaEditUnits::name(unsigned(unit))));
  // Without a value above 0 the axis falls back to 0 to 10, as in the constructor, instead of a
  // range of no length.
  xAxis()->range(0, xmax > 0 ? xmax : 10);
  yAxis()->range(0, ymax > 0 ? ymax : 10);
  redraw();
}

// ---- the page -----------------------------------------------------------------

tavaConfigEditCalibration::tavaConfigEditCalibration(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label) {}

// Every instance is built as the layout class, which holds the widgets.
TavaConfigEditCalibration* tavaConfigEditCalibration::_ui() { return static_cast<TavaConfigEditCalibration*>(this); }

UtilString tavaConfigEditCalibration::pointText(const calpoint_t& point, unsigned unit) {
  return UtilString(0, "%.2f\t%.2f\t%.2f", TavaEditUnits::shown(point.clearance, unit), point.rms, point.dns);
}

void tavaConfigEditCalibration::show(TavaConfig* config) {
  // Set before the browser gets the configuration, because a probe selection leads through _show
  // to _doCalMode, which may write through _cfg.
  _cfg = config;
  _ui()->_channelBrowser->show(config);
}

void tavaConfigEditCalibration::show() {
  _ui()->_channelBrowser->show();
  if (!visible())
    Fl_Group::show();
}

double tavaConfigEditCalibration::_clearanceUnitScale() {
  return TavaEditUnits::scale(unsigned(_ui()->_clearanceUnitMenu[0]->value()));
}

void tavaConfigEditCalibration::_show(index_t i) {
  _ui()->_calData->text(int(i + 1), pointText(_probe->calData[i], unsigned(_ui()->_clearanceUnitMenu[0]->value())).text());
}

void tavaConfigEditCalibration::_show(const probe_t* probe) {
  TavaConfigEditCalibration* ui = _ui();
  // Must come first: _show(i), _doCalPointSelect and _doCalMode all read _probe.
  _probe = probe;
  if (probe) {
    setActive(ui->_calSettings, true);
    // The menu must match the probe before _doCalMode runs below. Left at the previous probe's
    // mode, it would be taken for a user's choice and written into this probe.
    ui->_calMode->value(int(probe->calMode));
    // A stored automatic gain has no item: none is shown, and none written back.
    const int gain = int(probe->calGain);
    ui->_calGain->value(gain >= TavaDemodulator::GAIN_HIGH && gain <= TavaDemodulator::GAIN_LOW ? gain : -1);
    TavaEditWidgets::value(ui->_calDiscSerialNo, probe->calDiscSerialNo.text());
    TavaEditWidgets::value(ui->_calDate, probe->calDate.text());
    // The image's comments, never the stored ones: these are written back
    // only once the user edits them.
    if (!TavaEditWidgets::editing(ui->_calComments)) {
      ui->_calComments->value(probe->oscillator.validCrc() ? probe->oscillator.comments().text() : "N/A");
      // Without the flag _doCalSettings does not take this text for an edit.
      ui->_calComments->clear_changed();
    }
    // The lines have to exist before _show(i) can replace their texts.
    setSize(ui->_calData, int(probe->calData.size()));
    for (index_t i = 0; i < probe->calData.size(); ++i)
      _show(i);
  } else {
    setSize(ui->_calData, 0);
    setActive(ui->_calSettings, false);
  }
  // A null probe passes through here too: the plot is emptied, _pointIndex becomes -1 and
  // _doCalMode returns at once.
  ui->_calPlot->show(_probe, ui->_clearanceUnitMenu[0]->value());
  _doCalPointSelect();
  _doCalMode();
}

void tavaConfigEditCalibration::_doCalMode() {
  if (!_probe)
    return;
  TavaConfigEditCalibration* ui = _ui();
  const probe_t::calmode_t mode = probe_t::calmode_t(ui->_calMode->value());
  if (mode != _probe->calMode) {
    _cfg->probeCalMode(_probe->index, mode);
    // _show sets the menu from the stored mode and calls this method again; the two then agree, so
    // the nesting ends there even if the setter kept the old mode.
    _show(_probe);
  }
  // Taken from the probe, not the menu, so that the fields follow the mode actually stored.
  const bool manual = _probe->calMode == probe_t::CALMODE_USER;
  setActive(ui->_calEdit, manual);
  setActive(ui->_calImport, manual);
  for (Fl_Widget* w : {static_cast<Fl_Widget*>(ui->_calGain), static_cast<Fl_Widget*>(ui->_calDate),
                       static_cast<Fl_Widget*>(ui->_calDiscSerialNo), static_cast<Fl_Widget*>(ui->_calComments)})
    setOutput(w, !manual);
}

void tavaConfigEditCalibration::_doCalSettings() {
  if (!_probe)
    return;
  TavaConfigEditCalibration* ui = _ui();
  const index_t index = _probe->index;
  if (ui->_calGain->value() >= 0)
    _cfg->probeCalGain(index, TavaDemodulator::gain_t(ui->_calGain->value()));
  // Date and serial number are written on every call, whichever field triggered it; only the
  // comments depend on a changed flag.
  _cfg->probeCalDate(index, UtilString(ui->_calDate->value()));
  _cfg->probeCalDiscSerialNo(index, UtilString(ui->_calDiscSerialNo->value()));
  // The field may hold the oscillator image's comments or "N/A", put there by _show; storing it
  // unconditionally would make that text the probe's own comments.
  if (ui->_calComments->changed()) {
    _cfg->probeCalComments(index, UtilString(ui->_calComments->value()));
    ui->_calComments->clear_changed();
  }
}

void tavaConfigEditCalibration::_doCalPointSelect() {
  TavaConfigEditCalibration* ui = _ui();
  if (!_probe || !_probe->calData.size()) {
    // Edit and delete do nothing at -1, while add still works and inserts at 0.
    _pointIndex = -1;
    return;
  }
  // With points in the table one is always selected, so the index below cannot become negative.
  if (!ui->_calData->value())
    ui->_calData->select(1);
  _pointIndex = ui->_calData->value() - 1;
  // The fields are filled from the stored point, not from the list line, which is rounded to two
  // decimals. The index is in range as long as the list has one line per point, which _show
  // arranges before calling here.
  const calpoint_t& point = _probe->calData[index_t(_pointIndex)];
  TavaEditWidgets::value(ui->_clearance, point.clearance / _clearanceUnitScale());
  TavaEditWidgets::value(ui->_rms, point.rms);
  TavaEditWidgets::value(ui->_dns, point.dns);
}

calpoint_t tavaConfigEditCalibration::_editedPoint() {
  TavaConfigEditCalibration* ui = _ui();
  // The clearance goes back to millimetres: 100 entered in mils becomes 2.54.
  return calpoint_t{ui->_clearance->value() * _clearanceUnitScale(), ui->_rms->value(), ui->_dns->value()};
}

void tavaConfigEditCalibration::_doCalPointEdit() {
  if (_pointIndex < 0)
    return;
  _cfg->probeCalPointSet(_probe->index, index_t(_pointIndex), _editedPoint());
  _show(_probe);
}

void tavaConfigEditCalibration::_doCalPointAdd() {
  if (!_probe)
    return;
  // Copied because _show runs _doCalPointSelect, which sets _pointIndex anew.
  const int selected = _pointIndex;
  // The new point goes in after the selected one, or at 0 in an empty table.
  _cfg->probeCalPointAdd(_probe->index, index_t(selected + 1), _editedPoint());
  _show(_probe);
  _ui()->_calData->select(selected + 2);
  // Selecting from code runs no callback, so the fields are loaded here.
  _doCalPointSelect();
}

void tavaConfigEditCalibration::_doCalPointDelete() {
  if (_pointIndex < 0)
    return;
  _cfg->probeCalPointDelete(_probe->index, index_t(_pointIndex));
  _ui()->_calData->select(std::min(_pointIndex + 1, int(_probe->calData.size())));
  _show(_probe);
}

void tavaConfigEditCalibration::_doClearanceUnit(int unit) {
  TavaConfigEditCalibration* ui = _ui();
  // Set before _show, which reads the unit for the list, plot and clearance field from this menu;
  // the stored points stay in millimetres.
  ui->_clearanceUnitMenu[0]->value(unit);
  Fl_Widget* heading = ui->_calData->parent()->child(0);
  // FLTK keeps only the pointer of a label, which is enough here because the unit names are string
  // literals.
  heading->label(TavaEditUnits::name(unsigned(unit)));
  heading->parent()->redraw();
  _show(_probe);
}

// ---- calibration CSV ----------------------------------------------------------

void tavaConfigEditCalibration::_doCalExport() {
  if (!_probe || !_probe->calData.size())
    return;
  const UtilString path = Fl_Dialogs::chooseFile("Select File for Saving Calibration Data", "*.csv",
                                                 _lastFile.str(), Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
  if (!path.len())
    return;
  // A file that could not be created leaves _lastFile as it was; after a failed write the path is
  // still remembered for the next dialog.
  switch (TavaCalibrationCsv::write(path.text(), *_probe)) {
    case TavaCalibrationCsv::WRITE_NOT_CREATED:
      Fl_Dialogs::alertf("Can not create file %s", path.text());
      return;
    case TavaCalibrationCsv::WRITE_FAILED:
      Fl_Dialogs::alertf("Can not write file %s", path.text());
      break;
    case TavaCalibrationCsv::WRITE_OK:
      break;
  }
  _lastFile = path;
}

void tavaConfigEditCalibration::_doCalImport() {
  if (!_probe)
    return;
  const UtilString path = Fl_Dialogs::chooseFile("Select File with Calibration Data", "*.csv", _lastFile.str(),
                                                 Fl_Native_File_Chooser::BROWSE_FILE);
  if (!path.len())
    return;
  TavaCalibrationCsv::import_t file;
  const TavaCalibrationCsv::result_t result = TavaCalibrationCsv::read(path.text(), file);
  if (result == TavaCalibrationCsv::READ_NOT_OPENED) {
    Fl_Dialogs::alertf("Can not open file %s", path.text());
    return;
  }
  // Remembered for any file that could be opened, even if its contents are rejected below.
  _lastFile = path;
  // The table is replaced only by a whole one: a file that cannot be read
  // to its end, holds a point that is no finite number, no point or more
  // than a configuration can hold leaves the probe as it was.
  switch (result) {
    case TavaCalibrationCsv::READ_FAILED:
    case TavaCalibrationCsv::READ_BAD_NUMBER:
      Fl_Dialogs::alertf("Can not read file %s", path.text());
      return;
    case TavaCalibrationCsv::READ_NO_POINTS:
      Fl_Dialogs::alertf("No calibration points in file %s", path.text());
      return;
    case TavaCalibrationCsv::READ_TOO_MANY:
      Fl_Dialogs::alertf("More than %d calibration points in file %s", int(TavaConfig::MAX_COUNT), path.text());
      return;
    default:
      break;
  }
  const index_t index = _probe->index;
  _cfg->probeCalData(index, file.points.data(), index_t(file.points.size()));
  // A date or serial number missing from the file leaves the probe's own in place.
  if (file.hasDate)
    _cfg->probeCalDate(index, file.date);
  if (file.hasDiscSerialNo)
    _cfg->probeCalDiscSerialNo(index, file.discSerialNo);
  // The old index may lie beyond the new table; _show derives it again from the list.
  _pointIndex = -1;
  _show(_probe);
}
