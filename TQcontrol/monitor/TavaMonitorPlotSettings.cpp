// The monitor panel's plot settings (the "Configure" tab): the selected
// plot's title and, per axis, scaling mode, manual range and label, applied
// to the selected plot, to the plots of its type on the page or to all of
// them, and stored at once. The Create tab's buttons follow the selection
// as well.
#include "TavaMonitor.h"

#include <cstring>

#include "TavaPlot.h"

namespace {

enum { MODE_MANUAL = 0, MODE_AUTO = 1, MODE_HOLD = 2 };
enum { SCOPE_THIS = 0, SCOPE_PAGE = 1 };

}  // namespace

int tavaMonitor::axisMode(const Fl_PlotAxis& axis) {
  return !axis.autoRange() ? MODE_MANUAL : axis.autoHold() ? MODE_HOLD : MODE_AUTO;
}

bool TavaMonitor::_plotSelected(index_t cell) const {
  const TavaPlot* selected = _plotArea->plot(_plotArea->selected());
  if (!selected)
    return false;
  if (_plotContext[SCOPE_THIS]->value())
    return cell == _plotArea->selected();
  if (_plotContext[SCOPE_PAGE]->value() && (cell < _plotArea->start() || cell > _plotArea->final()))
    return false;
  const TavaPlot* plot = _plotArea->plot(cell);
  return plot && std::strcmp(plot->type(), selected->type()) == 0;
}

void TavaMonitor::_doPlotSelect() {
  // The Create tab's buttons put a plot into the selected cell: without
  // one they would do nothing.
  const bool selected = _plotArea->frame(_plotArea->selected()) != nullptr;
  Fl_Group* create = _vibePlotAdd->parent();
  for (int i = 0; i < create->children(); ++i)
    if (auto* add = dynamic_cast<Fl_Button*>(create->child(i)))
      setActive(add, selected);
  const TavaPlot* plot = _plotArea->plot(_plotArea->selected());
  setActive(_plotConfigure, plot != nullptr);
  if (!plot)
    return;
  _plotTitle->value(plot->title().text());
  for (index_t a = 0; a < 3; ++a) {
    // While the mouse zooms an axis, it shows what the axis returns to.
    if (const Fl_PlotAxis* axis = plot->axis(a)) {
      const int mode = axisMode(*axis);
      _axisTitle[a]->value(axis->title().text());
      _axisMode[a]->value(mode);
      _axisMin[a]->value(axis->range(0));
      _axisMax[a]->value(axis->range(1));
      _showAxisMode(a, mode);
    }
    // A missing axis keeps what its controls showed, inactive.
    setActive(_axisMode[a]->parent(), plot->axis(a) != nullptr);
  }
}

void TavaMonitor::_showAxisMode(index_t a, int mode) {
  setActive(_axisReset[a], mode == MODE_HOLD);
  setActive(_axisMin[a], mode == MODE_MANUAL);
  setActive(_axisMax[a], mode == MODE_MANUAL);
}

void TavaMonitor::_doPlotTitle() {
  if (_plotArea->selected() == plotarea_t::NONE)
    return;
  for (index_t i = 0; i < _plotArea->plots(); ++i)
    if (TavaPlot* plot = _plotArea->plot(i); plot && _plotSelected(i)) {
      plot->title(_plotTitle->value());
      _savePlot(int(i), nullptr, nullptr, plot);
    }
  _plotArea->redraw();
}

void TavaMonitor::_doPlotAxis(index_t a) {
  // No item counts as Auto.
  const int mode = _axisMode[a]->value() < 0 ? MODE_AUTO : _axisMode[a]->value();
  if (_plotArea->selected() == plotarea_t::NONE)
    return;
  // A range no axis can show as typed (not finite, or too narrow to map)
  // is refused: the plots keep theirs, and the fields show it again.
  const double lo = _axisMin[a]->value(), hi = _axisMax[a]->value();
  const bool ranged = Fl_PlotAxis::mappable(lo, hi);
  for (index_t i = 0; i < _plotArea->plots(); ++i) {
    TavaPlot* plot = _plotArea->plot(i);
    Fl_PlotAxis* axis = plot && _plotSelected(i) ? plot->axis(a) : nullptr;
    if (!axis)
      continue;
    axis->autoRange(mode != MODE_MANUAL);
    axis->autoHold(mode == MODE_HOLD);
    if (ranged)
      axis->range(lo, hi);
    axis->title(_axisTitle[a]->value());
    _showAxisMode(a, mode);
    _savePlot(int(i), nullptr, nullptr, plot);
  }
  const TavaPlot* selected = _plotArea->plot(_plotArea->selected());
  if (const Fl_PlotAxis* axis = selected ? selected->axis(a) : nullptr; axis && !ranged) {
    _axisMin[a]->value(axis->range(0));
    _axisMax[a]->value(axis->range(1));
  }
  _plotArea->redraw();
}

// Only the selected plot restarts its held range; nothing is stored.
void TavaMonitor::_doPlotReset(index_t a) {
  TavaPlot* plot = _plotArea->plot(_plotArea->selected());
  if (Fl_PlotAxis* axis = plot ? plot->axis(a) : nullptr) {
    axis->autoHold(true);
    plot->redraw();
  }
}
