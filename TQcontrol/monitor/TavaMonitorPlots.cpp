// The monitor panel's plot actions: creating plots in the plot area's
// cells, and storing and restoring the plot area in the preferences.
#include "TavaMonitor.h"

#include <algorithm>
#include <cstring>

#include "tavaControlApp.h"
#include "TavaPlotBar.h"
#include "TavaPlotEntry.h"
#include "TavaPlotHistory.h"
#include "TavaPlotPolar.h"
#include "TavaPlotScope.h"
#include "TavaPlotVibe.h"
#include "TavaPreferences.h"

namespace {

// Scope and vibration plots show one probe's signal and blades: a stage
// set cannot carry them, whether chosen or stored.
bool carries(const char* type, const TavaMonitorData* set) {
  return !set->isStage() || (std::strcmp(type, "Scope") != 0 && std::strcmp(type, "Vibe") != 0);
}

// The plot of a stored or chosen type on a data set; null for a type this
// program does not know or a set the type cannot show (the same check when
// a plot is added and when it is restored).
TavaPlot* plotOf(const char* type, const TavaMonitorData* set) {
  if (!carries(type, set))
    return nullptr;
  if (std::strcmp(type, "Scope") == 0)
    return new TavaPlotScope(set);
  if (std::strcmp(type, "Polar") == 0)
    return new TavaPlotPolar(set);
  if (std::strcmp(type, "Bar") == 0)
    return new TavaPlotBar(set);
  if (std::strcmp(type, "History") == 0)
    return new TavaPlotHistory(set);
  if (std::strcmp(type, "Vibe") == 0)
    return new TavaPlotVibe(set);
  return nullptr;
}

// An int preference clipped into lo .. hi: a hand-edited store must neither
// hang the restore nor underflow a grid.
int storedInt(Fl_Preferences& prefs, const char* key, int fallback, int lo, int hi) {
  int value = fallback;
  prefs.get(key, value, fallback);
  return std::clamp(value, lo, hi);
}

constexpr int maxPages = tavaMonitor::TQ_MAX_PLOT_PAGES + 1;
constexpr int maxCells = maxPages * tavaMonitor::TQ_MAX_PLOT_WIN_ROWS * tavaMonitor::TQ_MAX_PLOT_WIN_COLS;

UtilString storedText(Fl_Preferences& prefs, const char* key, bool& present) {
  present = prefs.entryExists(key) != 0;
  return preferenceText(prefs, key);
}

}  // namespace

void TavaMonitor::_doAddScopePlot() { _addPlot("Scope"); }

void TavaMonitor::_doAddPolarPlot() { _addPlot("Polar"); }

void TavaMonitor::_doAddHistoryPlot() { _addPlot("History"); }

void TavaMonitor::_doAddVibePlot() { _addPlot("Vibe"); }

void TavaMonitor::_doAddBarPlot() { _addPlot("Bar"); }

void TavaMonitor::_addPlot(const char* type) {
  const index_t cell = _plotArea->selected();
  const int line = _plotDataBrowser->value();
  if (cell == plotarea_t::NONE || line <= 0)
    return;
  const auto* set = static_cast<const TavaMonitorData*>(_plotDataBrowser->data(line));
  TavaPlot* plot = plotOf(type, set);
  if (!plot)
    return;
  plot->units(unsigned(_plotUnits->value()));
  // What the set holds already, for data that comes slowly or is paused.
  plot->dispatch();
  _plotArea->plot(cell, plot);
  _plotArea->redraw();
  _saveLayout();
}

void TavaMonitor::_savePlot(int cell, const char* type, const char* data, TavaPlot* plot) {
  Fl_Preferences& prefs = _app->prefs();
  int plots = 0;
  prefs.get("numplots", plots, 0);
  prefs.set("numplots", std::max(plots, cell + 1));
  if (type)
    prefs.set(Fl_Preferences::Name("plottype[%d]", cell), type);
  if (data)
    prefs.set(Fl_Preferences::Name("plotdata[%d]", cell), data);
  prefs.set(Fl_Preferences::Name("plottitle[%d]", cell), plot->title().text());
  prefs.set(Fl_Preferences::Name("plotunits[%d]", cell), int(plot->units()));
  for (int a = 0; a < 3; ++a) {
    const Fl_PlotAxis* axis = plot->axis(unsigned(a));
    if (!axis)
      continue;
    const int mode = axisMode(*axis);
    prefs.set(Fl_Preferences::Name("plotaxistitle[%d][%d]", cell, a), axis->title().text());
    prefs.set(Fl_Preferences::Name("plotaxismode[%d][%d]", cell, a), mode);
    prefs.set(Fl_Preferences::Name("plotaxismin[%d][%d]", cell, a), axis->range(0));
    prefs.set(Fl_Preferences::Name("plotaxismax[%d][%d]", cell, a), axis->range(1));
  }
}

