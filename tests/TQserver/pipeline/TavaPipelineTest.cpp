// labels: tsan
// The whole chain on its threads: a synthetic rotor source, the peak,
// speed, revolution and output threads, and the sets that reach the host.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>

#include "TavaCalibration.h"
#include "TavaFile.h"
#include "TavaProcessor.h"
#include "TavaProcessorTestSupport.h"
#include "TavaRotorFixture.h"
#include "TavaRpmCalculator.h"
#include "TavaStorage.h"

namespace {

using tavatest::rotor_t;

// Dispatches `blocks` blocks of the rotor, then idles until stopped.
class RotorSource : public TavaProcessor::acqthread_t {
 public:
  RotorSource(TavaProcessor& proc, const rotor_t& rotor, uint64_t blocks)
      : acqthread_t(proc, "rotor"), _rotor(rotor), _blocks(blocks) {}
  ~RotorSource() override { kill(TavaProcessor::ACQ_KILL_US); }
  std::atomic<bool> done{false};

 protected:
  void _run() override {
    for (uint64_t k = 0; k < _blocks && _active(); ++k)
      proc.dispatch(_rotor.block(k));
    done = true;
    while (_active())
      UtilTime64::timeOut(1000);
  }

 private:
  const rotor_t _rotor;
  const uint64_t _blocks;
};

// dns 2 V is 0.5 mm, 0 V is 3.5 mm: clearance = 3.5 - 1.5 volts.
const TavaConfig::probe_t::calpoint_t CAL[] = {{0.5, 1.0, 2.0}, {3.5, 0.0, 0.0}};

TavaConfig pipelineConfig(std::vector<unsigned> channels, const rotor_t& rotor) {
  TavaConfig cfg = tqtest::makeConfig(channels, rotor.fs, rotor.blades);
  TavaConfig::engine_t e = cfg.engine();
  e.maximumSpeed = 12000;
  e.minLockSpeed = 600;
  cfg.engine(e);
  cfg.lowSpeedUpdate(0.5);
  cfg.stageAlarms(0, 0.2, 0.4, 1.6, 2.0, 1, 1, 1, 1);
  for (unsigned c : channels) {
    cfg.probePosition(c, rotor.phase[c] * 2 * M_PI, 0, 0);
    cfg.probeCalData(c, CAL, 2);
    cfg.probeCalGain(c, TavaDemodulator::GAIN_NORMAL);
  }
  return cfg;
}

struct Pipeline {
  tqtest::TestHost host;
  RotorSource* source = nullptr;
  std::unique_ptr<TavaProcessor> proc;
  UtilString errors;

  Pipeline(const TavaConfig& cfg, const rotor_t& rotor, uint64_t blocks) : host(cfg) {
    for (auto& ch : host._channels) {
      ch.demodulator.gain = TavaDemodulator::GAIN_NORMAL;
      ch.stable = ch.valid = true;
    }
    TavaProcessor::threads_t t = TavaProcessor::standardThreads();
    t.board = [&](TavaProcessor& p, index_t, UtilString&) { return source = new RotorSource(p, rotor, blocks); };
    proc.reset(TavaProcessor::create(&host, errors, t));
  }
  // Runs until the source is done and the pipeline has finished with
  // every block (a bound only a hung pipeline reaches).
  std::vector<TavaData::set_t> run() {
    proc->start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!(source->done && proc->drained()) && std::chrono::steady_clock::now() < until)
      UtilTime64::timeOut(10000);
    EXPECT_TRUE(proc->drained());
    proc->stop();
    std::lock_guard<std::mutex> lock(host._mutex);
    return host.sets;
  }
};

// The peak thread finds no peak in the first block, so the synchronised
// revolutions there have no fitted peak and are delivered not valid.
// Whether channel k's revolution of the set is one of them; expects that
// no other revolution is.
bool notValidAtStart(const TavaData::set_t& set, unsigned k) {
  if (set.bpsData[k]->bps.info.measured())
    return false;
  EXPECT_LT(set.revData[k]->rev.startSample, TavaData::RAW_BLOCKSIZE);
  return true;
}

