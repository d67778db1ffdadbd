/*
 * Checks how the monitor's tables turn acquisition records into cell texts, clearances, alarm
 * bands and tip displacements, with no window or server. Summary and clearance cells are computed
 * straight from one hand-built record. Displacements need state: a data set is first set up
 * against a configuration and then fed records, and its cells are read between dispatches. Numeric
 * cells return a kind, and the millimetres come back through a reference that counts only when the
 * kind is a value.
 */
#include "TavaMonitorCells.h"

#include <gtest/gtest.h>

#include <limits>

#include "MonitorTestSupport.h"

using namespace monitortest;
using Cells = TavaMonitorCells;

namespace {

std::string text(const UtilString& s) { return s.text(); }

TEST(MonitorCellsTest, SummaryShowsTheChannelStateAndUnknownCodesAsQuestionMarks) {
  TavaData r = singleBps(0, 0, {{1, 0}});
  r->bps.info = {1, 2, 0, 1, 3, 0, 0, 1};
  r->bps.range = 2.5f;
  const char* expected[] = {"On", "Medium", "Slow", "200kHz", "Locked", "2.5V", "No", "Yes", ""};
  for (unsigned c = 0; c < 9; ++c)
    EXPECT_EQ(text(Cells::summaryText(r, c)), expected[c]) << "column " << c;
  // Codes without a text must give a question mark. Only the first five columns are decoded this
  // way; the range and the yes/no columns are left out.
  r->bps.info = {3, 4, 2, 3, 4, 0, 1, 0};
  for (unsigned c = 0; c < 5; ++c)
    EXPECT_EQ(text(Cells::summaryText(r, c)), "?") << "column " << c;
  EXPECT_EQ(text(Cells::summaryText(TavaData(), 0)), "");
  EXPECT_STREQ(Cells::summaryHeader(4), "Status");
  EXPECT_STREQ(Cells::summaryHeader(8), "");
}

TEST(MonitorCellsTest, ClearanceRowHeadersFollowTheLargestBladeCount) {
  // Rows 0 to 2 are statistics and blade rows start at 3, so with two blades row 4 is the last and
  // row 5 is blank.
  EXPECT_EQ(text(Cells::clearanceRowHeader(0, 0)), "RMS");
  EXPECT_EQ(text(Cells::clearanceRowHeader(2, 0)), "DNS Maximum");
  EXPECT_EQ(text(Cells::clearanceRowHeader(3, 2)), "DNS Blade1");
  EXPECT_EQ(text(Cells::clearanceRowHeader(4, 2)), "DNS Blade2");
  EXPECT_EQ(text(Cells::clearanceRowHeader(5, 2)), "");
}

struct clearance_t {
  const char* name;
  TavaData record;
  unsigned row;
  Cells::cell_t cell;
  // Compared only for CELL_VALUE; the other rows pass 0 as a filler.
  double mm;
};

class MonitorClearanceTest : public testing::TestWithParam<clearance_t> {};

TEST_P(MonitorClearanceTest, CellOfARow) {
  const clearance_t& c = GetParam();
  double mm = 12345;
  EXPECT_EQ(Cells::clearance(c.record, c.row, mm), c.cell);
  if (c.cell == Cells::CELL_VALUE) {
    EXPECT_FLOAT_EQ(float(mm), float(c.mm));
  }
}

// Five blades take rows 3 to 7, so row 7 is still N/A while row 8 is already empty.
TavaData unstable() {
  TavaData r = singleBps(0, 0, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}});
  r->bps.info.stable = 0;
  return r;
}
// The expected RMS of 1.5 is not derived from these blades, whose own root mean square is about
// 0.88. The negative blade is skipped by minimum and maximum, yet its own row 4 shows -0.5.
const TavaData kMixed = singleBps(0, 0, {{0.8f, 0}, {-0.5f, 0}, {1.2f, 0}});
const TavaData kNothingPositive = singleBps(0, 0, {{0, 0}, {-0.5f, 0}});
// One blade entry supplies three different cells: 1.0 in its blade row, 0.6 as minimum and 1.7 as
// maximum.
const TavaData kMulti = multiBps(0, 0, 3, 2, {1.0f, 0.1f, 0.6f, 1.7f, 0.1f, 0.1f});
const TavaData kNoBlades = singleBps(0, 0, {});

