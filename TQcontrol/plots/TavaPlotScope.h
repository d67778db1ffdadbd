// TavaPlotScope: one probe's signal over one revolution as the server
// averaged it, from the newest revolution record of a probe data set: the
// average as a line over the band between minimum and maximum, in volts.
// A record taken with a once-per-revolution sync is drawn against the
// angle around the casing, starting half a blade pitch before the probe;
// one taken without is a fixed time window drawn against seconds. Each of
// the two modes keeps its own x range, the user's changes included.
#pragma once

#include <cmath>
#include <vector>

#include "TavaData.h"
#include "TavaPlot.h"

class Fl_PlotCurveDataXY;

class TavaPlotScope : public TavaPlot {
 public:
  // The set must be a probe data set.
  explicit TavaPlotScope(const TavaMonitorData* data);

  void dispatch() override;
  void refresh(bool full) override;

 protected:
  double xStart;   // degrees: x of the first sample of a synced record
  double xLoSync;  // x range in angle mode
  double xHiSync;
  double xLo;  // x range in time mode
  double xHi;
  bool syncMode = true;      // the x axis shows angles
  Fl_PlotCurveDataXY* data;  // the average: 4096 points
  Fl_PlotCurveDataXY* limit;  // minimum and maximum of each sample in turn: 8192 points

 private:
  // Switches the x axis between angle and time, each keeping its range.
  void _mode(bool synced);

  TavaData _shown;  // the record on the curves
  double _x0 = NAN, _step = NAN;  // the x of the first sample and the step on the curves
  std::vector<double> _xs, _ys;  // a curve's points on their way in
};
