// labels: tsan
// The board acquisition thread inside a pipeline, on the stand-in board
// behind the board interface's seam, paced by hand block by block.
#include "TavaProcessorAcqThreadPci17x4.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "TavaBoardSignalFunction.h"
#include "TavaPci17x4Nodes.h"
#include "TavaPci17x4Seam.h"
#include "TavaProcessorTestSupport.h"
#include "TavaTriggerLog.h"

using namespace tqtest;

namespace {

using StandIn = TavaPci17x4StandIn;
constexpr const char* kEx = "/dev/pci1744e0";
constexpr const char* kUl = "/dev/pci1714ul0";
constexpr unsigned kDmaBlocks = 64;  // DMA blocks of 4096 scans in a raw block

// Channel 0 at +2.5 V, channel 1 at -2.5 V, channels 2 and 3 at 0 V; a
// 20-scan pulse on channel 3's trigger input every 100000 scans from 50000.
std::shared_ptr<TavaBoardSignal> rotorSignal() {
  return std::make_shared<TavaBoardSignalFunction>([](uint64_t scan, double, TavaBoardSignal::analog_t& out) {
    out.volts[0] = 2.5f;
    out.volts[1] = -2.5f;
    out.volts[2] = out.volts[3] = 0;
    out.trigger = scan % 100000 >= 50000 && scan % 100000 < 50020 ? 8 : 0;
  });
}

// A bound only a hung thread reaches, however busy the machine.
bool waitFor(const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); !done();) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class BoardRun : public testing::Test {
 protected:
  static void SetUpTestSuite() { TavaTriggerLog::process().redirect(logDir.path + "/triggers.log"); }

  // A pipeline on the board at node whose consumers note every block.
  bool build(const TavaConfig& cfg) {
    proc.reset();
    host = std::make_unique<TestHost>(cfg);
    for (unsigned c = 0; c < 4; ++c)
      host->_channels[c].stable = host->_channels[c].valid = true;
    TavaProcessor::threads_t threads = recordThreads();
    threads.board = TavaProcessorAcqThreadPci17x4::create;
    proc.reset(TavaProcessor::create(host.get(), errors, threads));
    return proc != nullptr;
  }
  RecordThread& recorder(unsigned c) { return *static_cast<RecordThread*>(proc->channel(c)->pllThread); }
  // Completes one raw block on the board and waits until every channel has it.
  bool block() {
    size_t before = recorder(0).count();
    auto arrived = [&] {
      for (unsigned c = 0; c < 4; ++c)
        if (proc->channel(c) && recorder(c).count() <= before)
          return false;
      return true;
    };
    return waitFor([&] { return board->running(); }) && board->advance(kDmaBlocks) && waitFor(arrived);
  }

  // Stops the pipeline; the block completed meanwhile wakes the thread
  // from its wait in the driver (a board paced by hand never times out).
  // The thread ends by itself before stop() is called, so that stop()'s
  // grace period cannot run out on a busy machine and cancel it.
  void stopRun() {
    proc->acqThread()->stop();
    board->advance(kDmaBlocks);
    EXPECT_TRUE(waitFor([&] { return !proc->acqThread()->running(); }));
    proc->stop();
  }

  static TempDir logDir;
  TavaPci17x4Seam seam;
  std::shared_ptr<StandIn> board = seam.attach(kEx, rotorSignal());
  std::unique_ptr<TestHost> host;
  std::unique_ptr<TavaProcessor> proc;
  UtilString errors;
};
TempDir BoardRun::logDir;

TEST_F(BoardRun, CreationTakesTheFirstBoardAndSetsItUp) {
  seam.attach(kUl);
  seam.attach("/dev/pci1714u0");
  ASSERT_TRUE(build(makeConfig({0, 1}))) << errors.str();
  EXPECT_STREQ(proc->acqThread()->name(), "daq pci17x4");
  pci17x4_dmasetup_t setup = board->setup();
  EXPECT_EQ(setup.numblocks, 61u * 64) << "a ring of nblk raw blocks";
  EXPECT_EQ(setup.blockshift, 15);
  EXPECT_EQ(setup.armtrigger, 1);
  EXPECT_EQ(setup.timeout, 1000);
  EXPECT_EQ(board->reg(PCI17X4_CLOCK_REG16) & 255, 59u);
  proc.reset();
  EXPECT_FALSE(board->opened()) << "deleting the pipeline closes the board";

  // Without the first node the next one is taken, with its block size.
  TavaPci17x4Nodes::instance().detachAll();
  auto u = seam.attach("/dev/pci1714u0");
  ASSERT_TRUE(build(makeConfig({0})));
  EXPECT_EQ(u->setup().blockshift, 14);
  EXPECT_EQ(u->setup().numblocks, 61u * 128);
}

