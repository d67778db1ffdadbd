// The plots against time: the history plot (clearance envelopes, run by
// run) and the vibe plot (times of arrival), both with the speed on the
// right axis, their curves appended as data arrives, and their drawing.
#include "GuiTest.h"

#include "TavaMonitorData.h"
#include "TavaPlotHistory.h"
#include "TavaPlotVibe.h"

#include <FL/Fl_Window.H>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "MonitorTestSupport.h"

using namespace monitortest;

namespace {

constexpr uint64_t kSecond = 1000000;

const Fl_PlotCurveDataXY& curveOf(const TavaPlot& plot, unsigned i) {
  return *static_cast<const Fl_PlotCurveDataXY*>(plot.curve(i));
}

// Probes 0 and 1 of stage 0 (three blades) with their stage set.
class TimePlot : public testing::Test {
 protected:
  void SetUp() override { bind(); }
  void bind() {
    probes.size(0);
    probes.size(2);
    probes[0].setup(&cfg, &cfg.stage(0), &cfg.probe(0), probes);
    probes[1].setup(&cfg, &cfg.stage(0), &cfg.probe(1), probes);
    stages.size(0);
    stages.size(2);
    stages[0].setup(&cfg, &cfg.stage(0), nullptr, probes);
    stages[1].setup(&cfg, &cfg.stage(1), nullptr, probes);  // no wired probe
  }
  // One record a second into probe p: each blade's clearance (mm) and
  // time of arrival (revolution); a record of fewer blades lacks the rest.
  void feed(unsigned p, std::vector<blade_t> blades, bool valid = true, float speed = 40) {
    ++count;
    TavaData r = singleBps(count * kSecond, count, blades);
    r->bps.info.valid = valid;
    r->bps.speed = speed;
    probes[p].dispatch(r);
  }

