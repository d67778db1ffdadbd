#pragma once

#include "Fl_PlotXY.h"

// An XY plot with a second y axis on the right (axis pointer 2). A subclass
// may take that axis out by clearing the pointer; layout, drawing, change
// tracking and zooming then go without it. The right axis gets no data
// extent from the plot: its owner sets its range.
class Fl_PlotXYY : public Fl_PlotXY {
 public:
  Fl_PlotXYY(int x, int y, int w, int h, const char* label = nullptr);

  int changed() const override;
  unsigned curvesLeft() const { return curves(_axis[1]); }
  unsigned curvesRight() const { return _axis[2] ? curves(_axis[2]) : 0; }
  Fl_PlotCurveXY* curveLeft(unsigned i) const { return curve(i, _axis[1]); }
  Fl_PlotCurveXY* curveRight(unsigned i) const { return _axis[2] ? curve(i, _axis[2]) : nullptr; }

 protected:
  void _layout() override;
  void _drawAxes() override;
  void _drawGrid() override;
  int _yAxisRightHandler(int event, int x, int y, int xDown, int yDown) override;
  int _dataBoxHandler(int event, int x, int y, int xDown, int yDown) override;

  Fl_PlotAxis _yAxisRight;
};
