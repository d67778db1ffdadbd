#include "TavaRevProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "TavaRawBlockFixture.h"

using tavatest::makeBlock;

namespace {

constexpr uint64_t BLOCK = TavaData::RAW_BLOCKSIZE;

TavaConfig::probe_t probeWith(std::initializer_list<TavaConfig::probe_t::calpoint_t> points) {
  TavaConfig::probe_t p;
  for (auto& c : points)
    p.calData.append(c);
  return p;
}

TEST(TavaCalibration, LooksUpLinearlyBetweenPointsAndClampsAtTheEnds) {
  // Points sorted by clearance; rms falls as the clearance grows.
  TavaCalibration cal(probeWith({{0.5, 4.0, 8.0}, {1.0, 2.0, 6.0}, {2.0, 1.0, 2.0}}));
  struct {
    double volts, rms, dns;
  } cases[] = {
      {4.0, 0.5, 1.5},   // at an rms key: its clearance; between dns keys 2 and 6
      {2.0, 1.0, 2.0},   // rms key 2.0; dns 2.0 is the first key
      {1.5, 1.5, 2.0},   // between rms keys 1 and 2
      {0.5, 2.0, 2.0},   // below the first keys
      {9.0, 0.5, 0.5},   // above the last keys
      {7.0, 0.5, 0.75},  // between dns keys 6 and 8
  };
  for (auto& c : cases) {
    EXPECT_DOUBLE_EQ(cal.rms(c.volts * 1000, 0.001), c.rms) << c.volts;
    EXPECT_DOUBLE_EQ(cal.dns(c.volts * 1000, 0.001), c.dns) << c.volts;
  }
  TavaCalibration one(probeWith({{0.5, 4.0, 8.0}}));
  EXPECT_DOUBLE_EQ(one.rms(1500, 0.001), 1.5);  // the volts themselves
  EXPECT_DOUBLE_EQ(one.dns(1500, 0.001), 1.5);
}

struct RevFixture : ::testing::Test {
  TavaRevProcessor::probe_t probe{1, 4, 1, 0.25, 3.0};
  // dns and rms volts map to 10 mm per volt.
  TavaCalibration cal{probeWith({{0, 0, 0}, {100, 10, 10}})};

