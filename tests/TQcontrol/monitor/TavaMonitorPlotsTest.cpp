// The monitor's plot page in the program's window: creating plots of each
// kind in the selected cell (the only cell the Create buttons act on),
// pages and grids with their preferences, the names in the data list, the
// mouse gestures over the plot area with the selected cell's mark and the
// zoom, the pop-up menu's delete actions, and the restore of the plot area
// across two starts, hand-edited values included.
#include "TQcontrolTestSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <FL/fl_draw.H>

#include "Fl_PlotCurveDataXY.h"
#include "PlotPageFixture.h"
#include "TavaPlotBar.h"

namespace {

using monitortest::Actions;
using MonitorPlots = monitortest::PlotPageTest;

// The margin of the selected cell, and of every other cell (the area's colour).
Fl_Color marked() { return GuiTest::rgbOf(177); }
Fl_Color unmarked() { return GuiTest::rgbOf(49); }

TEST_F(MonitorPlots, BarPlotGoesIntoTheSelectedCellAndIsStored) {
  ASSERT_EQ(panel()._plotDataBrowser->size(), 3);
  EXPECT_STREQ(panel()._plotDataBrowser->text(1), panel().stages()[0].menuName().text());
  addBar(2);
  EXPECT_EQ(area().plot(0), nullptr) << "no cell selected";
  clickCell(0);
  EXPECT_EQ(area().selected(), 0u);
  addBar(2);
  TavaPlot* bar = area().plot(0);
  ASSERT_NE(bar, nullptr);
  EXPECT_STREQ(bar->type(), "Bar");
  EXPECT_EQ(bar->setupData(), &panel().probes()[0]);
  char text[64];
  prefs().get("plottype[0]", text, "", sizeof text);
  EXPECT_STREQ(text, "Bar");
  prefs().get("plotdata[0]", text, "", sizeof text);
  EXPECT_STREQ(text, panel().probes()[0].name().text());
  EXPECT_EQ(stored("numplots"), 1);
  EXPECT_EQ(stored("plotaxismode[0][0]"), 0);
  EXPECT_EQ(stored("plotaxismode[0][2]"), -12345) << "the bar plot has no right axis";
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "bar");

  // Shown again (the sets set up anew), the plot is rebuilt on the new set.
  panel().show();
  ASSERT_NE(area().plot(0), nullptr);
  EXPECT_EQ(area().plot(0)->setupData(), &panel().probes()[0]);
}

