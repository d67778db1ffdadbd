// TavaPlotHistory: a data set's clearance envelopes against time, with the
// rotor speed on the right axis. A probe set shows its RMS and every
// blade's DNS, a stage set the RMS and the overall DNS of each of its
// probes. Each run of valid samples is two sections of a curve: the run's
// minimum line and its maximum line.
#pragma once

#include "TavaMonitorData.h"
#include "TavaPlotTime.h"

class TavaPlotHistory : public TavaPlotTime {
 public:
  explicit TavaPlotHistory(const TavaMonitorData* data);

  // Rescales the left axis and the curves already drawn (at once: the
  // next data may be long in coming).
  void units(unsigned int u) override;
  using TavaPlot::units;

 protected:
  void _append(index_t i, const TavaMonitorData& probe, const TavaPlotTimeline& line) override;

 private:
  // The new samples of one statistic's minimum and maximum, run by run.
  void _runs(Fl_PlotCurveDataXY* curve, const TavaMonitorData& probe, const TavaPlotTimeline& line,
             const TavaMonitorData::stat_t& stat) const;
};
