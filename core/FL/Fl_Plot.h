#pragma once

#include "Fl_PlotAxis.h"
#include "Fl_PlotCurve.h"
#include "Fl_PlotOverlay.h"
#include "UtilString.h"

#include <FL/Fl_Box.H>
#include <cstdint>
#include <vector>

class Fl_PlotStyle;

// The base of every plot: a box with a title, curves (owned), overlays
// (held by value), colours, fonts, a line width and the sizes derived from
// them, a legend, and pointers to up to four axes that a derived plot
// embeds (0 x, 1 left y, 2 right y, 3 z; null when missing). It defines the
// drawing pipeline as virtual steps that the derived plots run from their
// draw(). With a plot style set (not owned), colours and fonts come from it.
// A plot paints its whole area in its colour when drawn, whatever its box.
// Single-threaded, like every widget.
class Fl_Plot : public Fl_Box {
 public:
  enum : int { PLOT_CHANGED = 1, PLOT_CHANGED_AXIS = 2, PLOT_CHANGED_CURVE = 4, PLOT_CHANGED_INCREMENTAL = 8 };
  enum legend_t {
    PLOT_LEGEND_OFF = 0,
    PLOT_LEGEND_TOP_LEFT = 1,
    PLOT_LEGEND_TOP_RIGHT = 2,
    PLOT_LEGEND_BOTTOM_LEFT = 3,
    PLOT_LEGEND_BOTTOM_RIGHT = 4,
    PLOT_LEGEND_USER = 5
  };
  struct legenddraw_t {
    Fl_Color color = 0;
    Fl_PlotCurve::symbol_t symbol = Fl_PlotCurve::CURVE_SYMBOL_AUTO;
    const char* label = nullptr;  // not owned
    bool drawLine = true, drawSymbol = false, drawText = true;
  };
  struct pixel_t {
    uint8_t r, g, b;
  };
  struct image_t {
    uint8_t* data;
    uint32_t width, height, offset;
    void* info;
  };

  Fl_Plot(int x, int y, int w, int h, const char* label = nullptr);
  ~Fl_Plot() override;
  Fl_Plot(const Fl_Plot&) = delete;
  Fl_Plot& operator=(const Fl_Plot&) = delete;

  void draw() override;
  virtual void buffer(image_t*) {}
  virtual void draw_overlay();
  // Ends every axis's zoom; when anything is marked changed, drops the
  // overlays and redraws.
  virtual void revert();
  // PLOT_CHANGED_* bits.
  virtual int changed() const;

  void title(const UtilString& text);
  const UtilString& title() const { return _title; }
  // Takes ownership of the curve, moving it from another plot.
  void add(Fl_PlotCurve* curve);
  // Gives up the curve (the caller owns it again).
  void remove(Fl_PlotCurve* curve);
  unsigned curves() const { return static_cast<unsigned>(_curves.size()); }
  Fl_PlotCurve* curve(unsigned i) const { return _curves.at(i); }
  void overlays(unsigned n) { _overlays.resize(n); }
  unsigned overlays() const { return static_cast<unsigned>(_overlays.size()); }
  Fl_PlotOverlay& overlay(unsigned i) { return _overlays.at(i); }

  void frameColor(Fl_Color c);
  void gridColor(Fl_Color c);
  void plotColor(Fl_Color c);
  void overlayColor(Fl_Color c) { _overlayColor = c; }
  void titleFont(Fl_Font f, unsigned size);
  void frameFont(Fl_Font f, unsigned size);
  void curveFont(Fl_Font f, unsigned size);
  void overlayFont(Fl_Font f, unsigned size);
  void lineWidth(unsigned n);
  void legend(legend_t placement, double x = 0, double y = 0);
  void plotStyle(const Fl_PlotStyle* style) { _plotStyle = style; }

  Fl_PlotAxis* axis(unsigned i) const { return _axis[i & 3]; }
  Fl_PlotAxis* xAxis() const { return _axis[0]; }
  Fl_PlotAxis* yAxis(unsigned i = 0) const { return _axis[1 + (i & 1)]; }
  Fl_PlotAxis* yAxisLeft() const { return _axis[1]; }
  Fl_PlotAxis* yAxisRight() const { return _axis[2]; }
  Fl_PlotAxis* zAxis() const { return _axis[3]; }

  // Colour and symbol of the index-th automatic curve.
  Fl_Color curveColor(unsigned index) const;
  static Fl_PlotCurve::symbol_t curveSymbol(unsigned index);
  // Effective colour and symbol of a curve.
  Fl_Color curveColor(const Fl_PlotCurve* curve) const;
  Fl_PlotCurve::symbol_t curveSymbol(const Fl_PlotCurve* curve) const;

  Fl_Color frameColor() const;
  Fl_Color gridColor() const;
  Fl_Color plotColor() const;
  Fl_Color overlayColor() const;
  Fl_Font titleFont() const;
  Fl_Font frameFont() const;
  Fl_Font curveFont() const;
  Fl_Font overlayFont() const { return _overlayFont; }
  int titleSize() const;
  int frameSize() const;
  int curveSize() const;
  int overlaySize() const { return _overlaySize; }
  int lineWidth() const { return _lineWidth; }
  int gapSize() const { return _gapSize; }
  int ticSize() const { return _ticSize; }
  int symbolSize() const { return _symbolSize; }
  legend_t legend() const { return static_cast<legend_t>(_legend); }
  double xLegend() const { return _xLegend; }
  double yLegend() const { return _yLegend; }
  const Fl_PlotStyle* plotStyle() const { return _plotStyle; }

 protected:
  virtual void _layout();
  virtual void _drawn() { _changed = false; }
  virtual void _drawTitle();
  virtual void _drawCurves();
  virtual void _drawLegends();
  virtual void _drawFrame() {}
  virtual void _drawAxes() {}
  virtual void _drawGrid() {}
  void _drawLegends(const legenddraw_t* rows, unsigned count);
  void _change() { _changed = true; }

  int _xTitle = 0, _yTitle = 0, _wTitle = 0, _hTitle = 0;
  Fl_PlotAxis* _axis[4] = {nullptr, nullptr, nullptr, nullptr};  // not owned
  double _xLegend = 0, _yLegend = 0;

 private:
  bool _fontChange(Fl_Font& font, uint8_t& size, Fl_Font f, unsigned s);

  UtilString _title;
  std::vector<Fl_PlotCurve*> _curves;
  std::vector<Fl_PlotOverlay> _overlays;
  Fl_Color _frameColor, _gridColor, _plotColor, _overlayColor;
  Fl_Font _titleFont, _frameFont, _curveFont, _overlayFont;
  uint8_t _titleSize, _frameSize, _curveSize, _overlaySize;
  uint8_t _lineWidth = 1;
  uint8_t _gapSize = 0, _ticSize = 0, _symbolSize = 0;
  uint8_t _legend = PLOT_LEGEND_TOP_RIGHT;
  bool _changed = true;
  const Fl_PlotStyle* _plotStyle = nullptr;
};