// The "Plot Data:" list shows names as typed: a stage called "@C1@bFan" is
// drawn as its own characters, not as the formatting codes for a red, bold
// "Fan". Its line is the first band of text in the list.
TEST_F(MonitorPlots, PlotDataListShowsNamesAsTyped) {
  const char* name = "@C1@bFan";
  app().system().stageName(0, UtilString(name));
  panel().show();
  const Fl_Browser* list = panel()._plotDataBrowser;
  ASSERT_EQ(list->size(), 3);
  app().redraw();
  pump();
  const GuiTest::image_t image = GuiTest::render(&app());
  const Fl_Boxtype frame = list->box() ? list->box() : FL_DOWN_BOX;  // a browser's box when it has none
  const int left = list->x() + Fl::box_dx(frame), right = left + list->w() - Fl::box_dw(frame);
  const int top = list->y() + Fl::box_dy(frame), bottom = top + list->h() - Fl::box_dh(frame);
  // Ink: the glyphs' cores, darker than the list's frame and paper.
  const auto ink = [](Fl_Color c) { return (c >> 24) + ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) < 3 * 128; };
  int red = 0, first = INT_MAX, last = INT_MIN;
  bool lineSeen = false;
  for (int y = top; y < bottom; ++y) {
    bool inked = false;
    for (int x = left; x < right; ++x) {
      const Fl_Color c = image.at(x, y);
      red += c == GuiTest::rgbOf(FL_RED);
      if (ink(c)) {
        inked = true;
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
    if (lineSeen && !inked)
      break;  // below the first line
    lineSeen = lineSeen || inked;
  }
  EXPECT_EQ(red, 0);
  fl_font(list->textfont(), list->textsize());
  EXPECT_NEAR(last + 1 - first, fl_width(name), 3) << "as wide as the typed name";
  GuiTest::screenshot(&app(), "at-name");
}

// A vibe plot needs a probe's set, when it is added and when it is restored.
TEST_F(MonitorPlots, HistoryOfEverySetAndVibeOfAProbeOnly) {
  clickCell(0);
  add(" Add Vibe Plot", 1);
  EXPECT_EQ(area().plot(0), nullptr) << "not of the stage";
  add(" Add History Plot", 1);
  ASSERT_NE(area().plot(0), nullptr);
  EXPECT_STREQ(area().plot(0)->type(), "History");
  EXPECT_EQ(area().plot(0)->setupData(), &panel().stages()[0]);
  (panel().*Actions::grid)(1, 2, false);
  clickCell(1);
  add(" Add Vibe Plot", 3);
  ASSERT_NE(area().plot(1), nullptr);
  EXPECT_STREQ(area().plot(1)->type(), "Vibe");
  EXPECT_EQ(area().plot(1)->setupData(), &panel().probes()[1]);
  EXPECT_EQ(stored("plotaxismode[1][2]"), 0) << "the speed axis is stored";
  char text[64];
  prefs().get("plottype[1]", text, "", sizeof text);
  EXPECT_STREQ(text, "Vibe");
  // Hand-edited: a vibe plot of the stage.
  prefs().set("numplots", 3);
  prefs().set("plottype[2]", "Vibe");
  prefs().set("plotdata[2]", panel().stages()[0].name().text());
  close();
  open();
  bind();
  ASSERT_NE(area().plot(0), nullptr);
  EXPECT_STREQ(area().plot(0)->type(), "History");
  ASSERT_NE(area().plot(1), nullptr);
  EXPECT_STREQ(area().plot(1)->type(), "Vibe");
  EXPECT_EQ(area().plot(2), nullptr) << "not built at restore either";
  // A minute of data through the panel, to look at.
  (panel().*Actions::grid)(1, 2, false);
  app()._bpsData.size(2);
  for (unsigned i = 1; i <= 60; ++i) {
    for (unsigned c = 0; c < 2; ++c)
      app()._bpsData[c] = monitortest::singleBps(i * 1000000ull, i,
                                                 {{2.0f + c, 0.2f}, {3, 0.45f}, {4, 0.7f}, {5, 0.95f}}, 1u << 5, 0, c);
    panel().dispatch();
  }
  panel().refresh();
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "history-vibe");
}

