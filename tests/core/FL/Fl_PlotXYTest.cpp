#include "GuiTest.h"

#include "Fl_PlotCurveDataXY.h"
#include "Fl_PlotXYY.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Draws its overlays after the plot, as the operator program's window does
// in its overlay plane, so renders and screenshots show them.
template <class plot_t>
class Shown : public plot_t {
 public:
  using plot_t::plot_t;
  void draw() override {
    plot_t::draw();
    plot_t::draw_overlay();
  }
};

// The plot box: x extent of the x axis, y extent of the left y axis.
struct box_t {
  int left, right, top, bottom;
};
box_t boxOf(const Fl_PlotXY& plot) {
  return {plot.xAxis()->x(0), plot.xAxis()->x(1), plot.yAxis()->y(1), plot.yAxis()->y(0)};
}

int px(const Fl_PlotAxis* axis, double v) { return static_cast<int>(axis->mapX(v) + 0.5); }
int py(const Fl_PlotAxis* axis, double v) { return static_cast<int>(axis->mapY(v) + 0.5); }

class XYPlot : public testing::Test {
 protected:
  void SetUp() override {
    GUI_TEST_NEEDS_DISPLAY();
    plot->plotColor(FL_WHITE);
    plot->xAxis()->range(0, 10);
    plot->yAxis()->range(0, 100);
    plot->xAxis()->title("time / s");
    plot->yAxis()->title("clearance / mm");
    const double x[] = {1, 5, 9}, y[] = {20, 80, 40};
    plot->add(new Fl_PlotCurveDataXY("probe 1", 3, x, y));
    window.show();
    GuiTest::render(&window);  // lays the plot out as a first draw does
  }
  Fl_Window window{0, 0, 400, 300};
  Shown<Fl_PlotXY>* plot = [this] {
    auto* p = new Shown<Fl_PlotXY>(0, 0, 400, 300);
    window.end();
    return p;
  }();
};

TEST_F(XYPlot, AxesFrameTheBoxBelowTheTitle) {
  plot->title("Tip clearance");
  GuiTest::render(&window);
  const box_t b = boxOf(*plot);
  EXPECT_GT(b.left, 20);  // room for the y labels and title
  EXPECT_LT(b.bottom, 280);
  EXPECT_GT(b.top, 10);  // below the title
  EXPECT_EQ(plot->xAxis()->y(0), b.bottom);
  EXPECT_EQ(plot->yAxis()->x(0), b.left);
  EXPECT_EQ(plot->axis(2), nullptr);
}

TEST_F(XYPlot, LegendSitsInEachCornerOfThePlotBox) {
  struct case_t {
    Fl_Plot::legend_t placement;
    bool right, bottom;
  };
  const case_t cases[] = {{Fl_Plot::PLOT_LEGEND_TOP_LEFT, false, false},
                          {Fl_Plot::PLOT_LEGEND_TOP_RIGHT, true, false},
                          {Fl_Plot::PLOT_LEGEND_BOTTOM_LEFT, false, true},
                          {Fl_Plot::PLOT_LEGEND_BOTTOM_RIGHT, true, true}};
  plot->curve(0)->color(FL_BLUE);
  for (const case_t& c : cases) {
    plot->legend(c.placement);
    const GuiTest::image_t image = GuiTest::render(&window);
    const box_t b = boxOf(*plot);
    // The legend line is blue and lies within a gap plus one text row of its corner.
    const int y0 = c.bottom ? b.bottom - 30 : b.top, y1 = c.bottom ? b.bottom : b.top + 30;
    const int x0 = c.right ? b.right - 90 : b.left, x1 = c.right ? b.right : b.left + 40;
    int found = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        found += image.at(x, y) == GuiTest::rgbOf(FL_BLUE);
    EXPECT_GT(found, 5) << c.placement;
  }
  plot->legend(Fl_Plot::PLOT_LEGEND_USER, 5, 50);
  const GuiTest::image_t image = GuiTest::render(&window);
  int found = 0;
  for (int x = px(plot->xAxis(), 5); x < px(plot->xAxis(), 5) + 10; ++x)
    for (int y = py(plot->yAxis(), 50); y < py(plot->yAxis(), 50) + 20; ++y)
      found += image.at(x, y) == GuiTest::rgbOf(FL_BLUE);
  EXPECT_GT(found, 5);
}

