// labels: tsan
#include "TavaProcessor.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <future>
#include <new>

#include <gtest/gtest.h>

#include "TavaProcessorTestSupport.h"
#include "TavaRawCapture.h"

using namespace tqtest;

namespace {

// Bundles a processor with the host it was created on. The host is declared before the processor,
// so it is destroyed after it, and the pointer passed to create stays valid for the processor's
// whole life.
struct Built {
  TestHost host;
  std::unique_ptr<TavaProcessor> proc;
  UtilString errors;
  // The processor is created in the body because errors is declared after proc and would not be
  // constructed yet in an initializer. A refused configuration leaves proc null and the reason in
  // errors, so tests assert proc before using it.
  Built(const TavaConfig& cfg, const TavaProcessor::threads_t& threads, std::string folder = "/nonexistent")
      : host(cfg, std::move(folder)) {
    proc.reset(TavaProcessor::create(&host, errors, threads));
  }
};

// The factories log their calls in made, which lets the test check the order of creation as well
// as the threads that result.
TEST(TavaProcessorCreate, ChannelsWithProbesGetRecordsAndThreads) {
  std::vector<std::pair<const char*, unsigned>> made;
  TavaProcessor::threads_t t = drainThreads();
  t.rev = [&](TavaProcessor& proc, unsigned c) -> UtilThread* {
    made.push_back({"rev", c});
    return new DrainThread(proc.channel(c)->revData);
  };
  t.rpm = [&](TavaProcessor& proc) -> UtilThread* {
    made.push_back({"rpm", 0});
    return new IdleThread(proc, "rpm");
  };
  t.out = [&](TavaProcessor& proc) -> UtilThread* {
    made.push_back({"out", 0});
    return new IdleThread(proc, "out");
  };
  Built b(makeConfig({0, 2}), t);
  ASSERT_TRUE(b.proc) << b.errors.str();
  TavaProcessor& p = *b.proc;
  // Records are looked up by channel number, not by position among the probes: with probes on 0
  // and 2, entry 1 stays null and the second probe is found at 2.
  EXPECT_NE(p.channel(0), nullptr);
  EXPECT_EQ(p.channel(1), nullptr);
  EXPECT_NE(p.channel(2), nullptr);
  EXPECT_EQ(p.channel(3), nullptr);
  EXPECT_EQ(p.channel(2)->index, 2u);
  // Comparing addresses shows that the record refers to the probe in the processor's own
  // configuration and holds no copy of it.
  EXPECT_EQ(&p.channel(2)->probe, &p.config().probe(2));
  EXPECT_NE(p.channel(0)->pllThread, nullptr);
  EXPECT_NE(p.channel(0)->revThread, nullptr);
  // Channels in order, each its revolution thread; then speed, then output.
  std::vector<std::pair<const char*, unsigned>> expected = {{"rev", 0}, {"rev", 2}, {"rpm", 0}, {"out", 0}};
  EXPECT_EQ(made, expected);
  EXPECT_FALSE(p.acqThread()->running());  // nothing runs before start
}

TEST(TavaProcessorCreate, BoardWithoutProbesStillHasItsSharedThreads) {
  TavaProcessor::threads_t t = drainThreads();
  t.rpm = [](TavaProcessor& proc) -> UtilThread* { return new IdleThread(proc, "rpm"); };
  t.out = [](TavaProcessor& proc) -> UtilThread* { return new IdleThread(proc, "out"); };
  Built b(makeConfig({}), t);
  ASSERT_TRUE(b.proc);
  for (unsigned c = 0; c < 4; ++c)
    EXPECT_EQ(b.proc->channel(c), nullptr);
  EXPECT_NE(b.proc->acqThread(), nullptr);
  EXPECT_NE(b.proc->rpmThread(), nullptr);
  EXPECT_NE(b.proc->outThread(), nullptr);
}

// The same failing board factory serves every case. Where the role or the rate is wrong, the
// expected text is not the factory's, so those checks must take precedence over a board that can
// not be opened.
TEST(TavaProcessorCreate, FailuresComeBackAsText) {
  TavaProcessor::threads_t failing;
  failing.board = [](TavaProcessor&, index_t, UtilString& errors) -> TavaProcessor::acqthread_t* {
    errors = "Can not open A/D device";
    return nullptr;
  };
  struct Case {
    const char* name;
    double rate;
    int role;
    // NaN compares false with everything, so a plain "rate below minimum" test would let it pass.
    // Its row requires the same refusal as a rate that is too low.
    const char* error;
  } cases[] = {
      {"board fails", 1e6, 0, "Can not open A/D device"},
      {"no board of this host", 1e6, -1, "No A/D board of this server in the configuration"},
      {"role past the boards", 1e6, 1, "No A/D board of this server in the configuration"},
      {"rate too low", 1e5, 0, "Invalid sample rate"},
      {"rate not a number", std::nan(""), 0, "Invalid sample rate"},
  };
  for (const Case& c : cases) {
    // Each case gets a new host and an empty error string, so no text from an earlier case can
    // satisfy the comparison.
    TestHost host(makeConfig({0}, c.rate));
    host._configRole = c.role;
    UtilString errors;
    EXPECT_EQ(TavaProcessor::create(&host, errors, failing), nullptr) << c.name;
    EXPECT_STREQ(errors.str(), c.error) << c.name;
  }
}

// Settings that would size buffers beyond reason, or revolutions beyond
// what the sources hold, are refused by name before any thread is made;
// memory that runs out anyway refuses the configuration too.
TEST(TavaProcessorCreate, SettingsThatSizeBuffersBeyondTheirBoundsAreRefusedByName) {
  struct Case {
    const char* name;
    // Changes one valid configuration into the refused one. The engine settings are edited in a
    // local copy, so a change counts only once it is handed back with c.engine(e).
    std::function<void(TavaConfig&)> set;
    const char* error;
  } cases[] = {
      {"65536 blades",
       [](TavaConfig& c) {
         TavaConfig::engine_t e = c.engine();
         e.maximumSpeed = 10;
         c.engine(e);
         c.stageBlades(0, 65536);
       },
       "A stage with a probe may have at most 65535 blades"},
      {"10^6 rpm",
       [](TavaConfig& c) {
         TavaConfig::engine_t e = c.engine();
         e.maximumSpeed = 1e6;
         c.engine(e);
       },
       "The engine's maximum speed must be at most 120000 rpm"},
      {"20 s pseudo revolutions", [](TavaConfig& c) { c.lowSpeedUpdate(20); },
       "The low speed update time must be at most 13.8 s"},
      {"locked down to 10 rpm",
       [](TavaConfig& c) {
         TavaConfig::engine_t e = c.engine();
         e.minLockSpeed = 10;
         c.engine(e);
       },
       "The engine's minimum lock speed must be at least 20 rpm"},
  };
  for (const Case& c : cases) {
    TavaConfig cfg = makeConfig({0, 2}, 1e6);
    c.set(cfg);
    TestHost host(cfg);
    UtilString errors;
    EXPECT_EQ(TavaProcessor::create(&host, errors), nullptr) << c.name;
    EXPECT_STREQ(errors.str(), c.error) << c.name;
  }
  TavaProcessor::threads_t exhausted = drainThreads();
  // Revolution threads are made before the speed thread, so memory runs out here while the
  // processor is partly built. The exception must not leave create: the caller gets null and a
  // text, as with any other refusal.
  exhausted.rpm = [](TavaProcessor&) -> UtilThread* { throw std::bad_alloc(); };
  TestHost host(makeConfig({0}, 1e6));
  UtilString errors;
  EXPECT_EQ(TavaProcessor::create(&host, errors, exhausted), nullptr);
  EXPECT_STREQ(errors.str(), "Insufficient memory for the processing pipeline");
}

TEST(TavaProcessorCreate, SizesAndTimesFollowTheSampleRate) {
  // The block count grows with the rate so that the time covered stays the same: 61 blocks of
  // 0.262144 s and 610 blocks of 0.0262144 s both make about 15.99 s.
  EXPECT_EQ(TavaProcessor::numBlocks(1e6), 61u);
  EXPECT_EQ(TavaProcessor::numBlocks(1e7), 610u);
  Built b(makeConfig({0}, 1e6), drainThreads());
  ASSERT_TRUE(b.proc);
  TavaProcessor& p = *b.proc;
  EXPECT_DOUBLE_EQ(p.blockTime(), 0.262144);
  EXPECT_DOUBLE_EQ(p.blockRate(), 1e6 / 262144);
  EXPECT_DOUBLE_EQ(p.minLockSpeed(), 200.0 / 60);  // the engine's default lock speed, rpm
  // Filter lengths are rounded to the nearest whole block: 0.3 / 0.262144 is 1.14 and gives 1,
  // while 60 / 0.262144 is 228.88 and gives 229.
  EXPECT_EQ(p.filterBlocks(), 1u);                 // 0.3 s of 0.262 s blocks
  EXPECT_EQ(p.slowFilterBlocks(), 229u);           // 60 s
  EXPECT_EQ(p.hostIndex(), 0u);
}

// A queue takes exactly its capacity without blocking; the next put waits
// until the consumer takes one.
void expectCapacity(TavaProcessor::datafifo_t& q, index_t capacity, const char* name) {
  TavaData d = TavaData::allocate(32);
  // Filling happens on the test's own thread with no consumer, so a queue smaller than expected
  // shows up as a test that hangs here, not as a failed comparison.
  for (index_t i = 0; i < capacity; ++i)
    q.put(d);
  EXPECT_EQ(q.full(), capacity) << name;
  // The extra put needs its own thread because it is meant to block. Still being unfinished after
  // 20 ms is taken as the sign that it waits.
  auto blocked = std::async(std::launch::async, [&] { q.put(d); });
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << name;
  // Taking one block makes room, which must wake the waiting put. The fill level then returns to
  // capacity: one out, one in.
  EXPECT_TRUE(q.get());
  blocked.wait();
  EXPECT_EQ(q.full(), capacity) << name;
}

TEST(TavaProcessorQueues, ChannelQueueCapacitiesAt1MHz) {
  // The processor is never started, so its drain threads take nothing and the fill levels depend
  // on this test alone.
  Built b(makeConfig({1}, 1e6), drainThreads());
  ASSERT_TRUE(b.proc);
  TavaProcessor::channel_t& ch = *b.proc->channel(1);
  expectCapacity(ch.rawData, 61, "rawData");
  expectCapacity(ch.rawPllData, 122, "rawPllData");
  expectCapacity(ch.rawRevData, 317, "rawRevData");
  expectCapacity(ch.bpsData, 256, "bpsData");
  expectCapacity(ch.revData, 256, "revData");
}

TEST(TavaProcessorQueues, KeepOrderAndReleaseWhatIsLeft) {
  TavaData a = TavaData::allocate(32), b = TavaData::allocate(32);
  {
    TavaProcessor::datafifo_t q(4);
    q.put(a);
    q.put(b);
    q.put(a);
    // The reference returned by get is a temporary that is dropped when the statement ends. Block
    // a was queued twice, so after this one reference is left in the queue.
    EXPECT_EQ(q.get(), a);
    EXPECT_EQ(q.get(), b);
    EXPECT_EQ(int(*a), 1);  // one queued reference besides ours
  }
  // The queue went out of scope with one a still inside. A count of 0 means that only our own
  // reference remains, so the queue's destructor released what it held.
  EXPECT_EQ(int(*a), 0);
  EXPECT_EQ(int(*b), 0);
}

TEST(TavaProcessorQueues, PostWakesBothSidesForGood) {
  TavaProcessor::datafifo_t empty(2);
  // It does not matter whether get or post runs first: a get that starts after the post returns
  // empty at once, because the wakeup is permanent.
  auto waiting = std::async(std::launch::async, [&] { return empty.get(); });
  empty.post();
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(empty.get());  // never blocks again

  TavaProcessor::datafifo_t full(2);
  TavaData d = TavaData::allocate(32);
  full.put(d);
  full.put(d);
  // After post, a put into a full queue returns at once and discards its block. The two puts below
  // would otherwise hang the test, and the fill level stays at 2.
  full.post();
  full.put(d);  // the ring has room for a third (rounded to 2): dropped
  full.put(d);
  EXPECT_EQ(full.full(), 2u);
}

// Dispatch with a fixture of probes on channels 0 and 2.
class TavaProcessorDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    built = std::make_unique<Built>(makeConfig({0, 2}), drainThreads(), dir.path);
    ASSERT_TRUE(built->proc);
    // All four channels get settings, also 1 and 3 that have no probe, so stamping a channel
    // without a probe would be noticed. The gain equals the channel number, which exposes settings
    // taken from the wrong channel.
    for (unsigned c = 0; c < 4; ++c) {
      TavaProcessorHost::channel_t& ch = built->host._channels[c];
      ch.demodulator.osc = TavaDemodulator::OSC_REDUCED;
      ch.demodulator.gain = TavaDemodulator::gain_t(c);
      ch.demodulator.ac = TavaDemodulator::AC_SLOW;
      ch.demodulator.filter = TavaDemodulator::FILTER_90K;
      ch.demodulator.status = TavaDemodulator::STATUS_LOCKED;
      ch.stable = true;
      ch.valid = true;
    }
  }
  TavaProcessor& proc() { return *built->proc; }
  TestHost& host() { return built->host; }
  TavaData block(uint64_t n, UtilTime64 time) { return memory.block(n * TavaData::RAW_BLOCKSIZE, time); }

  // Declared before the processor so that it is destroyed after it: destroying the processor
  // closes an open capture, which lies in this folder.
  TempDir dir;
  std::unique_ptr<Built> built;
  ScanMemory memory;
};