  TavaConfig cfg = config(3, 2);
  TavaMonitorData::list_t probes;
  TavaMonitorData::list_t stages;
  uint64_t count = 0;
};

TEST_F(TimePlot, CurvesTitlesAndAxesOfEachKind) {
  TavaPlotHistory probe(&probes[0]);
  EXPECT_STREQ(probe.type(), "History");
  EXPECT_EQ(std::string(probe.title().text()), std::string(probes[0].name().text()) + " Clearance History");
  ASSERT_EQ(probe.curves(), 5u);  // speed, RMS, three blades
  const char* titles[] = {"Speed", "RMS", "DNS", "", ""};
  for (unsigned c = 0; c < 5; ++c)
    EXPECT_STREQ(probe.curve(c)->title().text(), titles[c]) << c;
  EXPECT_EQ(probe.curve(1)->color(), probe.curveColor(1u));
  EXPECT_EQ(probe.curve(4)->color(), probe.curveColor(2u));
  EXPECT_EQ(static_cast<const Fl_PlotCurveXY*>(probe.curve(0))->yAxis(), probe.yAxisRight());
  EXPECT_STREQ(probe.xAxis()->title().text(), "Time (sec)");
  EXPECT_EQ(probe.xAxis()->range(0), -60.0);
  EXPECT_EQ(probe.xAxis()->range(1), 0.0);
  EXPECT_STREQ(probe.yAxis()->title().text(), "Clearance (mm)");
  EXPECT_EQ(probe.yAxis()->range(1), 10.0);
  EXPECT_STREQ(probe.yAxisRight()->title().text(), "Speed (RPM)");
  EXPECT_EQ(probe.yAxisRight()->range(1), cfg.engine().maximumSpeed);
  for (unsigned a = 0; a < 3; ++a)
    EXPECT_FALSE(probe.axis(a)->autoRange()) << a;

  TavaPlotHistory stage(&stages[0]);
  ASSERT_EQ(stage.curves(), 5u);  // speed, then RMS and DNS of each probe
  EXPECT_EQ(std::string(stage.curve(3)->title().text()), std::string(cfg.probe(1).name.text()) + " RMS");
  EXPECT_EQ(std::string(stage.curve(4)->title().text()), std::string(cfg.probe(1).name.text()) + " DNS");
  EXPECT_EQ(stage.curve(4)->color(), Fl_PlotCurve::kAutoColor);

  TavaPlotVibe vibe(&probes[0]);
  EXPECT_STREQ(vibe.type(), "Vibe");
  EXPECT_EQ(std::string(vibe.title().text()), std::string(probes[0].name().text()) + " Vibe History");
  ASSERT_EQ(vibe.curves(), 4u);  // speed, three blades
  EXPECT_STREQ(vibe.curve(0)->title().text(), "");
  EXPECT_EQ(vibe.curve(3)->color(), vibe.curveColor(1u));
  EXPECT_STREQ(vibe.yAxis()->title().text(), "Time of Arrival (deg)");
  EXPECT_EQ(vibe.yAxis()->range(1), 360.0);
  EXPECT_STREQ(vibe.yAxisRight()->title().text(), "Speed (RPM)");
}

TEST_F(TimePlot, EachRunOfValidSamplesIsAMinimumAndAMaximumSection) {
  TavaPlotHistory plot(&probes[0]);
  for (bool valid : {true, true, false, true, true, true})
    feed(0, {{2, 0.25f}, {3, 0.5f}, {4, 0.75f}}, valid);
  // A multi-revolution record: minimum and maximum lines apart.
  probes[0].dispatch(multiBps(++count * kSecond, 10, 13, 3, {3, 0.5f, 2, 5, 0.4f, 0.6f}));
  plot.dispatch();
  for (unsigned c = 1; c < 5; ++c) {
    const Fl_PlotCurveDataXY& curve = curveOf(plot, c);
    ASSERT_EQ(curve.numSections(), 4u) << c;
    const unsigned points[] = {2, 2, 4, 4};
    for (unsigned s = 0; s < 4; ++s)
      EXPECT_EQ(curve.numPoints(s), points[s]) << c << " " << s;
    for (unsigned s = 0; s < 4; ++s)
      for (unsigned i = 0; i < curve.numPoints(s); ++i)
        EXPECT_NEAR(curve.x(s, i), probes[0].timeOffset(s < 2 ? i : i + 3), 1e-9) << c << " " << s << " " << i;
  }
  const Fl_PlotCurveDataXY& blade = curveOf(plot, 3);
  EXPECT_EQ(blade.y(0, 1), 3.0);
  EXPECT_EQ(blade.y(2, 3), 2.0) << "the run's minimum line";
  EXPECT_EQ(blade.y(3, 3), 5.0) << "the run's maximum line";
  EXPECT_EQ(curveOf(plot, 1).y(3, 3), 2.0) << "the RMS maximum";
  // Speeds of every sample, the invalid one too, in rpm.
  const Fl_PlotCurveDataXY& speed = curveOf(plot, 0);
  ASSERT_EQ(speed.numPoints(0), 7u);
  EXPECT_EQ(speed.y(0, 2), 2400.0);
  EXPECT_EQ(speed.y(0, 6), 3000.0);
  EXPECT_NEAR(speed.x(0, 0), -6.0, 1e-9);

  // A stage: each probe's overall DNS and RMS against its own newest sample.
  TavaPlotHistory stage(&stages[0]);
  feed(1, {{1, 0}, {6, 0}, {0, 0}});
  stage.dispatch();
  const Fl_PlotCurveDataXY& dns = curveOf(stage, 4);
  ASSERT_EQ(dns.numSections(), 2u);
  EXPECT_EQ(dns.y(0, 0), 1.0);
  EXPECT_EQ(dns.y(1, 0), 6.0);
  EXPECT_NEAR(dns.x(0, 0), 0.0, 1e-9);
  EXPECT_EQ(curveOf(stage, 2).numSections(), 4u) << "probe 0's runs";
}

TEST_F(TimePlot, VibeDrawsEverySampleInDegreesAndIgnoresUnits) {
  TavaPlotVibe plot(&probes[0]);
  feed(0, {{2, 0.25f}, {2, 0.5f}, {2, 0.75f}});
  feed(0, {{2, 0.25f}, {2, 0.5f}, {2, 0.75f}}, false);
  plot.dispatch();
  for (unsigned k = 0; k < 3; ++k) {
    const Fl_PlotCurveDataXY& blade = curveOf(plot, k + 1);
    ASSERT_EQ(blade.numSections(), 1u);
    ASSERT_EQ(blade.numPoints(0), 2u) << "invalid samples too";
    EXPECT_EQ(blade.y(0, 1), 90.0 * (k + 1));
    EXPECT_NEAR(blade.x(0, 0), -1.0, 1e-9);
  }
  plot.units(2);
  EXPECT_EQ(plot.yAxis()->range(1), 360.0);
  EXPECT_EQ(curveOf(plot, 1).y(0, 0), 90.0);
}

TEST_F(TimePlot, XRangeKeepsTheHistoryItShows) {
  TavaPlotHistory plot(&stages[0]);
  feed(0, {{1, 0}});
  plot.xAxis()->range(-300, 0);
  plot.dispatch();
  EXPECT_EQ(probes[0].maxLength(), 300.0);
  EXPECT_EQ(probes[1].maxLength(), 300.0);
  plot.xAxis()->range(-60, 0);
  plot.dispatch();
  EXPECT_EQ(probes[0].maxLength(), 300.0) << "never shortened";
  // While zoomed, the range it returns to counts.
  plot.xAxis()->range(-400, 0);
  plot.xAxis()->zoom(-10, 0);
  plot.dispatch();
  EXPECT_EQ(probes[0].maxLength(), 400.0);
}

// However far back the x range reaches (typed in, or a hand-edited store),
// the data set keeps at most an hour, and trimming goes on.
TEST_F(TimePlot, TheKeptHistoryHasAnUpperBound) {
  TavaPlotHistory plot(&probes[0]);
  for (double lower : {-1e9, -HUGE_VAL}) {
    plot.xAxis()->range(lower, 0);
    plot.dispatch();
    EXPECT_EQ(probes[0].maxLength(), 3600.0) << lower;
  }
  // Five hours of samples a minute apart.
  for (unsigned i = 1; i <= 300; ++i)
    probes[0].dispatch(singleBps(i * 60 * kSecond, i, {{2, 0}, {2, 0}, {2, 0}}));
  plot.dispatch();
  EXPECT_LE(probes[0].length(0), 1.5 * 3600) << "older samples trimmed";
}

TEST_F(TimePlot, UnitsRescaleTheAxisAndTheCurvesOnce) {
  TavaPlotHistory plot(&probes[0]);
  feed(0, {{2, 0}, {2, 0}, {2, 0}});
  plot.dispatch();
  plot.units(2);
  EXPECT_DOUBLE_EQ(plot.yAxis()->range(1), 10 * 0.03937007874015748);
  EXPECT_STREQ(plot.yAxis()->title().text(), "Clearance (in)");
  EXPECT_DOUBLE_EQ(curveOf(plot, 2).y(0, 0), 2 * 0.03937007874015748) << "drawn samples follow at once";
  plot.yAxis()->range(0, 1);
  plot.units(2);
  EXPECT_EQ(plot.yAxis()->range(1), 1.0) << "the same unit changes nothing";
  // The restore sets the unit member directly: the next dispatch rescales.
  plot.units() = 1;
  feed(0, {{2, 0}, {2, 0}, {2, 0}});
  plot.dispatch();
  const Fl_PlotCurveDataXY& blade = curveOf(plot, 2);
  ASSERT_EQ(blade.numPoints(0), 2u);
  EXPECT_DOUBLE_EQ(blade.y(0, 0), 2 * 39.37007874015748);
  EXPECT_DOUBLE_EQ(blade.y(0, 1), 2 * 39.37007874015748);
}

// Appending at each dispatch, through trims and restarts of the series,
// gives the curves a plot filled once from the final series has.
TEST_F(TimePlot, AppendedCurvesEqualAFreshFill) {
  TavaPlotHistory history(&probes[0]);
  TavaPlotHistory stage(&stages[0]);
  TavaPlotVibe vibe(&probes[0]);
  for (TavaPlot* plot :
       {static_cast<TavaPlot*>(&history), static_cast<TavaPlot*>(&stage), static_cast<TavaPlot*>(&vibe)})
    plot->xAxis()->range(-2, 0);
  probes[0].maxLength(2);
  probes[1].maxLength(2);
  std::mt19937 random(7);
  uint64_t time = 0;
  uint32_t sync = 1u << 5;
  for (int chunk = 0; chunk < 60; ++chunk) {
    if (chunk == 25)
      sync = 2u << 5;  // a new series
    if (chunk == 40)
      time /= 2;  // the server's clock set back: a new series
    for (unsigned n = random() % 6; n > 0; --n) {
      time += kSecond / 4;
      for (unsigned p = 0; p < 2; ++p) {
        const float mm = float(random() % 100) / 10;
        TavaData r = singleBps(time, time, {{mm, mm / 10}, {mm + 1, 0.5f}, {mm / 2, 0.9f}}, sync);
        r->bps.info.valid = random() % 4 != 0;
        r->bps.speed = mm;
        probes[p].dispatch(r);
      }
    }
    history.dispatch();
    stage.dispatch();
    vibe.dispatch();
  }
  ASSERT_GT(probes[0].removed(), 50u) << "trimmed and restarted";
  TavaPlotHistory freshHistory(&probes[0]);
  TavaPlotHistory freshStage(&stages[0]);
  TavaPlotVibe freshVibe(&probes[0]);
  const std::pair<const TavaPlot*, const TavaPlot*> pairs[] = {
      {&history, &freshHistory}, {&stage, &freshStage}, {&vibe, &freshVibe}};
  for (const auto& [appended, fresh] : pairs) {
    ASSERT_EQ(appended->curves(), fresh->curves());
    for (unsigned c = 0; c < fresh->curves(); ++c) {
      const Fl_PlotCurveDataXY &a = curveOf(*appended, c), &b = curveOf(*fresh, c);
      ASSERT_EQ(a.numSections(), b.numSections()) << fresh->type() << " curve " << c;
      for (unsigned s = 0; s < b.numSections(); ++s) {
        ASSERT_EQ(a.numPoints(s), b.numPoints(s)) << fresh->type() << " curve " << c << " section " << s;
        for (unsigned i = 0; i < b.numPoints(s); ++i) {
          EXPECT_NEAR(a.x(s, i), b.x(s, i), 1e-9);
          // A clearance of 0 is none: not a number in both.
          EXPECT_TRUE(a.y(s, i) == b.y(s, i) || (std::isnan(a.y(s, i)) && std::isnan(b.y(s, i))));
        }
      }
    }
  }
}

// Where the samples come closer or further apart than before without data
// missing (jitter, a slower update rate whose records cover their whole
// interval), every line goes on.
TEST_F(TimePlot, JitterAndASlowerUpdateRateKeepTheLinesWhole) {
  TavaPlotHistory history(&probes[0]);
  TavaPlotVibe vibe(&probes[0]);
  std::mt19937 random(3);
  uint64_t time = 0, rev = 0;
  auto record = [&](uint64_t interval) {
    // The record merges the revolutions (50 a second) of its interval.
    const uint64_t revs = std::max<uint64_t>(1, interval * 50 / kSecond);
    probes[0].dispatch(multiBps(time, rev + 1, rev + revs, 3, {3, 0.5f, 2, 5, 0.4f, 0.6f}));
    time += interval;
    rev += revs;
  };
  for (int i = 0; i < 40; ++i)
    record(kSecond / 2 + random() % (kSecond / 2));  // 0.5 .. 1 s
  for (int i = 0; i < 6; ++i)
    record(10 * kSecond);
  for (int i = 0; i < 10; ++i)
    record(kSecond / 20);
  history.dispatch();
  vibe.dispatch();
  for (const TavaPlot* plot : {static_cast<const TavaPlot*>(&history), static_cast<const TavaPlot*>(&vibe)})
    for (unsigned c = 0; c < plot->curves(); ++c) {
      const Fl_PlotCurveDataXY& curve = curveOf(*plot, c);
      ASSERT_EQ(curve.numSections(), c == 0 || plot == &vibe ? 1u : 2u) << plot->type() << " curve " << c;
      EXPECT_EQ(curve.numPoints(0), probes[0].points()) << plot->type() << " curve " << c;
    }
}

// A gap in time breaks each line through every sample with a point that is
// not a number, and ends a run of the history; through trims of the set,
// the points kept are the samples the set keeps, in order, broken exactly
// at its gaps.
TEST_F(TimePlot, GapsBreakTheLinesThroughTrims) {
  TavaPlotVibe vibe(&probes[0]);
  TavaPlotHistory history(&probes[0]);
  for (TavaPlot* plot : {static_cast<TavaPlot*>(&vibe), static_cast<TavaPlot*>(&history)})
    plot->xAxis()->range(-2, 0);
  probes[0].maxLength(12);
  const std::set<uint64_t> missing = {20, 21, 22, 23, 24, 25, 26, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50};
  for (uint64_t i = 1; i <= 90; ++i) {
    if (missing.count(i))
      continue;
    count = i - 1;
    feed(0, {{2, 0.25f}, {2, 0.5f}, {4, 0.75f}});
    vibe.dispatch();
    history.dispatch();
    const TavaMonitorData& set = probes[0];
    unsigned gaps = 0;
    for (index_t j = 1; j < set.points(); ++j)
      gaps += set.timeOffset(j) - set.timeOffset(j - 1) > 4.0;
    // The history's RMS: the minimum lines of its runs, one after the other.
    const Fl_PlotCurveDataXY& rms = curveOf(history, 1);
    ASSERT_EQ(rms.numSections(), 2 * (gaps + 1)) << i;
    index_t sample = 0;
    for (unsigned r = 0; r < rms.numSections(); r += 2) {
      for (unsigned p = 0; p < rms.numPoints(r); ++p, ++sample) {
        ASSERT_LT(sample, set.points()) << i;
        EXPECT_NEAR(rms.x(r, p), set.timeOffset(sample), 1e-9) << "run " << r / 2 << " point " << p << " at " << i;
      }
      if (sample < set.points()) {
        EXPECT_GT(set.timeOffset(sample) - set.timeOffset(sample - 1), 4.0) << "a run ends at a gap, at " << i;
      }
    }
    EXPECT_EQ(sample, set.points()) << i;
    for (unsigned c = 0; c < vibe.curves(); ++c) {
      const Fl_PlotCurveDataXY& curve = curveOf(vibe, c);
      ASSERT_EQ(curve.numSections(), 1u);
      index_t j = 0;
      unsigned breaks = 0;
      for (unsigned p = 0; p < curve.numPoints(0); ++p) {
        if (std::isnan(curve.y(0, p))) {
          ASSERT_GT(j, 0u) << "a break after a sample, at " << i;
          EXPECT_GT(set.timeOffset(j) - set.timeOffset(j - 1), 4.0) << "a break at a gap only, at " << i;
          ++breaks;
          continue;
        }
        ASSERT_LT(j, set.points()) << i;
        EXPECT_NEAR(curve.x(0, p), set.timeOffset(j), 1e-9) << "curve " << c << " point " << p << " at " << i;
        ++j;
      }
      EXPECT_EQ(j, set.points()) << "curve " << c << " at " << i;
      EXPECT_EQ(breaks, gaps) << "curve " << c << " at " << i;
    }
  }
  EXPECT_GT(probes[0].removed(), 40u) << "trimmed past both gaps";
}

// Drawing, in a window: the plot fills it on a white plot area.
class TimePlotDrawing : public TimePlot {
 protected:
  void SetUp() override {
    GUI_TEST_NEEDS_DISPLAY();
    TimePlot::SetUp();
  }
  template <class plot_t>
  plot_t* show(const TavaMonitorData* set) {
    window.begin();
    auto* p = new plot_t(set);
    p->resize(0, 0, window.w(), window.h());
    p->plotColor(FL_WHITE);
    p->gridColor(FL_WHITE);
    window.end();
    window.show();
    plot = p;
    return p;
  }
  // The colour drawn at (seconds, value) of the left or right y axis.
  Fl_Color at(const GuiTest::image_t& image, double seconds, double value, bool right = false) const {
    const Fl_PlotAxis* y = right ? plot->yAxisRight() : plot->yAxis();
    return image.at(Fl_PlotAxis::pixel(plot->xAxis()->mapX(seconds)), Fl_PlotAxis::pixel(y->mapY(value)));
  }
  Fl_Color colour(unsigned curve) const { return GuiTest::rgbOf(plot->curveColor(plot->curve(curve))); }
  // Samples 1 .. 60 s; 31 .. 40 invalid (and lacking blade 3), drawn at
  // -29 .. -20 s.
  void feedMinute() {
    for (unsigned i = 1; i <= 60; ++i) {
      const bool valid = i <= 30 || i > 40;
      if (valid)
        feed(0, {{2, 0.25f}, {2, 0.5f}, {4, 0.75f}});
      else
        feed(0, {{2, 0.25f}, {2, 0.5f}}, false);
    }
  }