TEST(TavaPipeline, TaggedRotorGivesSpeedSyncPositionsAndClearancesPerSet) {
  rotor_t rotor;
  // Blade 2 is shorter. With four blades one such blade stays within the
  // two-sigma band of blade validation.
  rotor.blades = 4;
  rotor.heights = {1000, 1000, 600, 1000};
  rotor.channelMask = 0b1010;
  Pipeline p(pipelineConfig({1, 3}, rotor), rotor, 12);
  ASSERT_TRUE(p.proc) << p.errors.str();
  auto sets = p.run();
  ASSERT_GT(sets.size(), 250u);
  size_t synced = 0;
  for (const auto& set : sets) {
    EXPECT_FALSE(set.revData[0]);
    EXPECT_FALSE(set.bpsData[2]);
    ASSERT_TRUE(set.revData[1] && set.revData[3] && set.bpsData[1] && set.bpsData[3]);
    EXPECT_EQ(TavaRpmCalculator::revolution(set.revData[1]), TavaRpmCalculator::revolution(set.bpsData[3]));
    EXPECT_EQ(set.revData[1]->rev.syncInfo, set.revData[3]->rev.syncInfo);
    const TavaData& bps = set.bpsData[3];
    if (!bps->bps.syncInfo || notValidAtStart(set, 3))
      continue;
    ++synced;
    EXPECT_EQ(bps->bps.syncInfo, 1u << 5 | 16);
    EXPECT_NEAR(bps->bps.speed, 100, 0.05);
    EXPECT_EQ(set.revData[3]->rev.valid, 1);
    for (unsigned b = 0; b < 4; ++b) {
      EXPECT_NEAR(bps->bps.single.data[b].position, (b + 0.5) / 4, 2e-3) << b;
      EXPECT_NEAR(bps->bps.single.data[b].amplitude, b == 2 ? 2.6 : 2.0, 0.02) << b;
    }
  }
  EXPECT_GT(synced, 250u);
}

// A uniform rotor whose blades scatter as the demo's simulated ones (its
// noise level 5 on pulse level 40 scatters them by 0.018 mm, one
// deviation; here +-120 counts on pulses of 2000), on a probe with a table
// of the usual shape: noise alone rejects a blade in hardly a revolution,
// while a blade drawn 10 % higher (the simulator's marker) is rejected in
// every one.
TEST(TavaPipeline, NoiseRejectsNoBladeButAMarkerBladeIsRejectedEveryRevolution) {
  const TavaConfig::probe_t::calpoint_t table[] = {{0, 5.0, 4.5},     {1, 4.2, 3.171096}, {2, 3.4, 2.234634},
                                                   {3, 2.6, 1.57472}, {4, 1.8, 1.109686}, {5, 1.0, 0.781983}};
  // Per synchronised revolution, the blades rejected.
  auto rejections = [&](double markerHeight) {
    rotor_t rotor;
    rotor.blades = 24;
    rotor.base = 0;
    rotor.heights.assign(24, 2000);
    rotor.heights[0] = markerHeight;
    rotor.noise = 120;
    rotor.channelMask = 1;
    TavaConfig cfg = pipelineConfig({0}, rotor);
    cfg.probeCalData(0, table, 6);
    Pipeline p(cfg, rotor, 20);
    std::vector<std::vector<unsigned>> revs;
    for (const auto& set : p.run()) {
      const TavaData& bps = set.bpsData[0];
      if (!bps->bps.syncInfo || notValidAtStart(set, 0))
        continue;
      revs.emplace_back();
      for (unsigned b = 0; b < 24; ++b)
        if (!(bps->bps.single.data[b].amplitude > 0))
          revs.back().push_back(b);
    }
    return revs;
  };
  auto uniform = rejections(2000);
  ASSERT_GT(uniform.size(), 400u);
  size_t noisy = 0;
  for (const auto& rejected : uniform)
    noisy += !rejected.empty();
  EXPECT_LE(noisy, uniform.size() / 100) << uniform.size();

  auto marked = rejections(2200);
  ASSERT_GT(marked.size(), 400u);
  size_t markerKept = 0;
  for (const auto& rejected : marked)
    markerKept += rejected.empty() || rejected[0] != 0;
  EXPECT_EQ(markerKept, 0u);
}

