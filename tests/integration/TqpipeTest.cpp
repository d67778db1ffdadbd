// tqpipe on captures from tqsynth: the whole pipeline, from the raw reader
// to the output thread, gives the speed, sync words, blade positions and
// clearances that the synthetic rotor and the calibration table dictate.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TavaConfig.h"

namespace {

// Checks the measuring chain end to end: a configuration is saved, tqsynth writes a capture of a
// described rotor, tqpipe processes both, and its text output is parsed into one set_t per line
// for comparison with computed values. writeConfig() has to run before pipeline(), because both
// share the temporary directory and tqpipe reads pipe.cfg from it. In the rotor tests the offsets
// given to writeConfig() and to tqsynth must agree, or the blades would not land at their expected
// positions.
struct channel_t {
  unsigned index;
  bool valid;
  double rms;
  std::vector<std::pair<double, double>> blades;  // position, clearance
};
struct set_t {
  uint64_t rev;
  double speed;
  uint32_t sync;
  std::vector<channel_t> channels;
};

std::vector<set_t> parse(const std::string& text) {
  std::vector<set_t> sets;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    set_t s;
    std::string sync;
    // Lines that do not begin with two numbers and a word are skipped.
    if (!(in >> s.rev >> s.speed >> sync))
      continue;
    // The sync word is hexadecimal: "10" becomes 16.
    s.sync = uint32_t(std::stoul(sync, nullptr, 16));
    for (std::string word; in >> word;) {
      // A word with a colon opens a channel: "2!:0.5" gives index 2, not valid, rms 0.5. A word
      // with a slash adds a blade to the channel opened last: "0.0625/1.06" is position 0.0625 and
      // clearance 1.06. The number parsers stop at the first character that does not fit.
      size_t colon = word.find(':'), slash = word.find('/');
      if (colon != std::string::npos) {
        s.channels.push_back(
            {unsigned(std::stoul(word)), word[colon - 1] != '!', std::stod(word.substr(colon + 1)), {}});
      } else if (slash != std::string::npos && !s.channels.empty()) {
        s.channels.back().blades.push_back({std::stod(word), std::stod(word.substr(slash + 1))});
      }
    }
    sets.push_back(s);
  }
  return sets;
}

// The dns table: 3 V of blade signal is 0.5 mm, 0 V is 3.5 mm. tqsynth
// records 10/4096 V per count at the calibration gain.
constexpr double VOLTS_PER_COUNT = 10.0 / 4096;
// The table falls 3 mm over 3 V, so volts subtract directly as millimetres: 1000 counts are 2.44 V
// and give 1.06 mm, 600 counts are 1.46 V and give 2.04 mm.
double clearanceOf(double counts) { return 3.5 - counts * VOLTS_PER_COUNT; }

class Tqpipe : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tqpipe-test-XXXXXX";
    // mkdtemp writes the final name into pattern, which therefore has to be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // One board, 8 blades, probes on channels 0 and 2 at the given offsets
  // (revolutions from the tag to blade 0).
  void writeConfig(double offset0, double offset2) {
    TavaConfig cfg;
    cfg.name(UtilString("pipe"));
    cfg.sampleRate(1e6);
    cfg.lowSpeedUpdate(0.5);
    cfg.insertDaq(0, UtilToken("daq-host"));
    cfg.insertRack(0);
    cfg.stageBlades(0, 8);
    cfg.stageAlarms(0, 0.2, 0.4, 1.6, 2.0, 1, 1, 1, 1);
    TavaConfig::engine_t e = cfg.engine();
    e.maximumSpeed = 12000;
    e.minLockSpeed = 600;
    cfg.engine(e);
    // The same straight line as in clearanceOf(); change both together.
    const TavaConfig::probe_t::calpoint_t cal[] = {{0.5, 3.0, 3.0}, {3.5, 0.0, 0.0}};
    for (auto [c, offset] : {std::pair{0u, offset0}, std::pair{2u, offset2}}) {
      cfg.probeChannel(c, c);
      // Revolutions become radians: 0.6 is stored as about 3.77.
      cfg.probePosition(c, offset * 2 * M_PI, 0, 0);
      cfg.probeCalData(c, cal, 2);
      cfg.probeCalGain(c, TavaDemodulator::GAIN_NORMAL);
    }
    ASSERT_TRUE(cfg.save(UtilString((dir + "/pipe.cfg").c_str())));
  }

  static std::string run(const std::string& command, int* status = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    // pclose waits for the command and gives its wait status; a command ended by a signal is
    // reported as -1.
    int st = pclose(pipe);
    if (status)
      *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
  }
  std::vector<set_t> pipeline(const std::string& synth) {
    std::string tools = std::string(TQ_BINARY_DIR) + "/tools/";
    int status = -1;
    std::string out = run(tools + "tqsynth --baseline 200 " + synth + " " + dir + "/cap.raw 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    // Error output is not merged here as it is for tqsynth, because this text goes to parse().
    out = run(tools + "tqpipe " + dir + "/pipe.cfg " + dir + "/cap.raw", &status);
    EXPECT_EQ(status, 0) << out;
    return parse(out);
  }

  std::string dir;
};

