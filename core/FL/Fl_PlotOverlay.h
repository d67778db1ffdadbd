#pragma once

#include "UtilString.h"

#include <cstdint>
#include <vector>

class Fl_PlotAxis;

// A mark drawn over a plot in its overlay pass: a polyline through a few
// points with an optional label at the first point, or a callback that
// draws whatever it likes. Points are pixels when the overlay lacks an x or
// a y axis, else values on its axes, so the mark follows zoom and rescale.
// The axes are not owned and must outlive the overlay's drawing.
class Fl_PlotOverlay {
 public:
  struct point_t {
    double x, y, z;
  };
  // Draws the overlay itself, offset by (dx, dy) pixels.
  typedef void (*callback_t)(void* argument, int dx, int dy);

  void axes(const Fl_PlotAxis* x, const Fl_PlotAxis* y, const Fl_PlotAxis* z);
  void points(unsigned n) { _points.resize(n, point_t{0, 0, 0}); }
  void point(unsigned i, double x, double y, double z) { _points.at(i) = {x, y, z}; }
  void label(const UtilString& text, int xAlign, int yAlign);
  void callback(callback_t fn, void* argument);

  unsigned points() const { return static_cast<unsigned>(_points.size()); }
  double xPoint(unsigned i) const { return _points.at(i).x; }
  double yPoint(unsigned i) const { return _points.at(i).y; }
  double zPoint(unsigned i) const { return _points.at(i).z; }
  int xAlign() const { return _xAlign; }
  int yAlign() const { return _yAlign; }
  const UtilString& label() const { return _label; }
  const Fl_PlotAxis* axis(int i) const { return _axes[i % 3]; }

  // Pixel position of point i.
  double x(unsigned i) const { return _pixel(i, false); }
  double y(unsigned i) const { return _pixel(i, true); }
  // True when a callback is set: it was called with (dx, dy).
  bool callback(int dx, int dy) const;

 private:
  double _pixel(unsigned i, bool vertical) const;

  std::vector<point_t> _points;
  const Fl_PlotAxis* _axes[3] = {nullptr, nullptr, nullptr};
  UtilString _label;
  int16_t _xAlign = 0, _yAlign = 0;
  callback_t _callback = nullptr;
  void* _argument = nullptr;
};
