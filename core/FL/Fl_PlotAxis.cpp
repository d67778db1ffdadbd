/*
 * Maps values of one plot axis to pixels along a line between two points, and draws its tics,
 * labels and title. Each end keeps a manual range and an automatic one; _computeMapping() takes
 * the pair in use, widens it into limits, derives the pixel scales and remakes automatic tics.
 * Changes to the axis set _changed, which draw() clears. zoom() saves the range and modes that
 * unzoom() puts back. No font is selected here, so the caller must set FLTK's current font before
 * measure() and draw().
 */
#include "Fl_PlotAxis.h"

#include "Fl_Plot.h"
#include "UtilScanner.h"

#include <FL/fl_draw.H>
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Smallest span relative to the largest absolute value: with both ends at 5 the span becomes 5e-6,
// so the scales never divide by zero.
constexpr double kMinResolution = 1e-6;
// Absolute floor of the span when both ends are 0. A log axis also raises zero and negative values
// to it before taking the logarithm.
constexpr double kMinRange = 1e-30;
// The widest relative gap an axis takes (gap() clamps to it).
constexpr double kMaxGap = 0.1;
// A log axis covers two to eight decades. These are natural logs, like the limits of such an axis.
const double kMinLogRange = std::log(100.0);
const double kMaxLogRange = std::log(1e8);


int decimalDigits(long v) {
  int d = 1;
  for (; v >= 10; v /= 10)
    ++d;
  return d;
}

// 10^exponent applied to v: dividing by a power of ten above 1 and
// multiplying by one below keeps round decimal values exact.
double scaleDown(double v, int exponent) {
  // 0.3 * 10 is exactly 3, while 0.3 / 0.1 falls just below it and would lose a tic when floored.
  return exponent >= 0 ? v / std::pow(10.0, exponent) : v * std::pow(10.0, -exponent);
}

}  // namespace

// The parent is only stored here and first used by measure() and draw(), so a plot still under
// construction can pass itself.
Fl_PlotAxis::Fl_PlotAxis(const Fl_Plot* parent) : _parent(parent) {
  for (int i = 0; i < 2; ++i) {
    end_t& p = _point[i];
    p.x = i ? 50 : 0;
    p.y = 0;
    p.range[0] = p.range[1] = i ? 1 : -1;
    p.limit = 0;
    p.hold = 0;
    p.gap = 0.02;
    p.bound = {-DBL_MAX, DBL_MAX};
  }
  _computeMapping();
}

void Fl_PlotAxis::resize(int x0, int y0, int x1, int y1) {
  if (x0 == _point[0].x && y0 == _point[0].y && x1 == _point[1].x && y1 == _point[1].y)
    return;
  _point[0].x = x0;
  _point[0].y = y0;
  _point[1].x = x1;
  _point[1].y = y1;
  _changed = true;
  _computeMapping();
}

// The zoom ends first; otherwise a later unzoom() would put the saved range back over the new one.
void Fl_PlotAxis::range(double a, double b) {
  unzoom();
  _setRange(a, b);
}

void Fl_PlotAxis::autoRange(bool on) {
  unzoom();
  _setAutoRange(on);
}

void Fl_PlotAxis::autoHold(bool on) {
  unzoom();
  _setAutoHold(on);
}

// Applies the manual range again so that the new bound takes effect, which also ends a zoom. The
// clamped value replaces the stored one: an end at 10 bounded to 5 stays at 5 when the bound is
// later raised to 20. Automatic extents are not clamped.
void Fl_PlotAxis::bound(int end, double min, double max) {
  bound_t& b = _point[end & 1].bound;
  if (b.min == min && b.max == max)
    return;
  b = {min, max};
  if (_validRevert)
    range(_revertRange[0], _revertRange[1]);
  else
    range(_point[0].range[0], _point[1].range[0]);
}

// Bit 0 selects the end. Bit 1 asks for the range in force even during a zoom; without it a zoomed
// axis reports the range saved before the zoom.
double Fl_PlotAxis::range(int which) const {
  if (_validRevert && !(which & 2))
    return _revertRange[which & 1];
  return _point[which & 1].range[0];
}

