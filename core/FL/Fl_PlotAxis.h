#pragma once

#include "UtilString.h"

#include <cmath>

#include <vector>

class Fl_Plot;

// One axis of a plot: a line between two pixel end points, the value range
// shown along it and the mapping between values and pixels (linear or
// natural-logarithmic), automatic ranging with an optional hold that only
// lets the range grow, a zoom that can be reverted, tics, grid mode and
// title. Every axis has an x and a y scale, so it may run in any direction.
// Not a widget: the plot embeds it, and the parent pointer (which must
// outlive the axis) supplies fonts and sizes for measuring and drawing.
class Fl_PlotAxis {
 public:
  enum drawmode_t { AXIS_DRAW_BOTTOM = 0, AXIS_DRAW_TOP = 1, AXIS_DRAW_LEFT = 2, AXIS_DRAW_RIGHT = 3 };
  enum ticmode_t { AXIS_TIC_OFF = 0, AXIS_TIC_AUTO = 1, AXIS_TIC_SERIES = 2, AXIS_TIC_USER = 3 };
  enum gridmode_t { AXIS_GRID_OFF = 0, AXIS_GRID_ON = 1, AXIS_GRID_ZERO = 2 };
  enum : unsigned { AXIS_FLAG_HIDE_TITLE = 0x10 };

  struct tic_t {
    float value = 0;
    UtilString label;  // empty: unlabelled tic
  };
  struct bound_t {
    double min, max;
  };
  struct end_t {
    int x, y;
    double range[2];  // [0] manual value at this end, [1] automatic value
    double limit;     // mapped value at this end, gap included
    double hold;      // held automatic value
    double gap;
    bound_t bound;  // the manual value is clamped into it
  };

  // A series never holds more tics than this: a bad step cannot exhaust memory.
  static constexpr unsigned kMaxSeriesTics = 1000;

  explicit Fl_PlotAxis(const Fl_Plot* parent);

  void resize(int x0, int y0, int x1, int y1);
  // Each of these ends a zoom first.
  void range(double a, double b);
  void autoRange(bool on);
  void autoHold(bool on);
  void bound(int end, double min, double max);
  // The data extent: value a at end 0, b at end 1.
  void autoRange(double a, double b);
  void zoom(double a, double b);
  void unzoom();
  void gap(double g);
  void gaps(double g0, double g1);
  void logScale(bool on);
  void drawMode(drawmode_t mode);
  void gridMode(gridmode_t mode);
  void title(const UtilString& text);

  // Tic control.
  void tics(bool on);
  void tics(double start, double end, double step, const char* format);
  void tics(unsigned n, double first, double last, const char* format);
  void tics(unsigned n, const float* values, const char* format);
  void tics(unsigned n, const float* values, const char** labels);
  void tics(unsigned n, const float* values, const char* labels, const char* separators);
  void tics(const char* values, const char* labels, const char* separators);
  UtilString ticValues(char separator) const;
  UtilString ticLabels(char separator) const;

  // Pixels needed beside the line; the plot's frame font must be selected.
  int measure();
  // Tics, labels and title in the colour and font the plot selected.
  void draw();

  double unmapX(double px) const;
  double unmapY(double py) const;
  double mapX(double v) const { return mapX(v, _point[0].x); }
  double mapY(double v) const { return mapY(v, _point[0].y); }
  double mapX(double v, double base) const { return mapLinearX(value(v), base); }
  double mapY(double v, double base) const { return mapLinearY(value(v), base); }
  double mapLinearX(double v, double base) const { return _mapLinear(v, base, _xScale); }
  double mapLinearY(double v, double base) const { return _mapLinear(v, base, _yScale); }
  // Whatever the range and the value, a mapped position lies within
  // +-MAP_LIMIT pixels (whole pixels fit an int; lines towards a point
  // that far off keep their slope on screen); a value that is not a number
  // maps as not a number, which breaks a curve's line.
  static constexpr double MAP_LIMIT = 1e9;
  static double bounded(double p) { return p > MAP_LIMIT ? MAP_LIMIT : p < -MAP_LIMIT ? -MAP_LIMIT : p; }
  // Whether a linear axis can show [a, b] as it is: both ends finite,
  // apart by at least a millionth of the larger magnitude (and 1e-30), and
  // still finite once widened by the widest gap; the mapping widens a
  // narrower range, and one that is not finite it cannot map at all (the
  // axis then shows -1 to 1).
  static bool mappable(double a, double b);
  // A mapped position as a whole pixel, (int)(v + 0.5), kept within
  // +-PIXEL_LIMIT so it stays a sound X11 coordinate (16 bits): a value of
  // 0 or less on a logarithmic axis maps far outside the plot.
  static constexpr int PIXEL_LIMIT = 16384;
  static int pixel(double v) {
    if (!(v > -PIXEL_LIMIT))
      return -PIXEL_LIMIT;
    return v < PIXEL_LIMIT ? static_cast<int>(v + 0.5) : PIXEL_LIMIT;
  }
  // The mapped value of v: its natural logarithm on a logarithmic axis
  // (-1000 for v <= 0), else v itself.
  double value(double v) const {
    if (!_logScale)
      return v;
    return v > 0 ? std::log(v) : -1000;
  }