TEST_F(Tqpipe, TaggedRotorAtTwoSpeeds) {
  writeConfig(0.1, 0.6);
  for (double rpm : {6000.0, 9000.0}) {
    auto sets = pipeline("--blocks 6 --speed " + std::to_string(rpm) +
                         " --blades 0:8 --blades 2:8 --offset 0:0.1 --offset 2:0.6 --pulse 2:3:600");
    size_t synced = 0;
    for (const auto& s : sets) {
      ASSERT_EQ(s.channels.size(), 2u);
      if (!s.sync)
        continue;
      ++synced;
      // A tagged rotor gives 16 in the low five bits; the ramp without tags below gives 1 or 4.
      EXPECT_EQ(s.sync & 31, 16u);
      // Speeds are in revolutions per second: 6000 rpm is 100, with 1 allowed either way.
      EXPECT_NEAR(s.speed, rpm / 60, 0.01 * rpm / 60);
      for (const auto& ch : s.channels) {
        ASSERT_EQ(ch.blades.size(), 8u);
        for (unsigned b = 0; b < 8; ++b) {
          const auto& [pos, clearance] = ch.blades[b];
          // Blade b sits in the middle of its eighth: blade 0 at 0.0625, blade 3 at 0.4375. Both
          // channels agree although their probes are half a revolution apart, as the configured
          // offsets are taken out.
          EXPECT_NEAR(pos, (b + 0.5) / 8, 2e-3);
          // The shorter blade shows the larger clearance at its own index
          // (rejected as an outlier by blade validation: negative).
          double expect = clearanceOf(ch.index == 2 && b == 3 ? 600 : 1000);
          EXPECT_NEAR(std::fabs(clearance), expect, 0.1) << ch.index << " " << b;
        }
      }
    }
    // Without this the loop would pass on output with no synchronised set at all. At least one
    // second's worth is asked for: more than 100 sets at 6000 rpm, 150 at 9000.
    EXPECT_GT(synced, size_t(rpm / 60 * 1.0));
  }
}

TEST_F(Tqpipe, BladeSynchronisedRampWithoutTags) {
  writeConfig(0.1, 0.6);
  auto sets = pipeline(
      "--blocks 12 --speed 3000 --end-speed 7000 --no-tags --blades 0:8 --blades 2:8 "
      "--offset 0:0.1 --offset 2:0.6");
  size_t synced = 0;
  double last = 0;
  for (const auto& s : sets) {
    if (!s.sync)
      continue;
    ++synced;
    EXPECT_TRUE((s.sync & 31) == 1 || (s.sync & 31) == 4);
    // Half a revolution per second of slack allows for measuring scatter between neighbouring
    // sets.
    EXPECT_GE(s.speed, last - 0.5);  // rising
    EXPECT_GT(s.speed, 3000 / 60.0 - 1);
    EXPECT_LT(s.speed, 7000 / 60.0 + 1);
    last = s.speed;
    for (const auto& ch : s.channels)
      for (const auto& [pos, clearance] : ch.blades) {
        // Scales the position to blade pitches, so 0.1875 becomes 1.0, and accepts any whole
        // number within 0.05. The blade's index is not compared, since this capture has no tag to
        // say which blade is first.
        EXPECT_NEAR(pos * 8 - 0.5, std::round(pos * 8 - 0.5), 0.05);
        EXPECT_NEAR(std::fabs(clearance), clearanceOf(1000), 0.1);  // negative: rejected by validation
      }
  }
  EXPECT_GT(synced, 100u);
  // The last synchronised set must be near the end of the ramp, above 108.3 of the final 116.7
  // revolutions per second.
  EXPECT_GT(last, 6500 / 60.0);
}

TEST_F(Tqpipe, NoisyChannelWithoutReferenceGivesPseudoRevolutions) {
  writeConfig(0.1, 0.6);
  // Blades only on channel 1, which has no probe: the probes see noise.
  auto sets = pipeline("--blocks 6 --no-tags --blades 1:8 --noise 30");
  ASSERT_EQ(sets.size(), 3u);  // 0.5 s each, once the data reach 4096 samples past them
  for (const auto& s : sets) {
    // Sets without a reference carry zeros for sync, revolution and speed, yet still list the
    // blades at evenly spaced positions, hence the tighter tolerance below.
    EXPECT_EQ(s.sync, 0u);
    EXPECT_EQ(s.rev, 0u);
    EXPECT_EQ(s.speed, 0);
    ASSERT_EQ(s.channels.size(), 2u);
    for (const auto& ch : s.channels)
      for (unsigned b = 0; b < 8; ++b)
        EXPECT_NEAR(ch.blades[b].first, (b + 0.5) / 8, 1e-4);
  }
}

TEST_F(Tqpipe, BadArgumentsAndConfigurationsAreRefusedWithAReason) {
  int status = 0;
  std::string tools = std::string(TQ_BINARY_DIR) + "/tools/";
  // Neither file exists yet; the message expected is the one about the configuration.
  std::string out = run(tools + "tqpipe " + dir + "/missing.cfg " + dir + "/cap.raw 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("does not load"), std::string::npos) << out;
  // With a configuration that loads, the refusal now has to come from the raw file.
  writeConfig(0.1, 0.6);
  out = run(tools + "tqpipe " + dir + "/pipe.cfg " + dir + "/missing.raw 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("Can not open raw data file"), std::string::npos) << out;
}

}  // namespace