void Fl_PlotAxis::_setRange(double a, double b) {
  // Each end is clamped to its own bound. NaN fails the comparison in std::min and so becomes the
  // bound's max.
  a = std::max(_point[0].bound.min, std::min(_point[0].bound.max, a));
  b = std::max(_point[1].bound.min, std::min(_point[1].bound.max, b));
  if (a == _point[0].range[0] && b == _point[1].range[0])
    return;
  _point[0].range[0] = a;
  _point[1].range[0] = b;
  // An automatic axis only stores the manual range, since its mapping reads the other pair.
  if (!_autoRange) {
    _computeMapping();
    _changed = true;
  }
}

void Fl_PlotAxis::_setAutoRange(bool on) {
  if (on == _autoRange)
    return;
  _autoRange = on;
  // Defeats the equality test in autoRange(a, b), so an extent equal to the stored one is not
  // dismissed there.
  _autoMapped = false;
  _changed = true;
  if (!on)
    _computeMapping();
}

// Turning hold on implies automatic ranging. Doing so while it is already on forgets the held
// extent and starts again from the next one.
void Fl_PlotAxis::_setAutoHold(bool on) {
  if (!on && !_autoHold)
    return;
  _autoHold = on;
  if (on)
    _autoRange = true;
  _validHold = false;
  _autoMapped = false;
  _changed = true;
}

void Fl_PlotAxis::autoRange(double a, double b) {
  end_t& p0 = _point[0];
  end_t& p1 = _point[1];
  // Compared with the automatic values: an extent that happens to equal the
  // manual range must still move an automatic axis.
  if (a == p0.range[1] && b == p1.range[1] && (!_autoRange || (_autoMapped && (!_autoHold || _validHold))))
    return;
  // Stored on a manual axis too, but the mapping does not read them until automatic ranging is on.
  p0.range[1] = a;
  p1.range[1] = b;
  if (!_autoRange)
    return;
  if (_autoHold) {
    if (!_validHold) {
      p0.hold = a;
      p1.hold = b;
      _validHold = true;
    } else {
      // pi is the upper end and pj the lower in the direction of the new extent. With 0 to 10
      // held, 2 to 12 grows the hold to 0 to 12, while 3 to 9 is widened back to 0 to 10 and
      // returns without remapping.
      end_t& pi = a <= b ? p1 : p0;
      end_t& pj = a <= b ? p0 : p1;
      if (pi.hold > pj.hold) {
        pi.range[1] = std::max(pi.range[1], pi.hold);
        pj.range[1] = std::min(pj.range[1], pj.hold);
        if (pi.range[1] == pi.hold && pj.range[1] == pj.hold)
          return;
        pi.hold = pi.range[1];
        pj.hold = pj.range[1];
      } else {
        // The held extent has no width or runs the other way, so it is replaced instead of merged.
        p0.hold = a;
        p1.hold = b;
      }
    }
  }
  _computeMapping();
  _changed = true;
}

void Fl_PlotAxis::zoom(double a, double b) {
  // Only the first zoom saves the state, so zooming in several steps still reverts to the range
  // before the first.
  if (!_validRevert) {
    _revertRange[0] = _point[0].range[0];
    _revertRange[1] = _point[1].range[0];
    _revertAuto = _autoRange;
    _revertHold = _autoHold;
    _validRevert = true;
  }
  _setRange(a, b);
  _setAutoRange(false);
  _autoHold = false;
  // The zoomed range must show even when it equals the stored manual one.
  _computeMapping();
  _changed = true;
}

void Fl_PlotAxis::unzoom() {
  if (!_validRevert)
    return;
  _validRevert = false;
  _setRange(_revertRange[0], _revertRange[1]);
  _autoHold = _revertHold;
  _setAutoRange(_revertAuto);
  // _setRange() and _setAutoRange() return early when nothing differs, so a manual axis is
  // remapped here in any case.
  if (!_autoRange)
    _computeMapping();
  _changed = true;
}

// The gap is a fraction of the span, half of it added at each end. NaN becomes the maximum.
// Setting it also ends the separate gaps of gaps().
void Fl_PlotAxis::gap(double g) {
  g = std::isnan(g) ? kMaxGap : std::max(0.0, std::min(kMaxGap, g));
  if (g == _point[0].gap && !_customGap)
    return;
  _point[0].gap = _point[1].gap = g;
  _customGap = false;
  _changed = true;
  _computeMapping();
}

