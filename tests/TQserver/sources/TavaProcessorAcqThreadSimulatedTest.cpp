// labels: tsan
#include "TavaProcessorAcqThreadSimulated.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "TavaProcessorTestSupport.h"

using namespace tqtest;

namespace {

using Sim = TavaProcessorAcqThreadSimulated;

TEST(TavaSimulatorTables, PulseTablePeaksAtPhaseZeroAndRestsAtHalfAPitch) {
  static int16_t table[Sim::TABLE_SIZE];
  Sim::makeDataTable(table, 1, 0.0);
  EXPECT_EQ(table[0], 32000);
  EXPECT_EQ(table[32768], -8000);
  Sim::makeDataTable(table, 4, 0.5);  // a dip: two humps around phase 0
  EXPECT_NEAR(table[0], 12000, 1);    // (1 - dip) * 40000 - 8000
  EXPECT_EQ(table[32768], -8000);
  int16_t peak = *std::max_element(table, table + Sim::TABLE_SIZE);
  EXPECT_GE(peak, 31990);
  Sim::makeDataTable(table, 10, 1.0);  // full dip
  EXPECT_EQ(table[0], -8000);
}

TEST(TavaSimulatorTables, NoiseIsTheSameOnEveryStartAndStaysInRange) {
  static int16_t a[Sim::TABLE_SIZE], b[Sim::TABLE_SIZE];
  Sim::makeNoiseTable(a);
  Sim::makeNoiseTable(b);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  double sum = 0;
  for (int16_t v : a) {
    ASSERT_LE(std::abs(v), 32500);
    sum += v;
  }
  EXPECT_LT(std::fabs(sum / double(Sim::TABLE_SIZE)), 500);
}

// Every sum the channels can reach, and beyond up to 2^23, scales to the
// truncated integer quotient, whatever channel it is on.
TEST(TavaSimulatorTables, ScalingTruncatesLikeIntegerDivisionOverTheWholeRange) {
  static int32_t sums[TavaData::NUM_CHANNELS][Sim::CHUNK];
  static TavaData::scan_t scans[Sim::CHUNK];
  const int32_t top = 1 << 23;
  const int32_t perChunk = int32_t(TavaData::NUM_CHANNELS) * int32_t(Sim::CHUNK);
  for (int32_t from = -top; from < top; from += perChunk) {
    for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
      for (unsigned k = 0; k < Sim::CHUNK; ++k)
        sums[c][k] = from + int32_t(k * TavaData::NUM_CHANNELS + c);
    Sim::scaleChunk(sums, scans);
    for (unsigned k = 0; k < Sim::CHUNK; ++k)
      for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
        ASSERT_EQ(scans[k][c], sums[c][k] / 1600) << sums[c][k];
  }
}

// The skipping search finds the same wraps as stepping scan by scan.
TEST(TavaSimulatorTables, WrapSearchMatchesStepping) {
  const uint64_t at6000rpm = uint64_t(6000 * (18446744073709551616.0 / 60e6));
  struct Case {
    uint64_t phase, inc;
  } cases[] = {{0, 0}, {0, at6000rpm}, {12345678901234ull, at6000rpm}, {~0ull, 3}, {0, ~0ull / 7}, {5, 1ull << 63}};
  for (const Case& c : cases) {
    uint64_t stepped = c.phase;
    std::vector<uint32_t> expected;
    for (uint32_t s = 0; s < 262144; ++s) {
      uint64_t next = stepped + c.inc;
      if (next < stepped)
        expected.push_back(s);
      stepped = next;
    }
    uint64_t phase = c.phase;
    std::vector<uint32_t> found(200000);
    uint32_t n = Sim::findWraps(phase, c.inc, 262144, found.data(), uint32_t(found.size()));
    found.resize(std::min<size_t>(n, found.size()));
    EXPECT_EQ(n, expected.size()) << c.inc;
    EXPECT_EQ(found, std::vector<uint32_t>(expected.begin(), expected.begin() + found.size())) << c.inc;
    EXPECT_EQ(phase, stepped) << c.inc;
  }
}

TEST(TavaSimulatorTables, TagsAt1MHzAnd6000RpmAre26Or27ABlock) {
  const uint64_t inc = uint64_t(6000 * (18446744073709551616.0 / 60e6));
  uint64_t phase = 0;
  uint32_t tags[1072];
  for (int block = 0; block < 20; ++block) {
    uint32_t n = Sim::findWraps(phase, inc, 262144, tags, 1072);
    EXPECT_TRUE(n == 26 || n == 27) << block << ": " << n;
  }
}

// A simulated pipeline whose consumers note every block of their channel.
struct Simulated {
  std::unique_ptr<TestHost> host;
  std::unique_ptr<TavaProcessor> proc;
  UtilString errors;
  TavaSimulator settings;

