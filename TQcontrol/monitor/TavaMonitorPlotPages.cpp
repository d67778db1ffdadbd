// The monitor panel's plot pages: paging, grids, zoom, revert and the
// delete actions of the pop-up menu, which store the plot area as they
// leave it.
#include "TavaMonitor.h"

#include <algorithm>

#include "tavaControlApp.h"
#include "TavaPlot.h"

namespace {

// The restore reads the grids of pages 0 to "numpages" - 1: a page counts
// once it was shown or its grid was stored.
void countPage(Fl_Preferences& prefs, int page) {
  int pages = 0;
  prefs.get("numpages", pages, 0);
  prefs.set("numpages", std::max(page + 1, pages));
}

}  // namespace

void TavaMonitor::_doPlotPage(int page) {
  page = std::clamp(page, 0, int(TQ_MAX_PLOT_PAGES));
  if (page == _plotPage())
    return;
  if (_app) {
    _app->prefs().set("currentpage", page);
    countPage(_app->prefs(), page);
  }
  _doPlotZoom(false);
  _plotArea->page(index_t(page));
  _plotPageInput->value(page + 1);
  _plotArea->redraw();
  _doPlotSelect();
}

void TavaMonitor::_doPlotGrid(int rows, int columns, bool relative) {
  _doPlotZoom(false);
  if (relative) {
    rows += int(_plotArea->rows());
    columns += int(_plotArea->columns());
  }
  rows = std::clamp(rows, 1, int(TQ_MAX_PLOT_WIN_ROWS));
  columns = std::clamp(columns, 1, int(TQ_MAX_PLOT_WIN_COLS));
  if (index_t(rows) == _plotArea->rows() && index_t(columns) == _plotArea->columns())
    return;
  _plotArea->grid(index_t(rows), index_t(columns));
  _plotArea->redraw();
  _doPlotSelect();
  if (_app) {
    _app->prefs().set(Fl_Preferences::Name("pagecolumns[%d]", _plotPage()), columns);
    _app->prefs().set(Fl_Preferences::Name("pagerows[%d]", _plotPage()), rows);
    countPage(_app->prefs(), _plotPage());
  }
}

void TavaMonitor::_doPlotZoom(bool zoom) {
  if (_plotArea->selected() == plotarea_t::NONE || zoom == _plotZoom())
    return;
  _plotArea->zoomed(zoom);
  _plotArea->redraw();
  _plotZoomButton->label(zoom ? "@2>>" : "@8>>");
  _plotZoomButton->redraw();
}

void TavaMonitor::_doPlotRevert() {
  if (TavaPlot* plot = _plotArea->plot(_plotArea->selected()))
    plot->revert();
}

void TavaMonitor::_doPlotDelete(int what) {
  const index_t selected = _plotArea->selected();
  switch (what) {
    case 0:
      if (selected != plotarea_t::NONE)
        _plotArea->plot(selected, nullptr);
      break;
    case 1:
      // The selection goes with the cell, and so does a zoom on it.
      if (plot_t* cell = _plotArea->frame(selected)) {
        _doPlotZoom(false);
        _plotArea->selected(plotarea_t::NONE);
        _plotArea->remove(int(selected));
        delete cell;
        _plotArea->layout();
        _plotArea->redraw();
      }
      break;
    case 2: {
      // The page's cells go, the selection with them: no zoom is left behind.
      _doPlotZoom(false);
      for (index_t i = _plotArea->final() + 1; i-- > _plotArea->start();) {
        plot_t* cell = _plotArea->frame(i);
        _plotArea->remove(int(i));
        delete cell;
      }
      // Every page from here on takes the grid of the page after it; the
      // last becomes 1 x 1.
      const index_t current = _plotArea->page();
      plotarea_t::page_t held;
      for (index_t p = _plotArea->pages(); p-- > current;) {
        _plotArea->page(p);
        const plotarea_t::page_t mine = _plotArea->pageData[p];
        _plotArea->grid(held.rows, held.columns);
        held = mine;
      }
      break;
    }
    case 3:
      _doPlotPage(0);
      _doPlotGrid(1, 1, false);
      while (_plotArea->plots()) {
        plot_t* cell = _plotArea->frame(_plotArea->plots() - 1);
        _plotArea->Fl_Group::remove(cell);
        delete cell;
      }
      _plotArea->page(0);
      break;
    default:
      break;
  }
  _saveLayout();
  _doPlotSelect();
}