// Scope plots show one probe's signal: a stage set builds none, at creation
// and at restore alike. Polar plots take both kinds of set.
TEST_F(MonitorPlots, ScopeTakesProbeSetsOnlyPolarBoth) {
  app().system().probePosition(1, M_PI, 0, 0);
  panel().show();
  (panel().*Actions::grid)(1, 3, false);
  clickCell(0);
  add(" Add Scope Plot", 1);
  EXPECT_EQ(area().plot(0), nullptr) << "the stage";
  EXPECT_EQ(stored("numplots"), -12345);
  add(" Add Polar Plot", 1);
  ASSERT_NE(area().plot(0), nullptr);
  EXPECT_STREQ(area().plot(0)->type(), "Polar");
  EXPECT_EQ(area().plot(0)->setupData(), &panel().stages()[0]);
  clickCell(1);
  add(" Add Scope Plot", 3);
  ASSERT_NE(area().plot(1), nullptr);
  EXPECT_STREQ(area().plot(1)->type(), "Scope");
  EXPECT_EQ(area().plot(1)->setupData(), &panel().probes()[1]);
  clickCell(2);
  add(" Add Polar Plot", 2);

  // Records through the panel's slots reach the plots at its dispatch: a
  // pulse of 2 V to the scope, clearances to the polar plots.
  app()._bpsData.size(2);
  app()._revData.size(2);
  for (unsigned c = 0; c < 2; ++c)
    app()._bpsData[c] =
        monitortest::singleBps(1000000, 1, {{2.0f + c, 0}, {3, 0.25f}, {2.5f, 0.5f}, {3, 0.75f}}, 1u << 5, 0, c);
  TavaData pulse = monitortest::rev(1000000, 0, 1);
  pulse->rev.scale = 0.001f;
  for (unsigned k = 1024; k < 2048; ++k)
    pulse->rev.data[k] = {2000, 2500, 1500, 0};
  app()._revData[1] = pulse;
  panel().dispatch();
  panel().refresh();
  const auto* stage = static_cast<const Fl_PlotCurveDataXY*>(area().plot(0)->curve(0));
  EXPECT_NEAR(stage->x(0, 0), 1.5, 1e-6) << "the RMS at the first probe";
  const auto* scope = static_cast<const Fl_PlotCurveDataXY*>(area().plot(1)->curve(1));
  EXPECT_NEAR(scope->y(0, 1500), 2.0, 1e-6);
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "scope-polar");

  // Hand-edited: a scope plot of the stage.
  prefs().set("plottype[2]", "Scope");
  prefs().set("plotdata[2]", panel().stages()[0].name().text());
  close();
  open();
  bind();
  ASSERT_NE(area().plot(0), nullptr);
  EXPECT_STREQ(area().plot(0)->type(), "Polar");
  ASSERT_NE(area().plot(1), nullptr);
  EXPECT_STREQ(area().plot(1)->type(), "Scope");
  EXPECT_EQ(area().plot(2), nullptr);
}

// A plot that counts its draws and never asks for one itself.
class CountingPlot : public TavaPlot {
 public:
  explicit CountingPlot(const TavaMonitorData* data) : TavaPlot(data, "Counting") {}
  void dispatch() override {}
  void refresh(bool) override {}
  void draw() override {
    ++draws;
    TavaPlot::draw();
  }
  int draws = 0;
};

// Paced by the callers, a refresh without new data redraws no plot; a full
// one (a second of data time on) redraws every plot.
TEST_F(MonitorPlots, OnlyAFullRefreshRedrawsEveryPlot) {
  (panel().*Actions::grid)(1, 2, false);
  auto* first = new CountingPlot(&panel().probes()[0]);
  auto* second = new CountingPlot(&panel().probes()[1]);
  area().plot(0, first);
  area().plot(1, second);
  panel().plotMode(false);
  panel().refresh();  // the full one binding asked for
  pump();
  ASSERT_FALSE(panel().slowRefresh());
  first->draws = second->draws = 0;
  panel().refresh();
  pump();
  EXPECT_EQ(first->draws, 0);
  EXPECT_EQ(second->draws, 0);
  panel().show(UtilTime64(5000000));
  ASSERT_TRUE(panel().slowRefresh());
  panel().refresh();
  pump();
  EXPECT_GE(first->draws, 1);
  EXPECT_GE(second->draws, 1);
}

// The pixels the window's overlay plane would show now (on white), the
// selected plot's crosshair and value labels among them.
int overlayPixels(TavaControlApp& app) {
  struct view_t : Fl_Widget {
    TavaControlApp& app;
    explicit view_t(TavaControlApp& a) : Fl_Widget(0, 0, a.w(), a.h()), app(a) {}
    void draw() override { app.draw_overlay(); }
  };
  Fl_Group* current = Fl_Group::current();
  Fl_Group::current(nullptr);
  view_t view(app);
  Fl_Group::current(current);
  const GuiTest::image_t image = GuiTest::render(&view);
  int marked = 0;
  for (int y = 0; y < image.h; ++y)
    for (int x = 0; x < image.w; ++x)
      marked += image.at(x, y) != GuiTest::rgbOf(FL_WHITE);
  return marked;
}