  Fl_Window window{0, 0, 500, 360};
  TavaPlot* plot = nullptr;
};

TEST_F(TimePlotDrawing, HistoryDrawsClearancesWithTheSpeedOnTheRightAxis) {
  show<TavaPlotHistory>(&probes[0]);
  feedMinute();
  plot->dispatch();
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window, "history");
  const Fl_Color white = GuiTest::rgbOf(FL_WHITE);
  ASSERT_NE(colour(0), colour(1));
  ASSERT_NE(colour(1), colour(2));
  for (double t : {-45.0, -10.0}) {
    EXPECT_EQ(at(image, t, 1.5), colour(1)) << "RMS at " << t;
    EXPECT_EQ(at(image, t, 2), colour(2)) << "DNS at " << t;
    EXPECT_EQ(at(image, t, 4), colour(2)) << "DNS at " << t;
    EXPECT_EQ(at(image, t, 3), white) << t;
    EXPECT_EQ(at(image, t, 2400, true), colour(0)) << "speed at " << t;
  }
  // The invalid samples: no clearance, but the speed.
  EXPECT_EQ(at(image, -25, 1.5), white);
  EXPECT_EQ(at(image, -25, 2), white);
  EXPECT_EQ(at(image, -25, 2400, true), colour(0));
}

// The outlier test stores a rejected blade negated: its line breaks there
// (no comb of spikes below zero) while the other blades go on.
TEST_F(TimePlotDrawing, ARejectedBladeBreaksItsLine) {
  show<TavaPlotHistory>(&probes[0]);
  for (unsigned i = 1; i <= 60; ++i) {
    const float marker = i > 30 && i <= 40 ? -6.0f : 6.0f;  // rejected at -29 .. -20 s
    feed(0, {{2, 0.25f}, {2, 0.5f}, {marker, 0.75f}});
  }
  plot->dispatch();
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window);
  for (double t : {-45.0, -10.0})
    EXPECT_EQ(at(image, t, 6), colour(2)) << "the marker blade at " << t;
  EXPECT_EQ(at(image, -25, 2), colour(2)) << "the other blades go on";
  const int x0 = Fl_PlotAxis::pixel(plot->xAxis()->mapX(-29.9)), x1 = Fl_PlotAxis::pixel(plot->xAxis()->mapX(-20.1));
  const int y0 = Fl_PlotAxis::pixel(plot->yAxis()->mapY(5.5)), y1 = Fl_PlotAxis::pixel(plot->yAxis()->mapY(2.5));
  int drawn = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      drawn += image.at(x, y) == colour(2);
  EXPECT_EQ(drawn, 0) << "DNS pixels between the blades' lines while the marker is rejected";
}

