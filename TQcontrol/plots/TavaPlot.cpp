/*
 * Sets up the common base of the monitor plots with automatic scaling off and turns clearances
 * into display values.
 */
#include "TavaPlot.h"

#include <limits>

TavaPlot::TavaPlot(const TavaMonitorData* data, const char* type)
    : Fl_PlotXYY(0, 0, 50, 50), _setupData(data), _type(type) {
  box(FL_FLAT_BOX);
  // The plots set their own ranges.
  _xAxis.autoRange(false);
  _yAxis.autoRange(false);
  _yAxisRight.autoRange(false);
}

double TavaPlot::clearance(double mm, double scale) {
  return mm > 0 ? mm * scale : std::numeric_limits<double>::quiet_NaN();
}