TEST_F(TavaProcessorDispatch, QueuesEachBlockOncePerChannelAndStampsOnlyThose) {
  TavaData raw = block(0, 0);
  TavaData::info_t untouched = {9, 9, 9, 9, 9, 7, 1, 1};
  raw->raw.channelInfo[1] = raw->raw.channelInfo[3] = untouched;
  proc().dispatch(raw);
  EXPECT_EQ(proc().channel(0)->rawData.full(), 1u);
  EXPECT_EQ(proc().channel(2)->rawData.full(), 1u);
  // Both channels queue the same block, not copies, so each consumer adds a reference and sees the
  // same channel information.
  EXPECT_EQ(int(*raw), 2);  // ours and two queued references
  for (unsigned c : {0u, 2u}) {
    const TavaData::info_t& info = raw->raw.channelInfo[c];
    EXPECT_EQ(info.osc, TavaDemodulator::OSC_REDUCED);
    EXPECT_EQ(info.gain, c);
    EXPECT_EQ(info.ac, TavaDemodulator::AC_SLOW);
    EXPECT_EQ(info.filter, TavaDemodulator::FILTER_90K);
    EXPECT_EQ(info.status, TavaDemodulator::STATUS_LOCKED);
    EXPECT_EQ(info.range, 0);  // the acquisition thread's own field
    EXPECT_EQ(info.stable, 1);
    EXPECT_EQ(info.valid, 1);
  }
  for (unsigned c : {1u, 3u})
    EXPECT_EQ(std::memcmp(&raw->raw.channelInfo[c], &untouched, sizeof untouched), 0);
}