  TavaData rev(uint64_t start, uint64_t n, uint32_t sync = 1 << 5 | 16) {
    TavaData d = TavaData::allocateRev(0);
    d->rev.channel = uint8_t(probe.channel);
    d->rev.startSample = start;
    d->rev.numSamples = n;
    d->rev.syncInfo = sync;
    d->rev.revFirst = d->rev.revLast = 7;
    return d;
  }
  TavaData bps(std::initializer_list<float> amplitudes) {
    TavaData d = TavaData::allocateSingleBps(0, index_t(amplitudes.size()));
    unsigned b = 0;
    for (float a : amplitudes) {
      d->bps.single.data[b] = {a, 0.1f * float(b + 1)};
      ++b;
    }
    return d;
  }
};

TEST_F(RevFixture, BinsOf4096And4097Samples) {
  TavaRevProcessor p(probe);
  p.addBlock(makeBlock(0, [](uint64_t s, unsigned ch) { return int16_t(ch == 1 ? s % 1000 : -1); }));
  TavaData r = rev(100, 4096), b = bps({1, 1, 1, 1});
  p.complete(r, b, cal);
  for (unsigned k = 0; k < 4096; k += 1023) {
    EXPECT_EQ(r->rev.data[k].average, int16_t((100 + k) % 1000));
    EXPECT_EQ(r->rev.data[k].maximum, r->rev.data[k].average);
  }
  r = rev(100, 4097);
  b = bps({1, 1, 1, 1});
  p.complete(r, b, cal);
  EXPECT_EQ(r->rev.data[0].minimum, 100);  // samples 100 and 101
  EXPECT_EQ(r->rev.data[0].maximum, 101);
  EXPECT_EQ(r->rev.data[1].average, 102);
  EXPECT_EQ(r->rev.data[4095].average, (100 + 4096) % 1000);
}

// A trace of 0 with one raised sector, blade amplitudes from the peak
// thread in sample counts. Scale 1 mV per count: 10 mm per volt gives
// 0.01 mm per count, minus the set-back.
TEST_F(RevFixture, ClearancesThroughTheCalibrationAndTheGainScale) {
  struct {
    uint8_t gain;
    double factor;
  } cases[] = {{1, 1.0}, {3, 4.0}, {0, 0.5}};
  for (auto c : cases) {
    TavaRevProcessor p(probe);
    TavaData blk = makeBlock(0, [](uint64_t s, unsigned) { return int16_t(s >= 1024 && s < 2048 ? 200 : 0); });
    blk->raw.channelInfo[1].gain = c.gain;
    p.addBlock(blk);
    TavaData r = rev(0, 4096), b = bps({300, float(TavaData::BAD_PEAK), 300, 300});
    p.complete(r, b, cal);
    const auto& d = b->bps.single.data;
    EXPECT_NEAR(d[0].amplitude, 300 * 0.01 * c.factor - 0.25, 1e-5) << int(c.gain);
    EXPECT_FLOAT_EQ(d[0].position, 0.1f);  // kept
    // Mean 50, spread 2 * (1024 * 150 + 3072 * 50) / 4096 = 150 counts.
    EXPECT_NEAR(b->bps.rms, 150 * 0.01 * c.factor - 0.25, 1e-5);
    EXPECT_EQ(b->bps.single.revNum, 7u);
    EXPECT_TRUE(b->bps.info.measured());
  }
}

// A blade without a fitted peak reads its sector's highest bin average,
// which lies above a fitted peak on a noisy pulse: in a synchronised
// revolution it is delivered rejected (negated), and a revolution with
// fewer than two fitted blades is not valid. Without a sync the blades
// read the trace's top as before.
TEST_F(RevFixture, BladesWithoutAFittedPeakAreNeverDeliveredAsMeasurements) {
  const float BAD = float(TavaData::BAD_PEAK);
  struct {
    const char* name;
    uint32_t sync;
    std::vector<float> amplitudes;
    std::vector<float> expected;  // mm
    bool measured;
  } cases[] = {
      {"one blade without", 1 << 5 | 16, {300, BAD, 300, 300}, {2.75f, -1.75f, 2.75f, 2.75f}, true},
      {"one blade fitted", 1 << 5 | 16, {BAD, BAD, 300, BAD}, {-0.25f, -1.75f, 2.75f, -0.25f}, false},
      {"none fitted", 1 << 5 | 16, {BAD, BAD, BAD, BAD}, {-0.25f, -1.75f, -0.25f, -0.25f}, false},
      {"no sync", 0, {BAD, BAD, BAD, BAD}, {1.75f, 1.75f, 1.75f, 1.75f}, true},
  };
  for (const auto& c : cases) {
    TavaRevProcessor p(probe);
    TavaData blk = makeBlock(0, [](uint64_t s, unsigned) { return int16_t(s >= 1024 && s < 2048 ? 200 : 0); });
    blk->raw.channelInfo[1].gain = 1;  // the calibration's: 0.01 mm per count
    p.addBlock(blk);
    TavaData r = rev(0, 4096, c.sync), b = TavaData::allocateSingleBps(0, 4);
    for (unsigned k = 0; k < 4; ++k)
      b->bps.single.data[k] = {c.amplitudes[k], 0.1f};
    p.complete(r, b, cal);
    for (unsigned k = 0; k < 4; ++k)
      EXPECT_NEAR(b->bps.single.data[k].amplitude, c.expected[k], 1e-5) << c.name << " " << k;
    EXPECT_EQ(b->bps.info.measured(), c.measured) << c.name;
    EXPECT_EQ(r->rev.valid, c.sync ? 0 : 1) << c.name;
  }
}

// The spread is the mean absolute deviation of the bin averages, summed
// in doubles bin by bin, whatever the averages: full-scale noise, and
// extremes whose mean is not a whole count.
TEST_F(RevFixture, SpreadIsTheMeanAbsoluteDeviationOfTheTrace) {
  const std::function<int16_t(uint64_t, unsigned)> signals[] = {
      [](uint64_t s, unsigned) { return int16_t((s * 0x9E3779B97F4A7C15ull) >> 48); },
      [](uint64_t s, unsigned) { return int16_t(s % 3 ? 32767 : -32768); },
  };
  for (const auto& signal : signals) {
    TavaRevProcessor p(probe);
    TavaData blk = makeBlock(0, signal);
    blk->raw.channelInfo[1].gain = uint8_t(probe.calGain);
    p.addBlock(blk);
    TavaData r = rev(0, 4096), b = bps({1, 1, 1, 1});
    p.complete(r, b, cal);
    double total = 0, deviation = 0;
    for (const auto& bin : r->rev.data)
      total += bin.average;
    const double mean = total / 4096;
    for (const auto& bin : r->rev.data)
      deviation += std::fabs(bin.average - mean);
    const double spread = 2 * deviation / 4096;
    EXPECT_EQ(b->bps.rms, float(double(float(cal.rms(spread, double(r->rev.scale)))) - probe.setBack)) << mean;
  }
}

TEST_F(RevFixture, UnsettledChannelGetsTheWarningBandMiddleAndIsNotValid) {
  TavaRevProcessor p(probe);
  TavaData blk = makeBlock(0, [](uint64_t s, unsigned) { return int16_t(s % 50); });
  blk->raw.channelInfo[1].stable = 0;
  p.addBlock(blk);
  TavaData r = rev(0, 8192), b = bps({300, 300, 300, 300});
  p.complete(r, b, cal);
  EXPECT_FLOAT_EQ(b->bps.rms, 3.0f - 0.25f);
  EXPECT_FLOAT_EQ(b->bps.single.data[2].amplitude, 3.0f - 0.25f);
  EXPECT_EQ(r->rev.valid, 0);
}

TEST_F(RevFixture, StatisticsOnlyFromValidBlocksAndBlocksLetGoAfterTheRevolution) {
  TavaRevProcessor p(probe);
  for (uint64_t k = 0; k < 3; ++k) {
    TavaData blk = makeBlock(k, [](uint64_t, unsigned) { return int16_t(5); });
    blk->raw.channelStats[1] = {int16_t(10 * (k + 1)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    blk->raw.channelInfo[1].valid = k != 1;
    p.addBlock(blk);
  }
  // Spans all three blocks, ends inside the third.
  TavaData r = rev(BLOCK - 100, BLOCK + 200), b = bps({1, 1, 1, 1});
  p.complete(r, b, cal);
  EXPECT_EQ(b->bps.stats.numBlocks, 2);
  EXPECT_EQ(b->bps.stats.avg, 20);  // (10 + 30) / 2
  EXPECT_EQ(b->bps.info.valid, 0);
  EXPECT_EQ(r->rev.valid, 0);
  EXPECT_EQ(p.heldBlocks(), 1u);  // the third block reaches past the end
}

TEST_F(RevFixture, GapInTheBlocksMarksTheRevolutionNotValid) {
  TavaRevProcessor p(probe);
  auto sig = [](uint64_t, unsigned) { return int16_t(40); };
  p.addBlock(makeBlock(0, sig));
  p.addBlock(makeBlock(2, sig));
  TavaData r = rev(BLOCK - 4096, BLOCK + 8192), b = bps({100, 100, 100, 100});
  p.complete(r, b, cal);
  EXPECT_EQ(r->rev.valid, 0);
  EXPECT_EQ(b->bps.info.valid, 0);
  EXPECT_EQ(r->rev.data[0].average, 40);    // from the first block
  EXPECT_EQ(r->rev.data[2048].average, 0);  // block 1 is missing
  EXPECT_EQ(r->rev.data[4095].average, 40);
}

// Every bin of revolutions of many lengths and positions (bins of one to
// hundreds of samples, across block ends, over a missing block) against a
// plain binning of the held samples: sum over count truncated, extremes.
TEST_F(RevFixture, TraceBinsMatchAPlainBinningOfTheHeldSamples) {
  auto noise = [](uint64_t s, unsigned ch) {
    uint64_t x = (s * 4 + ch) * 0x9E3779B97F4A7C15ull;
    return int16_t(x >> 48);
  };
  struct Case {
    uint64_t start, n;
  } cases[] = {{0, 4096},
               {5, 4097},
               {100, 49932},
               {BLOCK - 30000, 49932},
               {BLOCK - 65, 65536},
               {BLOCK - 3, 70001},
               {2 * BLOCK - 8, 80000},
               {BLOCK / 2, 2 * BLOCK + 12345},
               {7, 3 * BLOCK - 7},
               {2 * BLOCK - 100, 49932}};  // a short revolution into the missing block
  const TavaData blocks[] = {makeBlock(0, noise), makeBlock(1, noise), makeBlock(3, noise)};  // not 2
  for (const Case& c : cases) {
    TavaRevProcessor p(probe);
    for (const TavaData& block : blocks)
      p.addBlock(block);
    TavaData r = rev(c.start, c.n), b = bps({1, 1, 1, 1});
    p.complete(r, b, cal);
    for (uint64_t k = 0; k < TavaData::REV_BLOCKSIZE; ++k) {
      const uint64_t from = c.start + (k * c.n + 4095) / 4096, to = c.start + ((k + 1) * c.n + 4095) / 4096;
      int64_t sum = 0, count = 0;
      int32_t lo = 32767, hi = -32768;
      for (uint64_t s = from; s < to; ++s) {
        if (s / BLOCK == 2)
          continue;
        const int16_t v = noise(s, probe.channel);
        sum += v;
        ++count;
        lo = std::min<int32_t>(lo, v);
        hi = std::max<int32_t>(hi, v);
      }
      const TavaData::revbin_t& bin = r->rev.data[k];
      ASSERT_EQ(bin.average, count ? int16_t(sum / count) : 0) << c.start << " " << c.n << " bin " << k;
      ASSERT_EQ(bin.minimum, count ? lo : 0) << c.start << " " << c.n << " bin " << k;
      ASSERT_EQ(bin.maximum, count ? hi : 0) << c.start << " " << c.n << " bin " << k;
    }
  }
}

// Bounds of bins far beyond 2^31 samples: with n = 3 * 2^31, bin 1 starts
// at sample 1572864 (block 6). Only block 6 is held.
TEST_F(RevFixture, PseudoRevolutionLongerThan2To31SamplesIsBinnedAtTheRightBounds) {
  TavaRevProcessor p(probe);
  p.addBlock(makeBlock(6, [](uint64_t s, unsigned) { return int16_t(s >= 6 * BLOCK ? 7 : 99); }));
  TavaData r = rev(0, 3ull << 31, 0), b = bps({1, 1, 1, 1});
  p.complete(r, b, cal);
  EXPECT_EQ(r->rev.data[0].average, 0);
  EXPECT_EQ(r->rev.data[1].average, 7);
  EXPECT_EQ(r->rev.data[1].minimum, 7);
  EXPECT_EQ(r->rev.data[2].average, 0);
}

}  // namespace
