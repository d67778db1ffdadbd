/*
 * Checks the scope plot's picture of one revolution: 4096 samples drawn as an average line over a
 * band from minimum to maximum. feed() hands a record to probe 0, which plotOf() must have set up,
 * and dispatch() on the plot takes the newest record into the data and limit curves. The tests
 * read these through Scope and then look at the rendered pixels. The record's syncInfo decides
 * whether x counts degrees or seconds.
 */
#include "GuiTest.h"

#include "TavaPlotScope.h"

#include <cmath>

#include "Fl_PlotCurveDataXY.h"
#include "PlotTestSupport.h"

using namespace monitortest;

namespace {

constexpr uint64_t kSecond = 1000000;
constexpr double kStep = 360.0 / 4096;

// Exposes the plot's state for the tests.
struct Scope : TavaPlotScope {
  using TavaPlotScope::TavaPlotScope;
  using TavaPlotScope::data;
  using TavaPlotScope::limit;
  using TavaPlotScope::xStart;
};

class ScopePlot : public plottest::PlotTest<Scope> {
 protected:
  // A revolution record into probe 0: a pulse of 2 V over samples 1024 to
  // 2047 and 0 V elsewhere, each sample spread by 0.5 V either way (counts
  // of 1 mV).
  void feed(uint32_t sync = 1u << 5) {
    ++count;
    TavaData r = rev(count * kSecond);
    // 0 puts the plot on a time axis, the nonzero default on angles.
    r->rev.syncInfo = sync;
    r->rev.scale = 0.001f;
    for (unsigned k = 0; k < 4096; ++k) {
      const int16_t average = k >= 1024 && k < 2048 ? 2000 : 0;
      // The order is average, maximum, minimum: 2000 counts give a line at 2 V and a band from 1.5
      // to 2.5 V. The sums are int, which a braced list takes for int16_t only with a cast.
      r->rev.data[k] = {average, int16_t(average + 500), int16_t(average - 500), 0};
    }
    probes[0].dispatch(r);
  }
  // The band's colour comes from its own curve. curve(0) is the plot's first curve colour, which
  // the average is drawn in, although the band is the curve at index 0.
  Fl_Color band() const { return GuiTest::rgbOf(plot->limit->color()); }
  uint64_t count = 0;
};

TEST_F(ScopePlot, StartsHalfABladePitchBeforeTheProbe) {
  // 20 blades are 18 degrees apart, so x starts 9 degrees before the probe at 90 and ends a full
  // turn later: 81 to 441.
  cfg = config(20, 2);
  cfg.probePosition(0, M_PI / 2, 0, 0);
  plotOf(0);
  EXPECT_STREQ(plot->type(), "Scope");
  EXPECT_EQ(plot->yAxisRight(), nullptr);
  EXPECT_EQ(std::string(plot->title().text()), std::string(probes[0].name().text()) + " Scope");
  EXPECT_STREQ(plot->xAxis()->title().text(), "Degrees");
  EXPECT_STREQ(plot->yAxis()->title().text(), "Volts");
  EXPECT_DOUBLE_EQ(plot->xAxis()->range(0), 81);
  EXPECT_DOUBLE_EQ(plot->xAxis()->range(1), 441);
  EXPECT_DOUBLE_EQ(plot->yAxis()->range(0), -5.1);
  EXPECT_DOUBLE_EQ(plot->yAxis()->range(1), 5.1);
  EXPECT_EQ(plot->data->numPoints(0), 4096u);
  // Two points for each sample, its minimum and its maximum.
  EXPECT_EQ(plot->limit->numPoints(0), 8192u);
  EXPECT_EQ(plot->curve(0), plot->limit) << "the band is drawn under the average";
}

TEST_F(ScopePlot, StageWithoutBladesStartsAtTheProbe) {
  // Without blades there is no pitch to halve, so the start stays at the probe's 90 degrees.
  cfg = config(0, 2);
  cfg.probePosition(0, M_PI / 2, 0, 0);
  plotOf(0);
  EXPECT_DOUBLE_EQ(plot->xAxis()->range(0), 90);
  EXPECT_DOUBLE_EQ(plot->xAxis()->range(1), 450);
  feed();
  plot->dispatch();
  EXPECT_DOUBLE_EQ(plot->data->x(0, 0), 90);
  GuiTest::render(&window);
}

TEST_F(ScopePlot, PulseShowsAsTheAverageOverItsBand) {
  plotOf(0);
  feed();
  plot->dispatch();
  const double x0 = plot->xStart;
  EXPECT_DOUBLE_EQ(plot->data->x(0, 0), x0);
  // Volts per count as the record carries it, a 32-bit float.
  EXPECT_NEAR(plot->data->y(0, 1500), 2.0, 1e-6);
  // Points 2k and 2k + 1 are sample k's minimum and maximum, so 3000 and 3001 belong to sample
  // 1500, inside the pulse.
  EXPECT_NEAR(plot->limit->y(0, 3000), 1.5, 1e-6);
  EXPECT_NEAR(plot->limit->y(0, 3001), 2.5, 1e-6);
  EXPECT_DOUBLE_EQ(plot->data->x(0, 4095), x0 + 4095 * kStep);
  const GuiTest::image_t image = GuiTest::render(&window);
  GuiTest::screenshot(&window);
  // Off the grid lines.
  const double inside = x0 + 1601 * kStep, outside = x0 + 3101 * kStep;
  EXPECT_TRUE(near(image, inside, 2.0, curve(0))) << "the pulse";
  EXPECT_EQ(at(image, inside, 2.3), band());
  EXPECT_EQ(at(image, inside, 1.7), band());
  EXPECT_EQ(at(image, inside, 2.8), white());
  EXPECT_EQ(at(image, inside, 1.2), white());
  EXPECT_TRUE(near(image, outside, 0.0, curve(0))) << "beside the pulse";
  EXPECT_EQ(at(image, outside, 0.3), band());
  EXPECT_EQ(at(image, outside, 1.0), white());
  EXPECT_EQ(at(image, outside, 1.7), white());
}

TEST_F(ScopePlot, EachSyncModeKeepsItsOwnRange) {
  // This becomes the length of the time axis: 4096 samples share 0.5 s, the last one at 4095 * 0.5
  // / 4096.
  cfg.lowSpeedUpdate(0.5);
  plotOf(0);
  plot->dispatch();
  EXPECT_STREQ(plot->xAxis()->title().text(), "Degrees") << "no record, nothing changes";
  const double lo = plot->xAxis()->range(0), hi = plot->xAxis()->range(1);

  feed(0);
  plot->dispatch();
  EXPECT_STREQ(plot->xAxis()->title().text(), "Time (sec)");
  EXPECT_EQ(plot->xAxis()->range(0), 0);
  EXPECT_EQ(plot->xAxis()->range(1), 0.5);
  EXPECT_EQ(plot->data->x(0, 0), 0);
  EXPECT_DOUBLE_EQ(plot->data->x(0, 4095), 4095 * 0.5 / 4096);
  plot->xAxis()->range(0.1, 0.2);  // the user looks closer

  feed();
  plot->dispatch();
  EXPECT_STREQ(plot->xAxis()->title().text(), "Angle (degrees)");
  EXPECT_EQ(plot->xAxis()->range(0), lo);
  EXPECT_EQ(plot->xAxis()->range(1), hi);
  // Both curves back at the angles.
  EXPECT_DOUBLE_EQ(plot->data->x(0, 4095), plot->xStart + 4095 * kStep);
  EXPECT_DOUBLE_EQ(plot->limit->x(0, 8191), plot->xStart + 4095 * kStep);
  // The angle range kept for later must be the one before the zoom, lo to hi, not 10 to 20.
  plot->xAxis()->zoom(10, 20);  // a mouse zoom returns to the range before it

  feed(0);
  plot->dispatch();
  EXPECT_EQ(plot->xAxis()->range(0), 0.1);
  EXPECT_EQ(plot->xAxis()->range(1), 0.2);
  EXPECT_DOUBLE_EQ(plot->limit->x(0, 8191), 4095 * 0.5 / 4096);
  feed();
  plot->dispatch();
  EXPECT_EQ(plot->xAxis()->range(0), lo);
  EXPECT_EQ(plot->xAxis()->range(1), hi);
}

TEST_F(ScopePlot, NewRecordReachesTheScreenAndTheSameOneIsTakenOnce) {
  plotOf(0);
  feed();
  plot->dispatch();
  plot->refresh(false);
  GuiTest::image_t image = GuiTest::render(&window);
  const double inside = plot->xStart + 1601 * kStep;
  EXPECT_TRUE(near(image, inside, 2.0, curve(0)));
  plot->clear_damage();
  plot->dispatch();  // the same record again
  plot->refresh(false);
  EXPECT_EQ(plot->damage(), 0) << "nothing new, no redraw";

  // The second record: the pulse inverted.
  ++count;
  TavaData r = rev(count * kSecond);
  r->rev.scale = 0.001f;
  for (unsigned k = 1024; k < 2048; ++k)
    r->rev.data[k] = {-2000, -1500, -2500, 0};
  probes[0].dispatch(r);
  plot->dispatch();
  plot->refresh(false);
  EXPECT_NE(plot->damage(), 0) << "the second record asks for a redraw";
  image = GuiTest::render(&window);
  EXPECT_TRUE(near(image, inside, -2.0, curve(0)));
  // 1.7 V lay in the first record's band, so white shows that the old band is gone.
  EXPECT_EQ(at(image, inside, 1.7), white());
}

}  // namespace
