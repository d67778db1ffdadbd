#include "GuiTest.h"

#include "TavaMonitorData.h"
#include "TavaPlotBar.h"

#include <FL/Fl_Window.H>

#include "MonitorTestSupport.h"

using namespace monitortest;

namespace {

constexpr uint64_t kSecond = 1000000;

// Probes 0 and 1 of stage 0 (four blades) with their stage set, and a
// window to draw a bar plot of one of the sets in.
class BarPlot : public testing::Test {
 protected:
  void SetUp() override {
    GUI_TEST_NEEDS_DISPLAY();
    probes.size(2);
    probes[0].setup(&cfg, &cfg.stage(0), &cfg.probe(0), probes);
    probes[1].setup(&cfg, &cfg.stage(0), &cfg.probe(1), probes);
    stages.size(1);
    stages[0].setup(&cfg, &cfg.stage(0), nullptr, probes);
  }
  TavaPlotBar* plotOf(const TavaMonitorData* set) {
    window.begin();
    plot = new TavaPlotBar(set);
    plot->resize(0, 0, window.w(), window.h());
    plot->plotColor(FL_WHITE);
    window.end();
    window.show();
    return plot;
  }
  // One record of the four blades' clearances (mm) into probe p.
  void feed(unsigned p, std::vector<float> mm, bool valid = true) {
    std::vector<blade_t> blades;
    for (float v : mm)
      blades.push_back({v, 0.25f * float(blades.size())});
    ++count;
    TavaData r = singleBps(count * kSecond, count, blades);
    r->bps.info.valid = valid;
    probes[p].dispatch(r);
  }
  // The colour drawn at value (position, height) of the plot.
  Fl_Color at(const GuiTest::image_t& image, double position, double height) const {
    return image.at(int(plot->xAxis()->mapX(position)), int(plot->yAxis()->mapY(height)));
  }
  Fl_Color curve(unsigned i) const { return GuiTest::rgbOf(plot->curveColor(i)); }

  TavaConfig cfg = config(4, 2);
  TavaMonitorData::list_t probes;
  TavaMonitorData::list_t stages;
  Fl_Window window{0, 0, 500, 360};
  TavaPlotBar* plot = nullptr;
  uint64_t count = 0;
};

TEST_F(BarPlot, ProbeShowsItsRmsAtZeroThenEachBladeAtItsClearance) {
  plotOf(&probes[0]);
  EXPECT_STREQ(plot->type(), "Bar");
  EXPECT_EQ(plot->yAxisRight(), nullptr);
  EXPECT_EQ(std::string(plot->title().text()), std::string(probes[0].name().text()) + " Rotational Clearance");
  EXPECT_STREQ(plot->xAxis()->title().text(), "Blade (0=RMS)");
  EXPECT_EQ(plot->xAxis()->range(0), -0.5);
  EXPECT_EQ(plot->xAxis()->range(1), 4.5);
  feed(0, {6, 6, 2, 6});  // blade 3 runs closer than the rest
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window);
  const double heights[] = {1.5, 6, 6, 2, 6};  // the record's RMS is 1.5 mm
  for (unsigned j = 0; j < 5; ++j) {
    EXPECT_EQ(at(image, j, heights[j] - 0.2), curve(0)) << "inside bar " << j;
    // Beside the vertical grid line through the position.
    EXPECT_EQ(at(image, j + 0.1, heights[j] + 0.2), GuiTest::rgbOf(FL_WHITE)) << "above bar " << j;
    // 0.3 wide: nothing beside it.
    EXPECT_EQ(at(image, j + 0.2, 1), GuiTest::rgbOf(FL_WHITE)) << "beside bar " << j;
  }
}

TEST_F(BarPlot, StageGroupsItsProbesSideBySide) {
  plotOf(&stages[0]);
  feed(0, {2, 2, 2, 2});
  feed(1, {5, 5, 5, 5});
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window);
  for (unsigned j = 1; j < 5; ++j) {
    EXPECT_EQ(at(image, j - 0.15, 1.5), curve(0)) << "left bar " << j;
    EXPECT_EQ(at(image, j - 0.15, 3), GuiTest::rgbOf(FL_WHITE)) << "above the left bar " << j;
    EXPECT_EQ(at(image, j + 0.15, 3), curve(1)) << "right bar " << j;
    EXPECT_EQ(at(image, j + 0.35, 1), GuiTest::rgbOf(FL_WHITE)) << "beyond the group " << j;
  }
}

