// The simulator panel's rows and records, without the panel.
#include <gtest/gtest.h>

#include "TavaConfig.h"
#include "TavaSimulatorSettings.h"

#include <memory>
#include <vector>

namespace {

// Checks how the panel's rows map to records of four channels, how store() spreads one set of
// settings over the records, how load() reads them back, and the least maximum of a slider. The
// tests build their records with records_t: one list owns them, the other holds the plain pointers
// that store() and load() take.
struct records_t {
  std::vector<std::unique_ptr<TavaSimulator>> owned;
  std::vector<TavaSimulator*> list;
  // The plain pointers stay valid while the owning vector grows, as only the unique_ptrs move.
  explicit records_t(unsigned n) {
    TavaConfig cfg;
    for (unsigned i = 0; i < n; ++i) {
      owned.push_back(std::make_unique<TavaSimulator>(cfg));
      list.push_back(owned.back().get());
    }
  }
  unsigned size() const { return unsigned(list.size()); }
};

TEST(TavaSimulatorSettings, RowsMapToRecordChannels) {
  const struct {
    // The first and last row of each record: row 7 is 1 * 4 + 3, so record 1, channel 3.
    unsigned row, record, channel;
  } rows[] = {{0, 0, 0}, {3, 0, 3}, {4, 1, 0}, {7, 1, 3}, {8, 2, 0}, {11, 2, 3}};
  for (const auto& r : rows) {
    EXPECT_EQ(TavaSimulatorSettings::record(r.row), r.record);
    EXPECT_EQ(TavaSimulatorSettings::channel(r.row), r.channel);
  }
  // The second argument is the number of records: two cover rows 0 to 7, none cover no row.
  EXPECT_TRUE(TavaSimulatorSettings::rowUsed(7, 2));
  EXPECT_FALSE(TavaSimulatorSettings::rowUsed(8, 2));
  EXPECT_FALSE(TavaSimulatorSettings::rowUsed(0, 0));
}

TEST(TavaSimulatorSettings, StoreWritesEveryRecord) {
  // One more than the twelve rows can fill: the fourth gets the shared values but no levels.
  records_t recs(4);
  recs.list[3]->pulseValue[0] = 33;
  TavaSimulatorSettings s;
  s.speedValue = 1234;
  s.speedRate = 55;
  s.sweepEnable = true;
  s.triggerEnable = true;
  s.start = true;
  s.pulseShape = 7;
  s.pulseDip = 12.7;
  for (unsigned r = 0; r < TavaSimulatorSettings::ROWS; ++r) {
    // The fraction shows the rounding: row 6 holds 6.9 and arrives as 6 in record 1, channel 2.
    s.pulseValue[r] = r + 0.9;
    s.noiseValue[r] = 50 + r;
  }
  s.store(recs.list.data(), recs.size());
  for (unsigned i = 0; i < recs.size(); ++i) {
    const TavaSimulator& sim = *recs.list[i];
    EXPECT_EQ(sim.speedValue, 1234);
    EXPECT_EQ(sim.speedRate, 55);
    EXPECT_TRUE(sim.sweepEnable);
    EXPECT_TRUE(sim.triggerEnable);
    EXPECT_TRUE(sim.start);
    EXPECT_EQ(sim.pulseShape, 7);
    EXPECT_EQ(sim.pulseDip, 12) << "fractions dropped";
  }
  EXPECT_EQ(recs.list[1]->pulseValue[2], 6);
  EXPECT_EQ(recs.list[2]->noiseValue[3], 61);
  EXPECT_EQ(recs.list[3]->pulseValue[0], 33) << "a fourth record keeps its levels";
}

TEST(TavaSimulatorSettings, LoadTakesTheFirstRecordAndZeroesUnusedRows) {
  records_t recs(2);
  recs.list[0]->speedValue = 999;
  recs.list[0]->start = true;
  recs.list[1]->noiseValue[1] = 17;
  TavaSimulatorSettings s;
  s.load(recs.list.data(), recs.size());
  EXPECT_EQ(s.speedValue, 999);
  EXPECT_TRUE(s.start);
  // Row 5 is channel 1 of the second record.
  EXPECT_EQ(s.noiseValue[5], 17);
  EXPECT_EQ(s.pulseValue[0], 60);
  // Two records end at row 7, so rows 8 to 11 must read zero.
  for (unsigned r = 8; r < TavaSimulatorSettings::ROWS; ++r) {
    EXPECT_EQ(s.pulseValue[r], 0);
    EXPECT_EQ(s.noiseValue[r], 0);
  }
}

TEST(TavaSimulatorSettings, SliderKeepsAUsableRange) {
  EXPECT_EQ(TavaSimulatorSettings::sliderMax(12000), 12000);
  // A maximum below the slider's minimum, even a negative one, is raised to that minimum.
  EXPECT_EQ(TavaSimulatorSettings::sliderMax(5), TavaSimulatorSettings::SLIDER_MIN);
  EXPECT_EQ(TavaSimulatorSettings::sliderMax(-1), TavaSimulatorSettings::SLIDER_MIN);
}

}  // namespace
