/*
 * Draws curves over an x and a y axis and turns the mouse into picked points and zoom boxes.
 * draw() settles automatic ranges, lays out and paints the surroundings when something changed,
 * then repaints the inside every time. handle() chooses a mode from where the press fell, keeps it
 * until the release and passes the events to that mode's handler. The axes tie the two together:
 * layout gives them their pixels, and the grid, the curves, the hit tests and the zoom all read
 * them.
 */
#include "Fl_PlotXY.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Tolerance of the square option and its number of adjustments.
constexpr double kSquareTolerance = 0.005;
constexpr int kSquareSteps = 5;
// A press that moves further than this becomes a zoom box.
constexpr int kClickSlop = 4;
// Squared pixel distance within which a click marks a data point.
constexpr double kPickDistance2 = 25;

// The value at an end of an axis (its limit, taken back out of the
// logarithm on a logarithmic axis).
double endValue(const Fl_PlotAxis& axis, int end) {
  // Overlay points are given as plain values, so a logarithmic limit has to be turned back before
  // it can serve as one.
  return axis.logScale() ? std::exp(axis.limit(end)) : axis.limit(end);
}

// The range an axis returns to: the saved one while zoomed, else the manual one.
void referenceRange(const Fl_PlotAxis& axis, double& a, double& b) {
  a = axis.range(0);
  b = axis.range(1);
}

}  // namespace

Fl_PlotXY::Fl_PlotXY(int x, int y, int w, int h, const char* label)
    : Fl_Plot(x, y, w, h, label), _xAxis(this), _yAxis(this) {
  _axis[0] = &_xAxis;
  _axis[1] = &_yAxis;
  _xAxis.drawMode(Fl_PlotAxis::AXIS_DRAW_BOTTOM);
  _yAxis.drawMode(Fl_PlotAxis::AXIS_DRAW_LEFT);
  // A virtual call in a constructor does not reach a subclass's override; naming the class makes
  // that plain.
  Fl_PlotXY::_layout();
}

void Fl_PlotXY::add(Fl_PlotCurveXY* curve) {
  if (!curve)
    return;
  Fl_Plot::add(curve);
  curve->xAxis(&_xAxis);
  curve->yAxis(&_yAxis);
}

// Counts by the same test as curve(n, yAxis), so every n below this count finds a curve there.
unsigned Fl_PlotXY::curves(const Fl_PlotAxis* yAxis) const {
  unsigned n = 0;
  for (unsigned i = 0; i < curves(); ++i) {
    auto* c = dynamic_cast<Fl_PlotCurveXY*>(curve(i));
    if (c && !c->empty() && c->yAxis() == yAxis)
      ++n;
  }
  return n;
}

Fl_PlotCurveXY* Fl_PlotXY::curve(unsigned n, const Fl_PlotAxis* yAxis) const {
  for (unsigned i = 0; i < curves(); ++i) {
    auto* c = dynamic_cast<Fl_PlotCurveXY*>(curve(i));
    // n drops only on a match, because && stops before it otherwise: with n = 1 the first match
    // lowers it to 0 and the second is returned.
    if (c && !c->empty() && c->yAxis() == yAxis && n-- == 0)
      return c;
  }
  return nullptr;
}

void Fl_PlotXY::_range(bool ofY, double& lo, double& hi, const Fl_PlotAxis* yAxis) const {
  bool found = false;
  lo = hi = 0;
  for (unsigned i = 0; i < curves(); ++i) {
    auto* c = dynamic_cast<Fl_PlotCurveXY*>(curve(i));
    // The y axis matters for y ranges only; the x range spans the curves of every y axis.
    if (!c || (ofY && c->yAxis() != yAxis))
      continue;
    double a, b;
    if (ofY)
      c->yRange(a, b);
    else
      c->xRange(a, b);
    lo = found ? std::min(lo, a) : a;
    hi = found ? std::max(hi, b) : b;
    found = true;
  }
}

void Fl_PlotXY::xRange(double& lo, double& hi) const { _range(false, lo, hi, nullptr); }
void Fl_PlotXY::yRange(double& lo, double& hi, const Fl_PlotAxis* yAxis) const { _range(true, lo, hi, yAxis); }

void Fl_PlotXY::square(bool on) {
  if (on == _square)
    return;
  _square = on;
  _change();
  redraw();
}

void Fl_PlotXY::resize(int x, int y, int w, int h) {
  // Calls Fl_Widget directly, passing over any resizing done by the classes between; _layout then
  // places the axes in the new box.
  Fl_Widget::resize(x, y, w, h);
  _layout();
}