INSTANTIATE_TEST_SUITE_P(
    Rows, MonitorClearanceTest,
    testing::Values(clearance_t{"noRecord", TavaData(), 0, Cells::CELL_EMPTY, 0},
                    clearance_t{"unstableRms", unstable(), 0, Cells::CELL_NA, 0},
                    clearance_t{"unstableLastBlade", unstable(), 7, Cells::CELL_NA, 0},
                    clearance_t{"unstableBelowBlades", unstable(), 8, Cells::CELL_EMPTY, 0},
                    clearance_t{"rms", kMixed, 0, Cells::CELL_VALUE, 1.5},
                    clearance_t{"minimumOfPositive", kMixed, 1, Cells::CELL_VALUE, 0.8},
                    clearance_t{"maximumOfPositive", kMixed, 2, Cells::CELL_VALUE, 1.2},
                    clearance_t{"rejectedBladeIsNegative", kMixed, 4, Cells::CELL_VALUE, -0.5},
                    clearance_t{"pastTheBlades", kMixed, 6, Cells::CELL_EMPTY, 0},
                    clearance_t{"noPositiveMinimum", kNothingPositive, 1, Cells::CELL_VALUE, Cells::NO_VALUE},
                    clearance_t{"noPositiveMaximum", kNothingPositive, 2, Cells::CELL_VALUE, Cells::NO_VALUE},
                    clearance_t{"noBlades", kNoBlades, 1, Cells::CELL_VALUE, Cells::NO_VALUE},
                    clearance_t{"multiMinimum", kMulti, 1, Cells::CELL_VALUE, 0.6},
                    clearance_t{"multiMaximum", kMulti, 2, Cells::CELL_VALUE, 1.7},
                    clearance_t{"multiBlade", kMulti, 4, Cells::CELL_VALUE, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorCellsTest, AlarmBandsInTheirOrder) {
  TavaConfig::probe_t probe;
  probe.lowAlarm = 0.5, probe.lowWarning = 0.7, probe.highWarning = 3, probe.highAlarm = 4;
  // 0.4 lies below both low limits and 4.5 above both high ones, so the alarm must win over the
  // warning. Exactly 3.0 is still no warning. NO_VALUE lands in the low alarm band.
  const std::pair<double, Cells::alarm_t> cases[] = {
      {0.4, Cells::LOW_ALARM},    {0.6, Cells::LOW_WARNING},  {3.0, Cells::ALARM_NONE},
      {3.5, Cells::HIGH_WARNING}, {4.5, Cells::HIGH_ALARM},   {Cells::NO_VALUE, Cells::LOW_ALARM},
      {1.0, Cells::ALARM_NONE}};
  for (const auto& [mm, band] : cases)
    EXPECT_EQ(Cells::alarm(&probe, mm), band) << mm;
  EXPECT_EQ(Cells::alarm(nullptr, 0.1), Cells::ALARM_NONE);
}

class MonitorDisplacementTest : public testing::Test {
 protected:
  void SetUp() override {
    probes.size(1);
    probes[0].setup(&cfg, &cfg.stage(0), &cfg.probe(0), probes);
  }
  // Declared before the data sets, which are given pointers into it, so it is destroyed after
  // them.
  TavaConfig cfg = config(4, 1, 1);
  TavaMonitorData::list_t probes;
};

TEST_F(MonitorDisplacementTest, StaticIsTheArcFromTheSectorMiddleAndDynamicThePeakToPeak) {
  double mm = 0;
  EXPECT_EQ(Cells::displacement(probes[0], 1, false, mm), Cells::CELL_NA);  // no tip timing yet
  EXPECT_EQ(Cells::displacement(probes[0], 4, false, mm), Cells::CELL_EMPTY);
  probes[0].dispatch(multiBps(0, 0, 0, 4, {1, 0.4f, 1, 1, 0.38f, 0.43f}));
  ASSERT_TRUE(probes[0].vibeValid());
  ASSERT_EQ(Cells::displacement(probes[0], 1, false, mm), Cells::CELL_VALUE);
  // The middle of blade index 1 of 4 is 1.5 / 4 = 0.375 of a revolution; arriving at 0.4 is 0.025
  // late, and 0.025 * 500 * pi = 39.27 mm.
  EXPECT_NEAR(mm, 39.27, 0.005);
  ASSERT_EQ(Cells::displacement(probes[0], 1, true, mm), Cells::CELL_VALUE);
  // The peak to peak spans the arrivals 0.38 to 0.43, which is 0.05 of the 500 mm circle, about
  // 78.54 mm.
  EXPECT_NEAR(mm, 0.05 * 500 * 3.141592653589793, 1e-3);
  // A blade the newest record lacked has no value.
  probes[0].dispatch(singleBps(1, 1, {{1, 0.4f}}));
  EXPECT_EQ(Cells::displacement(probes[0], 0, false, mm), Cells::CELL_VALUE);
  EXPECT_EQ(Cells::displacement(probes[0], 2, true, mm), Cells::CELL_NA);
}

}  // namespace
