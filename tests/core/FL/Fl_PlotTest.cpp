/*
 * Checks the base plot class through its setters, its curve list and rendered pixels. The fixture
 * puts one plot in a window for the tests that only query state. The drawing tests instead build a
 * small subclass that runs a further drawing step after the base draw, then read single pixels
 * from the rendered image. The last test needs no window: it sets up axes by hand and checks how
 * an overlay turns values into pixels.
 */
#include "GuiTest.h"

#include "Fl_Plot.h"
#include "Fl_PlotCurveDataXY.h"
#include "Fl_PlotStyle.h"

#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

namespace {

// n may be 0 to 3, the length of the arrays; 0 passes null pointers. The arrays are static, so the
// pointers stay valid after the call returns.
Fl_PlotCurveDataXY* curveOf(unsigned n, Fl_Color color = Fl_PlotCurve::kAutoColor) {
  static const double xs[] = {0, 1, 2}, ys[] = {1, 2, 3};
  auto* c = new Fl_PlotCurveDataXY(n, n ? xs : nullptr, n ? ys : nullptr);
  c->color(color);
  return c;
}

struct ProbePlot : Fl_Plot {
  using Fl_Plot::Fl_Plot;
  int titleHeight() const { return _hTitle; }
};

class PlotWidget : public testing::Test {
 protected:
  void SetUp() override { GUI_TEST_NEEDS_DISPLAY(); }
  // Declared before the plot, whose initialiser uses it. The window deletes its children, so the
  // fixture must not delete the plot.
  Fl_Window window{0, 0, 300, 200};
  ProbePlot* plot = [this] {
    window.begin();
    auto* p = new ProbePlot(0, 0, 300, 200);
    // Closes the group; otherwise widgets a test creates later, such as a second plot on the
    // stack, would become children of this window.
    window.end();
    return p;
  }();
};

TEST_F(PlotWidget, SettersClampAndDeriveTheSizes) {
  struct case_t {
    unsigned lineWidth, curveSize, frameSize;
    int storedWidth, symbol, tic, gap;
  };
  // The rows agree with symbol = max(4 * stored width + 1, half the curve size made odd), tic =
  // max(3 * stored width, frame size / 4) and gap = max(2, frame size / 6). Width 1 with sizes 20
  // and 18 gives 11, 4 and 3.
  const case_t cases[] = {
      {0, 14, 14, 1, 7, 3, 2}, {500, 14, 14, 100, 401, 300, 2}, {1, 14, 11, 1, 7, 3, 2},
      {2, 14, 12, 2, 9, 6, 2}, {1, 20, 18, 1, 11, 4, 3},        {1, 14, 40, 1, 7, 10, 6},
  };
  for (const case_t& c : cases) {
    plot->lineWidth(c.lineWidth);
    plot->curveFont(FL_HELVETICA, c.curveSize);
    plot->frameFont(FL_HELVETICA, c.frameSize);
    EXPECT_EQ(plot->lineWidth(), c.storedWidth) << c.lineWidth;
    // The table holds full values but the comparison is modulo 256: for the stored width 100, 401
    // is checked as 145 and the tic's 300 as 44.
    EXPECT_EQ(plot->symbolSize(), c.symbol % 256) << c.lineWidth << " " << c.curveSize;
    EXPECT_EQ(plot->ticSize(), c.tic % 256) << c.lineWidth << " " << c.frameSize;
    EXPECT_EQ(plot->gapSize(), c.gap) << c.frameSize;
  }
  plot->titleFont(FL_HELVETICA, 0);
  EXPECT_EQ(plot->titleSize(), 1);
  plot->titleFont(FL_HELVETICA, 300);
  EXPECT_EQ(plot->titleSize(), 255);
  plot->overlayFont(FL_COURIER, 0);
  EXPECT_EQ(plot->overlaySize(), 1);
}

TEST_F(PlotWidget, ATallTitleIsCutToAQuarterOfTheWidget) {
  EXPECT_EQ(plot->titleHeight(), 0);
  plot->titleFont(FL_HELVETICA, 14);
  plot->title("Clearance");
  EXPECT_GT(plot->titleHeight(), 10);
  EXPECT_LT(plot->titleHeight(), 50);
  plot->titleFont(FL_HELVETICA, 120);
  EXPECT_EQ(plot->titleHeight(), 50);
}

TEST_F(PlotWidget, AutomaticColoursAndSymbolsCountOnlyNonEmptyAutomaticCurves) {
  // Index 2 is empty and index 3 has its own colour, so neither uses up a palette entry: index 4
  // gets the third colour, not the fifth.
  Fl_PlotCurveDataXY* curves[] = {curveOf(3), curveOf(3), curveOf(0), curveOf(3, FL_BLACK), curveOf(3)};
  for (auto* c : curves)
    plot->add(c);
  EXPECT_EQ(plot->curveColor(curves[0]), FL_DARK_GREEN);
  EXPECT_EQ(plot->curveColor(curves[1]), FL_DARK_BLUE);
  EXPECT_EQ(plot->curveColor(curves[3]), FL_BLACK);
  EXPECT_EQ(plot->curveColor(curves[4]), FL_DARK_MAGENTA);
  EXPECT_EQ(plot->curveColor(7u), FL_DARK_MAGENTA);  // palette of five, taken cyclically
  const double one = 1;
  Fl_PlotCurveDataXY outside(1, &one, &one);
  EXPECT_EQ(plot->curveColor(&outside), Fl_PlotCurve::kAutoColor);

  curves[1]->style(Fl_PlotCurve::CURVE_STYLE_SYMBOLS);
  curves[4]->style(Fl_PlotCurve::CURVE_STYLE_LINES_SYMBOLS);
  EXPECT_EQ(plot->curveSymbol(curves[1]), Fl_PlotCurve::CURVE_SYMBOL_BOX);
  EXPECT_EQ(plot->curveSymbol(curves[4]), Fl_PlotCurve::CURVE_SYMBOL_DIAMOND);
  EXPECT_EQ(plot->curveSymbol(curves[0]), Fl_PlotCurve::CURVE_SYMBOL_AUTO);  // draws no symbols

  Fl_PlotStyle style;  // the default scheme's data colours
  plot->plotStyle(&style);
  EXPECT_EQ(plot->curveColor(0u), style.m_colorStyle.plotdata(0, false).color());
  EXPECT_EQ(plot->frameColor(), style.m_colorStyle.m_plotframe.color());
  // The fixture's plot outlives the local style, so the style is detached before it goes out of
  // scope.
  plot->plotStyle(nullptr);
}

TEST_F(PlotWidget, CurvesMoveBetweenPlotsAndLeaveThemWhenDeleted) {
  Fl_Plot other(0, 0, 10, 10);
  auto* c = curveOf(3);
  plot->add(c);
  plot->add(c);
  EXPECT_EQ(plot->curves(), 1u);
  other.add(c);
  EXPECT_EQ(plot->curves(), 0u);
  EXPECT_EQ(c->parent(), &other);
  c->parent(plot);
  EXPECT_EQ(other.curves(), 0u);
  EXPECT_EQ(plot->curve(0), c);
  other.remove(c);  // not its curve: nothing
  EXPECT_EQ(c->parent(), plot);
  delete c;
  EXPECT_EQ(plot->curves(), 0u);
}

TEST_F(PlotWidget, RevertDropsOverlaysOnlyWhenSomethingChanged) {
  plot->overlays(3);
  plot->revert();  // a new plot is marked changed
  EXPECT_EQ(plot->overlays(), 0u);
}

// The overlay pass draws five times: a halo in the plot colour, then the
// mark in the overlay colour.
class OverlayPlot : public Fl_Plot {
 public:
  using Fl_Plot::Fl_Plot;
  void draw() override {
    Fl_Plot::draw();
    draw_overlay();
  }
};

TEST(PlotOverlays, AreDrawnWithAHaloAndCallbacksRunOncePerPass) {
  GUI_TEST_NEEDS_DISPLAY();
  Fl_Window window(0, 0, 120, 80);
  auto* plot = new OverlayPlot(0, 0, 120, 80);
  window.end();
  plot->color(FL_GRAY);
  plot->plotColor(FL_WHITE);
  plot->overlays(2);
  // No axes are set, so the points are pixels: a horizontal line at y 40 from x 20 to 100, sampled
  // below at its middle.
  plot->overlay(0).points(2);
  plot->overlay(0).point(0, 20, 40, 0);
  plot->overlay(0).point(1, 100, 40, 0);
  static int calls = 0;
  // A lambda without captures converts to a plain function pointer, hence the static counter.
  plot->overlay(1).callback([](void*, int, int) { ++calls; }, nullptr);
  window.show();
  const GuiTest::image_t image = GuiTest::render(&window);
  EXPECT_EQ(image.at(60, 40), GuiTest::rgbOf(FL_RED));
  EXPECT_EQ(image.at(60, 39), GuiTest::rgbOf(FL_WHITE));
  EXPECT_EQ(image.at(60, 41), GuiTest::rgbOf(FL_WHITE));
  EXPECT_EQ(image.at(60, 43), GuiTest::rgbOf(FL_GRAY));
  EXPECT_EQ(calls, 5);
}

// A plot of its own kind without axes (a bar chart, say) that draws the legend.
class LegendOnlyPlot : public Fl_Plot {
 public:
  using Fl_Plot::Fl_Plot;
  void draw() override {
    Fl_Plot::draw();
    _drawLegends();
  }
};

TEST(PlotLegend, APlotWithoutAxesPutsItsLegendInItsOwnCorner) {
  GUI_TEST_NEEDS_DISPLAY();
  Fl_Window window(0, 0, 200, 120);
  auto* plot = new LegendOnlyPlot(0, 0, 200, 120);
  window.end();
  plot->color(FL_WHITE);
  auto* curve = curveOf(3, FL_BLUE);
  curve->title("probe 1");
  plot->add(curve);
  plot->legend(Fl_Plot::PLOT_LEGEND_BOTTOM_LEFT);
  window.show();
  const GuiTest::image_t image = GuiTest::render(&window);
  int blue = 0;
  for (int y = 90; y < 120; ++y)
    for (int x = 0; x < 100; ++x)
      blue += image.at(x, y) == GuiTest::rgbOf(FL_BLUE);
  EXPECT_GT(blue, 10);
}

TEST(PlotOverlays, PointsArePixelsWithoutBothAxesElseValuesOnEveryAxis) {
  Fl_PlotAxis x(nullptr), y(nullptr), z(nullptr);
  // Without a gap the range ends fall exactly on the end pixels: 0..10 covers x pixels 10..110, so
  // 5 maps to 60.
  x.gap(0);
  x.resize(10, 100, 110, 100);
  x.range(0, 10);
  y.gap(0);
  y.resize(10, 100, 10, 0);
  y.range(0, 100);
  z.gap(0);
  z.resize(10, 100, 60, 50);  // diagonal
  z.range(0, 1);
  Fl_PlotOverlay overlay;
  overlay.points(1);
  overlay.point(0, 5, 50, 1);
  overlay.axes(nullptr, &y, nullptr);
  EXPECT_DOUBLE_EQ(overlay.x(0), 5);
  EXPECT_DOUBLE_EQ(overlay.y(0), 50);
  overlay.axes(&x, &y, nullptr);
  EXPECT_DOUBLE_EQ(overlay.x(0), 60);
  EXPECT_DOUBLE_EQ(overlay.y(0), 50);
  overlay.axes(&x, &y, &z);
  // The third axis adds its offset from its own start: the value 1 moves the point by (50, -50),
  // from (60, 50) to (110, 0).
  EXPECT_DOUBLE_EQ(overlay.x(0), 110);
  EXPECT_DOUBLE_EQ(overlay.y(0), 0);
  y.logScale(true);
  overlay.point(0, 5, 0, 0);
  EXPECT_GT(overlay.y(0), 1000);  // far outside, below the plot
  const int dx = 0, dy = 0;
  EXPECT_FALSE(overlay.callback(dx, dy));
}

}  // namespace
