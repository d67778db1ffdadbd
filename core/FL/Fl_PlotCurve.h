#pragma once

#include "UtilString.h"

#include <FL/Enumerations.H>
#include <cstddef>
#include <cstdint>
#include <vector>

class Fl_Plot;

// What every data series of a plot has: a legend title, the plot holding
// it, a colour (-1: automatic), a line type, a style, a symbol and a
// changed flag. A curve belongs to at most one plot, which owns it and
// deletes it; a curve deleted first leaves its plot.
class Fl_PlotCurve {
  friend class Fl_Plot;

 public:
  enum style_t {
    CURVE_STYLE_LINES = 0,
    CURVE_STYLE_PIXELS = 1,
    CURVE_STYLE_SYMBOLS = 2,
    CURVE_STYLE_LINES_SYMBOLS = 3
  };
  enum symbol_t {
    CURVE_SYMBOL_AUTO = 0,
    CURVE_SYMBOL_BOX = 1,
    CURVE_SYMBOL_DIAMOND = 2,
    CURVE_SYMBOL_PLUS = 3,
    CURVE_SYMBOL_CROSS = 4,
    CURVE_SYMBOL_UP = 5,
    CURVE_SYMBOL_DOWN = 6,
    CURVE_SYMBOL_FIRST = 1,
    CURVE_SYMBOL_LAST = 6
  };
  enum line_t {
    CURVE_LINE_SOLID = 0,
    CURVE_LINE_DASH = 1,
    CURVE_LINE_DOT = 2,
    CURVE_LINE_DASHDOT = 3,
    CURVE_LINE_DASHDOTDOT = 4
  };
  static constexpr Fl_Color kAutoColor = static_cast<Fl_Color>(-1);
  // A box in pixels, and a line as drawn in whole pixels.
  struct box_t {
    double x0, y0, x1, y1;
  };
  struct segment_t {
    int x0, y0, x1, y1;
  };

  virtual ~Fl_PlotCurve();
  Fl_PlotCurve(const Fl_PlotCurve&) = delete;
  Fl_PlotCurve& operator=(const Fl_PlotCurve&) = delete;

  virtual bool empty() const = 0;
  // Base: clears the changed flag.
  virtual void draw() { _changed = false; }

  void title(const UtilString& text);
  void color(Fl_Color c);
  void line(line_t l);
  void style(style_t s);
  void symbol(symbol_t s);
  // Moves the curve to plot p (null: to no plot).
  void parent(Fl_Plot* p);

  const UtilString& title() const { return _title; }
  Fl_Color color() const { return _color; }
  line_t line() const { return static_cast<line_t>(_line); }
  style_t style() const { return static_cast<style_t>(_style); }
  symbol_t symbol() const { return static_cast<symbol_t>(_symbol); }
  Fl_Plot* parent() const { return _parent; }
  bool changed() const { return _changed; }

 protected:
  Fl_PlotCurve() = default;
  void _change() { _changed = true; }
  // The part of the next draw() that reads only the curve's own data and
  // axes and writes only the curve's own buffers, done ahead so that a plot
  // can do it for all of its curves at once on the toolkit's workers:
  // _prepare() on the GUI thread gives the points it will go through (0:
  // nothing to do ahead); _compute() then runs on any thread, beside other
  // curves' _compute(); draw() draws what it made, or does both itself
  // when not called after them.
  virtual size_t _prepare() { return 0; }
  virtual void _compute() {}
  // The box lines and dots are cut to (the current clip box and a
  // margin), so that far-off points neither cost nor wrap the window
  // system's 16-bit coordinates; the GUI thread's.
  static box_t _clipBox();
  // Appends the lines joining n pixel points, cut to the box; any thread.
  static void _segments(const box_t& box, unsigned n, const double x[], const double y[],
                        std::vector<segment_t>& lines);
  static void _drawSegments(const segment_t* lines, size_t n);
  // Draws n pixel points as dots, those within the clip box.
  static void _drawDots(unsigned n, const double x[], const double y[]);
  void _drawLines() const {}
  void _drawMonotonic() const {}
  void _drawSymbol(int, int, symbol_t, int) const {}

 private:
  UtilString _title;
  Fl_Plot* _parent = nullptr;
  Fl_Color _color = kAutoColor;
  uint8_t _line = CURVE_LINE_SOLID;
  uint8_t _style = CURVE_STYLE_LINES;
  uint8_t _symbol = CURVE_SYMBOL_AUTO;
  bool _changed = true;
};