int Fl_PlotXY::changed() const {
  // A changed axis is reported as a change of the plot, which makes draw() lay out and paint the
  // frame and axes again.
  return Fl_Plot::changed() | (_xAxis.changed() || _yAxis.changed() ? PLOT_CHANGED_AXIS : 0);
}

void Fl_PlotXY::_layoutOnce() {
  Fl_Plot::_layout();
  // fl_height() answers for the current font, so the font must be set before the margin is taken
  // from it: height 16 gives 4 pixels, 7 or less gives 2.
  fl_font(frameFont(), frameSize());
  const int mx = _xAxis.measure(), my = _yAxis.measure();
  const int q = fl_height() > 7 ? fl_height() / 4 : 2;
  const int left = x() + my + q, right = x() + w() - 1 - q;
  const int bottom = y() + h() - 1 - mx - q, top = _yTitle + _hTitle + q;
  _xAxis.resize(left, bottom, right, bottom);
  // The y axis runs upwards, so its end 0 has the larger pixel y. Code that needs top and bottom
  // sorts the two ends.
  _yAxis.resize(left, bottom, left, top);
}

bool Fl_PlotXY::_squareStep() {
  // The scales are pixels per unit, and a zero one could not be divided by below. Within half a
  // percent of each other they count as equal.
  const double t = std::fabs(_xAxis.xScale()), u = std::fabs(_yAxis.yScale());
  if (t == 0 || u == 0 || ((1 - kSquareTolerance) * t <= u && u <= (1 + kSquareTolerance) * t))
    return false;
  double x0, x1, y0, y1;
  referenceRange(_xAxis, x0, x1);
  referenceRange(_yAxis, y0, y1);
  const double sx = std::fabs(x1 - x0), sy = std::fabs(y1 - y0);
  // The axis with more pixels per unit gets a longer range, or the other a shorter one. Take x 0
  // to 100 over 200 pixels (t = 2). With y 0 to 200 over 200 pixels (u = 1), y takes 0 to 100 and
  // u becomes 2. With y 0 to 100 over 100 pixels, x is stretched to 0 to 200 and t becomes 1.
  // Stretching multiplies both ends, so it works about 0, not about the middle.
  if (t > u) {
    if (sy > sx)
      _yAxis.range(x0, x1);
    else
      _xAxis.range(x0 * t / u, x1 * t / u);
  } else {
    if (sx > sy)
      _xAxis.range(y0, y1);
    else
      _yAxis.range(y0 * u / t, y1 * u / t);
  }
  return true;
}

void Fl_PlotXY::_layout() {
  _layoutOnce();
  if (!_square)
    return;
  // Each step changes a range, so the axes are laid out again before their scales are compared
  // once more; the limit ends the loop even if they never agree.
  for (int step = 0; step < kSquareSteps && _squareStep(); ++step)
    _layoutOnce();
}

void Fl_PlotXY::_pushClip(bool) const {
  const int x0 = _xAxis.x(0), x1 = _xAxis.x(1);
  const int top = std::min(_yAxis.y(0), _yAxis.y(1)), bottom = std::max(_yAxis.y(0), _yAxis.y(1));
  // Leaves the frame's own pixels out: with x0 = 50 and x1 = 250 the clip starts at 51 and is 199
  // wide, ending at 249.
  fl_push_clip(x0 + 1, top + 1, x1 - x0 - 1, bottom - top - 1);
}

void Fl_PlotXY::_popClip() const { fl_pop_clip(); }

void Fl_PlotXY::draw() {
  double lo, hi;
  // Automatic ranges come first, because the layout and everything mapped through the axes depend
  // on them.
  if (_xAxis.autoRange()) {
    xRange(lo, hi);
    _xAxis.autoRange(lo, hi);
  }
  if (_yAxis.autoRange()) {
    yRange(lo, hi);
    _yAxis.autoRange(lo, hi);
  }
  if (damage() || (changed() & (PLOT_CHANGED | PLOT_CHANGED_AXIS))) {
    Fl_Plot::draw();
    _layout();
    _drawTitle();
    _drawFrame();
    _drawAxes();
  }
  // The whole inside of the frame: its width and height are x1 - x0 - 1 and
  // bottom - top - 1 pixels.
  _pushClip();
  int X, Y, W, H;
  fl_clip_box(x(), y(), w(), h(), X, Y, W, H);
  fl_color(plotColor());
  fl_rectf(X, Y, W, H);
  // Later layers cover earlier ones: the grid lies under the curves, the legends on top.
  _drawGrid();
  _drawCurves();
  _drawLegends();
  _popClip();
  _drawn();
}

