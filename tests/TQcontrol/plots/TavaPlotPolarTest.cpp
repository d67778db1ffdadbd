/*
 * Feeds made-up clearance records to the probe sets and checks the polar plot in two ways: the
 * curve points it computes and the pixels it draws. Changes to cfg come first, then plotOf(),
 * which sizes and sets up the sets that feed() writes to. dispatch() on the plot then turns the
 * newest records into points. A probe's set gives a polygon with a vertex for each blade, the
 * stage's set a closed curve interpolated between the probes' angles.
 */
#include "GuiTest.h"

#include "TavaPlotPolar.h"

#include <algorithm>
#include <cmath>

#include "Fl_PlotCurveDataXY.h"
#include "PlotTestSupport.h"

using namespace monitortest;
using plottest::STAGE;

namespace {

constexpr uint64_t kSecond = 1000000;

class PolarPlot : public plottest::PlotTest<TavaPlotPolar> {
 protected:
  // One record into probe p: its RMS and the blades' clearances (mm).
  void feed(unsigned p, float rms, std::vector<float> mm, bool valid = true) {
    std::vector<blade_t> blades;
    // The second value stays 0 for every blade, yet the vertices are expected a quarter turn
    // apart: a blade's angle follows from its index in the list.
    for (float v : mm)
      blades.push_back({v, 0});
    ++count;
    TavaData r = singleBps(count * kSecond, count, blades);
    r->bps.rms = rms;
    r->bps.info.valid = valid;
    probes[p].dispatch(r);
  }
  // The cast is unchecked: it holds as long as the plot adds the RMS curve first, the DNS curve
  // second, and both as Fl_PlotCurveDataXY.
  Fl_PlotCurveDataXY& rms() const { return *static_cast<Fl_PlotCurveDataXY*>(plot->curve(0)); }
  Fl_PlotCurveDataXY& dns() const { return *static_cast<Fl_PlotCurveDataXY*>(plot->curve(1)); }
  // Every point of every section of both curves, as (x, y) pairs.
  std::vector<std::pair<double, double>> points() const {
    std::vector<std::pair<double, double>> all;
    for (const Fl_PlotCurveDataXY* c : {&rms(), &dns()})
      for (unsigned s = 0; s < c->numSections(); ++s)
        for (unsigned i = 0; i < c->numPoints(s); ++i)
          all.push_back({c->x(s, i), c->y(s, i)});
    return all;
  }
  // The comparison is exact, and a NaN fails it too. Without points the loop checks nothing, so
  // the probe test asserts the sizes before it calls this.
  void expectCollapsed(const char* why) const {
    for (const auto& [x, y] : points()) {
      EXPECT_EQ(x, 0) << why;
      EXPECT_EQ(y, 0) << why;
    }
  }
  uint64_t count = 0;
};

TEST_F(PolarPlot, ProbeDrawsEachBladeAtItsAngleAndTheRmsAsARegularPolygon) {
  plotOf(0);
  EXPECT_STREQ(plot->type(), "Polar");
  EXPECT_EQ(plot->yAxisRight(), nullptr);
  EXPECT_TRUE(plot->square());
  EXPECT_EQ(std::string(plot->title().text()), std::string(probes[0].name().text()) + " Rotational Clearance");
  EXPECT_STREQ(plot->xAxis()->title().text(), "Clearance (mm)");
  EXPECT_STREQ(plot->yAxis()->title().text(), "Clearance (mm)");
  ASSERT_EQ(rms().numSections(), 3u);
  ASSERT_EQ(dns().numPoints(2), 5u);
  expectCollapsed("no sample yet");

  feed(0, 1.5f, {1.0f, 1.5f, 1.0f, 0.5f});
  plot->dispatch();
  // Blade i stands at i * 90 degrees: blade 1 with 1.5 mm lands on (0, 1.5), blade 3 with 0.5 mm
  // on (0, -0.5). The fifth point repeats the first to close the polygon.
  const double vertices[][2] = {{1, 0}, {0, 1.5}, {-1, 0}, {0, -0.5}, {1, 0}};
  for (unsigned s = 0; s < 3; ++s)
    for (unsigned i = 0; i < 5; ++i) {
      EXPECT_NEAR(dns().x(s, i), vertices[i][0], 1e-9) << s << " " << i;
      EXPECT_NEAR(dns().y(s, i), vertices[i][1], 1e-9) << s << " " << i;
      EXPECT_NEAR(std::hypot(rms().x(s, i), rms().y(s, i)), 1.5, 1e-6) << s << " " << i;
    }
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window);
  // Each point is the middle of an edge: (1, 0) to (0, 1.5) gives (0.5, 0.75), and the RMS
  // square's (1.5, 0) to (0, 1.5) gives (0.75, 0.75).
  EXPECT_TRUE(near(image, 0.5, 0.75, curve(1))) << "DNS edge from blade 0 to blade 1";
  EXPECT_TRUE(near(image, -0.5, -0.25, curve(1))) << "DNS edge from blade 2 to blade 3";
  EXPECT_TRUE(near(image, 0.75, 0.75, curve(0))) << "RMS square";
  EXPECT_EQ(at(image, 0.3, 0.3), white()) << "inside the polygons";
  EXPECT_EQ(at(image, 1.5, 1.5), white()) << "outside the polygons";
}

