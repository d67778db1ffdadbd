// tqsynth: the synthetic captures are exact where its --help says they are.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TavaData.h"
#include "TavaRawCapture.h"

namespace {

struct ToolRun {
  int status;
  std::string output;  // standard output and error
};

class Tqsynth : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/tqsynth-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The shell splits args at spaces, and 2>&1 merges both output streams. The pipe is read to end
  // of file before pclose, so long output cannot leave the tool blocked or cut off.
  ToolRun run(const std::string& args) {
    std::string command = std::string(TQ_BINARY_DIR) + "/tools/tqsynth " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun r{-1, ""};
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      r.output.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  std::vector<uint8_t> read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Copies a value from a byte offset within a record; memcpy avoids a misaligned load. The vector
  // must reach past the end of the value.
  template <class T>
  static T field(const std::vector<uint8_t>& bytes, size_t block, size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + block * TavaRawCapture::BLOCK_SIZE + offset, sizeof v);
    return v;
  }
  // Samples are interleaved, four 16-bit channels a scan, after the record's header. With 262144
  // scans a block, scan 270000 is block 1, s = 7856, and its channel 2 is 16-bit value 31426 after
  // the header.
  static int16_t sample(const std::vector<uint8_t>& bytes, uint64_t scan, unsigned channel) {
    size_t block = scan / TavaData::RAW_BLOCKSIZE, s = scan % TavaData::RAW_BLOCKSIZE;
    return field<int16_t>(bytes, block, TavaRawCapture::HEADER_SIZE + (s * 4 + channel) * 2);
  }
  // Trigger positions are stored relative to their block; adding the block's first scan makes them
  // absolute, so 7856 in block 1 becomes 270000.
  static std::vector<uint64_t> tags(const std::vector<uint8_t>& bytes, size_t blocks) {
    std::vector<uint64_t> out;
    for (size_t b = 0; b < blocks; ++b) {
      uint32_t n = field<uint32_t>(bytes, b, TavaRawCapture::OFFSET_NUM_TRIGGERS);
      for (uint32_t i = 0; i < n; ++i)
        out.push_back(b * TavaData::RAW_BLOCKSIZE +
                      field<uint32_t>(bytes, b, TavaRawCapture::OFFSET_TRIGGER_SAMPLES + 4 * i));
    }
    return out;
  }

  std::string dir;
};