// The demo rig's signal: two stages of 24 and 36 blades at 4500 rpm,
// pulses of 700 counts under uniform noise of +-100, on the demo's table
// with its keys scaled to these pulses (a pulse 7 % higher reads 0.2 mm
// nearer). Now and then a noisy edge crosses the level detector's band
// twice and gives a stray peak beside a blade, here a stray pulse on every
// probe, among the newest pitches of a block. Each blade's clearance comes
// from its fitted peak in every revolution, the first ones after start
// included; a revolution without them is delivered not valid, never read
// on another scale.
TEST(TavaPipeline, NoisyPulsesReadEveryRevolutionOnTheScaleOfTheFittedPeaks) {
  const TavaConfig::probe_t::calpoint_t table[] = {{0, 5.0, 1.8},      {1, 4.2, 1.268438}, {2, 3.4, 0.893854},
                                                   {3, 2.6, 0.629888}, {4, 1.8, 0.443874}, {5, 1.0, 0.312793}};
  rotor_t rotor;
  rotor.rpm0 = 4500;
  rotor.blades = 24;
  rotor.channelBlades[2] = rotor.channelBlades[3] = 36;
  rotor.base = 0;
  rotor.heights.assign(36, 700);
  rotor.cosineWidth = 0.25;
  rotor.noise = 100;
  // A stray pulse 0.2 pitch after blade 0 in revolution 117, within the
  // newest pitches of block 5 (it ends at turn 117.96), on every probe.
  for (unsigned c = 0; c < 4; ++c)
    rotor.strays[c] = {uint64_t((117 + rotor.phase[c] + 0.2 / rotor.bladesOf(c)) * 60 * rotor.fs / rotor.rpm0)};
  TavaConfig cfg = pipelineConfig({0, 1, 2, 3}, rotor);
  TavaConfig::engine_t e = cfg.engine();
  e.maximumSpeed = 6000;
  e.minLockSpeed = 300;
  cfg.engine(e);
  cfg.insertStage(1);
  cfg.stageBlades(1, 36);
  cfg.stageAlarms(1, 0.2, 0.4, 1.6, 2.0, 1, 1, 1, 1);
  for (unsigned c = 0; c < 4; ++c) {
    cfg.probeStage(c, c < 2 ? 0 : 1);
    cfg.probeCalData(c, table, 6);
  }
  Pipeline p(cfg, rotor, 20);
  ASSERT_TRUE(p.proc) << p.errors.str();
  const auto sets = p.run();
  for (unsigned c = 0; c < 4; ++c) {
    // Per synchronised revolution, the mean clearance of the blades kept;
    // NAN when it is not valid.
    std::vector<double> means;
    for (const auto& set : sets) {
      const TavaData::bps_t& bps = set.bpsData[c]->bps;
      if (!bps.syncInfo)
        continue;
      double sum = 0;
      unsigned kept = 0;
      for (unsigned b = 0; b < bps.numBlades; ++b)
        if (const float a = bps.single.data[b].amplitude; a > 0)
          sum += a, ++kept;
      means.push_back(bps.info.measured() && kept ? sum / kept : NAN);
    }
    ASSERT_GT(means.size(), 350u) << c;
    std::vector<double> valid;
    std::copy_if(means.begin(), means.end(), std::back_inserter(valid), [](double m) { return !std::isnan(m); });
    EXPECT_GT(valid.size(), means.size() * 95 / 100) << "probe " << c;
    std::nth_element(valid.begin(), valid.begin() + ptrdiff_t(valid.size() / 2), valid.end());
    const double median = valid[valid.size() / 2];
    for (size_t r = 0; r < means.size(); ++r) {
      if (!std::isnan(means[r])) {
        EXPECT_NEAR(means[r], median, 0.1) << "probe " << c << ", synchronised revolution " << r;
      }
    }
  }
}