// Stable needs both the acquisition's and the application's flag, and valid needs the
// application's valid flag on top of a stable result. With acquisition and valid set but the
// application not stable, for example, both come out 0.
TEST_F(TavaProcessorDispatch, StableAndValidNeedEveryFlag) {
  struct Case {
    bool acqStable, appStable, appValid;
    uint8_t stable, valid;
  } cases[] = {
      {true, true, true, 1, 1},  {true, true, false, 1, 0},   {true, false, true, 0, 0},
      {false, true, true, 0, 0}, {false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    host()._channels[0].stable = c.appStable;
    host()._channels[0].valid = c.appValid;
    TavaData raw = block(0, 0);
    raw->raw.channelInfo[0].stable = c.acqStable;
    // Valid starts as 1 in every case, so an expected 0 can only come from dispatch overwriting
    // it.
    raw->raw.channelInfo[0].valid = 1;
    proc().dispatch(raw);
    EXPECT_EQ(raw->raw.channelInfo[0].stable, c.stable) << c.acqStable << c.appStable << c.appValid;
    EXPECT_EQ(raw->raw.channelInfo[0].valid, c.valid) << c.acqStable << c.appStable << c.appValid;
  }
}

TEST_F(TavaProcessorDispatch, ReplayedBlocksKeepTheirChannelInformation) {
  // A data file name in the host marks the blocks as replayed. Dispatch then leaves all four
  // records as they were recorded, although the fixture's settings stand ready in the host.
  host()._dataFile = "capture.raw";
  TavaData raw = block(0, 0);
  TavaData::info_t recorded = {1, 2, 1, 0, 3, 2, 1, 0};
  for (auto& info : raw->raw.channelInfo)
    info = recorded;
  proc().dispatch(raw);
  for (auto& info : raw->raw.channelInfo)
    EXPECT_EQ(std::memcmp(&info, &recorded, sizeof info), 0);
}

// 2026-03-01 12:34:56 UTC and later seconds.
constexpr uint64_t kTime = 1772368496000000ull;

// The switch is read at every dispatch. Blocks 0 and 1 form the first capture; block 2 ends it,
// and block 4 opens the second, four seconds later, hence 12-35-00.
TEST_F(TavaProcessorDispatch, RecordingOnOffOnGivesTwoCapturesNamedAfterTheirFirstBlock) {
  bool on[6] = {true, true, false, false, true, true};
  for (uint64_t n = 0; n < 6; ++n) {
    host()._recordRaw = on[n];
    memory.scans[0][0] = int16_t(n);
    proc().dispatch(block(n, kTime + n * 1000000));
  }
  built->proc.reset();  // closes the open capture
  std::vector<std::string> expected = {"bench.Daq1.2026-03-01.12-34-56.raw", "bench.Daq1.2026-03-01.12-35-00.raw"};
  ASSERT_EQ(dir.list(), expected);
  // These are block numbers, not samples. The second record of the second file is block 4 + 1 = 5
  // and must start at sample 5 * 262144 = 1310720.
  uint64_t firstSamples[2] = {0, 4};
  for (int f = 0; f < 2; ++f) {
    std::string path = dir.path + "/" + expected[f];
    // A capture is nothing but records of equal size: two blocks give exactly two records, with no
    // header or trailer for the file itself.
    EXPECT_EQ(std::filesystem::file_size(path), 2u * TavaRawCapture::BLOCK_SIZE);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> bytes(2 * TavaRawCapture::BLOCK_SIZE);
    ASSERT_EQ(std::fread(bytes.data(), bytes.size(), 1, file), 1u);
    std::fclose(file);
    for (int r = 0; r < 2; ++r) {
      const uint8_t* rec = bytes.data() + r * TavaRawCapture::BLOCK_SIZE;
      uint32_t size;
      uint64_t start;
      int16_t sample0;
      // The fields are copied out with memcpy because a position in a byte buffer need not be
      // aligned for wider types. The values are read in the machine's own byte order.
      std::memcpy(&size, rec + TavaRawCapture::OFFSET_SIZE, 4);
      std::memcpy(&start, rec + TavaRawCapture::OFFSET_START_SAMPLE, 8);
      std::memcpy(&sample0, rec + TavaRawCapture::HEADER_SIZE, 2);
      EXPECT_EQ(size, 4528u);
      EXPECT_EQ(start, (firstSamples[f] + r) * TavaData::RAW_BLOCKSIZE);
      EXPECT_EQ(sample0, int16_t(firstSamples[f] + r));
      EXPECT_EQ(rec[TavaRawCapture::OFFSET_CHANNEL_INFO + 6], 1);  // channel 0 stable, as dispatched
    }
  }
  EXPECT_TRUE(host().takeWarnings().empty());
}

TEST_F(TavaProcessorDispatch, CapturesBegunInOneSecondKeepEachOther) {
  for (uint64_t n = 0; n < 6; ++n) {
    // Even blocks record and odd ones close the capture, which gives three captures within 5 ms
    // that all want the same name. Later ones get a number instead of overwriting or extending the
    // first.
    host()._recordRaw = n % 2 == 0;
    proc().dispatch(block(n, kTime + n * 1000));
  }
  built->proc.reset();
  // In name order, not in order of creation: the digits sort before the "r" of "raw", so the first
  // capture comes last.
  std::vector<std::string> expected = {"bench.Daq1.2026-03-01.12-34-56.1.raw", "bench.Daq1.2026-03-01.12-34-56.2.raw",
                                       "bench.Daq1.2026-03-01.12-34-56.raw"};
  EXPECT_EQ(dir.list(), expected);
}

TEST_F(TavaProcessorDispatch, ACaptureThatCannotOpenIsReportedOnceAndTriedAgain) {
  // The folder disappears after the processor was created, so the failure first shows when
  // dispatch tries to open a capture.
  std::filesystem::remove_all(dir.path);
  host()._recordRaw = true;
  for (uint64_t n = 0; n < 3; ++n)
    proc().dispatch(block(n, kTime + n * 1000000));
  std::vector<std::string> warnings = host().takeWarnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Can not open raw capture " + dir.path + "/bench.Daq1.2026-03-01.12-34-56.raw"),
            std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[0].find("No such file or directory"), std::string::npos) << warnings[0];

  std::filesystem::create_directory(dir.path);
  // With the folder back and the switch never turned off, the next block opens a capture by
  // itself. The file is named after block 3, the first one it holds, and not after the failed
  // attempt at 12-34-56.
  proc().dispatch(block(3, kTime + 3 * 1000000));
  built->proc.reset();
  std::vector<std::string> expected = {"bench.Daq1.2026-03-01.12-34-59.raw"};
  EXPECT_EQ(dir.list(), expected);
}

