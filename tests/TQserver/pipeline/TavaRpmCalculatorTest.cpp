#include "TavaRpmCalculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint64_t BLOCK = TavaData::RAW_BLOCKSIZE;
constexpr double FS = 1e6;

TavaRpmCalculator::settings_t settings(std::initializer_list<int> blades) {
  TavaRpmCalculator::settings_t s;
  s.sampleRate = FS;
  s.maximumSpeed = 12000;
  s.minLockSpeed = 600;
  s.lowSpeedUpdate = 0.5;
  const double phase[4] = {0.1, 0.35, 0.6, 0.85};  // as rotor_t
  unsigned k = 0;
  for (int b : blades) {
    s.channels[k].present = b > 0;
    s.channels[k].blades = b;
    s.channels[k].radialPosition = phase[k] * 2 * M_PI;
    ++k;
  }
  return s;
}

TavaData peakRecord(unsigned ch, const std::vector<TavaData::peak_t>& peaks) {
  TavaData d = TavaData::allocatePeak(0, index_t(peaks.size()));
  d->peak.channel = ch;
  std::copy(peaks.begin(), peaks.end(), d->peak.data);
  return d;
}

TavaData rawRecord(uint64_t k, const std::vector<uint64_t>& tags) {
  TavaData d = TavaData::allocateRaw(0);
  d->raw.startSample = k * BLOCK;
  d->time = UtilTime64(1000000000000ull + k * 262144ull);  // 1 MHz: 1 us per sample
  d->raw.numTriggers = uint32_t(tags.size());
  for (size_t i = 0; i < tags.size(); ++i)
    d->raw.triggerSamples[i] = uint32_t(tags[i] - k * BLOCK);
  return d;
}

struct output_t {
  unsigned channel;
  TavaData record;
};

// A rotor turning at `period` samples per revolution (a function of the
// revolution number for ramps). Blade b of the stage on channel k passes
// at (n + phase[k] + b / blades) revolutions; the tag marks each revolution
// start when `tags` is set. skip(k, pass) drops blade passes, extra(k)
// adds spurious peaks.
struct rotor_t {
  double period = 10000;
  double phase[4] = {0.1, 0.35, 0.6, 0.85};
  bool tags = true;
  std::function<bool(unsigned, uint64_t)> skip = [](unsigned, uint64_t) { return false; };
  std::vector<uint64_t> extra[4];
  float extraValue = 500;
  std::vector<uint64_t> extraTags;
  uint64_t tagsUntil = ~uint64_t(0);  // no tag from this sample on
  uint64_t counts[4] = {};

  void run(TavaRpmCalculator& calc, const TavaRpmCalculator::settings_t& s, uint64_t from, uint64_t blocks,
           std::vector<output_t>& out) {
    for (uint64_t k = from; k < from + blocks; ++k) {
      uint64_t lo = k * BLOCK, hi = lo + BLOCK;
      for (unsigned ch = 0; ch < 4; ++ch) {
        if (!s.channels[ch].present)
          continue;
        const int nb = s.channels[ch].blades;
        std::vector<std::pair<uint64_t, float>> found;
        for (uint64_t pass = uint64_t(std::max(0.0, double(lo) / period - 1)) * nb;; ++pass) {
          double c = (double(pass / nb) + phase[ch] + double(pass % nb) / nb) * period;
          if (c >= double(hi))
            break;
          if (c >= double(lo) && !skip(ch, pass))
            found.push_back({uint64_t(std::llround(c)), float(1000 + pass % nb)});
        }
        for (uint64_t e : extra[ch])
          if (e >= lo && e < hi)
            found.push_back({e, extraValue});
        std::sort(found.begin(), found.end());
        std::vector<TavaData::peak_t> peaks;
        for (auto& [c, v] : found)
          peaks.push_back({c, ++counts[ch], 11, 40, v});
        if (!peaks.empty())
          calc.addPeaks(ch, peakRecord(ch, peaks));
      }
      std::vector<uint64_t> t;
      for (uint64_t n = uint64_t(double(lo) / period); tags; ++n) {
        double c = double(n) * period;
        if (c >= double(hi))
          break;
        if (c >= double(lo) && c < double(tagsUntil))
          t.push_back(uint64_t(std::llround(c)));
      }
      for (uint64_t e : extraTags)
        if (e >= lo && e < hi)
          t.push_back(e);
      std::sort(t.begin(), t.end());
      calc.block(rawRecord(k, t), [&](unsigned ch, TavaData d) { out.push_back({ch, std::move(d)}); });
    }
  }
};