// The outlier test stores a rejected blade negated: its vertex is left out
// of the DNS polygon (a gap), never drawn at the opposite side through the
// centre.
TEST_F(PolarPlot, ARejectedBladeIsAGapInThePolygon) {
  plotOf(0);
  feed(0, 1.5f, {2.0f, -1.0f, 3.0f, 3.0f});  // blade 1 rejected
  plot->dispatch();
  for (unsigned s = 0; s < 3; ++s) {
    EXPECT_TRUE(std::isnan(dns().x(s, 1)) && std::isnan(dns().y(s, 1))) << s;
    EXPECT_NEAR(dns().x(s, 2), -3, 1e-9) << s;
  }
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window);
  EXPECT_TRUE(near(image, -1.5, -1.5, curve(1))) << "edge from blade 2 to blade 3";
  EXPECT_TRUE(near(image, 1, -1.5, curve(1))) << "edge from blade 3 to blade 0";
  // A radius of -1 at 90 degrees would land on (0, -1), its absolute value on (0, 1). The other
  // points are middles of edges leading there, such as (2, 0) to (0, -1) through (1, -0.5).
  for (const auto& [x, y] : {std::pair{0.0, -1.0}, {1.0, -0.5}, {-1.5, -0.5}, {0.0, 1.0}, {1.0, 0.5}})
    EXPECT_FALSE(near(image, x, y, curve(1))) << "no DNS line at " << x << ", " << y;

  // A stage: beside a probe without a clearance there is none either.
  cfg.probePosition(0, 0, 0, 0);
  cfg.probePosition(1, M_PI, 0, 0);
  // The old plot draws a set that plotOf() is about to set up again, so it goes first.
  delete plot;
  plotOf(STAGE);
  feed(0, 1.0f, {3, 3, 3, 3});
  feed(1, -2.0f, {4, 4, 4, 4});
  plot->dispatch();
  EXPECT_TRUE(std::isnan(rms().x(0, 25))) << "RMS between the probes";
  EXPECT_NEAR(dns().y(0, 25), 3.5, 1e-9) << "DNS between the probes";
}

TEST_F(PolarPlot, GridDrawsTheZeroLinesAndACircleForEachPositiveTic) {
  plotOf(0);
  GuiTest::image_t image = GuiTest::render(&window);
  const Fl_Color grid = GuiTest::rgbOf(plot->gridColor());
  EXPECT_TRUE(near(image, 0, 2.2, grid));
  EXPECT_TRUE(near(image, -2.2, 0, grid));
  const Fl_PlotAxis& x = *plot->xAxis();
  unsigned circles = 0;
  for (unsigned i = 0; i < x.tics(); ++i) {
    const double a = x.tic(i).value;
    if (a <= 0 || a >= 5)
      continue;
    ++circles;
    // At 45 degrees a circle of radius a passes (0.707a, 0.707a), clear of the zero lines.
    EXPECT_TRUE(near(image, a * M_SQRT1_2, a * M_SQRT1_2, grid)) << a;
    EXPECT_TRUE(near(image, -a * M_SQRT1_2, a * M_SQRT1_2, grid)) << a;
    EXPECT_EQ(at(image, (a - 0.25) * M_SQRT1_2, (a - 0.25) * M_SQRT1_2), white()) << a;
  }
  // The loop would pass without a single tic, so this makes sure that circles were checked.
  EXPECT_GE(circles, 2u);
}