TEST_F(Tqsynth, ConstantSpeedPutsTagsAndBladesOnKnownScans) {
  // 6000 rpm at 1 MHz: 10000 scans a revolution, 10 blades 1000 scans apart;
  // blade 3 stands higher, blade 7 lower.
  ToolRun r =
      run("--blocks 2 --host 2 --time 1000000 --pulse 0:3:1500 --pulse 0:7:400 --blades 0:10 --blades 2:4 "
          "--offset 2:0.125 " +
          dir + "/c.raw");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<uint8_t> bytes = read("c.raw");
  ASSERT_EQ(bytes.size(), 2u * TavaRawCapture::BLOCK_SIZE);
  for (size_t b = 0; b < 2; ++b) {
    EXPECT_EQ(field<uint32_t>(bytes, b, TavaRawCapture::OFFSET_SIZE), 4528u);
    EXPECT_EQ(field<uint16_t>(bytes, b, TavaRawCapture::OFFSET_TYPE), 0u);
    EXPECT_EQ(field<uint16_t>(bytes, b, TavaRawCapture::OFFSET_HOST), 2u);
    // A block of 262144 scans at 1 MHz lasts 262144 microseconds, so the time advances by as much
    // as the start sample.
    EXPECT_EQ(field<uint64_t>(bytes, b, TavaRawCapture::OFFSET_TIME), 1000000u + b * 262144u);
    EXPECT_EQ(field<uint64_t>(bytes, b, TavaRawCapture::OFFSET_START_SAMPLE), b * 262144u);
  }
  // 262144 / 10000 is 26.2, so revolutions 0 to 26 begin in the first block; 524288 / 10000 is
  // 52.4, which leaves 27 to 52 for the second.
  EXPECT_EQ(field<uint32_t>(bytes, 0, TavaRawCapture::OFFSET_NUM_TRIGGERS), 27u);  // 0 .. 260000
  EXPECT_EQ(field<uint32_t>(bytes, 1, TavaRawCapture::OFFSET_NUM_TRIGGERS), 26u);  // 270000 .. 520000
  std::vector<uint64_t> t = tags(bytes, 2);
  for (size_t k = 0; k < t.size(); ++k)
    ASSERT_EQ(t[k], k * 10000) << k;

  // Only the 52 complete revolutions are checked; the one from scan 520000 is cut off by the end
  // of the data.
  for (uint64_t rev = 0; rev < 52; ++rev) {
    for (unsigned blade = 0; blade < 10; ++blade) {
      uint64_t pass = rev * 10000 + blade * 1000;
      int16_t height = blade == 3 ? 1500 : blade == 7 ? 400 : 1000;
      ASSERT_EQ(sample(bytes, pass, 0), height) << rev << " " << blade;
      ASSERT_LT(sample(bytes, pass + 60, 0), height);  // a pulse is a quarter pitch wide
      // A quarter of the 1000-scan pitch is 250 scans, so the pulse has reached zero 125 scans
      // from its peak.
      ASSERT_EQ(sample(bytes, pass + 125, 0), 0);
      ASSERT_EQ(sample(bytes, pass + 500, 0), 0);
    }
    // Channel 2: 4 blades, blade 0 at an eighth of a revolution.
    for (unsigned blade = 0; blade < 4; ++blade)
      ASSERT_EQ(sample(bytes, rev * 10000 + 1250 + blade * 2500, 2), 1000) << rev << " " << blade;
  }
  // 7 shares no factor with the 10000 scans of a revolution, so the two revolutions are probed at
  // different phases.
  for (uint64_t s = 0; s < 20000; s += 7)
    ASSERT_EQ(sample(bytes, s, 1), 0);  // no blades on channel 1
}

TEST_F(Tqsynth, RampTagsAndPassesFollowThePhaseFormula) {
  // 3000 rpm rising to 9000 rpm over three blocks, revolution phase 0.25 at scan 0.
  ToolRun r = run("--blocks 3 --speed 3000 --end-speed 9000 --phase 0.25 --blades 1:7 --offset 1:0.5 --events " + dir +
                  "/ev.csv " + dir + "/r.raw");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<uint8_t> bytes = read("r.raw");
  const double s0 = 50, s1 = 150, total = 3 * 262144.0, rate = 1e6;
  // Revolutions turned at scan n: the start phase plus the integral of a speed rising linearly
  // from 50 to 150 revolutions a second. At the end it is 0.25 + 78.6432 = 78.8932, so 78 tags are
  // due.
  auto theta = [&](double n) { return 0.25 + (s0 * n + (s1 - s0) * n * n / (2 * total)) / rate; };
  std::vector<uint64_t> t = tags(bytes, 3);
  ASSERT_FALSE(t.empty());
  // The start phase of 0.25 puts the beginning of revolution 0 before scan 0, so the first tag
  // belongs to revolution 1.
  for (size_t k = 0; k < t.size(); ++k) {
    // Revolution k + 1 begins between the scan before the tag and the tag.
    EXPECT_GE(theta(double(t[k])), double(k + 1) - 1e-9) << k;
    EXPECT_LT(theta(double(t[k]) - 1), double(k + 1)) << k;
  }
  EXPECT_GT(theta(total), double(t.size()));
  EXPECT_LT(theta(total), double(t.size() + 1));

  std::ifstream events(dir + "/ev.csv");
  std::vector<uint64_t> listedTags;
  size_t passes = 0;
  for (std::string line; std::getline(events, line);) {
    if (line.rfind("tag,", 0) == 0) {
      unsigned long long rev, scan;
      ASSERT_EQ(std::sscanf(line.c_str(), "tag,%llu,%llu", &rev, &scan), 2);
      EXPECT_EQ(rev, listedTags.size() + 1);
      listedTags.push_back(scan);
      continue;
    }
    int channel, blade;
    unsigned long long rev;
    double scan;
    ASSERT_EQ(std::sscanf(line.c_str(), "blade,%d,%llu,%d,%lf", &channel, &rev, &blade, &scan), 4) << line;
    EXPECT_EQ(channel, 1);
    // A scan is at least 5e-5 of a revolution here, so this tolerance holds only if the list gives
    // fractional scan positions.
    EXPECT_NEAR(theta(scan), double(rev) + 0.5 + blade / 7.0, 1e-9) << line;
    // The pulse peaks on the scan nearest the pass.
    uint64_t nearest = uint64_t(std::llround(scan));
    if (nearest > 0 && nearest + 1 < total) {
      EXPECT_GE(sample(bytes, nearest, 1), sample(bytes, nearest - 1, 1)) << line;
      EXPECT_GE(sample(bytes, nearest, 1), sample(bytes, nearest + 1, 1)) << line;
    }
    ++passes;
  }
  EXPECT_EQ(listedTags, t);
  // Fails if the list had no blade lines, which the loop alone would let pass.
  EXPECT_GT(passes, 7u * 10);
}