// These gaps are amounts in axis units, one per end, not fractions: 0 to 10 with gaps 1 and 2
// shows -1 to 12. A log axis ignores them.
void Fl_PlotAxis::gaps(double g0, double g1) {
  g0 = g0 < 0 ? 0 : g0;
  g1 = g1 < 0 ? 0 : g1;
  if (_customGap && g0 == _point[0].gap && g1 == _point[1].gap)
    return;
  _point[0].gap = g0;
  _point[1].gap = g1;
  _customGap = true;
  _changed = true;
  _computeMapping();
}

void Fl_PlotAxis::logScale(bool on) {
  if (on == _logScale)
    return;
  _logScale = on;
  _changed = true;
  _computeMapping();
}

void Fl_PlotAxis::drawMode(drawmode_t mode) {
  if (mode == _drawMode)
    return;
  _drawMode = static_cast<uint8_t>(mode);
  _changed = true;
  _computeMapping();
}

void Fl_PlotAxis::gridMode(gridmode_t mode) {
  if (mode == _gridMode)
    return;
  _gridMode = static_cast<uint8_t>(mode);
  _changed = true;
}

void Fl_PlotAxis::title(const UtilString& text) {
  if (text == _title)
    return;
  _title = text;
  _changed = true;
}

void Fl_PlotAxis::_computeMapping() {
  const int k = _autoRange ? 1 : 0;
  const double v0 = _point[0].range[k], v1 = _point[1].range[k];
  const double hi = std::max(v0, v1), lo = std::min(v0, v1);
  // The gaps and limits belong to the ends, not to low and high, so a range given from high to low
  // keeps its direction.
  const int lowEnd = v1 < v0 ? 1 : 0;
  double F, G;
  if (_logScale) {
    const double L = std::log(std::max(lo, kMinRange)), H = std::log(std::max(hi, kMinRange));
    // The top is raised to reach two decades and the bottom is raised to stay within eight: 1 to
    // 10 shows 1 to 100, and 0 to 100 shows 1e-6 to 100.
    G = std::max(H, L + kMinLogRange);
    F = std::max(L, G - kMaxLogRange);
  } else {
    const double mid = lo / 2 + hi / 2;  // no overflow on the way
    const double span = std::max({hi - lo, std::max(std::fabs(hi), std::fabs(lo)) * kMinResolution, kMinRange});
    if (_customGap) {
      G = mid + span / 2 + _point[1 - lowEnd].gap;
      F = mid - span / 2 - _point[lowEnd].gap;
    } else {
      const double g = _point[0].gap;
      // 0 to 10 with a gap of 0.02 has mid 5 and half width 5.1, giving -0.1 to 10.1.
      G = mid + (1 + g) * span / 2;
      F = mid - (1 + g) * span / 2;
    }
  }
  // Not finite (an end, or a span that overflows): nothing sound to show.
  if (!std::isfinite(F) || !std::isfinite(G) || !std::isfinite(G - F)) {
    F = -1;
    G = 1;
  }
  _autoMapped = _autoRange;
  _point[lowEnd].limit = F;
  _point[1 - lowEnd].limit = G;
  const double d = _point[1].limit - _point[0].limit;
  // Pixels per unit along x and y. A horizontal axis has a y scale of 0, and a reversed one a
  // negative x scale.
  _xScale = d != 0 && std::isfinite(d) ? (_point[1].x - _point[0].x) / d : 0;
  _yScale = d != 0 && std::isfinite(d) ? (_point[1].y - _point[0].y) / d : 0;
  if (_ticMode == AXIS_TIC_AUTO)
    _makeAutoTics();
}

// Rejects a range that the mapping would have to widen to its minimum span or replace by -1 to 1:
// near 1e6 the ends must lie about 1 apart.
bool Fl_PlotAxis::mappable(double a, double b) {
  const double span = std::fabs(b - a);
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(span) ||
      span < std::max(std::max(std::fabs(a), std::fabs(b)) * kMinResolution, kMinRange))
    return false;
  // Widened by the gaps, as the mapping widens it, the span must stay
  // finite: 0 to 1.77e308 would be shown as -1 to 1.
  const double mid = a / 2 + b / 2, half = (1 + kMaxGap) * span / 2;
  return std::isfinite((mid + half) - (mid - half));
}

