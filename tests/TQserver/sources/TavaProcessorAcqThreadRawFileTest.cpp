// labels: tsan
#include "TavaProcessorAcqThreadRawFile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "TavaProcessorTestSupport.h"
#include "TavaRawCapture.h"

using namespace tqtest;

namespace {

constexpr uint64_t kRecorded = 1700000000000000ull;  // recording time of block 0
constexpr uint64_t kBlockUs = 262144;                // one block at 1 MHz, microseconds

// A capture of n blocks: block k has sample 0 of channel 0 = 100 + k, the
// recorded time kRecorded + k blocks, and channel settings of its own.
std::vector<uint8_t> captureBytes(unsigned n) {
  ScanMemory memory;
  std::vector<uint8_t> bytes;
  for (unsigned k = 0; k < n; ++k) {
    TavaData d = memory.block(uint64_t(k) * 999, kRecorded + k * kBlockUs, 3);
    memory.scans[0][0] = int16_t(100 + k);
    d->raw.numTriggers = 2;
    d->raw.triggerSamples[0] = 5;
    d->raw.triggerSamples[1] = 262143;
    d->raw.channelInfo[1] = {1, 2, 0, 1, 3, 2, 1, 1};
    d->raw.channelScale[1] = 0.25f;
    d->raw.channelRange[1] = 2.5f;
    FILE* mem = tmpfile();
    EXPECT_TRUE(TavaRawCapture::write(mem, *d));
    std::rewind(mem);
    size_t at = bytes.size();
    bytes.resize(at + TavaRawCapture::BLOCK_SIZE);
    EXPECT_EQ(std::fread(bytes.data() + at, TavaRawCapture::BLOCK_SIZE, 1, mem), 1u);
    std::fclose(mem);
  }
  return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file-mode pipeline on channel 0 whose consumer notes every block.
struct Replay {
  TempDir dir;
  std::string path = dir.path + "/input";
  std::unique_ptr<TestHost> host;
  std::unique_ptr<TavaProcessor> proc;
  UtilString errors;

  explicit Replay(bool rewind = false, bool hold = false, double rate = 1e6) {
    host = std::make_unique<TestHost>(makeConfig({0}, rate));
    host->_dataFile = path.c_str();
    host->_rewindFile = rewind;
    _threads = recordThreads(hold);
  }
  bool build() {
    proc.reset(TavaProcessor::create(host.get(), errors, _threads));
    return proc != nullptr;
  }
  RecordThread& consumer() { return *static_cast<RecordThread*>(proc->channel(0)->pllThread); }
  auto* reader() { return static_cast<TavaProcessorAcqThreadRawFile*>(proc->acqThread()); }
  // Runs until the reader ends by itself and the consumer has taken every
  // block, then stops the pipeline; returns the reader's message.
  std::string runToEnd() {
    proc->start();
    while (proc->acqThread()->running())  // kill() would stop it
      std::this_thread::yield();
    while (proc->channel(0)->rawData.full())
      std::this_thread::yield();
    proc->stop();
    const char* e = proc->error();
    return e ? e : "(no message)";
  }
  // Runs until the consumer has seen n blocks, then stops.
  void runFor(size_t n) {
    proc->start();
    while (consumer().count() < n)
      std::this_thread::yield();
    proc->stop();
  }

 private:
  TavaProcessor::threads_t _threads;
};

TEST(TavaRawFileReplay, AMissingFileBuildsNoPipeline) {
  Replay r;
  EXPECT_FALSE(r.build());
  EXPECT_STREQ(r.errors.str(), "Can not open raw data file");
}

TEST(TavaRawFileReplay, ThreeBlocksPlayOnceAndEnd) {
  Replay r;
  writeFile(r.path, captureBytes(3));
  ASSERT_TRUE(r.build());
  EXPECT_EQ(r.runToEnd(), ".");
  std::vector<SeenBlock> seen = r.consumer().seen();
  ASSERT_EQ(seen.size(), 3u);
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_EQ(seen[k].startSample, k * 262144u);
    EXPECT_EQ(seen[k].time, kRecorded + k * kBlockUs);  // as recorded
    EXPECT_EQ(seen[k].first[0], 100 + int(k));
    EXPECT_EQ(seen[k].numTriggers, 2u);
    EXPECT_EQ(seen[k].info[1].gain, 2);  // channel settings as recorded
    EXPECT_EQ(seen[k].scale[1], 0.25f);
    EXPECT_EQ(seen[k].range[1], 2.5f);
  }
}

TEST(TavaRawFileReplay, RewindPlaysTheFileAgainWithSamplesAndTimesGoingOn) {
  Replay r(true);
  writeFile(r.path, captureBytes(3));
  ASSERT_TRUE(r.build());
  uint64_t start = r.host->clock;
  r.runFor(7);
  std::vector<SeenBlock> seen = r.consumer().seen();
  ASSERT_GE(seen.size(), 7u);
  for (unsigned k = 0; k < 7; ++k) {
    EXPECT_EQ(seen[k].startSample, k * 262144u);
    EXPECT_EQ(seen[k].first[0], 100 + int(k % 3));
    EXPECT_EQ(seen[k].time, start + k * kBlockUs) << k;  // on the reader's clock, one block apart
  }
}

TEST(TavaRawFileReplay, BlocksLeaveAtTheirRecordedPace) {
  Replay r;
  writeFile(r.path, captureBytes(4));
  ASSERT_TRUE(r.build());
  uint64_t start = r.host->clock;
  EXPECT_EQ(r.runToEnd(), ".");
  EXPECT_EQ(r.consumer().count(), 4u);
  // The reader slept until each block was due, and not beyond: block k is
  // due k blocks after the start (the end of file then waits in short
  // steps for the blocks out).
  std::vector<uint64_t> wakes = r.host->wakes();
  for (unsigned k = 1; k < 4; ++k)
    EXPECT_NE(std::find(wakes.begin(), wakes.end(), start + k * kBlockUs), wakes.end()) << k;
  EXPECT_LE(wakes.front(), start + kBlockUs);
}

TEST(TavaRawFileReplay, ACutLastRecordIsNeverDispatched) {
  Replay r;
  std::vector<uint8_t> bytes = captureBytes(3);
  for (size_t cut : {size_t(1), size_t(TavaRawCapture::SAMPLE_BYTES), size_t(TavaRawCapture::BLOCK_SIZE - 1)}) {
    writeFile(r.path, std::vector<uint8_t>(bytes.begin(), bytes.end() - cut));
    ASSERT_TRUE(r.build());
    EXPECT_EQ(r.runToEnd(), ".");
    EXPECT_EQ(r.consumer().count(), 2u) << cut;
  }
}

// Captures that break the format end the replay with a message that names
// the record, after the sound records before it.
TEST(TavaRawFileReplay, CraftedRecordsEndTheReplayCleanly) {
  struct Case {
    const char* name;
    uint32_t offset;
    uint32_t value;
    const char* message;
  } cases[] = {
      {"wrong size", TavaRawCapture::OFFSET_SIZE, 4527,
       "Raw capture record 2 is not a raw block: record size is not 4528"},
      {"wrong type", TavaRawCapture::OFFSET_TYPE, 2, "Raw capture record 2 is not a raw block: record type is not 0"},
      {"too many triggers", TavaRawCapture::OFFSET_NUM_TRIGGERS, 1073,
       "Raw capture record 2 is not a raw block: more than 1072 trigger samples"},
      {"trigger outside", TavaRawCapture::OFFSET_TRIGGER_SAMPLES, 262144,
       "Raw capture record 2 is not a raw block: trigger sample outside the block"},
  };
  for (const Case& c : cases) {
    Replay r;
    std::vector<uint8_t> bytes = captureBytes(3);
    uint8_t* second = bytes.data() + TavaRawCapture::BLOCK_SIZE;
    if (c.offset == TavaRawCapture::OFFSET_TYPE)
      std::memcpy(second + c.offset, &c.value, 2);
    else
      std::memcpy(second + c.offset, &c.value, 4);
    writeFile(r.path, bytes);
    ASSERT_TRUE(r.build());
    EXPECT_EQ(r.runToEnd().substr(0, std::strlen(c.message)), c.message) << c.name;
    EXPECT_EQ(r.consumer().count(), 1u) << c.name;
  }
}

TEST(TavaRawFileReplay, RandomBytesEndTheReplayCleanly) {
  std::mt19937 random(7);
  for (size_t size : {size_t(3), size_t(5000), size_t(TavaRawCapture::BLOCK_SIZE + 17)}) {
    Replay r(true);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
      b = uint8_t(random());
    bytes[0] = 0x80;  // read as a capture
    writeFile(r.path, bytes);
    ASSERT_TRUE(r.build());
    std::string message = r.runToEnd();
    EXPECT_TRUE(message == "The raw data file holds no whole block" || message.rfind("Raw capture record 1", 0) == 0)
        << message;
    EXPECT_EQ(r.consumer().count(), 0u);
  }
}

// Replayed in a loop, the server's event loop runs: a read error, a record
// that breaks the format and a file without one whole block reach it
// through the pipeline's error path, so it reports them and rebuilds.
TEST(TavaRawFileReplay, InALoopFailuresGoThroughThePipelinesErrorPath) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* message;
    unsigned blocks;  // dispatched before the failure
  } cases[] = {
      {"a bad second record",
       [](const std::string& path) {
         std::vector<uint8_t> bytes = captureBytes(2);
         bytes[TavaRawCapture::BLOCK_SIZE + TavaRawCapture::OFFSET_TYPE] = 2;
         writeFile(path, bytes);
       },
       "Raw capture record 2 is not a raw block", 1},
      {"no whole block",
       [](const std::string& path) {
         std::vector<uint8_t> bytes = captureBytes(1);
         bytes.resize(bytes.size() - 1);
         writeFile(path, bytes);
       },
       "The raw data file holds no whole block", 0},
      {"a read error", [](const std::string& path) { std::filesystem::create_directory(path); }, "File read error", 0},
  };
  for (const Case& c : cases) {
    Replay r(true);
    c.make(r.path);
    ASSERT_TRUE(r.build()) << c.name;
    EXPECT_EQ(r.runToEnd().substr(0, std::strlen(c.message)), c.message) << c.name;
    EXPECT_EQ(r.host->errors, 1) << c.name;
    EXPECT_EQ(r.consumer().count(), c.blocks) << c.name;
  }
}