// A recording stopped and started again within one run: no data from 31
// to 37 s (drawn at -29 .. -23 s). Every line is drawn on either side of
// the gap, none across it.
TEST_F(TimePlotDrawing, LinesBreakWhereTheRecordingLeftAGap) {
  for (uint64_t i = 1; i <= 60; ++i) {
    if (i > 30 && i < 38)
      continue;
    count = i - 1;
    feed(0, {{2, 0.25f}, {2, 0.5f}, {4, 0.75f}});
  }
  // The lines on the left axis: a value and the curve drawn there.
  struct line_t {
    double value;
    unsigned curve;
  };
  struct kind_t {
    bool vibe;
    line_t lines[3];
  };
  const kind_t kinds[] = {{false, {{1.5, 1}, {2, 2}, {4, 4}}}, {true, {{90, 1}, {180, 2}, {270, 3}}}};
  for (const kind_t& kind : kinds) {
    if (kind.vibe)
      show<TavaPlotVibe>(&probes[0]);
    else
      show<TavaPlotHistory>(&probes[0]);
    plot->dispatch();
    const GuiTest::image_t image = GuiTest::render(&window);
    GuiTest::screenshot(&window, kind.vibe ? "vibe-gap" : "history-gap");
    const char* type = plot->type();
    for (double t : {-45.0, -31.0, -21.0, -10.0}) {
      for (const line_t& line : kind.lines)
        EXPECT_EQ(at(image, t, line.value), colour(line.curve)) << type << " " << line.value << " at " << t;
      EXPECT_EQ(at(image, t, 2400, true), colour(0)) << type << " speed at " << t;
    }
    std::set<Fl_Color> curveColours;
    for (unsigned c = 0; c < plot->curves(); ++c)
      curveColours.insert(colour(c));
    const int x0 = Fl_PlotAxis::pixel(plot->xAxis()->mapX(-28.5)), x1 = Fl_PlotAxis::pixel(plot->xAxis()->mapX(-23.5));
    const int top = plot->yAxis()->y(1), bottom = plot->yAxis()->y(0);
    int drawn = 0;
    for (int y = top + 1; y < bottom; ++y)
      for (int x = x0; x <= x1; ++x)
        drawn += curveColours.count(image.at(x, y)) ? 1 : 0;
    EXPECT_EQ(drawn, 0) << type << ": curve pixels in the gap";
    window.remove(plot);
    delete plot;
  }
}

