#include "Fl_PlotCurveDataXY.h"

#include "Fl_PlotAxis.h"

#include <algorithm>
#include <cmath>

Fl_PlotCurveDataXY::Fl_PlotCurveDataXY(unsigned n, const double* x, const double* y) { data(0, n, x, y); }

Fl_PlotCurveDataXY::Fl_PlotCurveDataXY(const char* title, unsigned n, const double* x, const double* y) {
  Fl_PlotCurve::title(title);
  data(0, n, x, y);
}

void Fl_PlotCurveDataXY::numSections(unsigned n) {
  _data.resize(n);
  Fl_PlotCurveXY::numSections(n);
}

std::vector<Fl_PlotCurveDataXY::point_t>& Fl_PlotCurveDataXY::_section(unsigned section) {
  if (section >= _data.size())
    numSections(section + 1);
  return _data[section];
}

unsigned Fl_PlotCurveDataXY::numPoints(unsigned section) const {
  return section < _data.size() ? static_cast<unsigned>(_data[section].size()) : 0;
}

void Fl_PlotCurveDataXY::numPoints(unsigned section, unsigned n) { _section(section).resize(n, point_t{0, 0}); }

void Fl_PlotCurveDataXY::data(unsigned section, unsigned i, double& x, double& y) const {
  if (section < _data.size() && i < _data[section].size()) {
    x = _data[section][i].x;
    y = _data[section][i].y;
  } else {
    x = y = 0;
  }
}

template <class value_t>
void Fl_PlotCurveDataXY::_write(unsigned section, unsigned index, unsigned n, const value_t* x, const value_t* y) {
  std::vector<point_t>& points = _section(section);
  for (unsigned k = 0; k < n; ++k) {
    if (x)
      points[index + k].x = x[k];
    if (y)
      points[index + k].y = y[k];
  }
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned n, const double* x, const double* y) {
  numPoints(section, n);
  _write(section, 0, n, x, y);
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned n, const float* x, const float* y) {
  numPoints(section, n);
  _write(section, 0, n, x, y);
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned index, unsigned n, const double* x, const double* y) {
  if (numPoints(section) < index + n)
    numPoints(section, index + n);
  _write(section, index, n, x, y);
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned index, unsigned n, const float* x, const float* y) {
  numPoints(section, index + n);
  _write(section, index, n, x, y);
}

double Fl_PlotCurveDataXY::x(unsigned section, unsigned i) const {
  double vx, vy;
  data(section, i, vx, vy);
  return vx;
}

double Fl_PlotCurveDataXY::y(unsigned section, unsigned i) const {
  double vx, vy;
  data(section, i, vx, vy);
  return vy;
}

void Fl_PlotCurveDataXY::x(unsigned section, unsigned i, double v) {
  if (section < _data.size() && i < _data[section].size())
    _data[section][i].x = v;
}

void Fl_PlotCurveDataXY::y(unsigned section, unsigned i, double v) {
  if (section < _data.size() && i < _data[section].size())
    _data[section][i].y = v;
}

void Fl_PlotCurveDataXY::_range(double point_t::*coordinate, double& lo, double& hi) const {
  // Written so that NaN drops out of both comparisons and the loop has no
  // branch: this runs over every point on every redraw.
  double low = HUGE_VAL, high = -HUGE_VAL;
  for (unsigned s = 0; s < numSections() && s < _data.size(); ++s) {
    for (const point_t& p : _data[s]) {
      const double v = p.*coordinate;
      low = v < low ? v : low;
      high = v > high ? v : high;
    }
  }
  lo = low <= high ? low : 0;
  hi = low <= high ? high : 0;
}

void Fl_PlotCurveDataXY::xRange(double& lo, double& hi) const { _range(&point_t::x, lo, hi); }
void Fl_PlotCurveDataXY::yRange(double& lo, double& hi) const { _range(&point_t::y, lo, hi); }

unsigned Fl_PlotCurveDataXY::points(unsigned section, double* x, double* y, unsigned max, unsigned start) const {
  if (section >= numSections() || section >= _data.size() || start >= _data[section].size())
    return 0;
  const unsigned n = std::min<unsigned>(max, static_cast<unsigned>(_data[section].size()) - start);
  const point_t* p = _data[section].data() + start;
  const Fl_PlotAxis* X = xAxis();
  const Fl_PlotAxis* Y = yAxis();
  for (unsigned k = 0; k < n; ++k) {
    x[k] = X ? X->mapX(p[k].x) : p[k].x;
    y[k] = Y ? Y->mapY(p[k].y) : p[k].y;
  }
  return n;
}
