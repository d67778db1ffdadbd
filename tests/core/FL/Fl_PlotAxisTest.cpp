#include <gtest/gtest.h>

#include "Fl_PlotAxis.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<std::string> labels(const Fl_PlotAxis& axis) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < axis.tics(); ++i)
    out.push_back(axis.tic(i).label.len() ? axis.tic(i).label.str() : "");
  return out;
}

// An axis 100 pixels long from x 10 showing [lo, hi] exactly (no gap).
struct Axis : Fl_PlotAxis {
  Axis(double lo, double hi) : Fl_PlotAxis(nullptr) {
    resize(10, 50, 110, 50);
    gap(0);
    range(lo, hi);
  }
};

TEST(PlotAxisMapping, ValuesMapLinearlyBetweenTheEndsAndBack) {
  struct case_t {
    double lo, hi, value, pixel;
  };
  const case_t cases[] = {
      {-50, 50, 0, 60},          // across zero
      {0, 100, 25, 35},          // plain
      {100, 0, 25, 85},          // reversed range runs the other way
      {-1e-9, 1e-9, 5e-10, 85},  // tiny
      {-1e12, 3e12, 1e12, 60},   // huge
  };
  for (const case_t& c : cases) {
    Axis axis(c.lo, c.hi);
    EXPECT_NEAR(axis.mapX(c.value), c.pixel, 1e-6) << c.lo << ".." << c.hi;
    EXPECT_NEAR(axis.unmapX(c.pixel), c.value, std::fabs(c.hi - c.lo) * 1e-9);
    EXPECT_EQ(axis.mapY(c.value), 50);  // a horizontal axis has no y scale
  }
}

TEST(PlotAxisMapping, DefaultGapWidensTheShownIntervalAndEqualEndsStillMap) {
  Fl_PlotAxis axis(nullptr);
  axis.range(0, 100);
  EXPECT_DOUBLE_EQ(axis.limit(0), -1);
  EXPECT_DOUBLE_EQ(axis.limit(1), 101);
  axis.range(5, 5);  // span falls back to a millionth of the value
  EXPECT_LT(axis.limit(0), 5);
  EXPECT_GT(axis.limit(1), 5);
  EXPECT_TRUE(std::isfinite(axis.xScale()));
  axis.resize(20, 0, 20, 0);
  EXPECT_DOUBLE_EQ(axis.unmapX(123), (axis.limit(0) + axis.limit(1)) / 2);
}

// Ranges typed in or read from a hand-edited store: whatever they are, every
// value maps to a finite pixel within the limit (a whole pixel fits an int),
// on an axis without pixel extent too, and only a range the mapping shows as
// it is, with the widest gap, counts as mappable.
TEST(PlotAxisMapping, AnyRangeMapsEveryValueToABoundedPixel) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
  struct case_t {
    double lo, hi;
    bool mappable;
  };
  // Of 0 to 1.77e308 only the span widened by the gaps overflows.
  const case_t cases[] = {
      {0, 10, true},
      {-1e-9, 1e-9, true},
      {5, 5, false},
      {0, 1e-300, false},
      {1, 1 + 1e-9, false},
      {nan, 1, false},
      {0, nan, false},
      {0, inf, false},
      {-inf, 0, false},
      {-1e308, 1e308, false},
      {-1e300, 1e300, true},
      {0, 1.77e308, false},
      {-1.77e308, 1.77e308, false},
      {1.5e308, 1.6e308, true},
      {-1e308, 0, true},
  };
  const double values[] = {0, 1, -1, 10, 1e-300, 1e300, -1e300, inf, -inf};
  for (const case_t& c : cases) {
    EXPECT_EQ(Fl_PlotAxis::mappable(c.lo, c.hi), c.mappable) << c.lo << ".." << c.hi;
    EXPECT_EQ(Fl_PlotAxis::mappable(c.hi, c.lo), c.mappable) << c.hi << ".." << c.lo;
    Fl_PlotAxis axis(nullptr);
    axis.resize(10, 300, 10, 20);  // vertical: both scales in use across the two axes below
    axis.gap(1);                   // the widest
    axis.range(c.lo, c.hi);
    Axis across(c.lo, c.hi);
    Fl_PlotAxis flat(nullptr);
    flat.resize(20, 40, 20, 40);
    flat.range(c.lo, c.hi);
    for (double v : values) {
      for (double p : {axis.mapY(v), across.mapX(v), flat.mapX(v), flat.mapY(v)}) {
        EXPECT_TRUE(std::isfinite(p)) << c.lo << ".." << c.hi << " at " << v;
        EXPECT_LE(std::fabs(p), Fl_PlotAxis::MAP_LIMIT) << c.lo << ".." << c.hi << " at " << v;
      }
    }
    EXPECT_TRUE(std::isnan(across.mapX(nan))) << "breaks a curve's line";
    EXPECT_TRUE(std::isnan(flat.mapX(nan))) << "breaks a curve's line";
    if (!c.mappable)
      continue;
    // Shown as asked, not as -1 to 1.
    for (const Fl_PlotAxis* a : {static_cast<const Fl_PlotAxis*>(&axis), static_cast<const Fl_PlotAxis*>(&across)}) {
      EXPECT_LE(std::min(a->limit(0), a->limit(1)), c.lo) << c.lo << ".." << c.hi;
      EXPECT_GE(std::max(a->limit(0), a->limit(1)), c.hi) << c.lo << ".." << c.hi;
    }
  }
}

