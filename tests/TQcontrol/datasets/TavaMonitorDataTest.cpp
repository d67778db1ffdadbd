/*
 * Feeds hand-built records into a probe's monitoring data set and checks the history that results:
 * per-sample averages and extremes, trimming by time, restarts, and the tip-timing average over
 * the newest revolutions. The fixture ties a configuration, a list of probe sets and a stage set
 * together; setup binds them, and dispatch then takes one record at a time. State carries over
 * between dispatches, so the times, revolution numbers and sync word of successive records decide
 * whether a series grows, is cut or starts again. Parameterised suites cover the trimming limits,
 * the validity of a sample and the revolution count that tip timing needs.
 */
#include "TavaMonitorData.h"

#include <gtest/gtest.h>

#include <cmath>

#include "MonitorTestSupport.h"

using namespace monitortest;

namespace {

constexpr uint64_t kSecond = 1000000;
// Each pair is a blade's dns value and its vibe value, so blade 1 has 1.0 and 0.35.
const std::vector<blade_t> kFourBlades = {{1.0f, 0.1f}, {1.0f, 0.35f}, {1.0f, 0.6f}, {1.0f, 0.85f}};

// One probe set (probe 0, stage 0 of four blades) and its stage set.
class MonitorDataTest : public testing::Test {
 protected:
  void SetUp() override { bind(); }
  // The list gets its final size before any setup, because the sets are found again by their
  // address in it. The stage set comes last, since it picks its probes from those that already
  // have a data set. Tests that change the configuration call this again before feeding.
  void bind() {
    probes.size(0);
    probes.size(2);
    probes[0].setup(&cfg, &cfg.stage(0), &cfg.probe(0), probes);
    probes[1].setup(&cfg, &cfg.stage(0), &cfg.probe(1), probes);
    stages.size(1);
    stages[0].setup(&cfg, &cfg.stage(0), nullptr, probes);
  }
  TavaMonitorData& set() { return probes[0]; }
  // count single records one second apart from second `from` on.
  void feed(unsigned count, uint64_t from = 0, uint32_t sync = 1u << 5) {
    // The same number serves as second and as revolution, so every record holds one revolution. A
    // later call must go on from a higher second: an earlier time would restart the series.
    for (unsigned i = 0; i < count; ++i)
      set().dispatch(singleBps((from + i) * kSecond, from + i, kFourBlades, sync));
  }