// A legend on the right keeps a gap between its text and the box's right
// edge, as it does on the left: its last column is not clipped.
TEST_F(XYPlot, RightHandLegendTextEndsAGapInsideTheBox) {
  plot->curve(0)->color(FL_BLUE);
  plot->curve(0)->title("probe 1 WWW");
  for (Fl_Plot::legend_t placement : {Fl_Plot::PLOT_LEGEND_TOP_RIGHT, Fl_Plot::PLOT_LEGEND_BOTTOM_RIGHT}) {
    plot->legend(placement);
    const GuiTest::image_t image = GuiTest::render(&window);
    const box_t b = boxOf(*plot);
    const bool bottom = placement == Fl_Plot::PLOT_LEGEND_BOTTOM_RIGHT;
    const int y0 = bottom ? b.bottom - 30 : b.top, y1 = bottom ? b.bottom : b.top + 30;
    int last = -1;
    for (int y = y0; y <= y1; ++y)
      for (int x = b.right - 150; x <= b.right; ++x)
        if (image.at(x, y) == GuiTest::rgbOf(FL_BLUE))
          last = std::max(last, x);
    EXPECT_GT(last, b.right - 2 * plot->gapSize() - 3) << placement;  // the text ends near the gap
    EXPECT_LT(last, b.right - plot->gapSize()) << placement;
  }
}

// A point at 0 on a logarithmic axis maps far outside the plot: its line
// still leaves the plot on that side (an unclipped coordinate wrapped
// around in X11's 16 bits and came back from the other side).
TEST_F(XYPlot, AnOverlayToZeroOnALogarithmicAxisLeavesOnItsOwnSide) {
  plot->xAxis()->logScale(true);
  plot->xAxis()->range(1, 1000);
  GuiTest::render(&window);
  plot->overlayColor(FL_RED);
  plot->overlays(1);
  Fl_PlotOverlay& line = plot->overlay(0);
  line.axes(plot->xAxis(), plot->yAxis(), nullptr);
  line.points(2);
  line.point(0, 100, 50, 0);
  line.point(1, 0, 50, 0);
  const GuiTest::image_t image = GuiTest::render(&window);
  const box_t b = boxOf(*plot);
  const int from = px(plot->xAxis(), 100), y = py(plot->yAxis(), 50);
  int left = 0, right = 0;
  for (int x = b.left + 1; x < b.right; ++x)
    (x < from ? left : right) += image.at(x, y) == GuiTest::rgbOf(FL_RED);
  EXPECT_GT(left, (from - b.left) / 2);
  EXPECT_LT(right, 3);
}

TEST_F(XYPlot, AMoveOfFourPixelsIsAClickAndOfFiveAZoom) {
  const box_t b = boxOf(*plot);
  const int x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
  GuiTest::mouse(&window, FL_PUSH, x, y);
  EXPECT_EQ(plot->event(), Fl_PlotXY::DATACLICK);
  GuiTest::mouse(&window, FL_DRAG, x + 4, y);
  EXPECT_EQ(plot->event(), Fl_PlotXY::DATACLICK);
  GuiTest::mouse(&window, FL_RELEASE, x + 4, y - 4);
  EXPECT_FALSE(plot->xAxis()->zoomed());

  GuiTest::mouse(&window, FL_PUSH, x, y);
  GuiTest::mouse(&window, FL_DRAG, x + 5, y);
  EXPECT_EQ(plot->event(), Fl_PlotXY::DATABOX);
  EXPECT_EQ(plot->overlays(), 1u);  // the rubber band
  GuiTest::mouse(&window, FL_RELEASE, x + 5, y);
  EXPECT_TRUE(plot->xAxis()->zoomed());
  EXPECT_EQ(plot->overlays(), 0u);
}

