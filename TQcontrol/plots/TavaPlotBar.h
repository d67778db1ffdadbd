// TavaPlotBar: for the newest sample, one bar per blade with the probe's
// RMS clearance at position 0; a stage data set groups its probes' bars
// side by side. The bars are drawn from the data set at drawing time; a
// value that is no clearance (0 or less: a rejected blade) draws the flat
// bar of an invalid sample.
#pragma once

#include "TavaPlot.h"

class TavaPlotBar : public TavaPlot {
 public:
  explicit TavaPlotBar(const TavaMonitorData* data);

  void dispatch() override;
  void refresh(bool full) override;
  void units(unsigned int u) override;
  using TavaPlot::units;

 protected:
  void _drawCurves() override;
};