  Simulated(const TavaConfig& cfg, bool hold = false) : settings(cfg) {
    host = std::make_unique<TestHost>(cfg);
    host->_simulated = true;
    proc.reset(TavaProcessor::create(host.get(), errors, recordThreads(hold)));
    settings.start = true;
    settings.noiseValue[0] = settings.noiseValue[1] = settings.noiseValue[2] = settings.noiseValue[3] = 0;
  }
  RecordThread& consumer(unsigned c) { return *static_cast<RecordThread*>(proc->channel(c)->pllThread); }
  Sim& sim() { return *static_cast<Sim*>(proc->acqThread()); }
  void start() {
    proc->simulator(settings);
    proc->start();
  }
  void waitFor(unsigned c, size_t n) {
    while (consumer(c).count() < n && proc->acqThread()->running())
      std::this_thread::yield();
  }
  // Runs until channel c has seen n blocks; stops; the held blocks.
  std::vector<TavaData> take(unsigned c, size_t n) {
    start();
    waitFor(c, n);
    proc->stop();
    return consumer(c).held;
  }
};

TavaConfig engineConfig(std::vector<unsigned> channels, double rate, double maxSpeed = 10000, double maxRate = 2000) {
  TavaConfig cfg = makeConfig(std::move(channels), rate);
  TavaConfig::engine_t e = cfg.engine();
  e.maximumSpeed = maxSpeed;
  e.maxSpeedRate = maxRate;
  cfg.engine(e);
  return cfg;
}

TEST(TavaSimulatedAcquisition, IsTheSourceOfASimulatedServerAndWaitsForStart) {
  Simulated s(engineConfig({0}, 1e6), false);
  ASSERT_TRUE(s.proc) << s.errors.str();
  EXPECT_STREQ(s.proc->acqThread()->name(), "simulator");
  s.proc->start();  // without settings: not started
  uint64_t before = s.host->clock;
  while (s.host->clock < before + 2000000)  // two seconds idle
    std::this_thread::yield();
  EXPECT_EQ(s.consumer(0).count(), 0u);
}

TEST(TavaSimulatedAcquisition, BlocksFollowEachOtherWithTagsOneRevolutionApart) {
  Simulated s(engineConfig({0, 2}, 1e6), true);
  s.settings.speedValue = 6000;
  for (auto& ch : s.host->_channels)
    ch.stable = true;
  std::vector<TavaData> blocks = s.take(0, 3);
  ASSERT_GE(blocks.size(), 3u);
  uint64_t start = blocks[0]->time;
  std::vector<uint64_t> tags;
  for (size_t k = 0; k < 3; ++k) {
    const TavaData& b = blocks[k];
    EXPECT_EQ(b->raw.startSample, k * 262144);
    EXPECT_EQ(b->time, start + k * 262144);  // first sample, microseconds at 1 MHz
    EXPECT_TRUE(b->raw.numTriggers == 26 || b->raw.numTriggers == 27) << b->raw.numTriggers;
    for (uint32_t i = 0; i < b->raw.numTriggers; ++i)
      tags.push_back(k * 262144 + b->raw.triggerSamples[i]);
    for (unsigned c = 0; c < 4; ++c) {
      EXPECT_FLOAT_EQ(b->raw.channelScale[c], 10.0f / 4096);
      EXPECT_FLOAT_EQ(b->raw.channelRange[c], 5.0f);
      EXPECT_EQ(b->raw.channelInfo[c].range, 0);
      EXPECT_EQ(b->raw.channelInfo[c].stable, 1);
    }
  }
  for (size_t i = 1; i < tags.size(); ++i)
    EXPECT_NEAR(double(tags[i] - tags[i - 1]), 10000.0, 1.0);
  // Paced: block k is made no more than 50 ms before block k - 1 ends.
  std::vector<SeenBlock> seen = s.consumer(0).seen();
  for (size_t k = 1; k < 3; ++k)
    EXPECT_GE(seen[k].clock, start + k * 262144 - 50000) << k;
}

TEST(TavaSimulatedAcquisition, PulsesPerRevolutionFollowTheOwnBoardsProbesWithAMarkerBlade) {
  // Two boards; this server is board 1, whose channel 0 probe sits on a
  // stage of 7 blades (board 0's on one of 3).
  TavaConfig cfg = engineConfig({}, 1e6);
  cfg.insertDaq(1, UtilToken("other-host"));
  cfg.insertStage(1);
  cfg.stageBlades(0, 3);
  cfg.stageBlades(1, 7);
  cfg.probeChannel(0, 0);  // board 0, channel 0
  cfg.probeChannel(1, 4);  // board 1, channel 0
  cfg.probeStage(1, 1);
  Simulated s(cfg, true);
  s.host->_configRole = 1;
  s.proc.reset(TavaProcessor::create(s.host.get(), s.errors, recordThreads(true)));
  ASSERT_TRUE(s.proc) << s.errors.str();
  s.settings.speedValue = 6000;
  std::vector<TavaData> blocks = s.take(0, 1);
  ASSERT_GE(blocks.size(), 1u);
  const TavaData& b = blocks[0];
  EXPECT_EQ(b->host, 1u);
  ASSERT_GE(b->raw.numTriggers, 3u);
  // One revolution from half a revolution after a tag, where no pulse is.
  uint32_t from = b->raw.triggerSamples[0] + 5000, to = b->raw.triggerSamples[1] + 5000;
  // Count pulse tops (above half height) per revolution on channel 0 and on
  // channel 1, which has no probe: one blade, the marker.
  for (unsigned c : {0u, 1u}) {
    int pulses = 0, markers = 0;
    bool inside = false;
    int16_t top = 0;
    for (uint32_t s2 = from; s2 < to; ++s2) {
      int16_t v = b->raw.data[s2][c];
      if (v > 600 && !inside)
        inside = true, top = v;
      else if (v > 600)
        top = std::max(top, v);
      else if (inside) {
        inside = false;
        ++pulses;
        markers += top > 1260;  // (32000 * 66) / 1600 = 1320; the others (32000 * 60) / 1600 = 1200
        EXPECT_TRUE(top >= 1150 && top <= 1320) << top;
      }
    }
    EXPECT_EQ(pulses, c == 0 ? 7 : 1) << c;
    EXPECT_EQ(markers, 1) << c;
  }
}

// The samples, scan by scan, as the simulator's rules state them: one
// blade phase per channel advancing by speed * blades per scan, the blade
// index moving on where the phase (signed) steps down, blade 0 drawn 11/10.
TEST(TavaSimulatedAcquisition, SamplesFollowTheScanByScanRules) {
  TavaConfig cfg = engineConfig({0, 2}, 1e6);
  cfg.insertStage(1);
  cfg.stageBlades(1, 7);
  cfg.probeStage(2, 1);
  cfg.probePosition(0, 0.7, 0, 0);
  cfg.probePosition(2, 4.0, 0, 0);
  Simulated s(cfg, true);
  ASSERT_TRUE(s.proc) << s.errors.str();
  s.settings.speedValue = 5000;
  s.settings.pulseShape = 3;
  s.settings.pulseDip = 20;
  int32_t pulses[4] = {60, 40, 80, 100}, noises[4] = {7, 3, 5, 0};
  for (unsigned c = 0; c < 4; ++c) {
    s.settings.pulseValue[c] = pulses[c];
    s.settings.noiseValue[c] = noises[c];
  }
  std::vector<TavaData> blocks = s.take(0, 2);
  ASSERT_GE(blocks.size(), 2u);

  static int16_t noise[Sim::TABLE_SIZE], data[Sim::TABLE_SIZE];
  Sim::makeNoiseTable(noise);
  Sim::makeDataTable(data, 3, 0.2);
  const uint64_t inc = uint64_t(5000 * (18446744073709551616.0 / 60e6));
  uint64_t phase[4] = {}, blade[4] = {}, blades[4] = {10, 1, 7, 1};
  const double radial[4] = {0.7, 0, 4.0, 0};
  for (unsigned c : {0u, 2u}) {
    double x = double(blades[c]) * (1 - radial[c] / (2 * std::numbers::pi));
    phase[c] = uint64_t(x * 281474976710656.0) << 16;
    blade[c] = uint64_t(x) % blades[c];
  }
  uint32_t noiseIndex = 131;
  for (size_t b = 0; b < 2; ++b) {
    for (unsigned c = 0; c < 4; ++c) {
      uint32_t j = noiseIndex + 262161 * c;
      for (uint32_t s2 = 0; s2 < 262144; ++s2, ++j) {
        int32_t a = blade[c] == 0 ? (11 * pulses[c]) / 10 : (10 * pulses[c]) / 10;
        int16_t expected = int16_t((noise[j % 65536] * noises[c] + data[phase[c] >> 48] * a) / 1600);
        ASSERT_EQ(blocks[b]->raw.data[s2][c], expected) << "block " << b << " channel " << c << " scan " << s2;
        uint64_t next = phase[c] + inc * blades[c];
        if (int64_t(next) < int64_t(phase[c]))
          blade[c] = (blade[c] + 1) % blades[c];
        phase[c] = next;
      }
    }
    noiseIndex += 1048644;
  }
}

TEST(TavaSimulatedAcquisition, SpeedZeroStandsStill) {
  Simulated s(engineConfig({0}, 1e6), true);
  s.settings.speedValue = 0;
  std::vector<TavaData> blocks = s.take(0, 2);
  ASSERT_GE(blocks.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(blocks[k]->raw.numTriggers, 0u);
    int16_t first = blocks[k]->raw.data[0][0];
    for (uint32_t s2 = 0; s2 < 262144; s2 += 97)
      ASSERT_EQ(blocks[k]->raw.data[s2][0], first);
  }
}

TEST(TavaSimulatedAcquisition, NoTagsWithoutTheTrigger) {
  Simulated s(engineConfig({0}, 1e6), true);
  s.settings.speedValue = 6000;
  s.settings.triggerEnable = false;
  for (const TavaData& b : s.take(0, 2))
    EXPECT_EQ(b->raw.numTriggers, 0u);
}

TEST(TavaSimulatedAcquisition, ClientSettingsAreClampedBeforeUse) {
  Simulated s(engineConfig({0}, 1e6), true);
  s.settings.speedValue = std::numeric_limits<double>::quiet_NaN();  // acts as 0
  s.settings.speedRate = -5;
  s.settings.pulseShape = 0;
  s.settings.pulseValue[0] = 1000;  // clamped to 100
  std::vector<TavaData> blocks = s.take(0, 1);
  ASSERT_GE(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->raw.numTriggers, 0u);
  EXPECT_EQ(blocks[0]->raw.data[0][0], (32000 * 110) / 1600);  // shape 1, marker blade at its peak
}

TEST(TavaSimulatedAcquisition, SpeedFollowsItsSetValueOrSweeps) {
  TavaConfig cfg = engineConfig({0}, 1e6, 10000, 2000);
  TestHost host(cfg);
  host._simulated = true;
  UtilString errors;
  std::unique_ptr<TavaProcessor> proc(TavaProcessor::create(&host, errors, TavaProcessor::threads_t()));
  ASSERT_TRUE(proc);
  const double step = 1000 * proc->blockTime();  // rpm per block at 1000 rpm/s

  TavaSimulator set(cfg);
  set.speedRate = 1000;
  set.sweepEnable = true;
  int dir = 1;
  double speed = Sim::nextSpeed(0, dir, set, proc->blockTime(), 10000, true);
  EXPECT_EQ(speed, set.speedValue);  // the first block takes the set value
  speed = 0;
  std::vector<double> turns;
  for (int block = 0; block < 400; ++block) {
    double next = Sim::nextSpeed(speed, dir, set, proc->blockTime(), 10000, false);
    EXPECT_EQ(set.speedValue, next);  // written back
    if (next != 10000 && next != 0 && speed != 10000 && speed != 0) {
      ASSERT_NEAR(std::fabs(next - speed), step, 1e-9) << block;
    }
    if (next == 10000 || next == 0)
      turns.push_back(next);
    speed = next;
  }
  // Up to 10000 exactly, down to 0 exactly, up again.
  ASSERT_GE(turns.size(), 2u);
  EXPECT_EQ(turns[0], 10000.0);
  EXPECT_EQ(turns[1], 0.0);

  set.sweepEnable = false;
  set.speedValue = 3000;
  EXPECT_NEAR(Sim::nextSpeed(2000, dir, set, proc->blockTime(), 10000, false), 2000 + step, 1e-9);
  EXPECT_EQ(Sim::nextSpeed(2990, dir, set, proc->blockTime(), 10000, false), 3000);
  EXPECT_NEAR(Sim::nextSpeed(4000, dir, set, proc->blockTime(), 10000, false), 4000 - step, 1e-9);
}

TEST(TavaSimulatedAcquisition, RestartCarriesOnTheSamplesAndTheClock) {
  Simulated s(engineConfig({0}, 1e6), true);
  s.settings.speedValue = 600;
  s.start();
  s.waitFor(0, 2);
  s.settings.start = false;
  s.proc->simulator(s.settings);
  // Idle for ten seconds of the simulator's clock.
  uint64_t idleFrom = s.host->clock;
  while (s.host->clock < idleFrom + 10000000)
    std::this_thread::yield();
  uint64_t restartFrom = s.host->clock;
  s.settings.start = true;
  s.proc->simulator(s.settings);
  uint64_t restartTo = s.host->clock;  // the simulator's clock runs on while it idles
  // The first block after the pause: the first whose time jumps.
  std::vector<SeenBlock> seen;
  size_t k = 0;
  while (k == 0 && s.proc->acqThread()->running()) {
    seen = s.consumer(0).seen();
    for (size_t i = 1; i < seen.size() && !k; ++i)
      if (seen[i].time - seen[i - 1].time > 1000000)
        k = i;
  }
  s.proc->stop();
  ASSERT_GT(k, 0u) << "no block after the restart";
  EXPECT_EQ(seen[k].startSample, seen[k - 1].startSample + 262144);
  // Stamped when the simulator noticed, within one idle step of the request.
  EXPECT_GE(seen[k].time, restartFrom - 200000);
  EXPECT_LE(seen[k].time, restartTo + 200000);
}

TEST(TavaSimulatedAcquisition, BlocksHeldTooLongOverflowTheBuffer) {
  // 500 kHz: 30 blocks in 16 s, a ring of 32, overflow at 28 held.
  Simulated s(engineConfig({0}, 5e5), true);
  s.settings.speedValue = 3000;
  s.start();
  while (s.proc->acqThread()->running())
    std::this_thread::yield();
  EXPECT_STREQ(s.proc->error(), "Data buffer overflow");
  EXPECT_EQ(s.host->errors, 1);
  EXPECT_EQ(s.sim().pool().limit(), 32u);
  EXPECT_EQ(s.sim().pool().inFlight(), 28u);
}

}  // namespace
