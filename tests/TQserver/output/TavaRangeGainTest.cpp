#include "TavaRangeGain.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TavaServerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace tqtest;
using demod_t = TavaDemodulator;
using RangeCalls = std::vector<std::pair<unsigned, int>>;

struct GainApp : TavaRangeGain::app_t {
  TavaConfig cfg;
  TavaProcessorHost::channel_t channels[TavaData::NUM_CHANNELS];
  RangeCalls rangeCalls;
  bool rangeSteps = true;  // false: the board's range is at its end
  UtilTime64 clock;

  const TavaConfig& config() const override { return cfg; }
  TavaProcessorHost::channel_t& channel(unsigned i) override { return channels[i]; }
  bool adjustRange(unsigned i, int direction) override {
    rangeCalls.emplace_back(i, direction);
    return rangeSteps;
  }
  UtilTime64 now() const override { return clock; }
};

const UtilTime64 t0 = utc(2024, 1, 2, 12, 0, 0);
constexpr int64_t kSecond = 1000000;
constexpr float kRange = 5.0f;
constexpr float kScale = 1.0f / 1024;

// A blade-pass record whose largest raw sample is `fraction` of the 5 V
// range, of `blades` x `speed` blade passes per second.
TavaData signal(unsigned channel, UtilTime64 t, float fraction, unsigned blades = 3, float speed = 50) {
  TavaData b = TavaData::allocateSingleBps(0, blades);
  b->time = t;
  b->bps.channel = uint8_t(channel);
  b->bps.speed = speed;
  b->bps.scale = kScale;
  b->bps.range = kRange;
  b->bps.info.valid = b->bps.info.stable = 1;
  b->bps.stats.maxRaw = int16_t(fraction * kRange / kScale);
  b->bps.stats.minRaw = int16_t(-b->bps.stats.maxRaw / 2);
  return b;
}

