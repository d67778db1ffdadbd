// The monitor's plot settings ("Configure" tab): the controls follow the
// selected plot, title and axis changes reach the plots of the chosen scope
// and are stored, the held range restarts, and titles, axes and the
// restore's rulings hold across two starts of the program.
#include "TQcontrolTestSupport.h"

#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Tabs.H>

#include <cmath>

#include "PlotPageFixture.h"
#include "TavaPlotBar.h"

namespace {

using monitortest::Actions;
using PlotSettings = monitortest::PlotPageTest;

// A plot kind of its own, with all three axes (the bar plot lacks the right one).
class ThreeAxes : public TavaPlot {
 public:
  explicit ThreeAxes(const TavaMonitorData* data, const char* type = "Three") : TavaPlot(data, type) {
    title("three axes");
  }
  void dispatch() override {}
  void refresh(bool) override {}
};

class PlotSettingsTest : public PlotSettings {
 protected:
  void select(index_t cell) {
    clickCell(cell);
    ASSERT_EQ(area().selected(), cell);
  }
  void scope(int which) {
    panel()._plotContext[which]->setonly();
    panel()._plotContext[which]->do_callback();
  }
  void retitle(const char* text) {
    panel()._plotTitle->value(text);
    panel()._plotTitle->do_callback();
  }
  // Sets the controls of axis a and applies them as the user does.
  void axis(index_t a, int mode, double lo, double hi, const char* label) {
    panel()._axisMode[a]->value(mode);
    panel()._axisMin[a]->value(lo);
    panel()._axisMax[a]->value(hi);
    panel()._axisTitle[a]->value(label);
    panel()._axisMode[a]->do_callback();
  }
  bool configurable() { return panel()._plotConfigure->active(); }
  bool axisControls(index_t a) { return panel()._axisMode[a]->parent()->active(); }
  const TavaMonitorData* probe(index_t i) { return &panel().probes()[i]; }
};

TEST_F(PlotSettingsTest, ControlsFollowTheSelectedPlot) {
  EXPECT_FALSE(configurable()) << "nothing selected";
  select(0);
  EXPECT_FALSE(configurable()) << "an empty cell";
  addBar(2);
  EXPECT_FALSE(configurable()) << "the controls show a new plot after the next selection";

  (panel().*Actions::grid)(1, 2, false);
  EXPECT_FALSE(configurable()) << "a grid change clears the selection";
  area().plot(1, new ThreeAxes(probe(1)));
  TavaPlot* bar = area().plot(0);
  // The mouse zooms the y axis: the controls show what it returns to.
  bar->yAxis()->zoom(1, 2);
  select(0);
  ASSERT_TRUE(configurable());
  EXPECT_STREQ(panel()._plotTitle->value(), bar->title().text());
  EXPECT_STREQ(panel()._axisTitle[0]->value(), "Blade (0=RMS)");
  EXPECT_EQ(panel()._axisMode[1]->value(), 0);
  EXPECT_EQ(panel()._axisMin[0]->value(), -0.5);
  EXPECT_EQ(panel()._axisMax[0]->value(), 4.5);
  EXPECT_EQ(panel()._axisMin[1]->value(), 0);
  EXPECT_EQ(panel()._axisMax[1]->value(), 10);
  EXPECT_TRUE(panel()._axisMin[1]->active());
  EXPECT_FALSE(panel()._axisReset[1]->active());
  EXPECT_TRUE(axisControls(0));
  EXPECT_TRUE(axisControls(1));
  EXPECT_FALSE(axisControls(2)) << "the bar plot has no right axis";

  area().plot(1)->yAxisRight()->autoHold(true);
  select(1);
  EXPECT_STREQ(panel()._plotTitle->value(), "three axes");
  EXPECT_TRUE(axisControls(2));
  EXPECT_EQ(panel()._axisMode[2]->value(), 2);
  EXPECT_TRUE(panel()._axisReset[2]->active());
  EXPECT_FALSE(panel()._axisMin[2]->active());
  EXPECT_FALSE(panel()._axisMax[2]->active());

  (panel().*Actions::page)(1);
  EXPECT_FALSE(configurable()) << "a page change clears the selection";
}

// Page 0 of 1 x 3: "Three" plots in cells 0 and 1, a bar plot in cell 2;
// page 1: a "Three" plot in cell 3. Cell 0 is selected.
TEST_F(PlotSettingsTest, TitleReachesThePlotsOfTheScope) {
  struct case_t {
    int scope;
    bool reached[4];
  };
  const case_t cases[] = {
      {0, {true, false, false, false}},  // This
      {1, {true, true, false, false}},   // Page: same type, this page
      {2, {true, true, false, true}},    // All: same type, every page
  };
  (panel().*Actions::page)(1);
  (panel().*Actions::page)(0);
  (panel().*Actions::grid)(1, 3, false);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.scope);
    area().plot(0, new ThreeAxes(probe(0)));
    area().plot(1, new ThreeAxes(probe(1)));
    area().plot(2, new TavaPlotBar(probe(0)));
    area().plot(3, new ThreeAxes(probe(0)));
    select(1);
    select(0);
    scope(c.scope);
    for (index_t i = 0; i < 4; ++i)
      EXPECT_EQ(Actions::inScope(panel(), i), c.reached[i]) << i;
    retitle("Casing");
    for (index_t i = 0; i < 4; ++i) {
      EXPECT_EQ(area().plot(i)->title() == "Casing", c.reached[i]) << i;
      EXPECT_EQ(storedText(Fl_Preferences::Name("plottitle[%d]", int(i))) == "Casing", c.reached[i]) << i;
    }
    prefs().deleteAllEntries();
  }
  (panel().*Actions::page)(1);
  retitle("Nobody");
  EXPECT_EQ(storedText("plottitle[3]"), "(none)") << "nothing selected, nothing changed";
}