TEST_F(XYPlot, DraggedBoxZoomsAndRevertGoesBack) {
  const Fl_PlotAxis* X = plot->xAxis();
  const Fl_PlotAxis* Y = plot->yAxis();
  const int x0 = px(X, 2), x1 = px(X, 6), y0 = py(Y, 70), y1 = py(Y, 30);
  GuiTest::mouse(&window, FL_PUSH, x0, y0);
  GuiTest::mouse(&window, FL_DRAG, (x0 + x1) / 2, (y0 + y1) / 2);
  GuiTest::mouse(&window, FL_DRAG, x1, y1);
  GuiTest::screenshot(&window, "band");
  const GuiTest::image_t band = GuiTest::render(&window);
  EXPECT_EQ(band.at((x0 + x1) / 2, y0), GuiTest::rgbOf(FL_RED));  // the band's edge
  GuiTest::mouse(&window, FL_RELEASE, x1, y1);
  EXPECT_NEAR(X->range(2), 2, 0.05);
  EXPECT_NEAR(X->range(3), 6, 0.05);
  EXPECT_NEAR(Y->range(2), 30, 0.5);
  EXPECT_NEAR(Y->range(3), 70, 0.5);
  GuiTest::screenshot(&window, "zoomed");

  plot->revert();
  EXPECT_FALSE(X->zoomed());
  EXPECT_DOUBLE_EQ(X->range(1), 10);
  EXPECT_DOUBLE_EQ(Y->range(1), 100);
  GuiTest::render(&window);
  EXPECT_NEAR(X->unmapX(X->x(1)), 10.1, 0.01);  // whole range again, with the gap
}

TEST_F(XYPlot, AReleaseOutsideTheBoxZoomsToItsEdge) {
  const box_t b = boxOf(*plot);
  const Fl_PlotAxis* X = plot->xAxis();
  const double right = X->unmapX(b.right), top = plot->yAxis()->unmapY(b.top);
  const int x0 = px(X, 5), y0 = py(plot->yAxis(), 50);
  GuiTest::mouse(&window, FL_PUSH, x0, y0);
  GuiTest::mouse(&window, FL_DRAG, 1000, -50);
  GuiTest::mouse(&window, FL_RELEASE, 1000, -50);
  EXPECT_DOUBLE_EQ(X->range(3), right);
  EXPECT_DOUBLE_EQ(plot->yAxis()->range(3), top);
}

TEST_F(XYPlot, AClickMarksTheNearestPointWithACrossHairAndAMissClearsIt) {
  const int x = px(plot->xAxis(), 5), y = py(plot->yAxis(), 80);
  GuiTest::click(&window, x + 3, y + 4);  // 5 pixels away
  ASSERT_EQ(plot->overlays(), 2u);
  EXPECT_EQ(std::string(plot->overlay(0).label().str()), "5");
  EXPECT_EQ(std::string(plot->overlay(1).label().str()), "80");
  EXPECT_EQ(plot->overlay(1).xAlign(), 1);  // the left axis: label to the left of the y end
  const GuiTest::image_t image = GuiTest::render(&window);
  EXPECT_EQ(image.at(x, (boxOf(*plot).top + y) / 2), GuiTest::rgbOf(FL_RED));  // vertical hair
  GuiTest::screenshot(&window, "crosshair");

  GuiTest::click(&window, x + 4, y + 4);  // sqrt(32) > 5
  EXPECT_EQ(plot->overlays(), 0u);
}

// Ranges no axis can show as they are (typed in or hand-edited) still draw:
// a long curve (drawn from its block summaries) stays out of the box, and a
// sound range afterwards shows it again.
TEST_F(XYPlot, RangesThatCannotBeMappedDrawNothingOutOfPlace) {
  std::vector<double> x(1000), y(1000, 50);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = 10.0 * double(i) / double(x.size());
  plot->add(new Fl_PlotCurveDataXY(unsigned(x.size()), x.data(), y.data()));  // no legend row
  const Fl_Color long_ = GuiTest::rgbOf(plot->curveColor(plot->curve(1)));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> ranges[][2] = {
      {{nan, nan}, {0, 1e-300}}, {{0, HUGE_VAL}, {nan, 100}}, {{0, 1e-300}, {-HUGE_VAL, HUGE_VAL}}};
  for (const auto& [xr, yr] : ranges) {
    plot->xAxis()->range(xr.first, xr.second);
    plot->yAxis()->range(yr.first, yr.second);
    const GuiTest::image_t image = GuiTest::render(&window);
    const box_t b = boxOf(*plot);
    for (int cy = b.top + 1; cy < b.bottom; ++cy)
      for (int cx = b.left + 1; cx < b.right; ++cx)
        if (image.at(cx, cy) == long_)
          ADD_FAILURE() << "curve at " << cx << "," << cy << " for x " << xr.first << ".." << xr.second;
  }
  plot->xAxis()->range(0, 10);
  plot->yAxis()->range(0, 100);
  const GuiTest::image_t image = GuiTest::render(&window);
  EXPECT_EQ(image.at(px(plot->xAxis(), 5), py(plot->yAxis(), 50)), long_);
}