TEST(TavaProcessorCapture, SlashesInNamesStayInsideTheFolder) {
  TempDir dir;
  TavaConfig cfg = makeConfig({0});
  // Both names become part of the file name. A slash kept in "../up" would lead out of the folder,
  // so each slash turns into an underscore while the dots remain.
  cfg.name("../up");
  cfg.daqName(0, "a/b");
  Built b(cfg, drainThreads(), dir.path);
  ASSERT_TRUE(b.proc);
  ScanMemory memory;
  b.host._recordRaw = true;
  b.proc->dispatch(memory.block(0, kTime));
  b.proc.reset();
  std::vector<std::string> expected = {".._up.a_b.2026-03-01.12-34-56.raw"};
  EXPECT_EQ(dir.list(), expected);
}

// A producer that dispatches as fast as it can: with nobody draining, it
// blocks in a full queue.
class FloodThread : public TavaProcessor::acqthread_t {
 public:
  explicit FloodThread(TavaProcessor& proc) : acqthread_t(proc, "flood") {}
  // The thread must end here and not in a base destructor: _run uses ended, produced and memory,
  // which are already destroyed when the base destructors run.
  ~FloodThread() override { kill(TavaProcessor::ACQ_KILL_US); }
  std::atomic<bool> ended{false};
  std::atomic<uint64_t> produced{0};