// Once the plot area is hidden (another monitor tab, another page), nothing
// of the selected plot's overlay is drawn over what is shown instead.
TEST_F(MonitorPlots, TheOverlayShowsOnlyWithThePlotArea) {
  clickCell(0);
  add(" Add Polar Plot", 2);
  app().redraw();
  pump();
  TavaPlot* polar = area().plot(0);
  ASSERT_NE(polar, nullptr);
  // Without data every point lies at the origin: a click there marks one.
  GuiTest::click(&app(), Fl_PlotAxis::pixel(polar->xAxis()->mapX(0)), Fl_PlotAxis::pixel(polar->yAxis()->mapY(0)));
  ASSERT_EQ(polar->overlays(), 2u) << "a crosshair";
  EXPECT_GT(overlayPixels(app()), 0) << "over its plot";
  panel()._tabs->value(panel()._tabs->child(0));
  panel()._tabs->do_callback();
  EXPECT_EQ(overlayPixels(app()), 0) << "over the System tab";
  panel()._tabs->value(area().parent()->parent());
  panel()._tabs->do_callback();
  EXPECT_GT(overlayPixels(app()), 0) << "back on the Data Plots tab";
  app()._doPage(0, 0);
  EXPECT_EQ(overlayPixels(app()), 0) << "over the main page";
}

TEST_F(MonitorPlots, PagesAndGridsAreClippedAndStored) {
  press("@#8->");  // next page
  EXPECT_EQ(area().page(), 1u);
  EXPECT_EQ(area().plots(), 2u);
  EXPECT_EQ(panel()._plotPageInput->value(), 2);
  EXPECT_EQ(stored("currentpage"), 1);
  EXPECT_EQ(stored("numpages"), 2);

  const std::pair<index_t, index_t> grids[] = {{2, 2}, {3, 3}, {4, 3}, {5, 3}, {5, 3}};
  for (const auto& [rows, columns] : grids) {
    press("@#9->", 0);
    EXPECT_EQ(area().rows(), rows);
    EXPECT_EQ(area().columns(), columns);
  }
  EXPECT_EQ(stored("pagerows[1]"), 5);
  EXPECT_EQ(stored("pagecolumns[1]"), 3);
  EXPECT_EQ(area().final(), 15u);

  panel()._plotPageInput->value(5000);
  panel()._plotPageInput->do_callback();
  EXPECT_EQ(area().page(), 999u);
  EXPECT_EQ(area().pages(), 1000u);
  panel()._plotPageInput->value(-3);
  panel()._plotPageInput->do_callback();
  EXPECT_EQ(area().page(), 0u);
  EXPECT_EQ(stored("numpages"), 1000);

  // A 2 x 3 grid on 614 x 554 pixels: cells of 204 or 205 by 277.
  area().resize(area().x(), area().y(), 614, 554);
  (panel().*Actions::grid)(2, 3, false);
  for (index_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(area().frame(i)->visible()) << i;
    EXPECT_GE(area().frame(i)->w(), 204) << i;
    EXPECT_LE(area().frame(i)->w(), 205) << i;
    EXPECT_EQ(area().frame(i)->h(), 277) << i;
  }
  EXPECT_EQ(area().frame(5)->x() + area().frame(5)->w(), area().x() + 614);
}

TEST_F(MonitorPlots, RestoreTakesTheStoreAndClipsAbsurdValues) {
  clickCell(0);
  addBar(1);
  (panel().*Actions::page)(1);
  (panel().*Actions::grid)(2, 3, false);
  (panel().*Actions::page)(0);
  // Hand-edited: a type no plot has and a data set no longer there.
  prefs().set("numplots", 3);
  prefs().set("plottype[1]", "Bar");
  prefs().set("plotdata[1]", "gone");
  prefs().set("plottype[2]", "Pie");
  prefs().set("plotdata[2]", panel().probes()[0].name().text());
  close();
  open();
  bind();
  EXPECT_NE(area().plot(0), nullptr);
  EXPECT_EQ(area().plot(1), nullptr);
  EXPECT_EQ(area().plot(2), nullptr);
  (panel().*Actions::page)(1);
  EXPECT_EQ(area().rows(), 2u);
  EXPECT_EQ(area().columns(), 3u);

  prefs().set("numpages", INT_MAX);
  prefs().set("currentpage", -7);
  prefs().set("pagerows[0]", -5);
  prefs().set("pagecolumns[0]", 100000);
  prefs().set("numplots", INT_MAX);
  close();
  open();
  bind();
  EXPECT_EQ(area().page(), 0u);
  EXPECT_EQ(area().pages(), 1000u);
  EXPECT_EQ(area().rows(), 1u);
  EXPECT_EQ(area().columns(), 3u);
  EXPECT_NE(area().plot(0), nullptr);
}