  // While zoomed, the flags the axis returns to.
  bool autoRange() const { return _validRevert ? _revertAuto : _autoRange; }
  bool autoHold() const { return _validRevert ? _revertHold : _autoHold; }
  // While zoomed and bit 1 of which is clear: the value it returns to.
  double range(int which) const;
  double limit(int i) const { return _point[i & 1].limit; }
  double gaps(int i) const { return _point[i & 1].gap; }
  double gap() const { return gaps(0); }
  bound_t bound(int i) const { return _point[i & 1].bound; }
  int x(int i) const { return _point[i & 1].x; }
  int y(int i) const { return _point[i & 1].y; }
  int w() const { return _point[1].x - _point[0].x; }
  int h() const { return _point[1].y - _point[0].y; }
  double xScale() const { return _xScale; }
  double yScale() const { return _yScale; }
  unsigned tics() const { return static_cast<unsigned>(_tics.size()); }
  const tic_t& tic(unsigned i) const { return _tics[i]; }
  double ticStart() const { return _ticStart; }
  double ticEnd() const { return _ticEnd; }
  double ticDelta() const { return _ticDelta; }
  const UtilString& ticFormat() const { return _ticFormat; }
  const UtilString& title() const { return _title; }
  bool logScale() const { return _logScale; }
  drawmode_t drawMode() const { return static_cast<drawmode_t>(_drawMode); }
  gridmode_t gridMode() const { return static_cast<gridmode_t>(_gridMode); }
  ticmode_t ticMode() const { return static_cast<ticmode_t>(_ticMode); }
  unsigned flags() const { return _flags; }
  void flags(unsigned f) { _flags = static_cast<uint16_t>(f); }
  bool changed() const { return _changed; }
  bool zoomed() const { return _validRevert; }

 private:
  // Along a scale of 0 (an axis without pixel extent) every value but
  // not-a-number lies at the base: an infinite one too (inf * 0 is NaN).
  double _mapLinear(double v, double base, double scale) const {
    if (scale == 0)
      return std::isnan(v) ? v : bounded(base);
    return bounded(base + (v - _point[0].limit) * scale);
  }
  void _computeMapping();
  void _setRange(double a, double b);
  void _setAutoRange(bool on);
  void _setAutoHold(bool on);
  void _makeAutoTics();
  void _makeLinearTics();
  void _makeLogTics();
  void _makeTics(double start, double end, double step, const char* format);
  void _clearTics(ticmode_t mode);
  int _titleHeight() const;
  UtilString _joinLabels(char separator) const;
  int _drawTics(int dx, int dy, int s);
  void _drawTitle(int x, int y, int w, int h, bool rotated) const;

  bool _changed = true;
  bool _logScale = false;
  bool _autoRange = false;
  bool _autoHold = false;
  bool _userTicLabels = false;
  bool _validHold = false;
  bool _validRevert = false;
  bool _revertAuto = false, _revertHold = false;
  bool _customGap = false;
  bool _autoMapped = false;  // the mapping shows the automatic values
  uint8_t _drawMode = AXIS_DRAW_BOTTOM, _gridMode = AXIS_GRID_ON, _ticMode = AXIS_TIC_AUTO;
  uint16_t _flags = 0;
  double _ticStart = 0, _ticEnd = 0, _ticDelta = 0;
  double _xScale = 0, _yScale = 0;
  double _revertRange[2] = {0, 0};
  end_t _point[2];
  const Fl_Plot* _parent;
  std::vector<tic_t> _tics;
  UtilString _title;
  UtilString _ticFormat;
};
