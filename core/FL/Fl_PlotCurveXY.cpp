/*
 * Draws a curve in two phases. _prepare takes the visible part of the plot box, then _compute maps
 * each section's points, thins them through columns_t and cuts the lines into _lines, with _ends
 * marking where each section stops. draw() runs both itself unless _computed says that they are
 * done, paints the result and clears the flag, so the lines serve one drawing. Symbol curves skip
 * the thinning and are mapped again while they are painted.
 */
#include "Fl_PlotCurveXY.h"

#include "Fl_Plot.h"
#include "Fl_PlotAxis.h"

#include <FL/fl_draw.H>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Shared by every curve, used on the GUI thread only: mapped points of one
// chunk and a section's dots. They only grow and live until the program
// ends.
constexpr unsigned kChunk = 4096;
std::vector<double>& scratch(int i) {
  static std::vector<double> buffers[4];
  return buffers[i];
}
// A shared buffer of a chunk of mapped points.
double* chunk(int i) {
  std::vector<double>& buffer = scratch(i);
  buffer.resize(std::max<size_t>(buffer.size(), kChunk));
  return buffer.data();
}

}  // namespace

Fl_PlotCurveXY::columns_t::columns_t(std::vector<double>& x, std::vector<double>& y, int left, int right)
    : _x(x), _y(y), _left(left), _right(right) {}

void Fl_PlotCurveXY::columns_t::add(double px, double py) {
  // The waiting run goes out first, so the break keeps its place between the points before and
  // after it.
  if (!std::isfinite(px) || !std::isfinite(py)) {
    flush();
    _emit(px, py);
    return;
  }
  const long c = column(px);
  if (_count && c == _column) {
    // Strict comparisons keep the earliest of equal extremes, as _reduce promises for runs passed
    // in summary.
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
  // A lone point plays all four parts with seq 0, so flush() writes it once.
  _first = _low = _high = _last = {px, py, 0};
  _count = 1;
}

void Fl_PlotCurveXY::columns_t::flush() {
  if (!_count)
    return;
  // The extremes go out in the order they came, and a point that plays two parts is written once,
  // because seq must exceed the last one written. With y 3, 7, 1 in one column, first is seq 0,
  // highest seq 1, lowest and last both seq 2: three points come out.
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

// The first section alone decides, whatever the later ones hold.
bool Fl_PlotCurveXY::empty() const { return numSections() == 0 || numPoints(0) == 0; }

// NaN values are skipped but infinite ones count; without a usable value both ends are 0.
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

// A coordinate whose axis is missing stays an unmapped value.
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
  double* xs = chunk(0);
  double* ys = chunk(1);
  const unsigned n = numPoints(section);
  // Works in pieces that fit the shared buffers: 10000 points take calls of 4096, 4096 and 1808.
  for (unsigned start = 0; start < n; start += kChunk) {
    const unsigned got = points(section, xs, ys, kChunk, start);
    for (unsigned k = 0; k < got; ++k)
      columns.add(xs[k], ys[k]);
  }
}

size_t Fl_PlotCurveXY::_prepare() {
  const Fl_Plot* plot = parent();
  if (plot) {
    int X, Y, W, H;
    fl_clip_box(plot->x(), plot->y(), plot->w(), plot->h(), X, Y, W, H);
    _left = X;
    // Inclusive: X = 10 and W = 100 give columns 10 to 109.
    _right = X + W - 1;
    _box = _clipBox();
  }
  return 0;
}

void Fl_PlotCurveXY::_compute() {
  // A section's reduced points, kept by each thread rather than each curve.
  thread_local std::vector<double> xs, ys;
  _lines.clear();
  _ends.clear();
  for (unsigned s = 0; s < numSections(); ++s) {
    if (style() != CURVE_STYLE_SYMBOLS && numPoints(s) > 0) {
      xs.clear();
      ys.clear();
      columns_t reduced(xs, ys, _left, _right);
      _reduce(s, reduced);
      // The last run still waits in the reduction and would be lost without this.
      reduced.flush();
      _segments(_box, static_cast<unsigned>(xs.size()), xs.data(), ys.data(), _lines);
    }
    // Pushed for symbol and empty sections too, so that _ends[s] always belongs to section s.
    _ends.push_back(_lines.size());
  }
  _computed = true;
}

void Fl_PlotCurveXY::_dots(unsigned section) const {
  double* xs = chunk(0);
  double* ys = chunk(1);
  std::vector<double>& dx = scratch(2);
  std::vector<double>& dy = scratch(3);
  dx.clear();
  dy.clear();
  const unsigned n = numPoints(section);
  for (unsigned start = 0; start < n; start += kChunk) {
    const unsigned got = points(section, xs, ys, kChunk, start);
    for (unsigned k = 0; k < got; ++k) {
      // Compares with the last dot kept only, so a curve that returns to an earlier pixel adds a
      // dot there again.
      if (dx.empty() || std::lround(xs[k]) != std::lround(dx.back()) || std::lround(ys[k]) != std::lround(dy.back()))
        dx.push_back(xs[k]), dy.push_back(ys[k]);  // a dot per pixel is enough
    }
  }
}

void Fl_PlotCurveXY::draw() {
  Fl_Plot* plot = parent();
  if (plot && _xAxis && _yAxis) {
    if (!_computed) {
      _prepare();
      _compute();
    }
    const Fl_Color c = plot->curveColor(this), bg = plot->plotColor();
    const bool dots = style() == CURVE_STYLE_SYMBOLS;
    // The second bound leaves out sections added after _compute, which have no entry in _ends.
    for (unsigned s = 0; s < numSections() && s < _ends.size(); ++s) {
      if (numPoints(s) == 0)
        continue;
      fl_color(fl_color_average(c, bg, static_cast<float>(intensity(s))));
      if (dots) {
        _dots(s);
        _drawDots(static_cast<unsigned>(scratch(2).size()), scratch(2).data(), scratch(3).data());
        continue;
      }
      const size_t begin = s ? _ends[s - 1] : 0;
      _drawSegments(_lines.data() + begin, _ends[s] - begin);
    }
  }
  _computed = false;
  Fl_PlotCurve::draw();
}