TEST_F(PlotSettingsTest, AxisModesRangesAndTheHeldRange) {
  select(0);
  addBar(2);
  (panel().*Actions::grid)(1, 2, false);  // clears the selection
  select(0);
  ASSERT_TRUE(configurable());
  Fl_PlotAxis* y = area().plot(0)->yAxis();

  axis(1, 0, 0, 2, "Gap");
  EXPECT_FALSE(y->autoRange());
  EXPECT_EQ(y->range(0), 0);
  EXPECT_EQ(y->range(1), 2);
  EXPECT_EQ(y->title(), "Gap");
  EXPECT_TRUE(panel()._axisMin[1]->active());
  EXPECT_TRUE(panel()._axisMax[1]->active());
  EXPECT_FALSE(panel()._axisReset[1]->active());
  EXPECT_EQ(stored("plotaxismode[0][1]"), 0);
  EXPECT_EQ(storedText("plotaxistitle[0][1]"), "Gap");
  double hi = 0;
  prefs().get("plotaxismax[0][1]", hi, 0.0);
  EXPECT_EQ(hi, 2);

  axis(1, 2, 0, 2, "Gap");
  EXPECT_TRUE(y->autoRange());
  EXPECT_TRUE(y->autoHold());
  EXPECT_FALSE(panel()._axisMin[1]->active());
  EXPECT_TRUE(panel()._axisReset[1]->active());
  EXPECT_EQ(stored("plotaxismode[0][1]"), 2);
  // The held range only grows, until the reset button restarts it.
  y->autoRange(0, 10);
  y->autoRange(0, 2);
  EXPECT_GT(y->limit(1), 9);
  panel()._axisReset[1]->do_callback();
  y->autoRange(0, 2);
  EXPECT_LT(y->limit(1), 3);
  EXPECT_EQ(stored("plotaxismode[0][1]"), 2) << "a reset is not stored";

  // No item counts as Auto.
  axis(1, -1, 0, 2, "Gap");
  EXPECT_TRUE(y->autoRange());
  EXPECT_FALSE(y->autoHold());
  EXPECT_EQ(stored("plotaxismode[0][1]"), 1);
  static_cast<Fl_Tabs*>(panel()._plotConfigure->parent()->parent())->value(panel()._plotConfigure->parent());
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "configure");
}