TEST(TavaRpmCalculator, IntervalsAndRingSizesFollowTheEngineLimits) {
  auto s = settings({4});
  TavaRpmCalculator calc(s);
  EXPECT_EQ(calc.minTriggerInterval(), 2500u);
  EXPECT_EQ(calc.maxTriggerInterval(), 150000u);
  EXPECT_EQ(calc.trigger().limit, 15728u);
  EXPECT_EQ(calc.channel(0).limit, 4 * 15728u);
}

TEST(TavaRpmCalculator, RefusesSettingsItCannotWorkWith) {
  auto s = settings({4});
  EXPECT_EQ(TavaRpmCalculator::check(s), "");
  s.maximumSpeed = 0;
  EXPECT_EQ(TavaRpmCalculator::check(s), "The engine's maximum speed must be above 0 rpm");
  s = settings({4});
  s.minLockSpeed = 0;
  EXPECT_EQ(TavaRpmCalculator::check(s), "The engine's minimum lock speed must be above 0 rpm");
  s = settings({0, 3});
  s.channels[1].blades = 0;
  EXPECT_NE(TavaRpmCalculator::check(s), "");
}

// Upper bounds of what sizes the rings and how much raw data revolutions
// hold: each refused by name, the largest accepted value just passing. At
// 1 MHz the buffer is 53 blocks (16 s of blocks less a margin of 8).
TEST(TavaRpmCalculator, RefusesSettingsThatSizeBuffersBeyondTheirBounds) {
  const uint64_t buffer = 53 * BLOCK;
  struct {
    const char* name;
    std::function<void(TavaRpmCalculator::settings_t&)> set;
    std::string problem;  // "" when accepted
  } cases[] = {
      {"65535 blades", [](auto& s) { s.maximumSpeed = 10, s.channels[0].blades = 65535; }, ""},
      {"65536 blades", [](auto& s) { s.maximumSpeed = 10, s.channels[0].blades = 65536; },
       "A stage with a probe may have at most 65535 blades"},
      {"120000 rpm", [](auto& s) { s.maximumSpeed = 120000; }, ""},
      {"10^6 rpm", [](auto& s) { s.maximumSpeed = 1e6; }, "The engine's maximum speed must be at most 120000 rpm"},
      {"16 samples a pitch", [](auto& s) { s.maximumSpeed = 37500, s.channels[0].blades = 100; }, ""},
      {"15 samples a pitch", [](auto& s) { s.maximumSpeed = 40000, s.channels[0].blades = 100; },
       "The engine's maximum speed is too high for the blade count and sample rate"},
      {"pseudo revolution fits", [](auto& s) { s.lowSpeedUpdate = 13.8; }, ""},
      {"pseudo revolution too long", [](auto& s) { s.lowSpeedUpdate = 13.9; },
       "The low speed update time must be at most 13.8 s"},
      {"three revolutions fit", [](auto& s) { s.minLockSpeed = 20; }, ""},
      {"three revolutions too long", [](auto& s) { s.minLockSpeed = 19; },
       "The engine's minimum lock speed must be at least 20 rpm"},
  };
  for (const auto& c : cases) {
    auto s = settings({4});
    s.bufferSamples = buffer;
    c.set(s);
    EXPECT_EQ(TavaRpmCalculator::check(s), c.problem) << c.name;
  }
}