TEST_F(MonitorPlots, GesturesSelectMoveAndZoom) {
  (panel().*Actions::grid)(1, 3, false);
  app().redraw();
  pump();
  clickCell(0);
  addBar(2);
  TavaPlot* bar = area().plot(0);
  EXPECT_EQ(margin(0), marked());
  EXPECT_EQ(margin(1), unmarked());

  drag(1, 1);  // an empty cell does not move
  EXPECT_EQ(area().plot(0), bar);
  drag(0, 2);
  EXPECT_EQ(area().plot(2), bar);
  EXPECT_EQ(area().selected(), 2u);
  EXPECT_EQ(margin(2), marked());
  EXPECT_EQ(margin(0), unmarked());
  EXPECT_EQ(area().overlayFrame, TavaMonitor::plotarea_t::NONE);

  panel()._plotZoomButton->do_callback();
  EXPECT_TRUE(area().zoomed());
  EXPECT_STREQ(panel()._plotZoomButton->label(), "@2>>");
  EXPECT_EQ(area().frame(2)->w(), area().w());
  EXPECT_FALSE(area().frame(0)->visible());
  GuiTest::screenshot(&app(), "zoomed");
  panel()._plotZoomButton->do_callback();
  EXPECT_FALSE(area().zoomed());
  EXPECT_TRUE(area().frame(0)->visible());
  EXPECT_LT(area().frame(2)->w(), area().w() / 2);
}

TEST_F(MonitorPlots, DeleteCellPageAndAll) {
  // Pages (2 x 2, 1 x 3, 1 x 1); page 1 shows a bar plot in its first cell.
  (panel().*Actions::grid)(2, 2, false);
  (panel().*Actions::page)(1);
  (panel().*Actions::grid)(1, 3, false);
  (panel().*Actions::page)(2);
  (panel().*Actions::page)(1);
  clickCell(4);
  addBar(2);
  TavaPlot* bar = area().plot(4);
  ASSERT_NE(bar, nullptr);
  (panel().*Actions::page)(0);
  (panel().*Actions::remove)(2);
  EXPECT_EQ(area().rows(), 1u);
  EXPECT_EQ(area().columns(), 3u);
  EXPECT_EQ(area().plot(0), bar);
  EXPECT_EQ(area().pageData[1].plots(), 1u);
  EXPECT_EQ(area().pageData[2].plots(), 1u);

  // Delete Cell on cell 0 moves the cells behind it forward.
  clickCell(0);
  (panel().*Actions::remove)(1);
  EXPECT_EQ(area().plot(0), nullptr);

  (panel().*Actions::page)(2);
  (panel().*Actions::remove)(3);
  EXPECT_EQ(area().page(), 0u);
  EXPECT_EQ(area().rows(), 1u);
  EXPECT_EQ(area().columns(), 1u);
  for (index_t i = 0; i < area().plots(); ++i)
    EXPECT_EQ(area().plot(i), nullptr) << i;
}