TEST(TavaRawFileReplay, WaitsForHeldBlocksAndStopsWhileWaiting) {
  // One block rewound for ever into a consumer that keeps them all; at the
  // lowest rate the reader has 32 buffers.
  Replay r(true, true, 5e5);
  writeFile(r.path, captureBytes(1));
  ASSERT_TRUE(r.build());
  r.proc->start();
  const index_t limit = r.reader()->pool().limit();
  EXPECT_EQ(limit, 32u);
  while (r.consumer().count() < limit)
    std::this_thread::yield();
  // Every buffer is out: the reader waits instead of reusing one.
  for (int i = 0; i < 100; ++i)
    std::this_thread::yield();
  EXPECT_EQ(r.consumer().count(), limit);
  r.proc->stop();
  EXPECT_TRUE(r.reader()->stopped());
  std::set<TavaData::scan_t*> buffers;
  for (const TavaData& d : r.consumer().held)
    buffers.insert(d->raw.data);
  EXPECT_EQ(buffers.size(), size_t(limit));
}

// Text input: one line per 16 scans, volts times 200.
TEST(TavaRawFileReplay, TextLinesBecomeSixteenScans) {
  struct Case {
    const char* name;
    const char* line;
    int16_t expected[4];
  } cases[] = {
      {"three numbers", "0.0, 1.5, -2.0\n", {300, -400, 0, 0}},
      {"one number sets nothing", "7\n", {0, 0, 0, 0}},
      {"two numbers", "0, 0.25\n", {50, 0, 0, 0}},
      {"all five, spaced", " 1 ,0.01 , 0.02,-0.03 , 1000\n", {2, 4, -6, 32767}},
      {"beyond int16", "0, 1e9, -1e9, nan\n", {32767, -32768, 0, 0}},
      {"not numbers", "time, a, b\n", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Replay r(false, true);
    std::string text;
    for (unsigned i = 0; i < TavaRawCapture::TEXT_LINES_PER_BLOCK; ++i)
      text += i == 1 ? c.line : "0, 9, 9, 9, 9\n";
    writeFile(r.path, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(r.build());
    uint64_t start = r.host->clock;
    EXPECT_EQ(r.runToEnd(), ".") << c.name;
    r.proc->stop();
    ASSERT_EQ(r.consumer().held.size(), 1u) << c.name;
    const TavaData& block = r.consumer().held[0];
    for (int s = 0; s < 48; ++s)
      for (unsigned ch = 0; ch < 4; ++ch)
        ASSERT_EQ(block->raw.data[s][ch], s >= 16 && s < 32 ? c.expected[ch] : 1800) << c.name << " " << s;
    EXPECT_EQ(block->time, start) << c.name;
    for (unsigned ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(block->raw.channelScale[ch], 0.005f);
      EXPECT_EQ(block->raw.channelRange[ch], 5.0f);
      EXPECT_EQ(block->raw.channelInfo[ch].range, 0);
      EXPECT_EQ(block->raw.channelInfo[ch].stable, 1);
      EXPECT_EQ(block->raw.channelInfo[ch].valid, 1);
    }
  }
}

TEST(TavaRawFileReplay, TextNeedsWholeBlocks) {
  struct Case {
    int lines;
    bool lastBreak;
    size_t blocks;
  } cases[] = {{100, true, 0}, {16384, true, 1}, {16383, true, 0}, {2 * 16384 + 5, true, 2}};
  for (const Case& c : cases) {
    Replay r;
    std::string text;
    for (int i = 0; i < c.lines; ++i)
      text += "0, 1\n";
    writeFile(r.path, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(r.build());
    EXPECT_EQ(r.runToEnd(), ".");
    EXPECT_EQ(r.consumer().count(), c.blocks) << c.lines;
  }
}

TEST(TavaRawFileReplay, AHighFirstByteMeansACapture) {
  Replay r;
  std::string text = "\x80";
  for (int i = 0; i < 20000; ++i)
    text += "0, 1\n";
  writeFile(r.path, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(r.build());
  EXPECT_EQ(r.runToEnd(), ".");  // a cut first record, where text would have made a block
  EXPECT_EQ(r.consumer().count(), 0u);
}

}  // namespace
