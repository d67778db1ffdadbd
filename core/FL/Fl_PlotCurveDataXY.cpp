#include "Fl_PlotCurveDataXY.h"

#include "Fl_PlotAxis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

Fl_PlotCurveDataXY::Fl_PlotCurveDataXY(unsigned n, const double* x, const double* y) { data(0, n, x, y); }

Fl_PlotCurveDataXY::Fl_PlotCurveDataXY(const char* title, unsigned n, const double* x, const double* y) {
  Fl_PlotCurve::title(title);
  data(0, n, x, y);
}

void Fl_PlotCurveDataXY::numSections(unsigned n) {
  _sections(n);
  _change();
}

void Fl_PlotCurveDataXY::_sections(unsigned n) {
  _data.resize(n);
  Fl_PlotCurveXY::numSections(n);
}

// Section UINT_MAX cannot exist: the section count would not fit 32 bits.
std::vector<Fl_PlotCurveDataXY::point_t>* Fl_PlotCurveDataXY::_section(unsigned section) {
  if (section == UINT_MAX)
    return nullptr;
  if (section >= _data.size())
    _sections(section + 1);
  return &_data[section];
}

bool Fl_PlotCurveDataXY::_resize(unsigned section, unsigned n) {
  std::vector<point_t>* points = _section(section);
  if (points)
    points->resize(n, point_t{0, 0});
  return points != nullptr;
}

unsigned Fl_PlotCurveDataXY::numPoints(unsigned section) const {
  return section < _data.size() ? static_cast<unsigned>(_data[section].size()) : 0;
}

void Fl_PlotCurveDataXY::numPoints(unsigned section, unsigned n) {
  if (_resize(section, n))
    _change();
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned i, double& x, double& y) const {
  if (section < _data.size() && i < _data[section].size()) {
    x = _data[section][i].x + _xOffset;
    y = _data[section][i].y;
  } else {
    x = y = 0;
  }
}

template <class value_t>
void Fl_PlotCurveDataXY::_write(unsigned section, unsigned index, unsigned n, const value_t* x, const value_t* y) {
  std::vector<point_t>* points = _section(section);
  if (!points)
    return;
  for (unsigned k = 0; k < n; ++k) {
    if (x)
      (*points)[index + k].x = x[k];
    if (y)
      (*points)[index + k].y = y[k];
  }
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned n, const double* x, const double* y) {
  if (_resize(section, n))
    _write(section, 0, n, x, y);
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned n, const float* x, const float* y) {
  if (_resize(section, n))
    _write(section, 0, n, x, y);
}

// Points past index UINT_MAX cannot be counted: such a write is refused.
void Fl_PlotCurveDataXY::data(unsigned section, unsigned index, unsigned n, const double* x, const double* y) {
  if (uint64_t(index) + n > UINT_MAX)
    return;
  if (numPoints(section) < index + n && !_resize(section, index + n))
    return;
  _write(section, index, n, x, y);
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned index, unsigned n, const float* x, const float* y) {
  if (uint64_t(index) + n <= UINT_MAX && _resize(section, index + n))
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

void Fl_PlotCurveDataXY::xOffset(double dx) {
  if (dx == _xOffset)
    return;
  _xOffset = dx;
  _change();
}

void Fl_PlotCurveDataXY::_range(double point_t::*coordinate, double offset, double& lo, double& hi) const {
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
  lo = low <= high ? low + offset : 0;
  hi = low <= high ? high + offset : 0;
}

void Fl_PlotCurveDataXY::xRange(double& lo, double& hi) const { _range(&point_t::x, _xOffset, lo, hi); }
void Fl_PlotCurveDataXY::yRange(double& lo, double& hi) const { _range(&point_t::y, 0, lo, hi); }

unsigned Fl_PlotCurveDataXY::points(unsigned section, double* x, double* y, unsigned max, unsigned start) const {
  if (section >= numSections() || section >= _data.size() || start >= _data[section].size())
    return 0;
  const unsigned n = std::min<unsigned>(max, static_cast<unsigned>(_data[section].size()) - start);
  const point_t* p = _data[section].data() + start;
  const Fl_PlotAxis* X = xAxis();
  const Fl_PlotAxis* Y = yAxis();
  for (unsigned k = 0; k < n; ++k) {
    x[k] = X ? X->mapX(p[k].x + _xOffset) : p[k].x + _xOffset;
    y[k] = Y ? Y->mapY(p[k].y) : p[k].y;
  }
  return n;
}