// The stored entries follow cell numbers, which a delete changes for every
// cell behind it (and a move by dragging for the cells between): adds,
// deletes and moves store the whole area, every page's grid and every cell under the
// number it has now, so that no entry is left under a number that now
// belongs to another cell.
void TavaMonitor::_saveLayout() {
  if (!_app)
    return;
  Fl_Preferences& prefs = _app->prefs();
  const int pages = int(_plotArea->pages());
  prefs.set("numpages", std::max(pages, storedInt(prefs, "numpages", 0, 0, maxPages)));
  for (int p = 0; p < pages; ++p) {
    prefs.set(Fl_Preferences::Name("pagecolumns[%d]", p), int(_plotArea->pageData[index_t(p)].columns));
    prefs.set(Fl_Preferences::Name("pagerows[%d]", p), int(_plotArea->pageData[index_t(p)].rows));
  }
  // Cells the area no longer has lose what was stored for them as well.
  const int cells = std::max(int(_plotArea->plots()), storedInt(prefs, "numplots", 0, 0, maxCells));
  int used = 0;
  for (int i = 0; i < cells; ++i) {
    plot_t* cell = _plotArea->frame(index_t(i));
    if (TavaPlot* plot = cell ? cell->plot() : nullptr) {
      _savePlot(i, plot->type(), plot->setupData()->name().text(), plot);
      used = i + 1;
    } else if (cell && !cell->stored.empty()) {
      cell->stored.write(prefs, i);
      used = i + 1;
    } else {
      TavaPlotEntry::erase(prefs, i);
    }
  }
  prefs.set("numplots", used);
}

void TavaMonitor::_restorePlots() {
  Fl_Preferences& prefs = _app->prefs();
  const int plots = storedInt(prefs, "numplots", 0, 0, maxCells);
  const int current = storedInt(prefs, "currentpage", 0, 0, TQ_MAX_PLOT_PAGES);
  // Stores written before the page count followed every grid: the page
  // shown, and page 0, have their grids read all the same.
  const int pages = std::max(storedInt(prefs, "numpages", 0, 0, maxPages), current + 1);
  // The grid comes back; a zoom would outlive the selection it needs.
  _doPlotZoom(false);
  for (int p = 0; p < pages; ++p) {
    const int columns = storedInt(prefs, Fl_Preferences::Name("pagecolumns[%d]", p), 1, 1, TQ_MAX_PLOT_WIN_COLS);
    const int rows = storedInt(prefs, Fl_Preferences::Name("pagerows[%d]", p), 1, 1, TQ_MAX_PLOT_WIN_ROWS);
    _plotArea->page(index_t(p));
    _plotArea->grid(index_t(rows), index_t(columns));
  }
  for (int j = 0; j < plots; ++j) {
    bool haveType = false, haveData = false;
    const UtilString type = storedText(prefs, Fl_Preferences::Name("plottype[%d]", j), haveType);
    const UtilString data = storedText(prefs, Fl_Preferences::Name("plotdata[%d]", j), haveData);
    TavaPlot* plot = nullptr;
    if (haveType && haveData)
      for (index_t i = 0; i < _plotData.size(); ++i)
        if (_plotData[i]->name() == data) {
          plot = plotOf(type.text(), _plotData[i]);
          break;
        }
    _plotArea->plot(index_t(j), plot);
    if (!plot) {
      // Kept with the cell, to be stored again wherever the cell goes.
      _plotArea->frame(index_t(j))->stored = TavaPlotEntry::read(prefs, j);
      continue;
    }
    bool haveTitle = false;
    plot->title(storedText(prefs, Fl_Preferences::Name("plottitle[%d]", j), haveTitle));
    int units = 0;
    prefs.get(Fl_Preferences::Name("plotunits[%d]", j), units, 0);
    plot->units() = unsigned(units);
    for (int a = 0; a < 3; ++a) {
      Fl_PlotAxis* axis = plot->axis(unsigned(a));
      if (!axis)
        continue;
      bool haveAxisTitle = false;
      const UtilString title = storedText(prefs, Fl_Preferences::Name("plotaxistitle[%d][%d]", j, a), haveAxisTitle);
      int mode = 0;
      double lo = 0, hi = 0;
      prefs.get(Fl_Preferences::Name("plotaxismode[%d][%d]", j, a), mode, 0);
      prefs.get(Fl_Preferences::Name("plotaxismin[%d][%d]", j, a), lo, axis->range(0));
      prefs.get(Fl_Preferences::Name("plotaxismax[%d][%d]", j, a), hi, axis->range(1));
      if (haveAxisTitle)
        axis->title(title);
      axis->autoRange(mode != 0);
      axis->autoHold(mode == 2);
      // A hand-edited range no axis can show keeps the plot's own.
      if (Fl_PlotAxis::mappable(lo, hi))
        axis->range(lo, hi);
    }
    // The curves were filled in millimetres when the plot was built; what
    // the set holds is shown in the plot's unit now, not at the next data.
    plot->dispatch();
  }
  // Cells behind the stored ones hold nothing from an earlier showing.
  for (index_t j = index_t(plots); j < _plotArea->plots(); ++j)
    _plotArea->plot(j, nullptr);
  _plotArea->page(index_t(current));
  _plotPageInput->value(current + 1);
  _doPlotUnits();
  _plotArea->redraw();
  _doPlotSelect();
}