// Typed in or hand-edited into the store, a range no axis can show as it is
// (not finite, too narrow to map, or too wide once widened by the gaps) is
// refused: the plot keeps its range, the fields show it again, and a
// restore keeps the plot's own.
TEST_F(PlotSettingsTest, RangesNoAxisCanShowAreRefusedAndIgnoredAtRestore) {
  (panel().*Actions::grid)(1, 2, false);
  select(1);
  add(" Add History Plot", 2);
  select(0);
  addBar(2);
  select(1);
  select(0);
  const double nan = std::nan("");
  const std::pair<double, double> refused[] = {{nan, 1},      {0, nan},       {0, 1e-300},  {3, 3},
                                               {0, HUGE_VAL}, {-HUGE_VAL, 5}, {0, 1.77e308}};
  for (const auto& [lo, hi] : refused) {
    axis(1, 0, lo, hi, "Gap");
    const Fl_PlotAxis* y = area().plot(0)->yAxis();
    EXPECT_EQ(y->range(0), 0) << lo << ".." << hi;
    EXPECT_EQ(y->range(1), 10) << lo << ".." << hi;
    EXPECT_EQ(panel()._axisMin[1]->value(), 0) << lo << ".." << hi;
    EXPECT_EQ(panel()._axisMax[1]->value(), 10) << lo << ".." << hi;
    EXPECT_EQ(y->title(), "Gap") << "the rest applies";
  }
  double max = 0;
  prefs().get("plotaxismax[0][1]", max, 0.0);
  EXPECT_EQ(max, 10);

  prefs().set("plotaxismin[0][1]", "-inf");
  prefs().set("plotaxismax[0][1]", "nan");
  prefs().set("plotaxismin[1][0]", "-inf");
  close();
  open();
  bind();
  ASSERT_NE(area().plot(0), nullptr);
  ASSERT_NE(area().plot(1), nullptr);
  EXPECT_EQ(area().plot(0)->yAxis()->range(0), 0);
  EXPECT_EQ(area().plot(0)->yAxis()->range(1), 10);
  EXPECT_EQ(area().plot(1)->xAxis()->range(0), -60);
  area().plot(1)->dispatch();
  EXPECT_EQ(panel().probes()[0].maxLength(), 60.0) << "the history kept stays a minute";
}

TEST_F(PlotSettingsTest, SettingsAndRulingsHoldAcrossTwoStarts) {
  (panel().*Actions::grid)(1, 2, false);
  select(0);
  addBar(2);
  select(1);
  addBar(1);  // the stage
  select(0);
  retitle("Probe bars");
  axis(1, 0, 1, 3, "Gap (mm)");
  axis(0, 1, -0.5, 4.5, "Blade");
  // Hand-edited: a scope and a vibration plot of the stage set cannot be.
  prefs().set("numplots", 4);
  for (int cell : {2, 3}) {
    prefs().set(Fl_Preferences::Name("plottype[%d]", cell), cell == 2 ? "Scope" : "Vibe");
    prefs().set(Fl_Preferences::Name("plotdata[%d]", cell), panel().stages()[0].name().text());
  }
  close();
  open();
  bind();
  TavaPlot* bar = area().plot(0);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->title(), "Probe bars");
  EXPECT_FALSE(bar->yAxis()->autoRange());
  EXPECT_EQ(bar->yAxis()->range(0), 1);
  EXPECT_EQ(bar->yAxis()->range(1), 3);
  EXPECT_EQ(bar->yAxis()->title(), "Gap (mm)");
  EXPECT_TRUE(bar->xAxis()->autoRange());
  EXPECT_EQ(bar->xAxis()->title(), "Blade");
  ASSERT_NE(area().plot(1), nullptr);
  EXPECT_TRUE(area().plot(1)->setupData()->isStage());
  EXPECT_EQ(area().plot(2), nullptr);
  EXPECT_EQ(area().plot(3), nullptr);
  EXPECT_FALSE(configurable()) << "the restore clears the selection";

  // A plot in a cell the store does not cover is emptied when the data
  // sets are set up again: it would point at a set that is gone.
  area().plot(6, new ThreeAxes(probe(0)));
  panel().show();
  EXPECT_EQ(area().plot(6), nullptr);
  EXPECT_NE(area().plot(0), nullptr);
}

}  // namespace