void Fl_PlotXY::_drawFrame() {
  const int x0 = _xAxis.x(0), x1 = _xAxis.x(1), bottom = _yAxis.y(0), top = _yAxis.y(1);
  fl_color(frameColor());
  fl_line(x0, bottom, x1, bottom, x1, top);
  fl_line(x1, top, x0, top, x0, bottom);
}

void Fl_PlotXY::_drawAxes() {
  fl_color(frameColor());
  fl_font(frameFont(), frameSize());
  _xAxis.draw();
  _yAxis.draw();
}

void Fl_PlotXY::_drawGridOf(const Fl_PlotAxis& axis, bool vertical) const {
  if (!axis.tics() || axis.gridMode() == Fl_PlotAxis::AXIS_GRID_OFF)
    return;
  const bool zeroOnly = axis.gridMode() == Fl_PlotAxis::AXIS_GRID_ZERO;
  for (unsigned i = 0; i < axis.tics(); ++i) {
    const float v = axis.tic(i).value;
    // The zero line appears only when a tic sits exactly on 0.
    if (zeroOnly && v != 0)
      continue;
    if (vertical) {
      const int px = Fl_PlotAxis::pixel(axis.mapX(v));
      fl_line(px, _yAxis.y(0), px, _yAxis.y(1));
    } else {
      const int py = Fl_PlotAxis::pixel(axis.mapY(v));
      fl_line(_xAxis.x(0), py, _xAxis.x(1), py);
    }
  }
}

void Fl_PlotXY::_drawGrid() {
  fl_color(gridColor());
  _drawGridOf(_xAxis, true);
  _drawGridOf(_yAxis, false);
}

int Fl_PlotXY::handle(int event) {
  const int ex = Fl::event_x(), ey = Fl::event_y();
  switch (event) {
    case FL_PUSH: {
      _xDownAt = ex;
      _yDownAt = ey;
      const int xlo = std::min(_xAxis.x(0), _xAxis.x(1)), xhi = std::max(_xAxis.x(0), _xAxis.x(1));
      const int ylo = std::min(_yAxis.y(0), _yAxis.y(1)), yhi = std::max(_yAxis.y(0), _yAxis.y(1));
      // With the box at x 50 to 250 and y 20 to 180, a press at (100, 190) is on the x axis, (30,
      // 100) on the left y axis and (260, 100) on the right one if there is one. Above the box and
      // in the corners nothing is hit.
      const bool inX = ex >= xlo && ex <= xhi, inY = ey >= ylo && ey <= yhi;
      if (inX && inY)
        _event = DATACLICK;
      else if (inX)
        _event = ey > yhi ? XAXIS : OFF;
      else if (inY && ex < xlo)
        _event = YAXISLEFT;
      else if (inY)
        _event = _axis[2] ? YAXISRIGHT : OFF;
      else
        _event = OFF;
      break;
    }
    case FL_DRAG:
    case FL_RELEASE:
      // A move of 4 pixels is still a click, 5 make it a box. The mode never turns back, so
      // returning to the start does not make it a click again.
      if (_event == DATACLICK && (std::abs(ex - _xDownAt) > kClickSlop || std::abs(ey - _yDownAt) > kClickSlop))
        _event = DATABOX;
      break;
    default:
      return 0;
  }
  // Indexed by eventmode_t; member pointers call the overrides.
  static constexpr int (Fl_PlotXY::*handlers[])(int, int, int, int, int) = {nullptr,
                                                                            &Fl_PlotXY::_xAxisHandler,
                                                                            &Fl_PlotXY::_yAxisLeftHandler,
                                                                            &Fl_PlotXY::_yAxisRightHandler,
                                                                            &Fl_PlotXY::_dataClickHandler,
                                                                            &Fl_PlotXY::_dataBoxHandler};
  // OFF has no handler and gives 0. FLTK then offers the press elsewhere and sends this widget no
  // drag or release for it.
  const auto handler = handlers[_event];
  const int result = handler ? (this->*handler)(event, ex, ey, _xDownAt, _yDownAt) : 0;
  // Cleared only after the handler has run, since the release is what completes a click or a box.
  if (event == FL_RELEASE)
    _event = OFF;
  if (changed())
    redraw();
  return result;
}

int Fl_PlotXY::_xAxisHandler(int, int, int, int, int) { return 0; }
int Fl_PlotXY::_yAxisLeftHandler(int, int, int, int, int) { return 0; }
int Fl_PlotXY::_yAxisRightHandler(int, int, int, int, int) { return 0; }

