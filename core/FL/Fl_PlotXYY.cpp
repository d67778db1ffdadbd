/*
 * Adds the right-hand y axis on top of the two-axis plot. Most overrides run the base method first
 * and then treat the third axis through _axis[2], skipping it when that pointer is null. The
 * layout depends on this order, since it trims the x axis the base has just placed.
 */
#include "Fl_PlotXYY.h"

#include <FL/Enumerations.H>
#include <FL/fl_draw.H>
#include <algorithm>

Fl_PlotXYY::Fl_PlotXYY(int x, int y, int w, int h, const char* label)
    : Fl_PlotXY(x, y, w, h, label), _yAxisRight(this) {
  _axis[2] = &_yAxisRight;
  _yAxisRight.drawMode(Fl_PlotAxis::AXIS_DRAW_RIGHT);
  _yAxisRight.gridMode(Fl_PlotAxis::AXIS_GRID_OFF);
  Fl_PlotXYY::_layout();
}

int Fl_PlotXYY::changed() const {
  return Fl_PlotXY::changed() | (_axis[2] && _axis[2]->changed() ? PLOT_CHANGED_AXIS : 0);
}

void Fl_PlotXYY::_layout() {
  Fl_PlotXY::_layout();
  Fl_PlotAxis* right = _axis[2];
  if (!right)
    return;
  fl_font(frameFont(), frameSize());
  const int m = right->measure();
  // The right axis takes its width from the end of the x axis: with x(1) = 400 and m = 40, both
  // end at x = 360.
  const int x1 = _xAxis.x(1) - m;
  _xAxis.resize(_xAxis.x(0), _xAxis.y(0), x1, _xAxis.y(1));
  right->resize(x1, _yAxis.y(0), x1, _yAxis.y(1));
}

void Fl_PlotXYY::_drawAxes() {
  Fl_PlotXY::_drawAxes();
  if (_axis[2])
    _axis[2]->draw();
}

void Fl_PlotXYY::_drawGrid() {
  Fl_PlotXY::_drawGrid();
  if (_axis[2])
    _drawGridOf(*_axis[2], false);
}

int Fl_PlotXYY::_yAxisRightHandler(int, int, int, int, int) { return 0; }

int Fl_PlotXYY::_dataBoxHandler(int event, int x, int y, int xDown, int yDown) {
  const int result = Fl_PlotXY::_dataBoxHandler(event, x, y, xDown, yDown);
  if (event == FL_RELEASE && _axis[2]) {
    _clampToBox(x, y);
    // Pixel y grows downwards, so the larger y goes first: a drag from 50 to 120 zooms from
    // unmapY(120) to unmapY(50).
    _axis[2]->zoom(_axis[2]->unmapY(std::max(yDown, y)), _axis[2]->unmapY(std::min(yDown, y)));
  }
  return result;
}
