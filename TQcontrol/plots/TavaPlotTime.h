// TavaPlotTime: a monitor plot of a data set's history against time, newest
// at the right edge (x = 0) and older samples at negative seconds, with the
// rotor speed of the set's first probe on the right y axis. The x range
// sets how much history the data set keeps. New samples are appended to
// the curves (TavaPlotTimeline); the kinds say which curves a probe's
// samples go to. Redrawn only on a full refresh of the monitor.
#pragma once

#include <functional>

#include "Fl_PlotCurveDataXY.h"
#include "TavaPlot.h"
#include "TavaPlotTimeline.h"
#include "UtilArray.h"

class TavaMonitorData;

class TavaPlotTime : public TavaPlot {
 public:
  void dispatch() override;
  void refresh(bool full) override;

 protected:
  // speedTitle: the speed curve's legend text (empty: none).
  TavaPlotTime(const TavaMonitorData* data, const char* type, const char* speedTitle);
  ~TavaPlotTime() override = default;

  // A curve of the plot (owned by it) with a legend text and a colour.
  Fl_PlotCurveDataXY* _curve(const char* title, Fl_Color color);
  // Appends the samples of probe i (its data set and timeline) that are
  // new since the last dispatch to that probe's curves.
  virtual void _append(index_t i, const TavaMonitorData& probe, const TavaPlotTimeline& line) = 0;
  // Appends (x of sample j, y) to a section of a curve.
  static void _point(Fl_PlotCurveDataXY* curve, unsigned section, const TavaPlotTimeline& line,
                     const TavaMonitorData& set, index_t j, double y);
  // Takes the set's new samples into a line through every sample (section
  // 0 of the curve), value(j) the y of sample j; a point that is not a
  // number breaks the line at each of the set's gaps.
  static void _appendLine(Fl_PlotCurveDataXY* curve, const TavaPlotTimeline& line, const TavaMonitorData& set,
                          const std::function<double(index_t)>& value);

  Fl_PlotCurveDataXY* _speed;
  UtilArray<Fl_PlotCurveDataXY*, 0u> _data;

 private:
  // One per probe of the set (the probe data set's own for a probe).
  UtilArray<TavaPlotTimeline, 1024u> _lines;
  // The unit the curves hold their values in: the restore sets the unit
  // member directly, and then every curve is filled anew.
  unsigned _curveUnits = ~0u;
};