// A run of 12 s, a stop of 70 s and 46 s more: the set is trimmed to the
// last two samples before the stop (drawn at -117 and -116 s) and those
// after it (-45 .. 0 s). However its curves were built, with the set's
// trimmed start, a plot draws nothing from its left edge to the first
// sample after the stop, and every line after it.
TEST_F(TimePlotDrawing, LinesBreakAtAGapBehindTheTrimmedStartWhateverBuiltThem) {
  enum class build_t { added, unitChanged, restored };
  struct builder_t {
    const char* what;
    const char* screenshot;
    bool vibe;
    build_t build;
  };
  const builder_t builders[] = {
      {"history added (or added again) after the stop", "history-added", false, build_t::added},
      {"history through the stop, unit changed after the trim", "history-units", false, build_t::unitChanged},
      {"history restored in mils", "history-restored", false, build_t::restored},
      {"vibe added (or added again) after the stop", "vibe-added", true, build_t::added},
      {"vibe restored", "vibe-restored", true, build_t::restored}};
  for (const builder_t& b : builders) {
    bind();
    auto make = [&] {
      if (b.vibe)
        show<TavaPlotVibe>(&probes[0]);
      else
        show<TavaPlotHistory>(&probes[0]);
    };
    if (b.build == build_t::unitChanged)
      make();
    for (uint64_t t : {uint64_t(1), uint64_t(83)})
      for (count = t - 1; count < (t == 1 ? 12u : 128u);) {
        feed(0, {{2, 0.25f}, {2, 0.5f}, {4, 0.75f}});
        if (plot)
          plot->dispatch();
      }
    ASSERT_EQ(probes[0].points(), 48u) << "trimmed to two samples before the stop";
    ASSERT_NEAR(probes[0].timeOffset(2), -45.0, 1e-9);
    switch (b.build) {
      case build_t::added:
        make();
        plot->units(0);
        plot->dispatch();
        break;
      case build_t::unitChanged:
        plot->units(1);
        break;
      case build_t::restored:
        // The unit member and the stored range, as a restore sets them.
        make();
        plot->units() = 1;
        if (!b.vibe)
          plot->yAxis()->range(0, 10 * TavaConfig::unitScale(1));
        plot->dispatch();
        break;
    }
    const GuiTest::image_t image = GuiTest::render(&window);
    GuiTest::screenshot(&window, b.screenshot);
    const double scale = b.vibe ? 1.0 : TavaConfig::unitScale(plot->units());
    const std::pair<double, unsigned> lines[] = {{b.vibe ? 90 : 1.5 * scale, 1},
                                                 {b.vibe ? 180 : 2 * scale, 2},
                                                 {b.vibe ? 270 : 4 * scale, b.vibe ? 3u : 4u}};
    for (double t : {-40.0, -10.0}) {
      for (const auto& [value, curve] : lines)
        EXPECT_EQ(at(image, t, value), colour(curve)) << b.what << ": " << value << " at " << t;
      EXPECT_EQ(at(image, t, 2400, true), colour(0)) << b.what << ": speed at " << t;
    }
    std::set<Fl_Color> curveColours;
    for (unsigned c = 0; c < plot->curves(); ++c)
      curveColours.insert(colour(c));
    const int x0 = plot->xAxis()->x(0) + 1, x1 = Fl_PlotAxis::pixel(plot->xAxis()->mapX(-45.5));
    const int top = plot->yAxis()->y(1), bottom = plot->yAxis()->y(0);
    int drawn = 0;
    for (int y = top + 1; y < bottom; ++y)
      for (int x = x0; x <= x1; ++x)
        drawn += curveColours.count(image.at(x, y)) ? 1 : 0;
    EXPECT_EQ(drawn, 0) << b.what << ": curve pixels between the left edge and the first sample after the stop";
    window.remove(plot);
    delete plot;
    plot = nullptr;
  }
}