TEST_F(BarPlot, InvalidSampleDrawsFlatBarsAndNoSampleNone) {
  plotOf(&stages[0]);
  feed(0, {4, 4, 4, 4}, false);
  const GuiTest::image_t image = GuiTest::render(&window);
  const int zero = int(plot->yAxis()->mapY(0));
  for (unsigned j = 0; j < 5; ++j) {
    EXPECT_EQ(image.at(int(plot->xAxis()->mapX(j - 0.15)), zero), curve(0)) << "flat bar " << j;
    EXPECT_EQ(at(image, j - 0.15, 0.5), GuiTest::rgbOf(FL_WHITE)) << "flat bar " << j;
    EXPECT_NE(image.at(int(plot->xAxis()->mapX(j + 0.15)), zero), curve(1)) << "probe without samples " << j;
  }
}

// The outlier test stores a rejected blade negated: no clearance, marked
// as an invalid sample is, while the other blades stand as they are.
TEST_F(BarPlot, ARejectedBladeDrawsTheFlatBarOfAnInvalidSample) {
  plotOf(&probes[0]);
  feed(0, {6, -6, 6, 6});
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window);
  const int zero = int(plot->yAxis()->mapY(0));
  EXPECT_EQ(image.at(int(plot->xAxis()->mapX(2)), zero), curve(0)) << "flat bar of the rejected blade";
  EXPECT_EQ(at(image, 2, 0.5), GuiTest::rgbOf(FL_WHITE));
  for (unsigned j : {1u, 3u, 4u})
    EXPECT_EQ(at(image, j, 5.8), curve(0)) << "bar " << j;
}

// A range typed in that no axis can map (0 to 1e-300 mm): every bar still
// stands on the zero line and runs up to the top of the plot box, rather
// than being thrown past any pixel value.
TEST_F(BarPlot, ARangeTooNarrowToMapStillDrawsTheBarsToTheEdge) {
  plotOf(&probes[0]);
  feed(0, {3, 3, 3, 3});
  plot->yAxis()->range(0, 1e-300);
  const GuiTest::image_t image = GuiTest::render(&window);
  const int middle = (plot->yAxis()->y(0) + plot->yAxis()->y(1)) / 2;
  for (unsigned j = 0; j < 5; ++j)
    EXPECT_EQ(image.at(int(plot->xAxis()->mapX(j)), middle), curve(0)) << "bar " << j;
}

TEST_F(BarPlot, UnitsScaleTheAxisOnce) {
  plotOf(&probes[0]);
  EXPECT_EQ(plot->units(), 0u);
  EXPECT_EQ(plot->yAxis()->range(1), 10.0);
  EXPECT_STREQ(plot->yAxis()->title().text(), "Clearance (mm)");
  plot->units(1);
  EXPECT_DOUBLE_EQ(plot->yAxis()->range(1), 10 * 39.37007874015748);
  EXPECT_STREQ(plot->yAxis()->title().text(), "Clearance (mils)");
  plot->yAxis()->range(0, 5);
  plot->units(1);  // the same unit changes nothing
  EXPECT_EQ(plot->yAxis()->range(1), 5.0);
  // A bar in mils stands as high as it did in millimetres.
  plot->yAxis()->range(0, 10 * 39.37007874015748);
  feed(0, {5, 5, 5, 5});
  const GuiTest::image_t image = GuiTest::render(&window);
  EXPECT_EQ(at(image, 1, 4.8 * 39.37), curve(0));
  EXPECT_EQ(at(image, 1, 5.2 * 39.37), GuiTest::rgbOf(FL_WHITE));
}

TEST_F(BarPlot, NewDataReachesTheScreen) {
  plotOf(&probes[0]);
  feed(0, {3, 3, 3, 3});
  plot->dispatch();
  plot->refresh(false);
  GuiTest::image_t image = GuiTest::render(&window);
  EXPECT_EQ(at(image, 1, 2.8), curve(0));
  plot->clear_damage();
  plot->refresh(false);
  EXPECT_EQ(plot->damage(), 0) << "nothing new, no redraw";
  feed(0, {7, 7, 7, 7});
  plot->dispatch();
  plot->refresh(false);
  EXPECT_NE(plot->damage(), 0) << "the second set asks for a redraw";
  image = GuiTest::render(&window);
  EXPECT_EQ(at(image, 1, 6.8), curve(0));
}

}  // namespace