TEST_F(Tqsynth, TextFormReplaysToTheSameCounts) {
  ToolRun raw = run("--blocks 1 --noise 300 --seed 5 --baseline -20 " + dir + "/n.raw");
  // Same seed and settings as the raw run, so both forms must carry the same noise.
  ToolRun text = run("--blocks 1 --noise 300 --seed 5 --baseline -20 --text " + dir + "/n.csv");
  ASSERT_EQ(raw.status, 0) << raw.output;
  ASSERT_EQ(text.status, 0) << text.output;
  std::vector<uint8_t> bytes = read("n.raw");
  std::ifstream in(dir + "/n.csv");
  size_t lines = 0;
  bool noisy = false;
  for (std::string line; std::getline(in, line); ++lines) {
    double t, v[4];
    ASSERT_EQ(std::sscanf(line.c_str(), " %lf , %lf , %lf , %lf , %lf", &t, &v[0], &v[1], &v[2], &v[3]), 5);
    EXPECT_DOUBLE_EQ(t, lines * 16 / 1e6);
    for (unsigned c = 0; c < 4; ++c) {
      int16_t expected = sample(bytes, lines * 16, c);
      // Truncation toward zero makes this strict: a count of -20 is -0.1 in the text, and -0.0999
      // would come back as -19.
      ASSERT_EQ(int16_t(std::trunc(v[c] * 200)), expected) << line;  // the replay's conversion
      noisy |= c == 3 && expected != -20;
    }
  }
  EXPECT_EQ(lines, 16384u);
  EXPECT_TRUE(noisy);
}

TEST_F(Tqsynth, RefusesWhatItCannotWrite) {
  std::string out = " " + dir + "/x.raw";
  // For the speed case, 300000 rpm is 5000 revolutions a second, which puts about 1310 tags in one
  // 262144-scan block.
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"--blocks 1", "no output file"},
      {"--blades 4:10" + out, "--blades: out of range: 4"},
      {"--pulse 0:10:5" + out, "--pulse: channel 0 has no blade 10"},
      {"--speed fast" + out, "--speed: not a number: fast"},
      {"--offset 0:1" + out, "--offset: out of range: 1"},
      {"--blocks 2 --speed 300000" + out, "more than the 1072 a record holds"},
      {"--bogus 1" + out, "unknown option --bogus"},
      {"/nonexistent/dir/x.raw", "can not write /nonexistent/dir/x.raw"},
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
    // A refused run must leave no file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.raw")) << c.args;
  }
  ToolRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("theta(n) = PHASE"), std::string::npos);
}

}  // namespace
