#include "TavaPeakFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TavaRawBlockFixture.h"

using tavatest::makeBlock;
using tavatest::makeRaw;

namespace {

constexpr uint64_t BLOCK = TavaData::RAW_BLOCKSIZE;

// Blade pulses of the given height every pitch samples, the first at
// first, on a base of 100 counts: a quartic top, h (1 - u^2/2 - u^4/2) with
// u = x / width, cut at the base, which the fit recovers exactly.
tavatest::signal_t pulses(double first, double pitch, double width, double height) {
  return [=](uint64_t s, unsigned) {
    double k = std::round((double(s) - first) / pitch);
    double u = (double(s) - (first + k * pitch)) / width;
    return int16_t(100 + std::lround(std::max(0.0, height * (1 - u * u / 2 - u * u * u * u / 2))));
  };
}

std::vector<TavaData::peak_t> peaksOf(const TavaData& d) {
  if (!d)
    return {};
  return {d->peak.data, d->peak.data + d->peak.numPeaks};
}

std::vector<TavaData::peak_t> run(TavaPeakFinder& f, const tavatest::signal_t& sig, uint64_t blocks) {
  std::vector<TavaData::peak_t> all;
  for (uint64_t k = 0; k < blocks; ++k) {
    auto p = peaksOf(f.process(makeBlock(k, sig)));
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

TEST(TavaPeakFinderSmoothing, FactorIsThePowerOfTwoForSixtyFourSamplesPerPitch) {
  struct {
    double fs;
    int blades;
    double rpm;
    unsigned expect;
  } cases[] = {
      {1e6, 50, 12000, 4},                           // 1.56, raised to 4
      {1e7, 50, 12000, 8},                           // 15.6 -> 15 -> 8
      {1e7, 1, 60 * 1e7 / (64 * 262144.0), 262144},  // exactly one block
      {1e7, 1, 60 * 1e7 / (64 * 524288.0), 0},       // two blocks: refused
      {1e7, 50, 0, 0},
      {1e7, 0, 12000, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(TavaPeakFinder::smoothingFactor(c.fs, c.blades, c.rpm), c.expect) << c.fs << " " << c.rpm;
}

TEST(TavaPeakFinderFilter, FirstTripleFillsTheRingAndLaterOnesSlideThrough) {
  TavaPeakFinder::filter_t f(3);
  f.reset();
  f.add(-5, 5, 1);
  EXPECT_EQ(f.minValue(3), -5);
  EXPECT_EQ(f.avgValue(10), 1);
  f.add(-1, 9, 4);
  f.add(-2, 2, 2);
  EXPECT_EQ(f.minValue(2), -2);
  EXPECT_EQ(f.maxValue(2), 9);
  EXPECT_EQ(f.avgValue(2), 3);
  EXPECT_EQ(f.minValue(3), -5);
  f.add(0, 0, -11);  // drops the first triple
  EXPECT_EQ(f.minValue(3), -2);
  EXPECT_EQ(f.avgValue(3), -1);  // (4 + 2 - 11) / 3 truncated toward zero
}

TEST(TavaPeakFinder, StatisticsOfTheFirstBlockAreItsOwnAndGoIntoItsChannelSlot) {
  TavaPeakFinder f(2, 4, 3, 5, 0);
  TavaData b = makeBlock(0, [](uint64_t s, unsigned ch) { return int16_t(ch == 2 ? (s % 8 < 4 ? -10 : 30) : 7); });
  EXPECT_FALSE(f.process(b));  // no previous block yet
  const TavaData::stat_t& s = b->raw.channelStats[2];
  EXPECT_EQ(s.avg, 10);
  EXPECT_EQ(s.minRaw, -10);
  EXPECT_EQ(s.maxRaw, 30);
  EXPECT_EQ(s.minSmooth, -10);
  EXPECT_EQ(s.maxSmooth, 30);
  EXPECT_EQ(s.minSmoothFiltered, -10);
  EXPECT_EQ(s.maxSmoothSlow, 30);
  EXPECT_EQ(s.avgSlow, 10);
  EXPECT_EQ(s.numBlocks, 1);
  EXPECT_EQ(b->raw.channelStats[1].numBlocks, 0);  // other slots untouched
}

TEST(TavaPeakFinder, FindsEveryPulseAtItsCentreWithItsHeightAndRunningNumbers) {
  TavaPeakFinder f(0, 8, 1, 1, 0);
  const double pitch = 1000.25, first = 300.5;
  auto peaks = run(f, pulses(first, pitch, 60, 2000), 4);
  // Peaks of block 0 are found only once block 1 arrives (no previous block
  // before), so they start in block 1; the pulse across the 1/2 boundary is
  // found there too.
  ASSERT_GT(peaks.size(), 780u);
  for (size_t i = 0; i < peaks.size(); ++i) {
    const auto& p = peaks[i];
    double k = std::round((double(p.centerSample) - first) / pitch);
    EXPECT_NEAR(double(p.centerSample), first + k * pitch, 1.5);
    EXPECT_NEAR(p.value, 2100, 2);
    EXPECT_EQ(p.peakCount, i + 1);
    EXPECT_EQ(p.peakWidth % 2, 1u);
    if (i) {
      EXPECT_EQ(std::lround((p.centerSample - peaks[i - 1].centerSample) / pitch), 1);
    }
  }
  EXPECT_LT(peaks.front().centerSample, BLOCK + 1200);
  EXPECT_GT(peaks.back().centerSample, 4 * BLOCK - 1200);
}

TEST(TavaPeakFinder, QuietChannelGivesNoPeakRecord) {
  TavaPeakFinder f(0, 8, 1, 1, 0);
  EXPECT_TRUE(run(f, pulses(300, 1000, 60, 19), 3).empty());
}

// Pulses of height 100 over a zero base every 4000 samples (levels 20 and
// 30). In the third block the first pulse is two humps joined at `dip`, and
// the third is replaced by one group of four samples that smooths to
// exactly `bump`.
// Returns the peaks found in the two test periods.
std::pair<size_t, size_t> levelCounts(int dip, int bump) {
  TavaPeakFinder f(0, 4, 1, 1, 0);
  auto sig = [=](uint64_t s, unsigned) -> int16_t {
    int at = int(s % 4000);
    if (s >= 2 * BLOCK && s < 2 * BLOCK + 4000) {
      if (at >= 1950 && at < 2050)
        return int16_t(dip);
      int c = at < 2000 ? 1800 : 2200;
      return int16_t(std::abs(at - c) < 150 ? 100 - std::abs(at - c) / 3 : 0);
    }
    if (s >= 2 * BLOCK + 8000 && s < 2 * BLOCK + 12000) {
      const int group[4] = {bump - 2, bump + 1, bump + 2, bump - 1};
      return int16_t(s >= 2 * BLOCK + 10000 && s < 2 * BLOCK + 10004 ? group[s % 4] : 0);
    }
    return int16_t(at >= 1600 && at < 2400 ? 100 - std::abs(at - 2000) / 8 : 0);
  };
  f.process(makeBlock(0, sig));
  f.process(makeBlock(1, sig));
  std::pair<size_t, size_t> n{0, 0};
  for (auto& q : peaksOf(f.process(makeBlock(2, sig)))) {
    n.first += q.centerSample >= 2 * BLOCK && q.centerSample < 2 * BLOCK + 4000;
    n.second += q.centerSample >= 2 * BLOCK + 8000 && q.centerSample < 2 * BLOCK + 12000;
  }
  return n;
}

TEST(TavaPeakFinder, LevelsAreExclusive) {
  EXPECT_EQ(levelCounts(19, 0).first, 2u);   // below the low level: two phases
  EXPECT_LT(levelCounts(20, 0).first, 2u);   // at the low level: one phase
  EXPECT_EQ(levelCounts(0, 31).second, 1u);  // above the high level: a peak
  EXPECT_EQ(levelCounts(0, 30).second, 0u);  // at the high level: none
}

TEST(TavaPeakFinder, HighPhaseLongerThanABlockGivesNoPeak) {
  TavaPeakFinder f(0, 4, 1, 1, 0);
  // Low at the start, high from 1000 to 1.5 blocks past the second block.
  auto sig = [](uint64_t s, unsigned) -> int16_t {
    return int16_t(s >= 1000 && s < 3 * BLOCK + BLOCK / 2 ? 1000 - (int64_t(s) % 7) : 0);
  };
  EXPECT_TRUE(run(f, sig, 5).empty());
}

TEST(TavaPeakFinder, AfterAGapTheLevelStateIsUnknownAndNumbersRunOn) {
  TavaPeakFinder f(0, 8, 1, 1, 0);
  auto sig = pulses(500, 1000, 60, 2000);
  f.process(makeBlock(0, sig));
  auto a = peaksOf(f.process(makeBlock(1, sig)));
  ASSERT_FALSE(a.empty());
  EXPECT_FALSE(f.process(makeBlock(5, sig)));  // gap: first block again
  auto b = peaksOf(f.process(makeBlock(6, sig)));
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.front().peakCount, a.back().peakCount + 1);
  EXPECT_GT(b.front().centerSample, 6 * BLOCK);
}

// One group of four samples 20, 60, 100, 80 on a zero base: the window is
// the three samples 60, 100, 80 and its value comes from the parabola
// through them (100 + 1/6 (10 - 30 / 6) = 100.833...).
TEST(TavaPeakFinder, ThreeSampleWindowTakesTheParabolaValue) {
  TavaPeakFinder f(0, 4, 1, 1, 0);
  const int16_t shape[4] = {20, 60, 100, 80};
  auto sig = [&](uint64_t s, unsigned) -> int16_t {
    return s >= BLOCK + 5000 && s < BLOCK + 5004 ? shape[s - BLOCK - 5000] : 0;
  };
  f.process(makeBlock(0, sig));
  auto p = peaksOf(f.process(makeBlock(1, sig)));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].peakWidth, 3u);
  EXPECT_EQ(p[0].centerSample, BLOCK + 5002);
  EXPECT_NEAR(p[0].value, 100.8333, 1e-3);
}

TEST(TavaPeakFinder, KeepsTheFirst26264CandidatesOfABlock) {
  TavaPeakFinder f(0, 4, 1, 1, 0);
  const int16_t shape[8] = {0, 0, 0, 0, 20, 60, 100, 80};  // 32768 candidates per block
  auto sig = [&](uint64_t s, unsigned) { return shape[s % 8]; };
  f.process(makeBlock(0, sig));
  auto p = peaksOf(f.process(makeBlock(1, sig)));
  ASSERT_EQ(p.size(), size_t(TavaData::MAX_BLOCK_BPS));
  EXPECT_EQ(p.back().centerSample, BLOCK + 8 * (TavaData::MAX_BLOCK_BPS - 1) + 6);
}

// A concave ramp whose parabola has its vertex far beyond the window (at
// sample 1000 of the ramp), then a true pulse at 800: the ramp gives no
// peak and must not push the last peak past the pulse.
TEST(TavaPeakFinder, FitWithItsVertexOutsideTheWindowIsNoPeakAndSilencesNothing) {
  TavaPeakFinder f(0, 4, 1, 1, 0);
  const uint64_t at = BLOCK + 20000;
  auto sig = [&](uint64_t s, unsigned) -> int16_t {
    if (s < at || s >= at + 1200)
      return int16_t(s % 4000 >= 1800 && s % 4000 < 2200 ? 1000 - std::abs(int(s % 4000) - 2000) * 5 : 0);
    double x = double(s - at);
    if (x < 400)
      return int16_t(1000 - (1000 - x) * (1000 - x) / 1000);
    return int16_t(std::max(0.0, 1000 - std::fabs(x - 800) * 5));
  };
  f.process(makeBlock(0, sig));
  auto p = peaksOf(f.process(makeBlock(1, sig)));
  std::vector<uint64_t> near;
  for (auto& q : p)
    if (q.centerSample >= at && q.centerSample < at + 1200)
      near.push_back(q.centerSample - at);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_NEAR(double(near[0]), 800, 2);
}

}  // namespace
