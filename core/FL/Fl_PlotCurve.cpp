/*
 * Holds the settings shared by a plot's data series and turns runs of pixel points into lines and
 * dots cut to the clip region. A setter marks the curve changed just when the value differs, and
 * the flag stays set until draw() clears it. For lines, _clipBox() is asked first, _segments()
 * then cuts and rounds into a buffer without touching the toolkit, and _drawSegments() paints that
 * buffer.
 */
#include "Fl_PlotCurve.h"

#include "Fl_Plot.h"

#include <FL/fl_draw.H>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// (int)(v + 0.5); values beyond int become the smallest int.
int toPixel(double v) {
  const double r = v + 0.5;
  // The range is tested before the cast because converting an unrepresentable double to int is
  // undefined; NaN fails the test and gives INT_MIN too.
  return r >= INT_MIN && r < static_cast<double>(INT_MAX) + 1.0 ? static_cast<int>(r) : INT_MIN;
}

// Liang-Barsky: cuts the segment to the box; false when nothing is left.
bool clipSegment(const Fl_PlotCurve::box_t& b, double& ax, double& ay, double& bx, double& by) {
  const double dx = bx - ax, dy = by - ay;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - b.x0, b.x1 - ax, ay - b.y0, b.y1 - ay};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge: there is no crossing to divide by, so the start alone decides.
    if (p[i] == 0) {
      if (q[i] < 0)
        return false;
      continue;
    }
    // Negative p enters through the edge, positive p leaves. From x = -5 to 15 in a box 0 to 10,
    // t0 = 5/20 and t1 = 15/20, which leaves 0 to 10.
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1)
      return false;
  }
  // The start is copied because ax and ay are overwritten before the end is computed from them.
  const double sx = ax, sy = ay;
  ax = sx + t0 * dx;
  ay = sy + t0 * dy;
  bx = sx + t1 * dx;
  by = sy + t1 * dy;
  return true;
}

}  // namespace

Fl_PlotCurve::box_t Fl_PlotCurve::_clipBox() {
  // A window-sized margin keeps lines that leave the box at their slope.
  constexpr int kFar = 16000, kMargin = 4;
  int X, Y, W, H;
  fl_clip_box(-kFar, -kFar, 2 * kFar, 2 * kFar, X, Y, W, H);
  return {double(X - kMargin), double(Y - kMargin), double(X + W + kMargin), double(Y + H + kMargin)};
}

Fl_PlotCurve::~Fl_PlotCurve() {
  if (_parent)
    _parent->remove(this);
}

void Fl_PlotCurve::title(const UtilString& text) {
  if (text == _title)
    return;
  _title = text;
  _changed = true;
}

void Fl_PlotCurve::color(Fl_Color c) {
  if (c == _color)
    return;
  _color = c;
  _changed = true;
}

void Fl_PlotCurve::line(line_t l) {
  if (l == _line)
    return;
  _line = static_cast<uint8_t>(l);
  _changed = true;
}

void Fl_PlotCurve::style(style_t s) {
  if (s == _style)
    return;
  _style = static_cast<uint8_t>(s);
  _changed = true;
}

void Fl_PlotCurve::symbol(symbol_t s) {
  if (s == _symbol)
    return;
  _symbol = static_cast<uint8_t>(s);
  _changed = true;
}

void Fl_PlotCurve::parent(Fl_Plot* p) {
  if (p == _parent)
    return;
  if (_parent)
    _parent->remove(this);
  if (p)
    p->add(this);
}

void Fl_PlotCurve::_segments(const box_t& box, unsigned n, const double x[], const double y[],
                             std::vector<segment_t>& lines) {
  for (unsigned i = 1; i < n; ++i) {
    double ax = x[i - 1], ay = y[i - 1], bx = x[i], by = y[i];
    // One bad point drops both lines that touch it, leaving a gap.
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
      continue;
    if (clipSegment(box, ax, ay, bx, by))
      lines.push_back({toPixel(ax), toPixel(ay), toPixel(bx), toPixel(by)});
  }
}

void Fl_PlotCurve::_drawSegments(const segment_t* lines, size_t n) {
  for (size_t i = 0; i < n; ++i)
    fl_line(lines[i].x0, lines[i].y0, lines[i].x1, lines[i].y1);
}

void Fl_PlotCurve::_drawDots(unsigned n, const double x[], const double y[]) {
  const box_t box = _clipBox();
  for (unsigned i = 0; i < n; ++i) {
    // Negated so that NaN, which fails every comparison, is skipped as well.
    if (!(x[i] >= box.x0 && x[i] <= box.x1 && y[i] >= box.y0 && y[i] <= box.y1))
      continue;
    const int px = toPixel(x[i]), py = toPixel(y[i]);
    fl_arc(px, py, 3, 3, 0, 360);
    fl_rectf(px, py, 3, 3);
  }
}
