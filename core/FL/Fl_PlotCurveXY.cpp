#include "Fl_PlotCurveXY.h"

#include "Fl_Plot.h"
#include "Fl_PlotAxis.h"

#include <FL/fl_draw.H>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Shared by every curve: raw mapped points of one chunk and the reduced
// points of a section. They only grow and live until the program ends.
constexpr unsigned kChunk = 4096;
std::vector<double>& scratch(int i) {
  static std::vector<double> buffers[4];
  return buffers[i];
}

}  // namespace

Fl_PlotCurveXY::columns_t::columns_t(std::vector<double>& x, std::vector<double>& y, int left, int right)
    : _x(x), _y(y), _left(left), _right(right) {
  _x.clear();
  _y.clear();
}

void Fl_PlotCurveXY::columns_t::add(double px, double py) {
  if (!std::isfinite(px) || !std::isfinite(py)) {
    flush();
    _emit(px, py);
    return;
  }
  const long c = column(px);
  if (_count && c == _column) {
    if (py < _low.y)
      _low = {px, py, _count};
    if (py > _high.y)
      _high = {px, py, _count};
    _last = {px, py, _count};
    ++_count;
    return;
  }
  flush();
  _column = c;
  _first = _low = _high = _last = {px, py, 0};
  _count = 1;
}

void Fl_PlotCurveXY::columns_t::flush() {
  if (!_count)
    return;
  const point_t& a = _low.seq < _high.seq ? _low : _high;
  const point_t& b = _low.seq < _high.seq ? _high : _low;
  long emitted = -1;
  for (const point_t* p : {static_cast<const point_t*>(&_first), &a, &b, static_cast<const point_t*>(&_last)}) {
    if (p->seq > emitted) {
      _emit(p->x, p->y);
      emitted = p->seq;
    }
  }
  _count = 0;
}

bool Fl_PlotCurveXY::empty() const { return numSections() == 0 || numPoints(0) == 0; }

void Fl_PlotCurveXY::_range(bool ofY, double& lo, double& hi) const {
  bool found = false;
  lo = hi = 0;
  for (unsigned s = 0; s < numSections(); ++s) {
    const unsigned n = numPoints(s);
    for (unsigned i = 0; i < n; ++i) {
      double x, y;
      data(s, i, x, y);
      const double v = ofY ? y : x;
      if (std::isnan(v))
        continue;
      if (!found) {
        lo = hi = v;
        found = true;
      } else {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
  }
}

void Fl_PlotCurveXY::xRange(double& lo, double& hi) const { _range(false, lo, hi); }
void Fl_PlotCurveXY::yRange(double& lo, double& hi) const { _range(true, lo, hi); }

void Fl_PlotCurveXY::point(unsigned section, unsigned i, double& x, double& y) const {
  data(section, i, x, y);
  if (_xAxis)
    x = _xAxis->mapX(x);
  if (_yAxis)
    y = _yAxis->mapY(y);
}

unsigned Fl_PlotCurveXY::points(unsigned section, double* x, double* y, unsigned max, unsigned start) const {
  if (section >= numSections())
    return 0;
  const unsigned n = numPoints(section);
  if (start >= n)
    return 0;
  unsigned k = 0;
  for (; k < max && start + k < n; ++k)
    point(section, start + k, x[k], y[k]);
  return k;
}

void Fl_PlotCurveXY::xAxis(const Fl_PlotAxis* axis) {
  _xAxis = axis;
  _change();
}

void Fl_PlotCurveXY::yAxis(const Fl_PlotAxis* axis) {
  _yAxis = axis;
  _change();
}

void Fl_PlotCurveXY::_reduce(unsigned section, columns_t& columns) const {
  std::vector<double>& xs = scratch(0);
  std::vector<double>& ys = scratch(1);
  const unsigned n = numPoints(section);
  for (unsigned start = 0; start < n; start += kChunk) {
    const unsigned got = points(section, xs.data(), ys.data(), kChunk, start);
    for (unsigned k = 0; k < got; ++k)
      columns.add(xs[k], ys[k]);
  }
}

void Fl_PlotCurveXY::draw() {
  Fl_Plot* plot = parent();
  if (plot && _xAxis && _yAxis) {
    int X, Y, W, H;
    fl_clip_box(plot->x(), plot->y(), plot->w(), plot->h(), X, Y, W, H);
    std::vector<double>& xs = scratch(0);
    std::vector<double>& ys = scratch(1);
    xs.resize(std::max<size_t>(xs.size(), kChunk));
    ys.resize(std::max<size_t>(ys.size(), kChunk));
    const Fl_Color c = plot->curveColor(this), bg = plot->plotColor();
    const bool dots = style() == CURVE_STYLE_SYMBOLS;
    for (unsigned s = 0; s < numSections(); ++s) {
      const unsigned n = numPoints(s);
      if (n == 0)
        continue;
      fl_color(fl_color_average(c, bg, static_cast<float>(intensity(s))));
      columns_t reduced(scratch(2), scratch(3), X, X + W - 1);
      if (!dots)
        _reduce(s, reduced);
      for (unsigned start = 0; dots && start < n; start += kChunk) {
        const unsigned got = points(s, xs.data(), ys.data(), kChunk, start);
        for (unsigned k = 0; k < got; ++k) {
          if (scratch(2).empty() || std::lround(xs[k]) != std::lround(scratch(2).back()) ||
              std::lround(ys[k]) != std::lround(scratch(3).back()))
            scratch(2).push_back(xs[k]), scratch(3).push_back(ys[k]);  // a dot per pixel is enough
        }
      }
      reduced.flush();
      _drawCurve(static_cast<unsigned>(scratch(2).size()), scratch(2).data(), scratch(3).data());
    }
  }
  Fl_PlotCurve::draw();
}
