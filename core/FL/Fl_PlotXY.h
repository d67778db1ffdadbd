#pragma once

#include "Fl_Plot.h"
#include "Fl_PlotAxis.h"
#include "Fl_PlotCurveXY.h"

#include <cstdint>

// The plot with an x axis along the bottom and a y axis on the left, both
// embedded. It lays the axes out around the plot box below the title, feeds
// its curves' data extent to automatic axes, and turns mouse gestures into
// overridable handlers: a click near a data point marks it with a
// cross-hair, a dragged box zooms the axes (revert() zooms back).
class Fl_PlotXY : public Fl_Plot {
 public:
  enum eventmode_t { OFF = 0, XAXIS = 1, YAXISLEFT = 2, YAXISRIGHT = 3, DATACLICK = 4, DATABOX = 5 };

  Fl_PlotXY(int x, int y, int w, int h, const char* label = nullptr);

  void draw() override;
  int handle(int event) override;
  void resize(int x, int y, int w, int h) override;
  int changed() const override;

  // Takes ownership and binds the curve to the x and the left y axis.
  void add(Fl_PlotCurveXY* curve);
  using Fl_Plot::curve;
  using Fl_Plot::curves;
  // Non-empty XY curves bound to that y axis: their count, the n-th (null
  // when there are fewer).
  unsigned curves(const Fl_PlotAxis* yAxis) const;
  Fl_PlotCurveXY* curve(unsigned n, const Fl_PlotAxis* yAxis) const;
  void xRange(double& lo, double& hi) const;
  void yRange(double& lo, double& hi, const Fl_PlotAxis* yAxis) const;
  void yRange(double& lo, double& hi) const { yRange(lo, hi, &_yAxis); }
  void square(bool on);
  bool square() const { return _square; }
  eventmode_t event() const { return static_cast<eventmode_t>(_event); }

 protected:
  void _layout() override;
  void _drawFrame() override;
  void _drawAxes() override;
  void _drawGrid() override;
  virtual int _xAxisHandler(int event, int x, int y, int xDown, int yDown);
  virtual int _yAxisLeftHandler(int event, int x, int y, int xDown, int yDown);
  virtual int _yAxisRightHandler(int event, int x, int y, int xDown, int yDown);
  virtual int _dataClickHandler(int event, int x, int y, int xDown, int yDown);
  virtual int _dataBoxHandler(int event, int x, int y, int xDown, int yDown);
  void _pushClip(bool insideFrame = true) const;
  void _popClip() const;
  // Grid lines of one axis's tics across the plot box.
  void _drawGridOf(const Fl_PlotAxis& axis, bool vertical) const;
  // The box of the zoom gesture: the pointer clamped into the plot box.
  void _clampToBox(int& x, int& y) const;

  Fl_PlotAxis _xAxis;
  Fl_PlotAxis _yAxis;
  int _xDownAt = 0, _yDownAt = 0;
  bool _square = false;
  uint8_t _event = OFF;

 private:
  void _layoutOnce();
  bool _squareStep();
  void _range(bool ofY, double& lo, double& hi, const Fl_PlotAxis* yAxis) const;
};
