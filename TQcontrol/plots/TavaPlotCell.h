// TavaPlotCell: one cell of the monitor's plot area. A flat-box group whose
// 2-pixel margin shows the area's colour, or its selection colour while the
// cell is selected; inside it a down-box frame holds at most one plot.
#pragma once

#include <FL/Fl_Group.H>

#include "TavaPlotEntry.h"

class TavaPlot;

class TavaPlotCell : public Fl_Group {
 public:
  TavaPlotCell(int x, int y, int w, int h);

  // The plot held, or null.
  TavaPlot* plot() const;
  // Deletes the plot held, then holds p (null empties the cell), sized to
  // the frame's inner box; either way the cell no longer keeps a stored
  // entry.
  void plot(TavaPlot* p);
  void redraw();

  Fl_Group* frame;
  // The stored entry that named a plot this configuration cannot build
  // (its data set is not here): it goes with the cell, so that the plot
  // comes back where the operator left it with a configuration that has
  // its data. Empty for a cell that holds a plot or was emptied.
  TavaPlotEntry stored;
};
