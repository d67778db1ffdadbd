// TavaPlotHistory: a data set's clearance envelopes against time, with the
// rotor speed on the right axis. A probe set shows its RMS and every
// blade's DNS, a stage set the RMS and the overall DNS of each of its
// probes. Each run of valid samples without a gap in time is two sections
// of a curve: the run's minimum line and its maximum line; a line breaks at
// a value that is no clearance (a rejected blade).
#pragma once

#include <deque>
#include <vector>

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
  // A run of valid samples, by their running numbers (removed() + index).
  struct run_t {
    uint64_t first, end;
  };
  // What a trim of the set takes from the front of a probe's curves: whole
  // runs (two sections each) and points of the run it cuts into.
  struct cut_t {
    unsigned sections, points;
  };
  // The trim of the held runs of probe i, and the new samples' runs.
  cut_t _take(index_t i, const TavaMonitorData& probe, const TavaPlotTimeline& line);
  // The cut, then the new samples of one statistic's minimum and maximum,
  // run by run.
  void _runs(Fl_PlotCurveDataXY* curve, const TavaMonitorData& probe, const TavaPlotTimeline& line,
             const TavaMonitorData::stat_t& stat, cut_t cut) const;

  // Per probe of the set, the runs its curves hold.
  std::vector<std::deque<run_t>> _held;
};