// Nine peaks 1000 samples apart on a 4-blade channel, then one more at the
// given gap: a gap of 1.7 to 2.3 pitches (both ends included) is one
// missing blade.
TEST(TavaRpmCalculator, MissingBladeIsInsertedForGapsFromOnePointSevenToTwoPointThreePitches) {
  struct {
    uint64_t gap;
    bool inserted;
  } cases[] = {{1700, true}, {2300, true}, {1690, false}, {2310, false}};
  for (auto c : cases) {
    TavaRpmCalculator calc(settings({4}));
    std::vector<TavaData::peak_t> peaks;
    for (uint64_t i = 0; i < 9; ++i)
      peaks.push_back({10000 + 1000 * i, i + 1, 5, 5, 100});
    peaks.push_back({18000 + c.gap, 10, 5, 5, 100});
    calc.addPeaks(0, peakRecord(0, peaks));
    const auto& ch = calc.channel(0);
    ASSERT_EQ(ch.length, c.inserted ? 11u : 10u) << c.gap;
    if (c.inserted) {
      EXPECT_EQ(ch.peek(9).centerSample, (18000 + 18000 + c.gap) / 2);
      EXPECT_EQ(ch.peek(9).value, float(TavaData::BAD_PEAK));
      EXPECT_EQ(ch.peek(9).peakCount, 10u);
      EXPECT_EQ(ch.peek(10).peakCount, 11u);  // numbers stay without gaps
    }
  }
}

TEST(TavaRpmCalculator, NoInsertionWithTwoRevolutionsOfPeaksOrFewerOrOnceAThirdIsInserted) {
  TavaRpmCalculator few(settings({4}));
  std::vector<TavaData::peak_t> peaks;
  for (uint64_t i = 0; i < 8; ++i)
    peaks.push_back({10000 + 1000 * i, i + 1, 5, 5, 100});
  few.addPeaks(0, peakRecord(0, peaks));
  few.addPeaks(0, peakRecord(0, {{19000, 9, 5, 5, 100}}));  // 8 peaks held: no insertion
  EXPECT_EQ(few.channel(0).extraPeaks, 0u);

  TavaRpmCalculator calc(settings({4}));
  peaks.push_back({18000, 9, 5, 5, 100});
  calc.addPeaks(0, peakRecord(0, peaks));
  // From now on every other blade is missing. With counts 1 to 9 before,
  // the j-th insertion needs 3 (j - 1) < 9 + 2 (j - 1): nine of them.
  uint64_t c = 18000, n = 9;
  for (int i = 0; i < 30; ++i) {
    c += 2000;
    calc.addPeaks(0, peakRecord(0, {{c, ++n, 5, 5, 100}}));
  }
  EXPECT_EQ(calc.channel(0).extraPeaks, 9u);
}

void expectBladePositions(const TavaData& bps, unsigned nb) {
  for (unsigned b = 0; b < nb; ++b) {
    double pos = bps->bps.single.data[b].position * nb - 0.5;
    EXPECT_NEAR(pos, std::round(pos), 0.01) << b;
  }
}

TEST(TavaRpmCalculator, TagReferenceCutsRevolutionsAtTheTagsWithSyncWordAndBladeValues) {
  auto s = settings({4, 0, 5});
  TavaRpmCalculator calc(s);
  rotor_t rotor;
  std::vector<output_t> out;
  rotor.run(calc, s, 0, 4, out);
  EXPECT_EQ(calc.triggerMode(), 0);
  ASSERT_GT(out.size(), 100u);
  uint64_t synced = 0, lastRev = 0;
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    const TavaData& rev = out[i].record;
    const TavaData& bps = out[i + 1].record;
    ASSERT_TRUE(rev.isRev());
    ASSERT_TRUE(bps.isSingleBps());
    EXPECT_EQ(out[i].channel, out[i + 1].channel);
    EXPECT_EQ(TavaRpmCalculator::revolution(rev), TavaRpmCalculator::revolution(bps));
    if (!rev->rev.syncInfo)
      continue;
    ++synced;
    EXPECT_EQ(rev->rev.syncInfo, 1u << 5 | 16);
    EXPECT_NEAR(rev->rev.speed, 100.0, 0.01);
    EXPECT_EQ(rev->rev.numSamples, 10000u);
    EXPECT_EQ(bps->bps.single.revNum, rev->rev.revFirst);
    unsigned nb = bps->bps.numBlades;
    EXPECT_EQ(nb, out[i].channel == 0 ? 4u : 5u);
    // The channel's revolution starts half a pitch before blade 0 passes.
    for (unsigned b = 0; b < nb; ++b) {
      EXPECT_NEAR(bps->bps.single.data[b].position, (b + 0.5) / nb, 1e-3);
      EXPECT_EQ(bps->bps.single.data[b].amplitude, float(1000 + b));
    }
    if (out[i].channel == 2) {
      EXPECT_EQ(rev->rev.revFirst, lastRev + 1);
      lastRev = rev->rev.revFirst;
    }
    EXPECT_EQ(rev->rev.startSample % 10000, out[i].channel == 0 ? 9750u : 5000u);
  }
  EXPECT_GT(synced, 80u);
}