TEST_F(XYPlot, PressesOutsideTheBoxStartTheAxisGesturesOnly) {
  const box_t b = boxOf(*plot);
  struct case_t {
    int x, y;
    Fl_PlotXY::eventmode_t mode;
  };
  const case_t cases[] = {{(b.left + b.right) / 2, b.bottom + 5, Fl_PlotXY::XAXIS},
                          {b.left - 5, (b.top + b.bottom) / 2, Fl_PlotXY::YAXISLEFT},
                          {b.right + 3, (b.top + b.bottom) / 2, Fl_PlotXY::OFF},  // no right axis
                          {(b.left + b.right) / 2, b.top - 3, Fl_PlotXY::OFF},
                          {b.left, b.top, Fl_PlotXY::DATACLICK}};  // the edges count as inside
  for (const case_t& c : cases) {
    GuiTest::mouse(&window, FL_PUSH, c.x, c.y);
    EXPECT_EQ(plot->event(), c.mode) << c.x << "," << c.y;
    GuiTest::mouse(&window, FL_RELEASE, c.x, c.y);
  }
}

TEST_F(XYPlot, AutomaticAxesTakeTheCurvesExtentAndEmptyCurvesGiveZero) {
  plot->xAxis()->autoRange(true);
  plot->yAxis()->autoRange(true);
  plot->xAxis()->gap(0);
  GuiTest::render(&window);
  EXPECT_DOUBLE_EQ(plot->xAxis()->limit(0), 1);
  EXPECT_DOUBLE_EQ(plot->xAxis()->limit(1), 9);
  static_cast<Fl_PlotCurveDataXY*>(plot->curve(0))->numSections(0);
  double lo = 1, hi = 1;
  plot->xRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
}

TEST_F(XYPlot, SquareOptionEqualisesThePixelScales) {
  plot->xAxis()->range(0, 10);
  plot->yAxis()->range(0, 10);
  plot->square(true);
  GuiTest::render(&window);
  const double t = std::fabs(plot->xAxis()->xScale()), u = std::fabs(plot->yAxis()->yScale());
  EXPECT_NEAR(u / t, 1, 0.005);
  EXPECT_GT(plot->xAxis()->range(1), 10);  // the wider axis got the larger range
  EXPECT_DOUBLE_EQ(plot->yAxis()->range(1), 10);
}

class XYYPlot : public testing::Test {
 protected:
  void SetUp() override {
    GUI_TEST_NEEDS_DISPLAY();
    window.show();
  }
  Fl_Window window{0, 0, 480, 320};
};

// Takes its right axis out, as a monitor plot without speed does.
class LeftOnlyPlot : public Shown<Fl_PlotXYY> {
 public:
  LeftOnlyPlot(int x, int y, int w, int h) : Shown<Fl_PlotXYY>(x, y, w, h) {
    _axis[2] = nullptr;
    _layout();
  }
};