TEST_F(BoardRun, CreationFailuresComeBackAsText) {
  struct {
    const char* name;
    std::function<void(StandIn&)> prepare;
    double rate;
    const char* error;
  } cases[] = {
      {"no board", [this](StandIn&) { TavaPci17x4Nodes::instance().detachAll(); }, 1e6, "Can not open A/D device"},
      {"rate not reachable", [](StandIn&) {}, 1100000, "Invalid sample rate"},  // 60 MHz / 55 = 1,090,909.09
      {"rate register fails", [](StandIn& b) { b.failIoctl(IOCTL_PCI17X4_REGISTER_IO, 6); }, 1e6,
       "Invalid sample rate"},
      {"set-up refused", [](StandIn& b) { b.failIoctl(IOCTL_PCI17X4_DMA_SETUP); }, 1e6,
       "Insufficient memory for ADC buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board = seam.attach(kEx, rotorSignal());
    c.prepare(*board);
    EXPECT_FALSE(build(makeConfig({0}, c.rate)));
    EXPECT_STREQ(errors.str(), c.error);
    EXPECT_FALSE(board->opened()) << "a failed set-up closes the board";
  }
  board = seam.attach(kEx, rotorSignal());
  EXPECT_TRUE(build(makeConfig({0}, 1e6))) << errors.str();
}

// Blocks are stamped by the block clock, tagged, converted (channel 1
// inverted) and dispatched; tags of the first block are not recorded.
TEST_F(BoardRun, BlocksFlowConvertedStampedAndTagged) {
  ASSERT_TRUE(build(makeConfig({0, 1, 2, 3})));
  host->_invert[1] = true;
  uint64_t start = host->clock;
  proc->start();
  for (int b = 0; b < 3; ++b)
    ASSERT_TRUE(block()) << b;
  std::vector<SeenBlock> seen = recorder(1).seen();
  ASSERT_EQ(seen.size(), 3u);
  for (unsigned b = 0; b < 3; ++b) {
    EXPECT_EQ(seen[b].startSample, b * 262144u);
    EXPECT_EQ(seen[b].time, start + b * 262144u) << "1 MHz: a block every 262144 us";
  }
  EXPECT_EQ(seen[0].first[0], 10240) << "+2.5 V in +-5 V: 1024 counts of 10";
  EXPECT_EQ(seen[0].first[1], 10240) << "-2.5 V, inverted";
  EXPECT_EQ(seen[0].first[2], 0);
  EXPECT_EQ(seen[0].scale[0], 1.0f / 4096);
  EXPECT_EQ(seen[0].range[0], 5.0f);
  EXPECT_EQ(seen[0].info[0].stable, 1);
  EXPECT_EQ(seen[0].info[0].valid, 1);
  // needsOff 65536: the pulses at 50000 (too early), 150000 and 250000 fall
  // in the first block; 350000 and 450000 are the second block's, 550000
  // to 750000 the third's.
  EXPECT_EQ(seen[0].numTriggers, 0u);
  EXPECT_EQ(seen[1].numTriggers, 2u);
  EXPECT_EQ(seen[2].numTriggers, 3u);
  stopRun();
  EXPECT_FALSE(board->running());
  EXPECT_EQ(proc->error(), nullptr);
}

// Each block goes back to the board when the pipeline lets it go, so the
// ring never laps however long the run.
TEST_F(BoardRun, BlocksReturnToTheRingInOrder) {
  ASSERT_TRUE(build(makeConfig({0}, 500000)));
  board->signal(nullptr);
  index_t nblk = TavaProcessor::numBlocks(500000);
  ASSERT_EQ(board->setup().numblocks, nblk * kDmaBlocks);
  proc->start();
  for (unsigned b = 0; b < nblk + 4; ++b)
    ASSERT_TRUE(block()) << b << " " << (proc->error() ? proc->error() : "");
  stopRun();
  EXPECT_EQ(host->errors, 0);
}

TEST_F(BoardRun, RangesComeFromTheConfigurationAndStepOnRequest) {
  TavaConfig cfg = makeConfig({0, 1, 2, 3});
  cfg.channelRange(0, TavaConfig::channel_t::RANGE_0_5V);
  cfg.channelRange(1, TavaConfig::channel_t::RANGE_1_0V);
  cfg.channelRange(2, TavaConfig::channel_t::RANGE_2_5V);
  cfg.channelRange(3, TavaConfig::channel_t::RANGE_AUTO);
  ASSERT_TRUE(build(cfg));
  EXPECT_EQ(board->reg(PCI17X4_RANGE_REG16), 3u | 2u << 2 | 1u << 4 | 0u << 6);

  struct {
    unsigned channel;
    int dir;
    bool done;
  } steps[] = {
      {0, -1, false},                               // already +-0.5 V
      {3, 1, false},                                // already +-5 V
      {1, 0, false},  {4, 1, false}, {0, 1, true},  // 0.5 -> 1.0 V
      {3, -1, true},                                // 5 -> 2.5 V
  };
  for (const auto& s : steps)
    EXPECT_EQ(proc->adjustRange(s.channel, s.dir), s.done) << s.channel << " " << s.dir;
  EXPECT_EQ(board->reg(PCI17X4_RANGE_REG16), 3u | 2u << 2 | 1u << 4) << "the board follows only when running";

  proc->start();
  ASSERT_TRUE(waitFor([&] { return board->reg(PCI17X4_RANGE_REG16) == (2u | 2u << 2 | 1u << 4 | 1u << 6); }));
  ASSERT_TRUE(block());
  SeenBlock b = recorder(0).seen()[0];
  EXPECT_EQ(b.info[0].range, 2);
  EXPECT_EQ(b.range[0], 1.0f);
  EXPECT_EQ(b.info[3].range, 1);
  EXPECT_EQ(b.info[0].stable, 1);
  stopRun();
}

// Every board fault ends the thread with its flags in the message, after
// telling the host.
TEST_F(BoardRun, BoardFaultsEndTheThreadWithTheirMessage) {
  struct {
    StandIn::fault_t fault;
    const char* message;
  } cases[] = {
      {StandIn::FAULT_FIFO, "ADC error (fifo=1, tout=0, io=0, buf=0)"},
      {StandIn::FAULT_IO, "ADC error (fifo=0, tout=0, io=1, buf=0)"},
      {StandIn::FAULT_LAP, "ADC error (fifo=0, tout=0, io=0, buf=1)"},
      {StandIn::FAULT_TIMEOUT, "ADC error (fifo=0, tout=1, io=0, buf=0)"},  // waits the driver's 1 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    board = seam.attach(kEx, rotorSignal());
    board->fault(c.fault, kDmaBlocks + 1);
    ASSERT_TRUE(build(makeConfig({0})));
    proc->start();
    ASSERT_TRUE(block()) << "the first block arrives";
    board->advance(kDmaBlocks);
    ASSERT_TRUE(waitFor([&] { return proc->error() != nullptr; }));
    EXPECT_STREQ(proc->error(), c.message);
    EXPECT_EQ(host->errors, 1);
    EXPECT_FALSE(board->running()) << "the board is stopped";
    proc.reset();
  }
}

// A stopped thread reads no further than the block it waits for, and ends
// there by itself, long before stop() would have to cancel it.
TEST_F(BoardRun, StopEndsTheThreadAtTheNextBlock) {
  ASSERT_TRUE(build(makeConfig({0})));
  proc->start();
  ASSERT_TRUE(block());
  ASSERT_TRUE(waitFor([&] { return board->waiters() > 0; })) << "the thread waits for the next block";
  proc->acqThread()->stop();
  board->advance(kDmaBlocks);
  EXPECT_TRUE(waitFor([&] { return !proc->acqThread()->running(); }));
  EXPECT_FALSE(board->running());
  testing::internal::CaptureStderr();
  proc->stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing was cancelled";
  EXPECT_EQ(proc->error(), nullptr);
}

}  // namespace
