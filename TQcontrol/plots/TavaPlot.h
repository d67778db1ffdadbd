// TavaPlot: a monitor plot. An XY plot with a right y axis, bound to one
// monitor data set (not owned: the monitor panel owns it and keeps it valid
// while the plot lives), that pulls new data from it (dispatch), redraws
// when needed (refresh) and shows clearances in a display unit (units).
// The plot area of the monitor holds the plots in its cells.
// User-interface thread only.
#pragma once

#include "Fl_PlotXYY.h"

class TavaMonitorData;

class TavaPlot : public Fl_PlotXYY {
 public:
  TavaPlot(const TavaMonitorData* data, const char* type);
  ~TavaPlot() override = default;

  // Takes the data set's newest state into the plot's curves.
  virtual void dispatch() = 0;
  // Redraws when needed; full for a slow (full) refresh of the monitor.
  virtual void refresh(bool full) = 0;
  // Shows clearances in unit u (TavaConfig::UNIT_*).
  virtual void units(unsigned int) {}

  // Clearance mm in the display unit of that scale; not a number (no
  // point: a curve's line breaks there) for a value of 0 or less, which is
  // no clearance: the outlier test stores a rejected blade negated.
  static double clearance(double mm, double scale);

  const TavaMonitorData* setupData() const { return _setupData; }
  const char* type() const { return _type; }
  unsigned& units() { return _units; }

 protected:
  unsigned _units = ~0u;  // all ones until the first units() call applies
  const TavaMonitorData* _setupData;
  const char* _type;
};