TEST_F(XYYPlot, TwoYAxesWithALegendAndZoomOnBoth) {
  window.begin();
  auto* plot = new Shown<Fl_PlotXYY>(0, 0, 480, 320);
  window.end();
  plot->title("Clearance and speed");
  plot->plotColor(FL_WHITE);
  plot->xAxis()->title("revolution");
  plot->yAxis()->title("clearance / mm");
  plot->yAxisRight()->title("speed / rpm");
  plot->xAxis()->range(0, 100);
  plot->yAxis()->range(0, 2);
  plot->yAxisRight()->range(0, 12000);
  std::vector<double> x(101), clearance(101), speed(101);
  for (int i = 0; i <= 100; ++i) {
    x[i] = i;
    clearance[i] = 1 + 0.5 * std::sin(i / 8.0);
    speed[i] = 3000 + 80 * i;
  }
  plot->add(new Fl_PlotCurveDataXY("probe 1", 101, x.data(), clearance.data()));
  auto* speedCurve = new Fl_PlotCurveDataXY("speed", 101, x.data(), speed.data());
  plot->add(speedCurve);
  speedCurve->yAxis(plot->yAxisRight());
  plot->show();
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window);

  const box_t b = boxOf(*plot);
  EXPECT_EQ(plot->yAxisRight()->x(0), b.right);
  EXPECT_LT(b.right, 480 - 30);  // room for the right labels and title
  EXPECT_EQ(plot->curvesLeft(), 1u);
  EXPECT_EQ(plot->curvesRight(), 1u);
  EXPECT_EQ(plot->curveRight(0), speedCurve);
  EXPECT_EQ(image.at(px(plot->xAxis(), 50), py(plot->yAxisRight(), 7000)), GuiTest::rgbOf(FL_DARK_BLUE));

  GuiTest::mouse(&window, FL_PUSH, b.right + 5, (b.top + b.bottom) / 2);
  EXPECT_EQ(plot->event(), Fl_PlotXY::YAXISRIGHT);
  GuiTest::mouse(&window, FL_RELEASE, b.right + 5, (b.top + b.bottom) / 2);

  const int x0 = px(plot->xAxis(), 20), y0 = py(plot->yAxis(), 1.5);
  const double bottomSpeed = plot->yAxisRight()->unmapY(b.bottom);
  GuiTest::mouse(&window, FL_PUSH, x0, y0);
  GuiTest::mouse(&window, FL_DRAG, x0 + 50, 1000);
  GuiTest::mouse(&window, FL_RELEASE, x0 + 50, 1000);
  EXPECT_TRUE(plot->yAxisRight()->zoomed());
  EXPECT_DOUBLE_EQ(plot->yAxisRight()->range(2), bottomSpeed);  // clamped to the box on every y axis
  plot->revert();
  EXPECT_FALSE(plot->yAxisRight()->zoomed());
}

TEST_F(XYYPlot, OfTwoPointsAtTheSameDistanceTheFirstCurveIsMarked) {
  // Both axes show the same range, so the two curves' points share a pixel;
  // the cross-hair's label side tells which curve was marked.
  for (bool rightFirst : {false, true}) {
    window.begin();
    auto* plot = new Fl_PlotXYY(0, 0, 480, 320);
    window.end();
    plot->xAxis()->range(0, 10);
    plot->yAxis()->range(0, 100);
    plot->yAxisRight()->range(0, 100);
    const double x[] = {5}, y[] = {50};
    auto* left = new Fl_PlotCurveDataXY(1, x, y);
    auto* right = new Fl_PlotCurveDataXY(1, x, y);
    plot->add(rightFirst ? right : left);
    plot->add(rightFirst ? left : right);
    right->yAxis(plot->yAxisRight());
    plot->show();
    GuiTest::render(&window);
    GuiTest::click(&window, px(plot->xAxis(), 5) + 2, py(plot->yAxis(), 50) + 1);
    ASSERT_EQ(plot->overlays(), 2u);
    EXPECT_EQ(plot->overlay(1).xAlign(), rightFirst ? -1 : 1);
    window.remove(plot);
    delete plot;
  }
}

TEST_F(XYYPlot, WithoutItsRightAxisLaysOutDrawsAndZoomsLikeAnXYPlot) {
  window.begin();
  auto* plot = new LeftOnlyPlot(0, 0, 480, 320);
  window.end();
  const double x[] = {0, 1}, y[] = {0, 1};
  plot->add(new Fl_PlotCurveDataXY("probe", 2, x, y));
  plot->show();
  GuiTest::render(&window);
  const box_t b = boxOf(*plot);
  EXPECT_GT(b.right, 480 - 20);  // no room taken for a right axis
  EXPECT_EQ(plot->curvesRight(), 0u);
  EXPECT_EQ(plot->changed() & Fl_Plot::PLOT_CHANGED_AXIS, 0);
  GuiTest::mouse(&window, FL_PUSH, b.right + 3, (b.top + b.bottom) / 2);
  EXPECT_EQ(plot->event(), Fl_PlotXY::OFF);
  GuiTest::mouse(&window, FL_RELEASE, b.right + 3, (b.top + b.bottom) / 2);
  GuiTest::mouse(&window, FL_PUSH, b.left + 10, b.top + 10);
  GuiTest::mouse(&window, FL_DRAG, b.left + 60, b.top + 60);
  GuiTest::mouse(&window, FL_RELEASE, b.left + 60, b.top + 60);
  EXPECT_TRUE(plot->xAxis()->zoomed());
}

}  // namespace
