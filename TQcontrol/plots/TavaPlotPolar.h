// TavaPlotPolar: the newest rotational clearance as closed curves around
// the origin, radius = clearance. A probe data set shows its RMS as
// regular polygons and each blade's DNS as one vertex of a polygon at the
// blade's angle; a stage data set places each probe at its angle around
// the casing and interpolates linearly between neighbouring probes over
// the full turn. Each curve has three sections: newest value, minimum and
// maximum. A value of 0 or less is no clearance (a rejected blade): the
// curve leaves its point out, and between a probe without a clearance and
// its neighbours it leaves the points out. Nothing that could divide by
// zero reaches the screen: without
// calibration points, blades or valid samples the curves collapse to the
// origin.
#pragma once

#include "TavaConfig.h"
#include "TavaPlot.h"
#include "UtilArray.h"

class Fl_PlotCurveDataXY;

// The straight line through (x0, y0) and (x1, y1) at x; y0 when the two x
// coincide (two probes at one angle: no interval to interpolate over).
double interpolate(double x, double x0, double x1, double y0, double y1);

class TavaPlotPolar : public TavaPlot {
 public:
  explicit TavaPlotPolar(const TavaMonitorData* data);

  void dispatch() override;
  void refresh(bool full) override;
  void units(unsigned int u) override;
  using TavaPlot::units;

 protected:
  void _drawGrid() override;
  // The axis half-range in the display unit: the largest calibrated
  // clearance of the set's probes; 0 when none has a calibration point
  // above 0 mm (the axes then show the bar plot's 10 mm).
  double _range() const;

 private:
  // Writes point i of the three sections of both curves: the six values
  // (RMS value, minimum, maximum, DNS value, minimum, maximum; mm) at angle
  // a, each left out (not a number) when it is no clearance.
  void _point(unsigned i, double a, const double values[6], double scale);
  // Every point of both curves at the origin.
  void _collapse();
  void _dispatchProbe(double scale);
  void _dispatchStage(double scale);

  Fl_PlotCurveDataXY* _rms;
  Fl_PlotCurveDataXY* _dns;
  // Stage data sets: the probes sorted by angle, then the first one again
  // one full turn later.
  UtilArray<const TavaConfig::probe_t*, 0u> _probes;
  UtilArray<double, 0u> _angles;
};