// A stored plot whose data set this configuration lacks shows an empty
// cell; a delete before it moves its entry along with the cell, title and
// all, and the plot comes back with a configuration that has the set.
TEST_F(MonitorPlots, AStoredPlotOfAnAbsentSetGoesWithItsCell) {
  (panel().*Actions::grid)(1, 3, false);
  clickCell(0);
  addBar(2);
  clickCell(2);
  addBar(3);
  // Stored with another configuration: a history of the set "gone".
  prefs().set("plottype[1]", "History");
  prefs().set("plotdata[1]", "gone");
  prefs().set("plottitle[1]", "Gone's history");
  prefs().set("plotaxismode[1][1]", 2);
  close();
  open();
  bind();
  ASSERT_EQ(area().plot(1), nullptr);
  clickCell(0);
  (panel().*Actions::remove)(1);
  EXPECT_EQ(storedText("plottype[0]"), "History");
  EXPECT_EQ(storedText("plotdata[0]"), "gone");
  EXPECT_EQ(storedText("plottitle[0]"), "Gone's history");
  EXPECT_EQ(stored("plotaxismode[0][1]"), 2);
  EXPECT_EQ(storedText("plottype[1]"), "Bar");
  EXPECT_EQ(storedText("plotdata[1]"), panel().probes()[1].name().text());
  EXPECT_EQ(storedText("plottype[2]"), "(none)");
  EXPECT_EQ(stored("numplots"), 2);

  app().system().probeName(0, UtilString("gone"));
  panel().show();
  ASSERT_NE(area().plot(0), nullptr);
  EXPECT_STREQ(area().plot(0)->type(), "History");
  EXPECT_EQ(area().plot(0)->setupData(), &panel().probes()[0]);
  EXPECT_STREQ(area().plot(0)->title().text(), "Gone's history");
  ASSERT_NE(area().plot(1), nullptr);
  EXPECT_EQ(area().plot(1)->setupData(), &panel().probes()[1]);
  EXPECT_EQ(area().plot(2), nullptr);
}

// A page's grid comes back after a restart also when the operator never
// went to another page; stores written before the page count followed
// every grid stay readable: the page shown counts as used.
TEST_F(MonitorPlots, GridsComeBackAfterARestart) {
  (panel().*Actions::grid)(2, 3, false);
  EXPECT_EQ(stored("numpages"), 1);
  clickCell(5);
  addBar(2);
  close();
  open();
  bind();
  EXPECT_EQ(area().rows(), 2u);
  EXPECT_EQ(area().columns(), 3u);
  EXPECT_TRUE(area().frame(5)->visible());
  EXPECT_NE(area().plot(5), nullptr);

  prefs().deleteAllEntries();
  prefs().set("currentpage", 1);
  prefs().set("pagerows[1]", 3);
  prefs().set("pagecolumns[1]", 2);
  close();
  open();
  bind();
  EXPECT_EQ(area().page(), 1u);
  EXPECT_EQ(area().rows(), 3u);
  EXPECT_EQ(area().columns(), 2u);
}

// After a rebuild of the panel the restored history and polar plots show
// what their sets hold in the display unit at once, not only when the next
// data arrive: an RMS of 1.5 mm is drawn at 1.5 x 39.37 mils.
TEST_F(MonitorPlots, RestoredPlotsShowTheirDataInTheirUnitAtOnce) {
  TavaConfig::engine_t engine = app().system().engine();
  engine.units = TavaConfig::UNIT_MIL;
  app().system().engine(engine);
  const TavaConfig::probe_t::calpoint_t calibration[] = {{0, 0, 0}, {5, 3, 3}};
  app().system().probeCalData(0, calibration, 2);
  panel().show();
  (panel().*Actions::grid)(1, 2, false);
  clickCell(0);
  add(" Add History Plot", 2);
  clickCell(1);
  add(" Add Polar Plot", 2);
  app()._bpsData.size(1);
  app()._bpsData[0] = monitortest::singleBps(1000000, 1, {{2, 0}, {2, 0.25f}, {2, 0.5f}, {2, 0.75f}});
  panel().dispatch();

  panel().show();
  const double mils = 1.5 * TavaConfig::unitScale(TavaConfig::UNIT_MIL);
  ASSERT_NE(area().plot(0), nullptr);
  ASSERT_NE(area().plot(1), nullptr);
  const auto* rms = static_cast<const Fl_PlotCurveDataXY*>(area().plot(0)->curve(1));
  ASSERT_EQ(rms->numPoints(0), 1u);
  EXPECT_NEAR(rms->y(0, 0), mils, 1e-3) << "history";
  const auto* polar = static_cast<const Fl_PlotCurveDataXY*>(area().plot(1)->curve(0));
  EXPECT_NEAR(polar->x(0, 0), mils, 1e-3) << "polar";
}