// Claims the press and the drags by returning 1, but searches on release only, as it goes through
// every point of every curve.
int Fl_PlotXY::_dataClickHandler(int event, int x, int y, int, int) {
  if (event != FL_RELEASE)
    return 1;
  const Fl_PlotCurveXY* found = nullptr;
  unsigned foundSection = 0, foundIndex = 0;
  double best = kPickDistance2;
  for (unsigned c = 0; c < curves(); ++c) {
    auto* curve = dynamic_cast<const Fl_PlotCurveXY*>(Fl_Plot::curve(c));
    if (!curve || !curve->xAxis() || !curve->yAxis())
      continue;
    for (unsigned s = 0; s < curve->numSections(); ++s) {
      const unsigned n = curve->numPoints(s);
      for (unsigned i = 0; i < n; ++i) {
        double px, py;
        curve->point(s, i, px, py);
        const double d2 = (px - x) * (px - x) + (py - y) * (py - y);
        // The first hit may lie exactly at the limit, such as 3 across and 4 down (9 + 16 = 25);
        // later ones must be strictly nearer, so the earlier of equals stays. A NaN distance fails
        // both tests.
        if (d2 < best || (!found && d2 <= best)) {
          best = d2;
          found = curve;
          foundSection = s;
          foundIndex = i;
        }
      }
    }
  }
  if (!found) {
    // A click away from all points removes the marks.
    overlays(0);
    return 1;
  }
  const Fl_PlotAxis& X = *found->xAxis();
  const Fl_PlotAxis& Y = *found->yAxis();
  double vx, vy;
  found->data(foundSection, foundIndex, vx, vy);
  overlays(0);
  overlays(2);
  Fl_PlotOverlay& vertical = overlay(0);
  vertical.axes(&X, &Y, nullptr);
  vertical.points(2);
  vertical.point(0, vx, endValue(Y, 0), 0);
  vertical.point(1, vx, endValue(Y, 1), 0);
  vertical.label(UtilString(0, "%.3g", vx), 0, 1);
  Fl_PlotOverlay& horizontal = overlay(1);
  horizontal.axes(&X, &Y, nullptr);
  // The label sits at an overlay's first point, so the line starts from the side where the y axis
  // stands.
  const int nearEnd = Y.x(0) == X.x(0) ? 0 : 1;
  horizontal.points(2);
  horizontal.point(0, endValue(X, nearEnd), vy, 0);
  horizontal.point(1, endValue(X, 1 - nearEnd), vy, 0);
  const bool left = Y.drawMode() == Fl_PlotAxis::AXIS_DRAW_LEFT;
  horizontal.label(UtilString(0, "%.3g", vy), left ? 1 : -1, 0);
  return 1;
}

void Fl_PlotXY::_clampToBox(int& x, int& y) const {
  // std::clamp needs its bounds in order, hence the sorting of the ends.
  x = std::clamp(x, std::min(_xAxis.x(0), _xAxis.x(1)), std::max(_xAxis.x(0), _xAxis.x(1)));
  y = std::clamp(y, std::min(_yAxis.y(0), _yAxis.y(1)), std::max(_yAxis.y(0), _yAxis.y(1)));
}

int Fl_PlotXY::_dataBoxHandler(int event, int x, int y, int xDown, int yDown) {
  if (event == FL_PUSH)
    return 1;
  if (event != FL_DRAG && event != FL_RELEASE)
    return 0;
  // Only the current point is clamped: handle() enters this mode from DATACLICK alone, whose press
  // was inside the box.
  _clampToBox(x, y);
  if (event == FL_DRAG) {
    // The band is given no axes, so its corners are taken as pixels; an overlay left from a click
    // would carry axes.
    overlays(0);
    overlays(1);
    Fl_PlotOverlay& band = overlay(0);
    band.points(5);
    // The first corner comes again at the end to close the outline.
    const int corners[5][2] = {{x, y}, {xDown, y}, {xDown, yDown}, {x, yDown}, {x, y}};
    for (unsigned i = 0; i < 5; ++i)
      band.point(i, corners[i][0], corners[i][1], 0);
    return 1;
  }
  overlays(0);
  _xAxis.zoom(_xAxis.unmapX(std::min(xDown, x)), _xAxis.unmapX(std::max(xDown, x)));
  // Pixels grow downwards, so the larger one is the low value: a drag between y 40 and 160 zooms
  // from unmapY(160) to unmapY(40).
  _yAxis.zoom(_yAxis.unmapY(std::max(yDown, y)), _yAxis.unmapY(std::min(yDown, y)));
  redraw();
  return 1;
}