 protected:
  void _run() override {
    while (_active()) {
      proc.dispatch(memory.block(produced * TavaData::RAW_BLOCKSIZE, 0));
      // Counted after dispatch returns, so a block that still waits in a full queue is not
      // included.
      ++produced;
    }
    ended = true;
  }
  ScanMemory memory;
};

TEST(TavaProcessorStop, EndsThreadsBlockedInFullAndEmptyQueues) {
  TavaProcessor::threads_t t;
  t.board = [](TavaProcessor& proc, index_t, UtilString&) { return new FloodThread(proc); };
  // The revolution threads wait on queues nobody fills; the peak threads
  // do not exist, so the producer fills rawData and blocks.
  t.rev = [](TavaProcessor& proc, unsigned c) { return new DrainThread(proc.channel(c)->rawRevData); };
  Built b(makeConfig({0, 3}), t);
  ASSERT_TRUE(b.proc);
  b.proc->start();
  auto* flood = static_cast<FloodThread*>(b.proc->acqThread());
  // Waits until 61 blocks, the queue's capacity, have arrived, so that the next dispatch finds no
  // room.
  while (b.proc->channel(3)->rawData.full() < 61)
    UtilTime64::timeOut(1000);
  b.proc->stop();
  // Read directly after stop, so stop must not return before the threads have left _run.
  EXPECT_TRUE(flood->ended);
  EXPECT_LE(flood->produced, 62u);  // the block that waited went through once woken
  for (unsigned c : {0u, 3u}) {
    auto* rev = static_cast<DrainThread*>(b.proc->channel(c)->revThread);
    EXPECT_TRUE(rev->ended);
    EXPECT_FALSE(rev->running());
  }
}

