// A monitor plot of one kind drawn in a window of its own, on the data sets
// of a small configuration: probes 0 and 1 of stage 0 (four blades, each
// probe calibrated up to 5 mm) and the stage's set. A test may change the
// configuration before it makes the plot: a set is set up then for every
// wired probe of rack 0 and for stage 0.
// Include GuiTest.h first.
#pragma once

#include "TavaMonitorData.h"

#include <FL/Fl_Window.H>

#include "MonitorTestSupport.h"

namespace plottest {

// Index of the stage set in plotOf().
constexpr int STAGE = -1;

template <class plot_t>
class PlotTest : public testing::Test {
 protected:
  PlotTest() {
    const TavaConfig::probe_t::calpoint_t calibration[] = {{0, 0, 0}, {5, 3, 3}};
    for (index_t p = 0; p < 2; ++p)
      cfg.probeCalData(p, calibration, 2);
  }
  void SetUp() override { GUI_TEST_NEEDS_DISPLAY(); }

  // Sets the sets up and draws a plot of probe set `which` (0, 1, ...) or of
  // the stage set (STAGE), white inside its frame.
  plot_t* plotOf(int which) {
    index_t wired = 0;
    while (wired < TavaConfig::NUM_RACK_PROBES && cfg.probe(wired).channel)
      ++wired;
    probes.size(wired);
    for (index_t p = 0; p < wired; ++p)
      probes[p].setup(&cfg, cfg.probe(p).stage, &cfg.probe(p), probes);
    stages.size(1);
    stages[0].setup(&cfg, &cfg.stage(0), nullptr, probes);
    window.begin();
    plot = new plot_t(which == STAGE ? &stages[0] : &probes[which]);
    plot->resize(0, 0, window.w(), window.h());
    plot->plotColor(FL_WHITE);
    window.end();
    window.show();
    return plot;
  }
  // The colour drawn at value (x, y) of the plot.
  Fl_Color at(const GuiTest::image_t& image, double x, double y) const {
    return image.at(int(plot->xAxis()->mapX(x)), int(plot->yAxis()->mapY(y)));
  }
  // Whether colour c is drawn within one pixel of value (x, y): lines are
  // drawn between rounded end points.
  bool near(const GuiTest::image_t& image, double x, double y, Fl_Color c) const {
    const int px = int(plot->xAxis()->mapX(x)), py = int(plot->yAxis()->mapY(y));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (image.at(px + dx, py + dy) == c)
          return true;
    return false;
  }
  Fl_Color curve(unsigned i) const { return GuiTest::rgbOf(plot->curveColor(i)); }
  static Fl_Color white() { return GuiTest::rgbOf(FL_WHITE); }

  TavaConfig cfg = monitortest::config(4, 2);
  TavaMonitorData::list_t probes;
  TavaMonitorData::list_t stages;
  Fl_Window window{0, 0, 500, 360};
  plot_t* plot = nullptr;
};

}  // namespace plottest