// Probes on channels 0 and 1 (the second only where a test asks for it),
// user calibrations, everything automatic; the amplifiers report their
// download defaults (oscillator on, normal gain, normal AC).
class TavaRangeGainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath = "/tmp/tavagain." + std::to_string(getpid()) + ".log";
    withProbes(1);
    app.clock = t0;
  }
  void TearDown() override {
    gain.reset();
    fs::remove(logPath);
  }
  void withProbes(unsigned n) {
    app.cfg = makeServerConfig(n);
    for (unsigned i = 0; i < TavaData::NUM_CHANNELS; ++i) {
      TavaProcessorHost::channel_t& c = app.channels[i];
      c.probe = i < n ? &app.cfg.probe(i) : nullptr;
      c.rack = i < n ? &rack : nullptr;
      c.probeIndex = i;
      c.demodulator = demod_t(true);
      c.stable = false;
      c.stableAfter = 0;
      if (i < n)
        app.cfg.probeCalMode(i, TavaConfig::probe_t::CALMODE_USER);
    }
    gain = std::make_unique<TavaRangeGain>(app, logPath);
  }
  // One set at t holding channel records of the given signal fractions.
  void feed(UtilTime64 t, std::initializer_list<float> fractions, unsigned blades = 3, float speed = 50) {
    app.clock = t;
    TavaData::set_t s;
    unsigned k = 0;
    for (float f : fractions) {
      s.bpsData[k] = signal(k, t, f, blades, speed);
      ++k;
    }
    gain->update(s);
  }
  // The amplifier reports the settings last sent; the application cuts the
  // settling wait (here to nothing).
  void report(unsigned i) {
    ASSERT_FALSE(rack.demodulatorCommands.empty());
    app.channels[i].demodulator = rack.demodulatorCommands.back().second;
    app.channels[i].stableAfter = app.clock;
  }
  std::string log() const {
    std::ifstream in(logPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string logPath;
  GainApp app;
  FakeRack rack;
  std::unique_ptr<TavaRangeGain> gain;
};

// ---------------------------------------------------------------- range

TEST_F(TavaRangeGainTest, ARangeStepSettlesOnTheDataClockWhenTheDataLagTheWallClock) {
  // A source 10 s behind the wall clock (a loaded machine): the set of
  // data time t0 + t at wall time t0 + t + 10 s.
  auto lagging = [&](int64_t t, float fraction) {
    app.clock = t0 + t + 10 * kSecond;
    TavaData::set_t s;
    s.bpsData[0] = signal(0, t0 + t, fraction, 3, 50);
    gain->update(s);
  };
  lagging(0, 0.1f);
  ASSERT_EQ(app.rangeCalls, (RangeCalls{{0, -1}}));
  lagging(499999, 0.5f);
  EXPECT_FALSE(app.channels[0].stable);
  lagging(500000, 0.5f);
  EXPECT_TRUE(app.channels[0].stable) << "settled after 0.5 s of data";
}

TEST_F(TavaRangeGainTest, RangeStepsOnlyOutsideThirtyToNinetyFivePercent) {
  struct case_t {
    float fraction;
    int step;  // 0: none
  };
  // The limits themselves, computed as the recorder computes them, step nothing.
  const float low = 0.3f * kRange / kRange, high = 0.95f * kRange / kRange;
  for (const case_t& c : {case_t{0.2f, -1}, {low, 0}, {0.5f, 0}, {high, 0}, {0.99f, 1}}) {
    SCOPED_TRACE(c.fraction);
    withProbes(1);
    app.rangeCalls.clear();
    feed(t0, {c.fraction});
    EXPECT_EQ(app.rangeCalls, (c.step ? RangeCalls{{0, c.step}} : RangeCalls{}));
    EXPECT_EQ(bool(app.channels[0].stable), c.step == 0);
  }
  EXPECT_TRUE(rack.demodulatorCommands.empty());
}

TEST_F(TavaRangeGainTest, NothingChangesWhileAnyProbeChannelSettles) {
  withProbes(2);
  app.channels[1].stableAfter = t0 + 2 * kSecond;
  feed(t0, {0.1f, 0.1f});
  feed(t0 + 1 * kSecond, {0.1f, 0.1f});
  EXPECT_TRUE(app.rangeCalls.empty());
  EXPECT_TRUE(app.channels[0].stable);
  EXPECT_FALSE(app.channels[1].stable);
  feed(t0 + 2 * kSecond, {0.1f, 0.1f});  // channel 1 settles: channel 1 comes first after 0
  EXPECT_EQ(app.rangeCalls, (RangeCalls{{1, -1}}));
  // The stepped channel settles for 0.5 s of data.
  feed(t0 + 2 * kSecond + 499999, {0.1f, 0.1f});
  EXPECT_EQ(app.rangeCalls.size(), 1u);
  feed(t0 + 2 * kSecond + 500000, {0.1f, 0.1f});
  EXPECT_EQ(app.rangeCalls, (RangeCalls{{1, -1}, {0, -1}}));
}

TEST_F(TavaRangeGainTest, EligibleChannelsTakeTurns) {
  withProbes(2);
  app.cfg.channelRange(0, TavaConfig::channel_t::RANGE_2_5V);  // fixed ranges, gain steps
  app.cfg.channelRange(1, TavaConfig::channel_t::RANGE_2_5V);
  app.channels[0].demodulator.gain = app.channels[1].demodulator.gain = demod_t::GAIN_LOW;
  for (int n = 0; n < 4; ++n) {
    feed(t0 + n * kSecond, {0.1f, 0.1f});
    report(unsigned(rack.demodulatorCommands.back().first));
  }
  std::vector<unsigned> order;
  for (const auto& c : rack.demodulatorCommands)
    order.push_back(c.first);
  EXPECT_EQ(order, (std::vector<unsigned>{1, 0, 1, 0}));
}

TEST_F(TavaRangeGainTest, ChannelsWithoutAReadyRackOrAValidCalibrationAreLeftAlone) {
  withProbes(2);
  app.cfg.probeCalMode(0, TavaConfig::probe_t::CALMODE_DEFAULT);  // no calibration on channel 0
  rack.readyState = 0;
  feed(t0, {0.1f, 0.1f});
  EXPECT_FALSE(app.channels[0].valid);
  EXPECT_TRUE(app.channels[1].valid);
  EXPECT_TRUE(app.rangeCalls.empty());  // channel 1's rack is not ready
  rack.readyState = 1;
  app.channels[1].rack = nullptr;
  feed(t0 + kSecond, {0.1f, 0.1f});
  EXPECT_TRUE(app.rangeCalls.empty());  // nor linked
  app.channels[1].rack = &rack;
  feed(t0 + 2 * kSecond, {0.1f, 0.1f});
  EXPECT_EQ(app.rangeCalls, (RangeCalls{{1, -1}}));
}

// ---------------------------------------------------------------- gain

TEST_F(TavaRangeGainTest, ARangeAtItsEndStepsTheGainInTheSameCall) {
  app.rangeSteps = false;
  feed(t0, {0.1f});
  EXPECT_EQ(app.rangeCalls, (RangeCalls{{0, -1}}));
  ASSERT_EQ(rack.demodulatorCommands.size(), 1u);
  EXPECT_EQ(rack.demodulatorCommands[0].second.gain, demod_t::GAIN_HIGH);
  EXPECT_FALSE(app.channels[0].stable);
  EXPECT_EQ(uint64_t(app.channels[0].stableAfter), uint64_t(t0 + 600 * kSecond));
  EXPECT_EQ(log(), "Adjusted Probe101 Demod Gain by -1, signal ampl = 0.5, range = 5\n");
}

TEST_F(TavaRangeGainTest, FixedRangeAndAutomaticGainStepOncePerSettledSetToTheEnd) {
  app.cfg.channelRange(0, TavaConfig::channel_t::RANGE_5_0V);
  app.channels[0].demodulator.gain = demod_t::GAIN_LOW;
  std::vector<int> gains;
  for (int n = 0; n < 5; ++n) {
    feed(t0 + n * kSecond, {0.1f});
    if (!app.channels[0].stable) {
      report(0);
      gains.push_back(app.channels[0].demodulator.gain);
    }
  }
  EXPECT_EQ(gains, (std::vector<int>{demod_t::GAIN_MEDIUM, demod_t::GAIN_NORMAL, demod_t::GAIN_HIGH}));
  EXPECT_TRUE(app.rangeCalls.empty());
  // A large signal steps the other way.
  feed(t0 + 10 * kSecond, {0.99f});
  EXPECT_EQ(rack.demodulatorCommands.back().second.gain, demod_t::GAIN_NORMAL);
}

TEST_F(TavaRangeGainTest, RangeStepsAreLoggedEvenWithAFixedGain) {
  app.cfg.probeDemodulator(
      0, demod_t(demod_t::OSC_AUTO, demod_t::GAIN_NORMAL, demod_t::AC_AUTO, demod_t::FILTER_400K, false));
  feed(t0, {0.99f});
  EXPECT_EQ(log(), "Adjusted Probe101 A/D range by 1, signal ampl = 4.94922, range = 5\n");
  app.cfg.channelRange(0, TavaConfig::channel_t::RANGE_5_0V);
  feed(t0 + 1 * kSecond, {0.1f});  // fixed gain, fixed range: nothing
  EXPECT_TRUE(rack.demodulatorCommands.empty());
}

// ---------------------------------------------------------------- oscillator and AC coupling

// Blade-pass rate switching with the factory limits (oscillator and AC
// 50..100 per second) and re-tuning after 3600 s in reduced drive.
TEST_F(TavaRangeGainTest, OscillatorAndAcFollowTheBladePassRate) {
  struct case_t {
    const char* what;
    demod_t::osc_t osc;
    demod_t::ac_t ac;
    float speed;             // x 2 blades = blade passes per second
    int64_t sinceOscChange;  // s from oscChangeAfter to the data
    demod_t::osc_t nextOsc;  // what is sent; no command when both stay
    demod_t::ac_t nextAc;
  };
  const case_t cases[] = {
      {"at the lower limit", demod_t::OSC_ON, demod_t::AC_NORMAL, 25, 1, demod_t::OSC_ON, demod_t::AC_NORMAL},
      {"below it", demod_t::OSC_ON, demod_t::AC_NORMAL, 24, 1, demod_t::OSC_REDUCED, demod_t::AC_NORMAL},
      {"too soon after a change", demod_t::OSC_ON, demod_t::AC_NORMAL, 24, 0, demod_t::OSC_ON, demod_t::AC_SLOW},
      {"at the upper limit", demod_t::OSC_REDUCED, demod_t::AC_SLOW, 50, 1, demod_t::OSC_REDUCED, demod_t::AC_SLOW},
      {"above it", demod_t::OSC_REDUCED, demod_t::AC_SLOW, 51, 1, demod_t::OSC_ON, demod_t::AC_SLOW},
      {"AC above it", demod_t::OSC_ON, demod_t::AC_SLOW, 51, 1, demod_t::OSC_ON, demod_t::AC_NORMAL},
      {"re-tune not yet", demod_t::OSC_REDUCED, demod_t::AC_NORMAL, 40, 3600, demod_t::OSC_REDUCED, demod_t::AC_NORMAL},
      {"re-tune", demod_t::OSC_REDUCED, demod_t::AC_NORMAL, 40, 3601, demod_t::OSC_ON, demod_t::AC_NORMAL},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    withProbes(1);
    rack.demodulatorCommands.clear();
    app.channels[0].demodulator.osc = c.osc;
    app.channels[0].demodulator.ac = c.ac;
    app.channels[0].oscChangeAfter = t0 - c.sinceOscChange * kSecond;
    feed(t0, {0.5f}, 2, c.speed);
    if (c.nextOsc == c.osc && c.nextAc == c.ac) {
      EXPECT_TRUE(rack.demodulatorCommands.empty());
      continue;
    }
    ASSERT_EQ(rack.demodulatorCommands.size(), 1u);
    EXPECT_EQ(rack.demodulatorCommands[0].second.osc, c.nextOsc);
    EXPECT_EQ(rack.demodulatorCommands[0].second.ac, c.nextAc);
    EXPECT_EQ(uint64_t(app.channels[0].stableAfter), uint64_t(t0 + 600 * kSecond));
  }
  EXPECT_EQ(log(), "");  // none of these changes is logged
}

TEST_F(TavaRangeGainTest, FixedOscillatorAndAcAreNeverSwitched) {
  app.cfg.probeDemodulator(
      0, demod_t(demod_t::OSC_ON, demod_t::GAIN_AUTO, demod_t::AC_NORMAL, demod_t::FILTER_400K, false));
  feed(t0, {0.5f}, 2, 10);
  EXPECT_TRUE(rack.demodulatorCommands.empty());
}

// ---------------------------------------------------------------- log

TEST_F(TavaRangeGainTest, TheLogIsTruncatedWhenTheChannelsFirstSettle) {
  std::ofstream(logPath) << "older run\n";
  app.channels[0].stableAfter = t0 + kSecond;
  feed(t0, {0.1f});
  EXPECT_EQ(log(), "older run\n");
  feed(t0 + kSecond, {0.5f});
  EXPECT_EQ(log(), "");
}

TEST_F(TavaRangeGainTest, ALogPlantedAsASymbolicLinkIsNotFollowed) {
  const std::string target = logPath + ".target";
  std::ofstream(target) << "keep\n";
  fs::create_symlink(target, logPath);
  feed(t0, {0.1f});
  EXPECT_EQ(app.rangeCalls.size(), 1u);  // adjusting goes on without a log
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep\n");
  fs::remove(target);
}

}  // namespace