double Fl_PlotAxis::unmapX(double px) const {
  // Without an x extent there is nothing to divide by, so the middle of the limits is returned.
  if (_xScale == 0)
    return (_point[0].limit + _point[1].limit) / 2;
  const double v = (px - _point[0].x) / _xScale + _point[0].limit;
  return _logScale ? std::exp(v) : v;
}

double Fl_PlotAxis::unmapY(double py) const {
  if (_yScale == 0)
    return (_point[0].limit + _point[1].limit) / 2;
  const double v = (py - _point[0].y) / _yScale + _point[0].limit;
  return _logScale ? std::exp(v) : v;
}

void Fl_PlotAxis::_makeAutoTics() {
  if (_logScale)
    _makeLogTics();
  else
    _makeLinearTics();
}

// Works in whole multiples of a power of ten. For limits -0.1 to 10.1 the unit is 1, first is 0,
// last is 10, k is 2 and the step is 2, giving 0, 2, 4, 6, 8, 10 with the format "%.0f".
void Fl_PlotAxis::_makeLinearTics() {
  const double lo = std::min(_point[0].limit, _point[1].limit);
  const double hi = std::max(_point[0].limit, _point[1].limit);
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hi - lo) || hi <= lo) {
    _tics.clear();
    return;
  }
  const int e = static_cast<int>(std::floor(std::log10(std::max(std::fabs(lo), std::fabs(hi)))));
  const int s = static_cast<int>(std::floor(std::log10(hi - lo)));
  // Normally 10 to 99, the span's two leading digits. Rounding in log10 can miss by a decade,
  // which the next line corrects.
  const int n = static_cast<int>(scaleDown(hi - lo, s - 1));
  const int unitExponent = n <= 9 ? s - 2 : n <= 99 ? s - 1 : s;
  const double unit = std::pow(10.0, unitExponent);
  // The mapping keeps the span at a millionth of the largest value or more, and a unit is about a
  // hundredth of the span or more, so these counts stay near 1e8 and fit a 32-bit long.
  const long first = static_cast<long>(std::ceil(scaleDown(lo, unitExponent)));
  const long last = static_cast<long>(std::floor(scaleDown(hi, unitExponent)));
  const long k = (last - first) / 5;
  const long step = k <= 0 ? 1 : k <= 4 ? 2 : k <= 9 ? 5 : k <= 19 ? 10 : k <= 49 ? 20 : 50;
  // Rounds up to a multiple of step. Division truncates towards zero, which already rounds a
  // negative first up: with step 5, 7 gives 10 and -7 gives -5.
  const long start = (first > 0 ? (first + step - 1) / step : first / step) * step;
  int d = decimalDigits(std::max(std::labs(start), std::labs(last)));
  // With such steps the last digit of each multiple is 0, so one decimal less is enough: 0 to 5
  // counts tenths in steps of 10 and is labelled 0, 1, 2 instead of 0.0, 1.0, 2.0.
  if (d > 1 && step >= 10)
    --d;
  char format[16];
  if ((e > 0 && d + 5 < e) || e < -4) {
    std::snprintf(format, sizeof format, "%%.%de", d);
  } else {
    const int p = d - e - 1;
    std::snprintf(format, sizeof format, "%%.%df", p >= 1 ? p : 0);
  }
  _makeTics(static_cast<double>(start) * unit, hi, static_cast<double>(step) * unit, format);
}