TEST(TavaProcessorStop, StartsConsumersAndPassesBlocksThrough) {
  Built b(makeConfig({0, 2}), drainThreads());
  ASSERT_TRUE(b.proc);
  b.proc->start();
  ScanMemory memory;
  for (uint64_t n = 0; n < 200; ++n)  // more than the queues hold
    b.proc->dispatch(memory.block(n, 0));
  b.proc->stop();
  for (unsigned c : {0u, 2u}) {
    auto* drain = static_cast<DrainThread*>(b.proc->channel(c)->pllThread);
    EXPECT_TRUE(drain->ended);
    // Stop may end the drain thread while blocks are still queued. Only the sum of blocks taken
    // and blocks left is certain, and it shows that none was lost or doubled.
    EXPECT_EQ(drain->taken + int(b.proc->channel(c)->rawData.full()), 200);
  }
}

// A source that fails the way the board and simulator threads do.
class FailingThread : public TavaProcessor::acqthread_t {
 public:
  explicit FailingThread(TavaProcessor& proc) : acqthread_t(proc, "failing") {}
  ~FailingThread() override { kill(TavaProcessor::ACQ_KILL_US); }

 protected:
  void _run() override {
    // Reporting to the processor notifies the host; the message is stored on the thread only
    // afterwards.
    proc.error(this);
    _error("Data buffer overflow");
  }
};