TEST(PlotAxisMapping, LogarithmicAxisShowsTwoToEightDecadesAndNonPositiveValuesFarOutside) {
  Fl_PlotAxis axis(nullptr);
  axis.logScale(true);
  axis.gap(0);
  axis.range(1, 10);
  EXPECT_NEAR(axis.limit(1) - axis.limit(0), std::log(100.0), 1e-12);
  axis.range(1e-3, 1e9);
  EXPECT_NEAR(axis.limit(1) - axis.limit(0), std::log(1e8), 1e-12);
  EXPECT_NEAR(axis.limit(1), std::log(1e9), 1e-12);
  EXPECT_DOUBLE_EQ(axis.value(0), -1000);
  EXPECT_DOUBLE_EQ(axis.value(-5), -1000);
  EXPECT_NEAR(axis.unmapX(axis.mapX(1e5)), 1e5, 1e-6);
}

TEST(PlotAxisMapping, GapsAreClampedAndCustomGapsAreAbsolute) {
  Fl_PlotAxis axis(nullptr);
  axis.gap(0.5);
  EXPECT_DOUBLE_EQ(axis.gap(), 0.1);
  axis.gap(-1);
  EXPECT_DOUBLE_EQ(axis.gap(), 0);
  axis.gap(std::nan(""));
  EXPECT_DOUBLE_EQ(axis.gap(), 0.1);
  axis.gaps(-1, 2);
  EXPECT_DOUBLE_EQ(axis.gaps(0), 0);
  EXPECT_DOUBLE_EQ(axis.gaps(1), 2);
  axis.range(0, 10);
  EXPECT_DOUBLE_EQ(axis.limit(0), 0);
  EXPECT_DOUBLE_EQ(axis.limit(1), 12);
}

TEST(PlotAxisMapping, ManualValuesAreClampedIntoTheirBounds) {
  Fl_PlotAxis axis(nullptr);
  axis.range(-100, 100);
  axis.bound(0, -10, 10);
  EXPECT_DOUBLE_EQ(axis.range(0), -10);
  EXPECT_DOUBLE_EQ(axis.range(1), 100);
}

struct linear_t {
  double lo, hi;  // shown interval
  std::vector<std::string> labels;
};

class PlotAxisLinearTics : public testing::TestWithParam<linear_t> {};