// A zoom ends before the plot area is rebuilt and before "Delete Page":
// the zoom button shows the grid's look again and every click reaches the
// cell under the mouse.
TEST_F(MonitorPlots, RestoreAndDeletePageEndTheZoom) {
  (panel().*Actions::page)(1);
  (panel().*Actions::grid)(1, 2, false);
  (panel().*Actions::page)(0);
  (panel().*Actions::grid)(1, 2, false);
  for (const char* path : {"rebuild", "Delete Page"}) {
    SCOPED_TRACE(path);
    clickCell(1);
    panel()._plotZoomButton->do_callback();
    ASSERT_TRUE(area().zoomed());
    if (std::string(path) == "rebuild")
      panel().show();
    else
      (panel().*Actions::remove)(2);
    ASSERT_EQ(area().columns(), 2u);
    EXPECT_STREQ(panel()._plotZoomButton->label(), "@8>>");
    clickCell(1);
    clickCell(0);
    EXPECT_EQ(area().selected(), 0u);
    EXPECT_FALSE(area().zoomed());
    EXPECT_TRUE(area().frame(1)->visible());
  }
}

// "Delete Cell" takes the selection with the cell: no cell is left selected
// without its mark, and a zoom on it ends.
TEST_F(MonitorPlots, DeleteCellClearsTheSelection) {
  (panel().*Actions::grid)(1, 3, false);
  for (index_t i = 0; i < 3; ++i) {
    clickCell(i);
    addBar(2);
  }
  for (bool zoomed : {false, true}) {
    SCOPED_TRACE(zoomed ? "zoomed" : "grid");
    clickCell(1);
    if (zoomed)
      panel()._plotZoomButton->do_callback();
    (panel().*Actions::remove)(1);
    EXPECT_EQ(area().selected(), TavaMonitor::plotarea_t::NONE);
    EXPECT_FALSE(panel()._plotConfigure->active_r());
    EXPECT_STREQ(panel()._plotZoomButton->label(), "@8>>");
    for (index_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(area().frame(i)->visible()) << i;
      EXPECT_EQ(margin(i), unmarked()) << i;
    }
  }
}

// The "Create" tab's buttons act on the selected cell: they can be used
// only while a cell is selected.
TEST_F(MonitorPlots, CreateButtonsWaitForASelectedCell) {
  Fl_Group* create = panel()._vibePlotAdd->parent();
  std::vector<Fl_Widget*> buttons;
  Fl_Widget* bar = nullptr;
  for (int i = 0; i < create->children(); ++i) {
    const std::string label = create->child(i)->label() ? create->child(i)->label() : "";
    if (label.rfind(" Add ", 0) == 0)
      buttons.push_back(create->child(i));
    if (label == " Add Bar Plot")
      bar = create->child(i);
  }
  ASSERT_EQ(buttons.size(), 5u);
  ASSERT_NE(bar, nullptr);
  const auto usable = [&] {
    return std::count_if(buttons.begin(), buttons.end(), [](Fl_Widget* b) { return b->active_r() != 0; });
  };
  const auto pressBar = [&] { GuiTest::click(&app(), bar->x() + bar->w() / 2, bar->y() + bar->h() / 2); };
  panel()._plotDataBrowser->value(2);
  EXPECT_EQ(usable(), 0) << "no cell selected";
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "inactive");
  pressBar();
  EXPECT_EQ(area().plot(0), nullptr);
  clickCell(0);
  EXPECT_EQ(usable(), 5);
  pressBar();
  ASSERT_NE(area().plot(0), nullptr);
  EXPECT_STREQ(area().plot(0)->type(), "Bar");
  (panel().*Actions::page)(1);
  EXPECT_EQ(usable(), 0) << "a page change clears the selection";
  clickCell(1);
  EXPECT_EQ(usable(), 5);
  panel().show();
  EXPECT_EQ(usable(), 0) << "so does a rebuild";
}

}  // namespace