TEST_F(TimePlotDrawing, VibeDrawsTimesOfArrivalWithTheSpeedOnTheRightAxis) {
  show<TavaPlotVibe>(&probes[0]);
  feedMinute();
  plot->dispatch();
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window, "vibe");
  for (double t : {-45.0, -25.0, -10.0}) {
    EXPECT_EQ(at(image, t, 90), colour(1)) << t;
    EXPECT_EQ(at(image, t, 180), colour(1)) << t;
    EXPECT_EQ(at(image, t, 2400, true), colour(0)) << t;
  }
  EXPECT_EQ(at(image, -45, 270), colour(1));
  EXPECT_EQ(at(image, -25, 270), GuiTest::rgbOf(FL_WHITE)) << "a blade the records lack";
}

TEST_F(TimePlotDrawing, ASecondSetReachesTheScreenOnAFullRefresh) {
  show<TavaPlotHistory>(&probes[0]);
  for (int i = 0; i < 10; ++i)
    feed(0, {{2, 0}, {2, 0}, {2, 0}});
  plot->dispatch();
  plot->refresh(true);
  GuiTest::image_t image = GuiTest::render(&window);
  EXPECT_EQ(at(image, -1, 2), colour(2));
  plot->clear_damage();
  plot->refresh(true);
  EXPECT_EQ(plot->damage(), 0) << "nothing new, no redraw";
  for (int i = 0; i < 10; ++i)
    feed(0, {{6, 0}, {6, 0}, {6, 0}});
  plot->dispatch();
  plot->refresh(false);
  EXPECT_EQ(plot->damage(), 0) << "only a full refresh redraws";
  plot->refresh(true);
  EXPECT_NE(plot->damage(), 0);
  image = GuiTest::render(&window);
  EXPECT_EQ(at(image, -1, 6), colour(2));
  EXPECT_EQ(at(image, -1, 2), GuiTest::rgbOf(FL_WHITE));
  EXPECT_EQ(at(image, -15, 2), colour(2)) << "moved ten seconds back";
}