TEST_F(PolarPlot, StageInterpolatesBetweenProbesAroundTheTurn) {
  cfg.probePosition(0, 0, 0, 0);
  cfg.probePosition(1, M_PI, 0, 0);
  plotOf(STAGE);
  ASSERT_EQ(rms().numPoints(0), 101u);
  // The RMS rises from 1 at 0 degrees to 2 at 180 and falls back to probe 0's 1 at 360, which
  // gives 1.5 at both 90 and 270.
  feed(0, 1.0f, {3, 3, 3, 3});
  feed(1, 2.0f, {4, 4, 4, 4});
  plot->dispatch();
  // Every 3.6 degrees: point 25 at 90, 50 at 180, 75 at 270, 100 at 360.
  const double expected[][3] = {{0, 1, 0}, {25, 0, 1.5}, {50, -2, 0}, {75, 0, -1.5}, {100, 1, 0}};
  for (const auto& [i, x, y] : expected) {
    EXPECT_NEAR(rms().x(0, unsigned(i)), x, 1e-9) << i;
    EXPECT_NEAR(rms().y(0, unsigned(i)), y, 1e-9) << i;
  }
  EXPECT_NEAR(dns().y(0, 25), 3.5, 1e-9) << "the probes' mean blade clearance";
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window);
  EXPECT_TRUE(near(image, 0, 1.5, curve(0)));
  EXPECT_EQ(at(image, 0.1, 1.2), white());
  EXPECT_EQ(at(image, 0.2, 1.8), white());
  EXPECT_TRUE(near(image, 0, -1.5, curve(0)));
  EXPECT_TRUE(near(image, -2, 0, curve(0)));
  EXPECT_TRUE(near(image, 0, 3.5, curve(1)));
}

// An angle of -90 degrees counts as 270, so probe 1 at 0 supplies point 0 and probe 0 supplies
// point 75 (75 * 3.6 = 270). Sorting the raw angles would put probe 0 first.
TEST_F(PolarPlot, ProbeAtMinusAQuarterTurnSortsAfterTheOneAtZero) {
  cfg.probePosition(0, -M_PI / 2, 0, 0);
  cfg.probePosition(1, 0, 0, 0);
  plotOf(STAGE);
  feed(0, 2.0f, {3, 3, 3, 3});
  feed(1, 1.0f, {3, 3, 3, 3});
  plot->dispatch();
  EXPECT_NEAR(rms().x(0, 0), 1, 1e-9) << "the turn starts at the probe at 0";
  EXPECT_NEAR(rms().y(0, 75), -2, 1e-9) << "the probe at 270";
  EXPECT_NEAR(rms().x(0, 100), 1, 1e-9);
}

// One probe without a valid newest sample empties the whole stage figure, probe 0's part too.
// Probe 1's earlier valid sample does not stand in for the invalid one.
TEST_F(PolarPlot, InvalidOrMissingSamplesCollapseToTheOrigin) {
  plotOf(STAGE);
  feed(0, 1.0f, {3, 3, 3, 3});
  plot->dispatch();
  expectCollapsed("probe 1 has no sample");
  feed(1, 1.0f, {3, 3, 3, 3});
  plot->dispatch();
  EXPECT_NE(rms().x(0, 0), 0);
  feed(1, 1.0f, {3, 3, 3, 3}, false);
  plot->dispatch();
  expectCollapsed("probe 1's newest sample is invalid");
}