TEST(TavaPipeline, RevolutionThreadsUseTheCalibrationTheHostPublished) {
  rotor_t rotor;
  rotor.blades = 4;
  Pipeline p(pipelineConfig({0}, rotor), rotor, 6);
  // 1 V is 1.25 mm in the published table (0 V 2 mm, 2 V 0.5 mm).
  TavaConfig::probe_t probe;
  probe.calData.append({2.0, 0.0, 0.0});
  probe.calData.append({0.5, 0.0, 2.0});
  p.host._channels[0].calibration = std::make_shared<const TavaCalibration>(probe);
  size_t synced = 0;
  for (const auto& set : p.run()) {
    const TavaData& bps = set.bpsData[0];
    if (!bps->bps.syncInfo || notValidAtStart(set, 0))
      continue;
    ++synced;
    for (unsigned b = 0; b < 4; ++b)
      EXPECT_NEAR(bps->bps.single.data[b].amplitude, 1.25, 0.02);
  }
  EXPECT_GT(synced, 50u);
}

TEST(TavaPipeline, RampWithoutTagsIsSynchronisedToAChannelAndFollowsTheSpeed) {
  rotor_t rotor;
  rotor.tags = false;
  rotor.rpm0 = 3000;
  rotor.rpmRate = 1200;  // 3000 to about 6800 rpm over 3.1 s
  Pipeline p(pipelineConfig({0, 2}, rotor), rotor, 12);
  ASSERT_TRUE(p.proc) << p.errors.str();
  auto sets = p.run();
  size_t synced = 0;
  for (const auto& set : sets) {
    const TavaData& rev = set.revData[0];
    if (!rev->rev.syncInfo)
      continue;
    ++synced;
    EXPECT_EQ(rev->rev.syncInfo & 31, 1u);
    // The speed of the revolution's middle.
    double mid = double(rev->rev.startSample) + double(rev->rev.numSamples) / 2;
    EXPECT_NEAR(rev->rev.speed, (rotor.rpm0 + rotor.rpmRate * mid / rotor.fs) / 60, 0.5);
    for (unsigned b = 0; b < 8; ++b) {
      double pos = set.bpsData[2]->bps.single.data[b].position * 8 - 0.5;
      EXPECT_NEAR(pos, std::round(pos), 0.05);
    }
  }
  EXPECT_GT(synced, 100u);
}

TEST(TavaPipeline, QuietChannelWithoutTagsGivesPseudoRevolutionsWithoutSyncWords) {
  rotor_t rotor;
  rotor.tags = false;
  rotor.channelMask = 0;  // every channel flat
  Pipeline p(pipelineConfig({0}, rotor), rotor, 6);
  auto sets = p.run();
  // 0.5 s each, made once the data reach 4096 samples past their end:
  // after blocks 1, 3 and 5.
  ASSERT_EQ(sets.size(), 3u);
  for (const auto& set : sets) {
    EXPECT_EQ(set.revData[0]->rev.syncInfo, 0u);
    EXPECT_EQ(set.revData[0]->rev.numSamples, 500000u);
    EXPECT_FLOAT_EQ(set.bpsData[0]->bps.single.data[0].amplitude, 3.5f);  // a flat trace: 0 V
  }
}

TEST(TavaPipeline, ConfigurationsTheThreadsCannotHandleAreRefusedByName) {
  rotor_t rotor;
  TavaConfig cfg = pipelineConfig({0}, rotor);
  TavaConfig::engine_t e = cfg.engine();
  e.maximumSpeed = 0;
  cfg.engine(e);
  Pipeline p(cfg, rotor, 1);
  EXPECT_FALSE(p.proc);
  EXPECT_STREQ(p.errors.str(), "The engine's maximum speed must be above 0 rpm");
  e.maximumSpeed = 1e-6;  // smoothing far beyond one block
  cfg.engine(e);
  Pipeline q(cfg, rotor, 1);
  EXPECT_FALSE(q.proc);
  EXPECT_NE(std::string(q.errors.str()).find("maximum speed"), std::string::npos);
}