// Sets that give nothing to draw, or nothing to scale by, draw an empty
// plot area.
TEST_F(TimePlotDrawing, EmptyAndDegenerateSetsDrawAnEmptyPlot) {
  TavaConfig::engine_t engine = cfg.engine();
  engine.maximumSpeed = 0;
  cfg.engine(engine);
  cfg.stageBlades(0, 0);
  bind();
  feed(0, {});
  feed(1, {}, false);
  struct case_t {
    const char* what;
    const TavaMonitorData* set;
    bool vibe;
  };
  const case_t cases[] = {{"stage without a wired probe", &stages[1], false},
                          {"probe without blades", &probes[0], false},
                          {"vibe of a probe without blades", &probes[0], true},
                          {"stage of an invalid sample", &stages[0], false}};
  for (const case_t& c : cases) {
    if (c.vibe)
      show<TavaPlotVibe>(c.set);
    else
      show<TavaPlotHistory>(c.set);
    plot->dispatch();
    const GuiTest::image_t image = GuiTest::render(&window);
    GuiTest::screenshot(&window, "empty");
    EXPECT_EQ(at(image, -30, 5), GuiTest::rgbOf(FL_WHITE)) << c.what;
    EXPECT_EQ(at(image, -30, 0.5), GuiTest::rgbOf(FL_WHITE)) << c.what;
    window.remove(plot);
    delete plot;
  }
}

}  // namespace