// Stages and sets with nothing sound to divide by: no point may be NaN, and
// a value between probes lies between theirs (RMS 1, 2, 1.5, ... mm).
TEST_F(PolarPlot, DegenerateSetsDrawNoNaNAndNeverExtrapolate) {
  struct case_t {
    const char* name;
    int blades;
    std::vector<double> degrees;  // probe positions, the stage set shown; none: probe 0's set
    bool calibrated;
    bool collapsed;
  };
  // Equal angles leave a zero gap to divide by, and 10 to 12 degrees span less than the 3.6 degree
  // step.
  const case_t cases[] = {
      {"two probes at one angle", 4, {90, 90}, true, false},
      {"three probes within one step", 4, {10, 11, 12, 180}, true, false},
      {"no calibration points", 4, {0, 180}, false, true},
      {"no blades, probe set", 0, {}, true, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    delete plot;
    const unsigned wired = unsigned(std::max<size_t>(2, c.degrees.size()));
    // The new configuration drops the calibration that the fixture's constructor entered, so the
    // loop below enters it again, or enters no points.
    cfg = config(c.blades, wired);
    const TavaConfig::probe_t::calpoint_t calibration[] = {{0, 0, 0}, {5, 3, 3}};
    for (index_t p = 0; p < wired; ++p) {
      cfg.probeCalData(p, calibration, c.calibrated ? 2 : 0);
      if (!c.degrees.empty())
        cfg.probePosition(p, c.degrees[p] * M_PI / 180, 0, 0);
    }
    plotOf(c.degrees.empty() ? 0 : STAGE);
    // One value for each probe, enough for four. The extremes 1 and 2 are the bounds checked
    // below.
    const float values[] = {1, 2, 1.5f, 1.25f};
    for (unsigned p = 0; p < wired; ++p)
      feed(p, values[p], std::vector<float>(size_t(c.blades), 3.0f));
    plot->dispatch();
    if (c.collapsed)
      expectCollapsed(c.name);
    for (unsigned i = 0; i < rms().numPoints(0); ++i) {
      const double r = std::hypot(rms().x(0, i), rms().y(0, i));
      ASSERT_FALSE(std::isnan(r)) << i;
      if (!c.collapsed) {
        EXPECT_GE(r, 1 - 1e-9) << i;
        EXPECT_LE(r, 2 + 1e-9) << i;
      }
    }
    const double range = plot->xAxis()->range(1) - plot->xAxis()->range(0);
    EXPECT_TRUE(std::isfinite(range) && range > 0);
    GuiTest::render(&window);
  }
}

TEST_F(PolarPlot, UnitsTitleAndRangeBothAxesAndRescaleThePoints) {
  plotOf(0);
  feed(0, 1.5f, {1.0f, 1.5f, 1.0f, 0.5f});
  plot->dispatch();
  plot->square(false);  // the ranges as set, not widened to the window's shape
  plot->units(1);
  for (const Fl_PlotAxis* axis : {plot->xAxis(), plot->yAxis()}) {
    EXPECT_STREQ(axis->title().text(), "Clearance (mils)");
    EXPECT_DOUBLE_EQ(axis->range(0), -5 * 39.37007874015748);
    EXPECT_DOUBLE_EQ(axis->range(1), 5 * 39.37007874015748);
  }
  // No dispatch follows units(), so the unit change itself must have rescaled blade 1's 1.5 mm to
  // about 59.06 mils.
  EXPECT_NEAR(dns().y(0, 1), 1.5 * 39.37007874015748, 1e-9);
}

TEST_F(PolarPlot, NewDataReachesTheScreen) {
  plotOf(0);
  feed(0, 1.0f, {2, 2, 2, 2});
  plot->dispatch();
  plot->refresh(false);
  GuiTest::image_t image = GuiTest::render(&window);
  EXPECT_TRUE(near(image, 1, 1, curve(1)));
  plot->clear_damage();
  plot->refresh(false);
  EXPECT_EQ(plot->damage(), 0) << "nothing new, no redraw";
  feed(0, 1.0f, {4, 4, 4, 4});
  plot->dispatch();
  plot->refresh(false);
  EXPECT_NE(plot->damage(), 0) << "the second set asks for a redraw";
  image = GuiTest::render(&window);
  EXPECT_TRUE(near(image, 2, 2, curve(1)));
  // (1, 1) was the middle of the first polygon's edge from (2, 0) to (0, 2), so white here shows
  // that the old line is gone.
  EXPECT_EQ(at(image, 1, 1), white());
}

}  // namespace