TEST(TavaRpmCalculator, WithoutTagsAChannelIsTheReferenceAndTheLowerOfTwoEqualOnesIsChosen) {
  auto s = settings({4, 4});
  TavaRpmCalculator calc(s);
  rotor_t rotor;
  rotor.tags = false;
  std::vector<output_t> out;
  rotor.run(calc, s, 0, 3, out);
  EXPECT_EQ(calc.triggerMode(), 1);
  size_t synced = 0;
  for (auto& o : out)
    if (o.record.isSingleBps() && o.record->bps.syncInfo) {
      EXPECT_EQ(o.record->bps.syncInfo, 1u << 5 | 1);
      EXPECT_NEAR(o.record->bps.speed, 100.0, 0.01);
      expectBladePositions(o.record, 4);
      for (unsigned b = 0; b < 4; ++b)
        EXPECT_GT(o.record->bps.single.data[b].amplitude, 0);
      ++synced;
    }
  EXPECT_GT(synced, 100u);
}

TEST(TavaRpmCalculator, ChannelToTagNearTheRevolutionStartKeepsSyncAndNumbering) {
  auto s = settings({1});
  s.channels[0].radialPosition = 0;  // the blade passes at the tag: the tag lies at a revolution start
  TavaRpmCalculator calc(s);
  rotor_t rotor;
  rotor.phase[0] = 0.0;
  // A stray tag at the end of each of the first two blocks keeps the tag
  // unsynced there.
  rotor.extraTags = {262000, 524000};
  std::vector<output_t> out;
  rotor.run(calc, s, 0, 2, out);
  ASSERT_EQ(calc.triggerMode(), 1);
  uint64_t sync = calc.syncNum(), count = calc.revCount();
  rotor.run(calc, s, 2, 2, out);
  EXPECT_EQ(calc.triggerMode(), 0);
  EXPECT_EQ(calc.syncNum(), sync);
  EXPECT_GT(calc.revCount(), count);
  // Revolution numbers run on without a gap across the switch.
  uint64_t prev = 0;
  for (auto& o : out)
    if (o.record.isRev() && o.record->rev.syncInfo) {
      if (prev) {
        EXPECT_EQ(o.record->rev.revFirst, prev + 1);
      }
      prev = o.record->rev.revFirst;
    }
}

TEST(TavaRpmCalculator, WithoutReferencePseudoRevolutionsComeOnceTheDataReachBeyondThem) {
  auto s = settings({4});
  s.lowSpeedUpdate = 0.5;  // 500000 samples
  TavaRpmCalculator calc(s);
  std::vector<output_t> out;
  auto sink = [&](unsigned ch, TavaData d) { out.push_back({ch, std::move(d)}); };
  // 500000 + 4096 = 504096: reached after block 1 (524288), not block 0.
  calc.block(rawRecord(0, {}), sink);
  EXPECT_TRUE(out.empty());
  calc.block(rawRecord(1, {}), sink);
  ASSERT_EQ(out.size(), 2u);
  const TavaData& rev = out[0].record;
  EXPECT_EQ(rev->rev.startSample, 0u);
  EXPECT_EQ(rev->rev.numSamples, 500000u);
  EXPECT_EQ(rev->rev.syncInfo, 0u);
  EXPECT_EQ(rev->rev.speed, 0.0f);
  EXPECT_EQ(rev->time, UtilTime64(1000000000000ull));
  for (unsigned b = 0; b < 4; ++b) {
    EXPECT_EQ(out[1].record->bps.single.data[b].amplitude, float(TavaData::BAD_PEAK));
    EXPECT_FLOAT_EQ(out[1].record->bps.single.data[b].position, (b + 0.5f) / 4);
  }
  calc.block(rawRecord(2, {}), sink);  // 786432 < 1004096
  EXPECT_EQ(out.size(), 2u);
}