  // Declared before the sets that are given its address, so it is destroyed after them.
  TavaConfig cfg = config();
  TavaMonitorData::list_t probes;
  TavaMonitorData::list_t stages;
};

TEST_F(MonitorDataTest, SetupNamesTheProbeAndTheStage) {
  EXPECT_FALSE(set().isStage());
  EXPECT_EQ(std::string(set().name().text()), cfg.probe(0).name.text());
  EXPECT_EQ(std::string(set().menuName().text()), std::string("  ") + cfg.probe(0).name.text());
  EXPECT_EQ(set().numBlades(), 4u);
  EXPECT_EQ(set().numProbes(), 1u);
  // A probe's set lists itself as its only probe, so callers can treat probe and stage sets alike.
  EXPECT_EQ(set().probeData(index_t(0)), &set());
  EXPECT_EQ(set().maxLength(), 60.0);
  EXPECT_FALSE(set().vibeValid());

  const TavaMonitorData& stage = stages[0];
  EXPECT_TRUE(stage.isStage());
  EXPECT_EQ(std::string(stage.menuName().text()), cfg.stage(0).name.text());
  ASSERT_EQ(stage.numProbes(), 2u);
  EXPECT_EQ(stage.probeData(index_t(1)), &probes[1]);
  EXPECT_EQ(stage.probeData(&cfg.probe(1)), &probes[1]);
  // Probe 11 is on another stage, and the lookup by probe answers null for it.
  EXPECT_EQ(stage.probeData(&cfg.probe(11)), nullptr);
  EXPECT_EQ(stage.points(), 0u);
}

TEST_F(MonitorDataTest, StageSetListsOnlyWiredProbesWithADataSet) {
  // Probe 11 is on stage 1 but not wired; probe 1 is wired but has no set.
  probes.size(1);
  probes[0].setup(&cfg, &cfg.stage(0), &cfg.probe(0), probes);
  TavaMonitorData other;
  // The null probe is what makes this a stage set.
  other.setup(&cfg, &cfg.stage(1), nullptr, probes);
  EXPECT_EQ(other.numProbes(), 0u);
  stages[0].setup(&cfg, &cfg.stage(0), nullptr, probes);
  ASSERT_EQ(stages[0].numProbes(), 1u);
  EXPECT_EQ(stages[0].probe(0), &cfg.probe(0));
}

struct trim_t {
  const char* name;
  double maxLength;
  unsigned samples;
  uint64_t spacing;  // microseconds
  unsigned points;   // kept
  double oldest;     // seconds before the newest
};

class MonitorDataTrimTest : public MonitorDataTest, public testing::WithParamInterface<trim_t> {};

// A history may outgrow its length by half before it is cut, so the cut does not happen with every
// record. It then goes back to the length plus two older samples.
TEST_P(MonitorDataTrimTest, KeepsItsLengthAndCutsOnlyPastOneAndAHalf) {
  const trim_t& c = GetParam();
  set().maxLength(c.maxLength);
  for (unsigned i = 0; i < c.samples; ++i)
    set().dispatch(singleBps(i * c.spacing, i, kFourBlades));
  ASSERT_EQ(set().points(), c.points);
  // The length at a sample is its distance in seconds from the newest; the offset is the same with
  // a minus sign. An index past the end gives 0.
  EXPECT_DOUBLE_EQ(set().length(0), c.oldest);
  EXPECT_DOUBLE_EQ(set().timeOffset(0), -c.oldest);
  EXPECT_EQ(set().length(c.points), 0.0);
  // Every series follows the time codes.
  EXPECT_EQ(set().dns().maximum.size(), c.points);
  EXPECT_EQ(set().rms().minimum.size(), c.points);
  EXPECT_EQ(set().blade(3).vibe.maximum.size(), c.points);
  // Revolutions are numbered from 0, one per sample, so the first one kept equals the number
  // removed: 92 - 63 = 29 in the second case.
  EXPECT_EQ(set().startRev(0), c.samples - c.points);
  EXPECT_EQ(set().removed(), c.samples - c.points) << "the running number of sample 0";
}

// With 60 s the limit is 90 s: 91 samples span exactly 90 s and stay, the 92nd makes 91 s and
// leaves 61 samples within 60 s plus two. A length of 1 s is raised to 2 s, with a limit of 3 s,
// yet nothing is cut until there are more than twenty samples; the 21st then leaves five at
// half-second steps plus two.
INSTANTIATE_TEST_SUITE_P(Histories, MonitorDataTrimTest,
                         testing::Values(trim_t{"notYetOneAndAHalf", 60, 91, kSecond, 91, 90},
                                         trim_t{"cutToTwoBeforeTheLength", 60, 92, kSecond, 63, 62},
                                         trim_t{"twentySamplesNeverCut", 60, 20, 10 * kSecond, 20, 190},
                                         trim_t{"shortLengthIsTwoSeconds", 1, 21, kSecond / 2, 7, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorDataTest, ShorterLengthTrimsAtOnce) {
  feed(80);
  ASSERT_EQ(set().points(), 80u);
  set().maxLength(1.0);
  EXPECT_EQ(set().maxLength(), 2.0);
  EXPECT_EQ(set().points(), 5u);  // 2 s back from the newest, and two before
}

TEST_F(MonitorDataTest, LengthIsAtMostAnHour) {
  // The comma runs the setter first and compares what the getter then returns.
  for (double seconds : {3600.5, 1e9, HUGE_VAL})
    EXPECT_EQ((set().maxLength(seconds), set().maxLength()), 3600.0) << seconds;
  set().maxLength(std::nan(""));
  // Not a number ends at the lower bound instead of spreading into the trimming.
  EXPECT_EQ(set().maxLength(), 2.0);
}

struct sample_t {
  const char* name;
  std::vector<blade_t> blades;
  uint8_t valid, stable;
  bool sampleValid;
  float mean, minimum, maximum;
};

class MonitorDataSampleTest : public MonitorDataTest, public testing::WithParamInterface<sample_t> {};

// A sample counts as valid only if the record is flagged both valid and stable and at least one
// blade is positive. The averages are formed even when the flags reject it.
TEST_P(MonitorDataSampleTest, AveragesThePositiveBladesOfASample) {
  const sample_t& c = GetParam();
  TavaData r = singleBps(5 * kSecond, 7, c.blades);
  r->bps.info.valid = c.valid;
  r->bps.info.stable = c.stable;
  set().dispatch(r);
  ASSERT_EQ(set().points(), 1u);
  EXPECT_EQ(set().valid(0), c.sampleValid);
  EXPECT_FLOAT_EQ(set().dns().value[0], c.mean);
  EXPECT_FLOAT_EQ(set().dns().minimum[0], c.minimum);
  EXPECT_FLOAT_EQ(set().dns().maximum[0], c.maximum);
  EXPECT_FLOAT_EQ(set().rms().value[0], 1.5f);
  EXPECT_FLOAT_EQ(set().rms().maximum[0], 1.5f);
  EXPECT_EQ(set().startRev(0), 7u);
  EXPECT_EQ(set().finalRev(0), 7u);
  EXPECT_EQ(set().numRevs(0), 1u);
  EXPECT_EQ(set().bpsData(), r);
}

// In the first case only 0.8 and 1.2 count, giving a mean of 1.0; with all four blades it would be
// 0.375. Without a positive blade the mean is 0 and the extremes keep their starting values of
// 1e30 and -1e30, so a reader must check validity before using them.
INSTANTIATE_TEST_SUITE_P(
    Samples, MonitorDataSampleTest,
    testing::Values(
        sample_t{"rejectedAndEmptyBladesLeftOut", {{0.8f, 0}, {-0.5f, 0}, {1.2f, 0}, {0, 0}}, 1, 1, true, 1.0f, 0.8f,
                 1.2f},
        sample_t{"noPositiveBladeIsInvalid", {{-1, 0}, {0, 0}, {-2, 0}, {0, 0}}, 1, 1, false, 0, 1e30f, -1e30f},
        sample_t{"validButNotStable", {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 1, 0, false, 2.5f, 1, 4},
        sample_t{"stableButNotValid", {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 0, 1, false, 2.5f, 1, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The six numbers are the dns average, the vibe average, the dns minimum and maximum, and the vibe
// minimum and maximum. The extremes must come from the record itself, not from its averages.
// Revolutions 10 to 13 count as four, both ends included.
TEST_F(MonitorDataTest, MultiRevolutionRecordsGiveTheirExtremes) {
  set().dispatch(multiBps(kSecond, 10, 13, 4, {2.0f, 0.3f, 1.5f, 2.5f, 0.28f, 0.33f}));
  ASSERT_EQ(set().points(), 1u);
  EXPECT_EQ(set().numRevs(0), 4u);
  EXPECT_FLOAT_EQ(set().dns().value[0], 2.0f);
  EXPECT_FLOAT_EQ(set().dns().minimum[0], 1.5f);
  EXPECT_FLOAT_EQ(set().dns().maximum[0], 2.5f);
  EXPECT_FLOAT_EQ(set().rms().minimum[0], 1.0f);
  EXPECT_FLOAT_EQ(set().rms().maximum[0], 2.0f);
  EXPECT_FLOAT_EQ(set().blade(2).vibe.minimum[0], 0.28f);
  EXPECT_FLOAT_EQ(set().blade(2).dns.maximum[0], 2.5f);
}

TEST_F(MonitorDataTest, SpeedAndValidityPastTheEndGiveTheNewest) {
  // An empty set has no newest sample to fall back on, so it answers 0 and not valid.
  EXPECT_EQ(set().speed(0), 0.0f);
  EXPECT_FALSE(set().valid(3));
  TavaData r = singleBps(kSecond, 1, kFourBlades);
  r->bps.speed = 42;
  set().dispatch(singleBps(0, 0, kFourBlades));
  set().dispatch(r);
  EXPECT_EQ(set().speed(0), 50.0f);
  EXPECT_EQ(set().speed(99), 42.0f);
  EXPECT_TRUE(set().valid(99));
}

TEST_F(MonitorDataTest, SeriesRestartsOnANewSyncWordOrAnEarlierTime) {
  feed(5, 100);
  set().dispatch(singleBps(105 * kSecond, 105, kFourBlades, 2u << 5));
  EXPECT_EQ(set().points(), 1u);
  // The removed count runs on across restarts: 5 here, then 5 + 4 = 9 after the step back in time.
  EXPECT_EQ(set().removed(), 5u);
  feed(3, 106, 2u << 5);
  ASSERT_EQ(set().points(), 4u);
  // A server restarted with the same sync word: time goes backwards.
  set().dispatch(singleBps(3 * kSecond, 0, kFourBlades, 2u << 5));
  ASSERT_EQ(set().points(), 1u);
  EXPECT_EQ(set().removed(), 9u);
  EXPECT_EQ(set().timeCode(0), UtilTime64(3 * kSecond));
  // The series grows and is cut again from the new time on.
  for (unsigned i = 1; i <= 91; ++i)
    set().dispatch(singleBps((3 + i) * kSecond, i, kFourBlades, 2u << 5));
  // The restarted sample and 91 more make 92, spanning 91 s, which is the same cut to 63 as in a
  // fresh series.
  EXPECT_EQ(set().points(), 63u);
}

TEST_F(MonitorDataTest, RevRecordReplacesOnlyTheScopeRecordButReevaluatesTipTiming) {
  feed(12);
  EXPECT_TRUE(set().vibeValid());
  // The set reads this from the configuration at the next record, without a new setup. Twelve
  // revolutions were enough for 10 but are not for 20.
  cfg.revAveraging(20);  // more than the twelve revolutions held
  TavaData r = rev(13 * kSecond);
  set().dispatch(r);
  EXPECT_EQ(set().revData(), r);
  EXPECT_EQ(set().points(), 12u);
  EXPECT_FALSE(set().vibeValid());
  set().dispatch(TavaData());
  // An empty record is ignored.
  EXPECT_EQ(set().points(), 12u);
}

// Whole samples are taken from the newest backwards until their revolutions reach the wanted
// number, and each weighs by its revolutions. The amplitude is the largest vibe maximum minus the
// smallest vibe minimum among them.
TEST_F(MonitorDataTest, TipTimingWeighsTheNewestRevolutions) {
  // Samples of four revolutions; revAveraging 10 takes the newest three.
  set().dispatch(multiBps(0, 0, 3, 4, {1, 0.90f, 1, 1, 0.80f, 0.95f}));
  set().dispatch(multiBps(kSecond, 4, 7, 4, {1, 0.20f, 1, 1, 0.18f, 0.22f}));
  // Two samples hold 8 revolutions, short of 10.
  EXPECT_FALSE(set().vibeValid());
  set().dispatch(multiBps(2 * kSecond, 8, 11, 4, {1, 0.30f, 1, 1, 0.25f, 0.31f}));
  ASSERT_TRUE(set().vibeValid());  // the newest three samples: 12 revolutions
  EXPECT_NEAR(set().blade(0).vibeAverage, (0.30 + 0.20 + 0.90) / 3, 1e-6);
  EXPECT_NEAR(set().blade(0).vibeAmplitude, 0.95 - 0.18, 1e-6);
  set().dispatch(singleBps(3 * kSecond, 12, {{1, 0.40f}, {1, 0.40f}, {1, 0.40f}, {1, 0.40f}}));
  set().dispatch(multiBps(4 * kSecond, 13, 16, 4, {1, 0.10f, 1, 1, 0.05f, 0.12f}));
  ASSERT_TRUE(set().vibeValid());
  // Newest first: 4 revs at 0.10, 1 rev at 0.40, 4 revs at 0.30, 4 at 0.20 (total 13 >= 10).
  const double average = (4 * 0.10 + 1 * 0.40 + 4 * 0.30 + 4 * 0.20) / 13;
  // The newest three samples hold only 4 + 1 + 4 = 9 revolutions, so the one at 0.20 is needed too
  // and the oldest, at 0.90, drops out. The average is 2.8 / 13, about 0.215.
  EXPECT_NEAR(set().blade(0).vibeAverage, average, 1e-6);
  EXPECT_NEAR(set().blade(3).vibeAmplitude, 0.40 - 0.05, 1e-6);
  // An invalid sample among them ends the count.
  TavaData bad = multiBps(5 * kSecond, 17, 20, 4, {1, 0.1f, 1, 1, 0.1f, 0.1f});
  bad->bps.info.stable = 0;
  set().dispatch(bad);
  // The count stops at the newest sample, so no older valid one is reached.
  EXPECT_FALSE(set().vibeValid());
}

TEST_F(MonitorDataTest, ARecordWhoseLastRevolutionIsBeforeItsFirstIsRefused) {
  set().dispatch(multiBps(0, 0, 3, 4, {1, 0.20f, 1, 1, 0.18f, 0.22f}));
  set().dispatch(multiBps(kSecond, 4, 7, 4, {1, 0.20f, 1, 1, 0.18f, 0.22f}));
  // A peer's record running backwards would count 2^32 - 4 revolutions.
  set().dispatch(multiBps(2 * kSecond, 11, 8, 4, {1, 0.90f, 1, 1, 0.80f, 0.95f}));
  EXPECT_EQ(set().points(), 2u);
  EXPECT_EQ(set().bpsData()->bps.multi.revFirst, 4u) << "the newest record taken stays";
  set().dispatch(multiBps(3 * kSecond, 8, 11, 4, {1, 0.20f, 1, 1, 0.18f, 0.22f}));
  ASSERT_TRUE(set().vibeValid());
  // The three records taken hold 12 revolutions at 0.20; had the refused one entered, its 0.90
  // would show in the average.
  EXPECT_NEAR(set().blade(0).vibeAverage, 0.20, 1e-6);
}

struct tiptiming_t {
  const char* name;
  unsigned revAveraging;
  uint32_t sync;
  unsigned records;
  bool vibeValid;
};

class MonitorDataTipTimingTest : public MonitorDataTest, public testing::WithParamInterface<tiptiming_t> {};

TEST_P(MonitorDataTipTimingTest, NeedsEnoughValidRevolutions) {
  const tiptiming_t& c = GetParam();
  cfg.revAveraging(c.revAveraging);
  bind();
  for (unsigned i = 0; i < c.records; ++i)
    set().dispatch(singleBps(i * kSecond, i, kFourBlades, c.sync));
  EXPECT_EQ(set().vibeValid(), c.vibeValid);
  if (c.vibeValid) {
    EXPECT_NEAR(set().blade(1).vibeAverage, 0.35, 1e-6);
    EXPECT_NEAR(set().blade(1).vibeAmplitude, 0.0, 1e-6);
  } else {
    // Without a valid result the average must still be a finite number.
    EXPECT_TRUE(std::isfinite(set().blade(1).vibeAverage));
  }
}

// Each record holds one revolution, so ten records just meet 10 and nine do not. Sync word 0 rules
// tip timing out however many revolutions there are, and averaging over 0 revolutions gives no
// result either.
INSTANTIATE_TEST_SUITE_P(TipTiming, MonitorDataTipTimingTest,
                         testing::Values(tiptiming_t{"exactlyEnough", 10, 1u << 5, 10, true},
                                         tiptiming_t{"oneShort", 10, 1u << 5, 9, false},
                                         tiptiming_t{"noSyncWord", 1, 0, 5, false},
                                         tiptiming_t{"noRevolutionsToAverage", 0, 1u << 5, 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorDataTest, ShortRecordAppendsMissingBladesAndLongRecordIsCut) {
  cfg.revAveraging(2);
  bind();
  set().dispatch(singleBps(0, 0, {{1, 0.1f}, {2, 0.3f}, {3, 0.5f}, {4, 0.7f}, {9, 0.9f}, {9, 0.95f}}));
  ASSERT_EQ(set().points(), 1u);
  EXPECT_FLOAT_EQ(set().dns().maximum[0], 4.0f);  // blades 5 and 6 are not the stage's
  set().dispatch(singleBps(kSecond, 1, {{1, 0.1f}, {2, 0.3f}}));
  ASSERT_EQ(set().points(), 2u);
  // A missing blade still gets an entry, so every blade's series stays as long as the time codes.
  // Its dns of 0 is left out of the mean, (1 + 2) / 2 = 1.5, while its vibe is not a number,
  // because 0 could be a real reading.
  EXPECT_EQ(set().blade(3).dns.value[1], 0.0f);
  EXPECT_TRUE(std::isnan(set().blade(3).vibe.value[1]));
  EXPECT_FLOAT_EQ(set().dns().value[1], 1.5f);
  ASSERT_TRUE(set().vibeValid());
  EXPECT_NEAR(set().blade(1).vibeAverage, 0.3, 1e-6);
  // One missing value among the averaged samples spoils this blade's result only; the others and
  // the set's validity are unaffected.
  EXPECT_TRUE(std::isnan(set().blade(3).vibeAverage));
  EXPECT_TRUE(std::isnan(set().blade(3).vibeAmplitude));
}

TEST_F(MonitorDataTest, EmptyRestartsTheSeriesAndKeepsTheRecords) {
  feed(12);
  set().dispatch(rev(12 * kSecond));
  set().empty();
  EXPECT_EQ(set().points(), 0u);
  EXPECT_FALSE(set().vibeValid());
  EXPECT_EQ(set().blade(0).vibeAverage, 0.0);
  EXPECT_EQ(set().blade(0).dns.value.size(), 0u);
  EXPECT_TRUE(bool(set().bpsData()));
  EXPECT_TRUE(bool(set().revData()));
  // Same sync word: the next record continues the restarted series.
  feed(1, 20);
  EXPECT_EQ(set().points(), 1u);
}

TEST_F(MonitorDataTest, SetupAgainKeepsTheSeriesUnlessTheBladeCountChanged) {
  feed(5);
  const auto setupAgain = [&] { set().setup(&cfg, &cfg.stage(0), &cfg.probe(0), probes); };
  setupAgain();
  EXPECT_EQ(set().points(), 5u);
  cfg.stageBlades(0, 6);
  setupAgain();
  // Series of four blades cannot go on as six.
  EXPECT_EQ(set().points(), 0u);
  // The dropped samples count as removed.
  EXPECT_EQ(set().removed(), 5u);
  EXPECT_EQ(set().blade(5).dns.value.size(), 0u);
  feed(1, 5);
  // The record carries four blades, but the sixth blade's series still grows by one.
  EXPECT_EQ(set().blade(5).dns.value.size(), 1u);
}

TEST_F(MonitorDataTest, CopiesShareRecordsAndCopyHistories) {
  feed(3);
  const TavaData newest = set().bpsData();
  TavaMonitorData copy = set();
  feed(1, 3);
  EXPECT_EQ(copy.points(), 3u);
  EXPECT_EQ(set().points(), 4u);
  // A copy keeps pointing at the set in the list, not at itself, so it depends on that list
  // staying in place.
  EXPECT_EQ(copy.probeData(index_t(0)), &set());
  EXPECT_EQ(copy.bpsData(), newest);
}

}  // namespace