TEST(TavaProcessorError, AFailingSourceWakesTheHostAndLeavesItsMessage) {
  TavaProcessor::threads_t t;
  t.board = [](TavaProcessor& proc, index_t, UtilString&) { return new FailingThread(proc); };
  Built b(makeConfig({0}), t);
  ASSERT_TRUE(b.proc);
  EXPECT_EQ(b.proc->error(), nullptr);
  b.proc->start();
  // Waiting for the thread to end covers both steps of its run. The host's count alone would not
  // do, as it can change before the message is there.
  while (b.proc->acqThread()->running())
    std::this_thread::yield();
  EXPECT_EQ(b.host.errors, 1);
  EXPECT_STREQ(b.proc->error(), "Data buffer overflow");
}

TEST(TavaProcessorError, SetsGoToTheHost) {
  Built b(makeConfig({0}), drainThreads());
  ASSERT_TRUE(b.proc);
  // A finished set takes another path than a raw block: this overload of dispatch passes it to the
  // host, with the same revolution record inside.
  TavaData::set_t set;
  set.hostIndex = 0;
  set.revData[0] = TavaData::allocateRev(0);
  b.proc->dispatch(set);
  ASSERT_EQ(b.host.sets.size(), 1u);
  EXPECT_EQ(b.host.sets[0].revData[0], set.revData[0]);
}

}  // namespace