// One extra peak near blade 1 of a revolution (blades 2500 samples apart;
// blade 1 passes at 303500, and at 523500, among the newest pitches of
// block 1, which end at 524288): less than half a pitch from the blade,
// before or after it, lower or higher, it is taken as the same blade pass,
// and the blade keeps its own peak; exactly half a pitch away it is a peak
// of its own, and only its revolution, holding one peak too many, has no
// blade values, not every revolution cut in that block.
TEST(TavaRpmCalculator, AnExtraPeakWithinHalfAPitchOfABladeIsTheSamePass) {
  struct {
    const char* name;
    uint64_t at;
    float value;
    int bad;  // revolutions without blade values
  } cases[] = {
      {"0.2 pitch before, lower", 303000, 500, 0}, {"0.2 pitch before, higher", 523000, 2000, 0},
      {"0.2 pitch after, lower", 524000, 500, 0},  {"0.2 pitch after, higher", 304000, 2000, 0},
      {"half a pitch after", 304750, 500, 1},      {"half a pitch before", 522250, 2000, 1},
  };
  for (const auto& c : cases) {
    auto s = settings({4});
    TavaRpmCalculator calc(s);
    rotor_t rotor;
    rotor.extra[0] = {c.at};
    rotor.extraValue = c.value;
    std::vector<output_t> out;
    rotor.run(calc, s, 0, 3, out);
    int bad = 0;
    for (auto& o : out) {
      if (!o.record.isSingleBps() || !o.record->bps.syncInfo)
        continue;
      const auto& b = o.record->bps;
      if (b.single.data[0].amplitude == float(TavaData::BAD_PEAK)) {
        ++bad;
        for (unsigned k = 0; k < 4; ++k) {
          EXPECT_EQ(b.single.data[k].amplitude, float(TavaData::BAD_PEAK)) << c.name;
          EXPECT_FLOAT_EQ(b.single.data[k].position, (k + 0.5f) / 4) << c.name;
        }
        continue;
      }
      for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(b.single.data[k].amplitude, float(1000 + k)) << c.name;
        EXPECT_NEAR(b.single.data[k].position, (k + 0.5) / 4, 1e-3) << c.name;
      }
    }
    EXPECT_EQ(bad, c.bad) << c.name;
    EXPECT_EQ(calc.channel(0).extraPeaks, 0u) << c.name;
  }
}

// The tag dies at block 3; the only other reference, channel 0, began a
// revolution before that, after the start of the last revolution made: it
// holds no peak before that start, so it is taken up as a new sync.
TEST(TavaRpmCalculator, ChannelWithoutAPeakBeforeTheRevolutionStartStartsANewSync) {
  auto s = settings({1});
  TavaRpmCalculator calc(s);
  rotor_t rotor;
  rotor.tagsUntil = 3 * BLOCK;
  rotor.skip = [](unsigned, uint64_t pass) { return pass < (3 * BLOCK - 10000) / 10000; };
  std::vector<output_t> out;
  rotor.run(calc, s, 0, 3, out);
  ASSERT_EQ(calc.triggerMode(), 0);
  ASSERT_EQ(calc.syncNum(), 1u);
  out.clear();
  rotor.run(calc, s, 3, 2, out);
  EXPECT_EQ(calc.triggerMode(), 1);
  EXPECT_EQ(calc.syncNum(), 2u);
  size_t synced = 0;
  for (auto& o : out)
    synced += o.record.isRev() && o.record->rev.syncInfo == (2u << 5 | 1);
  EXPECT_GT(synced, 10u);
}

}  // namespace
