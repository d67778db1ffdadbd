/*
 * Holds the contents of an overlay mark and works out its pixels anew on each request, so nothing
 * needs updating when an axis moves.
 */
#include "Fl_PlotOverlay.h"

#include "Fl_PlotAxis.h"

void Fl_PlotOverlay::axes(const Fl_PlotAxis* x, const Fl_PlotAxis* y, const Fl_PlotAxis* z) {
  _axes[0] = x;
  _axes[1] = y;
  _axes[2] = z;
}

void Fl_PlotOverlay::label(const UtilString& text, int xAlign, int yAlign) {
  _label = text;
  _xAlign = static_cast<int16_t>(xAlign);
  _yAlign = static_cast<int16_t>(yAlign);
}

void Fl_PlotOverlay::callback(callback_t fn, void* argument) {
  _callback = fn;
  _argument = argument;
}

// Every axis contributes along both screen directions, so a slanted axis
// moves the point along its slant.
double Fl_PlotOverlay::_pixel(unsigned i, bool vertical) const {
  const point_t& p = _points.at(i);
  if (!_axes[0] || !_axes[1])
    return vertical ? p.y : p.x;
  const double values[3] = {p.x, p.y, p.z};
  // Starts where the axes begin and adds each value's distance from its axis's first limit times
  // the pixels per unit. With upright axes, start 100, limit 0 and scale 2, x = 10 lands on pixel
  // 120.
  double pixel = vertical ? _axes[1]->y(0) : _axes[0]->x(0);
  for (int a = 0; a < 3; ++a)
    if (_axes[a])
      pixel += (_axes[a]->value(values[a]) - _axes[a]->limit(0)) * (vertical ? _axes[a]->yScale() : _axes[a]->xScale());
  return pixel;
}

bool Fl_PlotOverlay::callback(int dx, int dy) const {
  if (!_callback)
    return false;
  _callback(_argument, dx, dy);
  return true;
}