// The recording folders' view of the server: its configuration, no
// switches, the clock of the data.
struct RecorderApp : TavaStorage::app_t {
  const TavaConfig& cfg;
  UtilTime64 clock;
  std::vector<std::string> warnings;
  explicit RecorderApp(const TavaConfig& c) : cfg(c) {}
  const TavaConfig& config() const override { return cfg; }
  index_t configRole() const override { return 0; }
  bool recordProcessed() const override { return false; }
  bool recordCsv() const override { return false; }
  UtilTime64 now() const override { return clock; }
  void onWarning(const char* text) override { warnings.push_back(text); }
};

// A run's sets recorded as the server records them and read back from the
// full-rate file: every revolution of every channel, in order.
TEST(TavaPipeline, ARecordedRunReadsBackEveryRevolution) {
  rotor_t rotor;
  Pipeline p(pipelineConfig({0, 2}, rotor), rotor, 8);
  ASSERT_TRUE(p.proc) << p.errors.str();
  const auto sets = p.run();
  ASSERT_GT(sets.size(), 100u);
  char root[] = "/tmp/tavarecord.XXXXXX";
  ASSERT_NE(mkdtemp(root), nullptr);
  RecorderApp app(p.host.config());
  {
    TavaStorage storage(root);
    storage.setup(&app);
    for (const TavaData::set_t& set : sets) {
      app.clock = set.bpsData[0] ? set.bpsData[0]->time : app.clock;
      storage.dispatch(set);
    }
    storage.close();
  }
  EXPECT_TRUE(app.warnings.empty());
  TavaFile::namelist_t names;
  ASSERT_EQ(TavaFile::scan(UtilToken((std::string(root) + "/fullrate").c_str()), names, nullptr), 1);
  std::unique_ptr<TavaFile> f(TavaFile::open(names[0]));
  ASSERT_TRUE(f);
  std::vector<uint64_t> recorded[4], dispatched[4];
  uint64_t revsCovered[4] = {}, revsValid[4] = {};
  while (TavaData d = f->read()) {
    if (d.isBps())
      recorded[d.channel()].push_back(d.revNum());
    else
      revsCovered[d.channel()] += d->rev.revLast + 1 - d->rev.revFirst;
  }
  EXPECT_EQ(f->error().len(), 0u) << f->error().str();
  for (const TavaData::set_t& set : sets)
    for (unsigned k = 0; k < 4; ++k)
      if (set.bpsData[k]) {
        dispatched[k].push_back(set.bpsData[k].revNum());
        revsValid[k] += set.revData[k]->rev.valid;
      }
  for (unsigned k : {0u, 2u}) {
    EXPECT_EQ(recorded[k], dispatched[k]) << k;
    // The traces of valid revolutions, averaged; a scope interval that
    // saw only revolutions not valid keeps its last one.
    EXPECT_GE(revsCovered[k], revsValid[k]) << k;
    EXPECT_LE(revsCovered[k], dispatched[k].size()) << k;
  }
  EXPECT_TRUE(recorded[1].empty() && recorded[3].empty());
  std::filesystem::remove_all(root);
}

TEST(TavaPipeline, StopWhileTheOutputWaitsEndsWithoutASet) {
  rotor_t rotor;
  Pipeline p(pipelineConfig({0, 1}, rotor), rotor, 0);
  p.proc->start();
  UtilTime64::timeOut(20000);
  p.proc->stop();
  EXPECT_TRUE(p.host.sets.empty());
  EXPECT_TRUE(p.proc->outThread()->stopped());
}

}  // namespace