void Fl_PlotAxis::_makeLogTics() {
  const double lo = std::exp(std::min(_point[0].limit, _point[1].limit));
  const double hi = std::exp(std::max(_point[0].limit, _point[1].limit));
  _tics.clear();
  if (!(lo > 0) || !std::isfinite(hi))
    return;
  static const double series1[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  static const double series2[] = {1, 2, 5};
  static const double series3[] = {1};
  struct list_t {
    const double* m;
    int n;
  };
  const list_t lists[] = {{series1, 9}, {series2, 3}, {series3, 1}};
  const int top = static_cast<int>(std::ceil(std::log10(hi)));
  const int bottom = static_cast<int>(std::floor(std::log10(lo)));
  const int decades = top - bottom;
  // The more decades, the sparser the tics, and labels thin out sooner: 2 to 500 spans three
  // decades and gets tics and labels at 1, 2 and 5, while four decades keep those tics but label
  // only the powers of ten.
  const list_t& ticList = lists[decades <= 2 ? 0 : decades <= 4 ? 1 : 2];
  const list_t& labelList = lists[decades <= 1 ? 0 : decades <= 3 ? 1 : 2];
  const char* format = bottom < -5 || top > 6 ? "%.1e" : "%.6g";
  for (int j = bottom; j <= top; ++j) {
    int next = 0;
    for (int i = 0; i < ticList.n; ++i) {
      const double m = ticList.m[i];
      // The label list is an ordered subset of the tic list, so one index walks it. It advances
      // before the range test, or a tic skipped below the low end would block the labels after it.
      const bool labelled = next < labelList.n && labelList.m[next] == m;
      if (labelled)
        ++next;
      const double v = std::pow(10.0, j) * m;
      // The ends went through log and exp: a decade at an end counts.
      if (v < lo * (1 - 1e-12) || v > hi * (1 + 1e-12))
        continue;
      tic_t tic;
      tic.value = static_cast<float>(v);
      if (labelled)
        tic.label.sprintf(format, v);
      _tics.push_back(tic);
    }
  }
  _ticFormat = format;
}

void Fl_PlotAxis::_makeTics(double start, double end, double step, const char* format) {
  _tics.clear();
  _ticStart = start;
  _ticEnd = end;
  _ticDelta = step;
  _ticFormat = format ? format : "";
  // Each value is start + k x step, never a running sum, so long series do
  // not drift; a value within a billionth of a step from 0 is 0, so no
  // label reads "-0.0". A step that cannot advance ends the series.
  if (!std::isfinite(start) || !std::isfinite(step) || step == 0)
    return;
  // The cap also ends a series whose end is infinite or whose step is tiny.
  for (unsigned k = 0; k < kMaxSeriesTics; ++k) {
    double v = start + k * step;
    if (step > 0 ? v > end : v < end)
      break;
    if (std::fabs(v) < std::fabs(step) * 1e-9)
      v = 0;
    tic_t tic;
    tic.value = static_cast<float>(v);
    if (v == 0)
      tic.label = "0";
    else if (format)
      tic.label.sprintf(format, v);
    _tics.push_back(tic);
  }
}

void Fl_PlotAxis::_clearTics(ticmode_t mode) {
  _tics.clear();
  _ticMode = static_cast<uint8_t>(mode);
  _userTicLabels = false;
  _changed = true;
}

void Fl_PlotAxis::tics(bool on) {
  if ((on && _ticMode == AXIS_TIC_AUTO) || (!on && _ticMode == AXIS_TIC_OFF))
    return;
  _clearTics(on ? AXIS_TIC_AUTO : AXIS_TIC_OFF);
  if (on)
    _makeAutoTics();
}

void Fl_PlotAxis::tics(double start, double end, double step, const char* format) {
  _clearTics(step == 0 ? AXIS_TIC_OFF : AXIS_TIC_SERIES);
  if (step != 0)
    _makeTics(start, end, step, format);
}

// A single tic uses a dummy step of 1, as n - 1 would be 0. Otherwise the ends are included in the
// spacing: 5 tics from 0 to 10 lie 2.5 apart.
void Fl_PlotAxis::tics(unsigned n, double first, double last, const char* format) {
  _clearTics(n == 0 ? AXIS_TIC_OFF : AXIS_TIC_SERIES);
  if (n == 1)
    _makeTics(first, first, 1, format);
  else if (n > 1)
    _makeTics(first, last, (last - first) / (n - 1), format);
}

void Fl_PlotAxis::tics(unsigned n, const float* values, const char* format) {
  _clearTics(n == 0 ? AXIS_TIC_OFF : AXIS_TIC_USER);
  for (unsigned i = 0; i < n; ++i) {
    tic_t tic;
    tic.value = values[i];
    if (format)
      tic.label.sprintf(format, static_cast<double>(values[i]));
    _tics.push_back(tic);
  }
}

void Fl_PlotAxis::tics(unsigned n, const float* values, const char** labels) {
  _clearTics(n == 0 ? AXIS_TIC_OFF : AXIS_TIC_USER);
  _userTicLabels = n > 0;
  for (unsigned i = 0; i < n; ++i)
    _tics.push_back({values[i], UtilString(labels && labels[i] ? labels[i] : "")});
}

void Fl_PlotAxis::tics(unsigned n, const float* values, const char* labels, const char* separators) {
  _clearTics(n == 0 ? AXIS_TIC_OFF : AXIS_TIC_USER);
  const UtilToken text(labels ? labels : "");
  _userTicLabels = n > 0 && !text.isBlank();
  UtilScanner scanner(text);
  for (unsigned i = 0; i < n; ++i)
    _tics.push_back({values[i], UtilString(scanner.token(separators, nullptr, false, 0, 0))});
}

// Reading stops at the first token that is not a number, keeping the tics before it. The mode
// stays off unless at least one was read.
void Fl_PlotAxis::tics(const char* values, const char* labels, const char* separators) {
  _clearTics(AXIS_TIC_OFF);
  const UtilToken valueText(values ? values : ""), labelText(labels ? labels : "");
  UtilScanner valueScanner(valueText), labelScanner(labelText);
  while (!valueScanner.done()) {
    const UtilToken token = valueScanner.token(separators, nullptr, false, 0, 0);
    if (!token.isNumeric())
      break;
    _tics.push_back(
        {static_cast<float>(token.numericValue(0)), UtilString(labelScanner.token(separators, nullptr, false, 0, 0))});
  }
  if (!_tics.empty()) {
    _ticMode = AXIS_TIC_USER;
    _userTicLabels = !labelText.isBlank();
  }
}

// Labels made from the values are returned as they are; labels supplied by the user say nothing
// about the values, so those are printed instead.
UtilString Fl_PlotAxis::ticValues(char separator) const {
  if (!_userTicLabels)
    return _joinLabels(separator);
  UtilString out;
  for (size_t i = 0; i < _tics.size(); ++i) {
    if (i)
      out += separator;
    out.sprintf(out.len(), "%g", static_cast<double>(_tics[i].value));
  }
  return out;
}

UtilString Fl_PlotAxis::ticLabels(char separator) const {
  return _userTicLabels ? _joinLabels(separator) : UtilString();
}

UtilString Fl_PlotAxis::_joinLabels(char separator) const {
  UtilString out;
  for (size_t i = 0; i < _tics.size(); ++i) {
    if (i)
      out += separator;
    out += _tics[i].label;
  }
  return out;
}

int Fl_PlotAxis::_titleHeight() const {
  if (UtilToken(_title).isBlank() || (_flags & AXIS_FLAG_HIDE_TITLE))
    return 0;
  int w = 0, h = 0;
  fl_measure(_title.str(), w, h, 0);
  return h;
}

// Returns the pixels needed across the axis. Stale automatic tics are remade first because a
// vertical axis is as wide as its widest label: label 30, gap 4, tic 6, gap 4 and title 12 need
// 56.
int Fl_PlotAxis::measure() {
  if (_changed && _ticMode == AXIS_TIC_AUTO)
    _makeAutoTics();
  int size = 0;
  if (!_tics.empty()) {
    if (_drawMode == AXIS_DRAW_BOTTOM || _drawMode == AXIS_DRAW_TOP) {
      size = _parent->frameSize();
    } else {
      for (const tic_t& tic : _tics)
        if (tic.label.len())
          size = std::max(size, static_cast<int>(fl_width(tic.label.str())));
    }
    size += _parent->gapSize() + _parent->ticSize();
  }
  const int th = _titleHeight();
  if (th > 0)
    size += _parent->gapSize() + th;
  return size;
}

void Fl_PlotAxis::draw() {
  const int s = _parent->frameSize(), t = _parent->ticSize(), g = _parent->gapSize();
  const int xmin = std::min(_point[0].x, _point[1].x), xmax = std::max(_point[0].x, _point[1].x);
  const int ymin = std::min(_point[0].y, _point[1].y), ymax = std::max(_point[0].y, _point[1].y);
  const int w = xmax - xmin + 1, h = ymax - ymin + 1;
  const int th = _titleHeight();
  const bool haveTics = !_tics.empty();
  switch (_drawMode) {
    case AXIS_DRAW_BOTTOM:
      _drawTics(0, t, s);
      if (th > 0)
        _drawTitle(xmin, haveTics ? ymax + t + s + g : ymax + g, w, th, false);
      break;
    case AXIS_DRAW_TOP:
      _drawTics(0, -t, s);
      if (th > 0)
        _drawTitle(xmin, haveTics ? ymin - t - s - g - th : ymin - g - th, w, th, false);
      break;
    case AXIS_DRAW_LEFT: {
      // The title of a vertical axis is placed beyond the widest label actually drawn, so the tics
      // must be drawn first.
      const int W = _drawTics(-t, 0, s);
      if (th > 0)
        _drawTitle(haveTics ? xmin - t - W - g - th : xmin - g - th, ymin, th, h, true);
      break;
    }
    default: {
      const int W = _drawTics(t, 0, s);
      if (th > 0)
        _drawTitle(haveTics ? xmax + t + W + g : xmax + g, ymin, th, h, true);
      break;
    }
  }
  _changed = false;
}

// Draws each tic line, but a label only where it fits. Returns the widest label drawn on a
// vertical axis, and 0 on a horizontal one.
int Fl_PlotAxis::_drawTics(int dx, int dy, int s) {
  const end_t &p0 = _point[0], &p1 = _point[1];
  const bool vertical = dx != 0;
  const int windowStart = vertical ? std::min(p0.y, p1.y) - s : std::min(p0.x, p1.x) - std::abs(dy);
  const int windowEnd = vertical ? std::max(p0.y, p1.y) + s : std::max(p0.x, p1.x);
  bool occupied = false;
  int occupiedStart = 0, occupiedEnd = 0;
  int widest = 0;
  for (const tic_t& tic : _tics) {
    const double v = value(tic.value);
    const int px = pixel(p0.x + (v - p0.limit) * _xScale);
    const int py = pixel(p0.y + (v - p0.limit) * _yScale);
    fl_line(px, py, px + dx, py + dy);
    if (!tic.label.len())
      continue;
    const int w = static_cast<int>(fl_width(tic.label.str()));
    int bx, by, from, to;
    if (vertical) {
      bx = px + dx - (dx < 0 ? w : 0);
      by = py - s / 2;
      from = by;
      to = by + s;
    } else {
      bx = px - w / 2;
      by = py + dy - (dy < 0 ? s : 0);
      from = bx;
      to = bx + w;
    }
    // The occupied interval runs from the first to the last label drawn, without holes, so tics
    // should be in order along the axis: a label between two earlier ones is dropped even where
    // there is room.
    if (from < windowStart || to > windowEnd || (occupied && from < occupiedEnd && to > occupiedStart))
      continue;
    fl_draw(tic.label.str(), bx, by, w, s, FL_ALIGN_CENTER, nullptr, 1);
    // Horizontal labels keep half a font size clear on both sides: at size 12, a label from 40 to
    // 60 blocks 34 to 66, so the next may start at 66.
    const int widenFrom = vertical ? from : from - s / 2, widenTo = vertical ? to : to + s / 2;
    occupiedStart = occupied ? std::min(occupiedStart, widenFrom) : widenFrom;
    occupiedEnd = occupied ? std::max(occupiedEnd, widenTo) : widenTo;
    occupied = true;
    if (vertical)
      widest = std::max(widest, w);
  }
  return widest;
}

void Fl_PlotAxis::_drawTitle(int x, int y, int w, int h, bool rotated) const {
  if (!rotated) {
    fl_draw(_title.str(), x, y, w, h, Fl_Align(FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP));
    return;
  }
  // Upwards text: each line is laid out as in a box h wide and w high
  // (centred, from the top) and drawn at 90 degrees.
  fl_push_clip(x, y, w, h);
  const char* text = _title.str();
  int line = 0;
  while (text && *text) {
    const char* end = std::strchr(text, '\n');
    const int n = end ? static_cast<int>(end - text) : static_cast<int>(std::strlen(text));
    const int along = (h - static_cast<int>(fl_width(text, n))) / 2;
    const int across = line * fl_height() + fl_height() - fl_descent();
    fl_draw(90, text, n, x + across, y + h - 1 - along);
    ++line;
    text = end ? end + 1 : nullptr;
  }
  fl_pop_clip();
}