TEST_P(PlotAxisLinearTics, ComeAtRoundStepsWithAFittingFormat) {
  const linear_t& c = GetParam();
  Fl_PlotAxis axis(nullptr);
  axis.gaps(0, 0);
  axis.range(c.lo, c.hi);
  EXPECT_EQ(labels(axis), c.labels);
  for (unsigned i = 0; i < axis.tics(); ++i)
    EXPECT_TRUE(axis.tic(i).value >= c.lo && axis.tic(i).value <= c.hi);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlotAxisLinearTics,
    testing::Values(linear_t{-1, 101, {"0", "20", "40", "60", "80", "100"}},
                    linear_t{3.5, 7.25, {"3.5", "4.0", "4.5", "5.0", "5.5", "6.0", "6.5", "7.0"}},
                    linear_t{-1e-8, 1.01e-6, {"0", "2.00e-07", "4.00e-07", "6.00e-07", "8.00e-07", "1.00e-06"}},
                    linear_t{-1e7, 1.01e9, {"0", "2.00e+08", "4.00e+08", "6.00e+08", "8.00e+08", "1.00e+09"}},
                    // Across zero with a step that is not a binary fraction: no "-0.0".
                    linear_t{-0.35, 0.35, {"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}},
                    linear_t{-1.5, -0.3, {"-1.4", "-1.2", "-1.0", "-0.8", "-0.6", "-0.4"}}));

TEST(PlotAxisTics, ReversedRangeGivesTheSameTicsAsItsMirror) {
  Fl_PlotAxis forward(nullptr), reversed(nullptr);
  forward.range(0, 100);
  reversed.range(100, 0);
  EXPECT_EQ(labels(forward), labels(reversed));
  EXPECT_EQ(forward.tics(), 6u);
}

TEST(PlotAxisTics, LogarithmicTicsThinOutWithMoreDecades) {
  Fl_PlotAxis axis(nullptr);
  axis.logScale(true);
  axis.gap(0);
  axis.range(1, 1000);
  EXPECT_EQ(labels(axis), (std::vector<std::string>{"1", "2", "5", "10", "20", "50", "100", "200", "500", "1000"}));
  axis.range(1, 1e6);
  EXPECT_EQ(labels(axis), (std::vector<std::string>{"1", "10", "100", "1000", "10000", "100000", "1e+06"}));
  axis.range(1e-7, 1e-6);  // two decades shown: all mantissas, labelled by 1, 2, 5
  ASSERT_GT(axis.tics(), 9u);
  EXPECT_EQ(std::string(axis.tic(0).label.str()), "1.0e-07");
  EXPECT_EQ(axis.tic(2).label.len(), 0u);  // 3e-7 unlabelled
}

TEST(PlotAxisTics, SeriesAreComputedWithoutDriftAndAlwaysEnd) {
  Fl_PlotAxis axis(nullptr);
  axis.tics(0.0, 1.0, 0.1, "%.1f");
  EXPECT_EQ(axis.tics(), 11u);
  EXPECT_EQ(std::string(axis.tic(10).label.str()), "1.0");  // a running sum would stop at 0.9999...
  EXPECT_EQ(axis.ticMode(), Fl_PlotAxis::AXIS_TIC_SERIES);

  const double inf = std::numeric_limits<double>::infinity();
  for (double step : {std::nan(""), inf, 1e-300}) {
    axis.tics(0.0, 1.0, step, "%g");
    EXPECT_LE(axis.tics(), Fl_PlotAxis::kMaxSeriesTics) << step;
  }
  axis.tics(3u, 2.0, 2.0, "%g");  // step 0 from n points between equal ends
  EXPECT_EQ(axis.tics(), 0u);
  axis.tics(0.0, 1.0, 0.0, "%g");
  EXPECT_EQ(axis.ticMode(), Fl_PlotAxis::AXIS_TIC_OFF);
  axis.tics(1u, 7.0, 9.0, "%g");
  EXPECT_EQ(labels(axis), (std::vector<std::string>{"7"}));
  axis.tics(5u, 1.0, -1.0, "%.1f");  // descending
  EXPECT_EQ(labels(axis), (std::vector<std::string>{"1.0", "0.5", "0", "-0.5", "-1.0"}));
}

TEST(PlotAxisTics, UserTicsAndTheirTextForms) {
  Fl_PlotAxis axis(nullptr);
  axis.tics("1, 2.5, 4, x, 5", "one, two and a half, four", ",");
  EXPECT_EQ(axis.ticMode(), Fl_PlotAxis::AXIS_TIC_USER);
  ASSERT_EQ(axis.tics(), 3u);  // stops at the first token that is not a number
  EXPECT_EQ(std::string(axis.ticValues(';').str()), "1;2.5;4");
  EXPECT_EQ(std::string(axis.ticLabels(';').str()), "one; two and a half; four");

  const float values[] = {0, 10};
  axis.tics(2u, values, "%.1f");
  EXPECT_EQ(std::string(axis.ticValues(',').str()), "0.0,10.0");  // the labels, user labels being off
  EXPECT_EQ(axis.ticLabels(',').len(), 0u);
  axis.tics("", "", ",");
  EXPECT_EQ(axis.ticMode(), Fl_PlotAxis::AXIS_TIC_OFF);
  axis.tics(true);
  EXPECT_EQ(axis.ticMode(), Fl_PlotAxis::AXIS_TIC_AUTO);
  EXPECT_GT(axis.tics(), 0u);
}

TEST(PlotAxisAutoRange, FollowsTheDataAndWithHoldOnlyGrows) {
  struct step_t {
    double a, b;
    double lo, hi;  // shown range after it (gap 0)
  };
  Fl_PlotAxis axis(nullptr);
  axis.gap(0);
  axis.autoHold(true);
  EXPECT_TRUE(axis.autoRange());
  const step_t steps[] = {{0, 10, 0, 10}, {2, 5, 0, 10}, {0, 12, 0, 12}, {-3, 1, -3, 12}};
  for (const step_t& s : steps) {
    axis.autoRange(s.a, s.b);
    EXPECT_DOUBLE_EQ(axis.limit(0), s.lo) << s.a << ".." << s.b;
    EXPECT_DOUBLE_EQ(axis.limit(1), s.hi) << s.a << ".." << s.b;
  }
  axis.autoHold(false);  // keeps automatic ranging, forgets the held range
  axis.autoRange(2, 5);
  EXPECT_DOUBLE_EQ(axis.limit(0), 2);
  EXPECT_DOUBLE_EQ(axis.limit(1), 5);
}

TEST(PlotAxisAutoRange, AnExtentEqualToTheManualRangeStillMovesTheAxis) {
  Fl_PlotAxis axis(nullptr);
  axis.gap(0);
  axis.range(0, 1);
  axis.autoRange(true);
  axis.autoRange(0, 10);
  axis.autoRange(0, 1);
  EXPECT_DOUBLE_EQ(axis.limit(1), 1);
  axis.autoRange(false);  // back to the manual range
  axis.range(0, 1);
  EXPECT_DOUBLE_EQ(axis.limit(1), 1);
  EXPECT_FALSE(axis.autoRange());
}

TEST(PlotAxisAutoRange, ResizeRemapsAnAutomaticAxis) {
  Fl_PlotAxis axis(nullptr);
  axis.gap(0);
  axis.autoRange(true);
  axis.autoRange(0, 10);
  axis.resize(0, 0, 200, 0);
  EXPECT_DOUBLE_EQ(axis.mapX(10), 200);
}

TEST(PlotAxisZoom, ZoomTwiceThenUnzoomRestoresTheFirstState) {
  Fl_PlotAxis axis(nullptr);
  axis.gap(0);
  axis.range(0, 100);
  axis.autoHold(true);
  axis.autoRange(0, 50);
  axis.zoom(10, 20);
  axis.zoom(12, 14);
  EXPECT_TRUE(axis.zoomed());
  EXPECT_TRUE(axis.autoRange());  // the flag it returns to
  EXPECT_DOUBLE_EQ(axis.range(0), 0);
  EXPECT_DOUBLE_EQ(axis.range(2), 12);  // bit 1: the zoomed value
  EXPECT_DOUBLE_EQ(axis.limit(0), 12);
  EXPECT_DOUBLE_EQ(axis.limit(1), 14);
  axis.unzoom();
  EXPECT_FALSE(axis.zoomed());
  EXPECT_TRUE(axis.autoHold());
  EXPECT_DOUBLE_EQ(axis.range(1), 100);
  axis.range(0, 100);  // ends a zoom; a manual axis shows it at once
  axis.autoRange(false);
  EXPECT_DOUBLE_EQ(axis.limit(1), 100);
}

}  // namespace
