// labels: tsan
// The board interface against the stand-in board behind its seam.
#include "pci17x4.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "TavaBoardSignalFunction.h"
#include "TavaPci17x4Seam.h"

namespace {

using StandIn = TavaPci17x4StandIn;
constexpr const char* kEx = "/dev/pci1744e0";
// This node has a 20 MHz base clock in the rate test below, the other one 60 MHz.
constexpr const char* kUl = "/dev/pci1714ul0";

// Channel c carries counts (scan + c) mod 4096 in the +-5 V range; scans
// that are multiples of 1000 carry the trigger bit on channel 2.
std::shared_ptr<TavaBoardSignal> countingSignal() {
  // Volts are derived from the wanted count n as (n - 2048) * 5 / 2048: count 0 is -5 V, 2048 is 0
  // V and 4095 is just under +5 V. Trigger value 4 is bit 2, hence channel 2.
  return std::make_shared<TavaBoardSignalFunction>([](uint64_t scan, double, TavaBoardSignal::analog_t& out) {
    for (unsigned c = 0; c < 4; ++c)
      out.volts[c] = float((double((scan + c) % 4096) - 2048) * 5.0 / 2048);
    out.trigger = scan % 1000 == 0 ? 4 : 0;
  });
}

// Each test gets its own seam and board. Blocks complete only when a test calls advance() on the
// board, so the tests decide exactly how far the DMA has come before a read.
class Pci17x4 : public testing::Test {
 protected:
  // A ring of 8 blocks of 512 scans (4096 bytes).
  enum { BLOCK = 512, BLOCKS = 8 };

  // Null means that the node did not open or that the ring was refused. The timeout is in
  // milliseconds; with the default 0 a read returns at once if too few blocks are complete.
  std::unique_ptr<pci17x4> openConfigured(const char* node, unsigned toutms = 0) {
    std::unique_ptr<pci17x4> adc(pci17x4::open(node));
    if (adc && !adc->configure(BLOCK * BLOCKS, BLOCK, toutms, true))
      adc.reset();
    return adc;
  }
  // A start that fails still returns the handle, because start() reports nothing itself; the error
  // shows at the first read.
  std::unique_ptr<pci17x4> started(unsigned toutms = 0) {
    std::unique_ptr<pci17x4> adc = openConfigured(kEx, toutms);
    if (adc) {
      adc->sampleRate(1000000);
      adc->start();
    }
    return adc;
  }
  // Register writes of the log, in order, as (index, value).
  std::vector<std::pair<unsigned, unsigned>> writes() const {
    // Other accesses in the log are left out, so the expected lists hold only what changes the
    // board.
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const pci17x4_register_t& r : board->registerLog())
      if (r.flags & PCI17X4_IOCTL_REGISTER_WRITE)
        out.emplace_back(r.index, r.value);
    return out;
  }

  // Must stay above board, whose initializer calls attach() on it; members are built in the order
  // of declaration.
  TavaPci17x4Seam seam;
  std::shared_ptr<StandIn> board = seam.attach(kEx, countingSignal());
};

TEST_F(Pci17x4, OpenFindsTheNamedNodeAndRefusesOneThatDoesNotAnswer) {
  seam.attach(kUl);
  seam.attach("/dev/pci1714u0");
  struct {
    int number;
    bool ul, ex;
    bool opens;
  } cases[] = {{0, false, true, true}, {0, true, false, true}, {0, false, false, true}, {1, false, true, false}};
  // The handle lives for one pass only, so each node is closed again before the next row opens
  // one.
  for (const auto& c : cases) {
    std::unique_ptr<pci17x4> adc(pci17x4::open(c.number, c.ul, c.ex));
    EXPECT_EQ(adc != nullptr, c.opens) << c.number << c.ul << c.ex;
    if (adc) {
      EXPECT_EQ(adc->isUlBoard(), c.ul);
    }
  }
  // Opening asks for the DMA status as a probe, so failing that one request is enough to make
  // open() return null.
  board->failIoctl(IOCTL_PCI17X4_DMA_STATUS);
  EXPECT_EQ(pci17x4::open(kEx), nullptr);
  EXPECT_FALSE(board->opened()) << "a device that fails the probe is closed again";
}

// A scan takes 8 bytes, so 4096 scans make a block of 32768 bytes, and 61 * 262144 scans make 3904
// such blocks.
TEST_F(Pci17x4, ConfigureSetsUpTheRingGeometry) {
  std::unique_ptr<pci17x4> adc(pci17x4::open(kEx));
  ASSERT_TRUE(adc);
  struct {
    unsigned bufferscans, blockscans;
    bool ok;
    unsigned blocks, blockSize;
  } cases[] = {
      {61 * 262144, 4096, true, 3904, 32768},
      {61 * 262144, 2048, true, 7808, 16384},
      {0, 0, false, 0, 0},                // no block
      {4096 * 5 + 1, 4096, false, 0, 0},  // not whole blocks
      {3000 * 10, 3000, false, 0, 0},     // 24000 bytes: not a power of two, though it divides
      {1024, 512, false, 0, 0},           // two blocks: the driver refuses
  };
  // One handle takes all rows in turn, so the second accepted geometry has to replace the first
  // completely.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bufferscans << "/" << c.blockscans);
    ASSERT_EQ(adc->configure(c.bufferscans, c.blockscans, 1000, true), c.ok);
    if (!c.ok)
      continue;
    EXPECT_EQ(adc->bufferBlocks(), c.blocks);
    EXPECT_EQ(adc->blockSize(), c.blockSize);
    EXPECT_EQ(adc->blockScans(), c.blockscans);
    EXPECT_EQ(adc->bufferSize(), c.blocks * c.blockSize);
    pci17x4_dmastatus_t st = adc->status();
    EXPECT_EQ(st.setup.timeout, 1000);
    EXPECT_EQ(st.setup.armtrigger, 1);
  }
}

// The register field is the rounded quotient of base clock and rate, less one. At 60 MHz, 1100000
// gives 54.5, rounded to 55 and stored as 54. 100000 needs a divider of 600 there and is refused,
// but only 200 at 20 MHz.
TEST_F(Pci17x4, SampleRateSetsTheNearestDividerAndKeepsTheClockSource) {
  seam.attach(kUl);
  struct {
    const char* node;
    double rate;
    bool ok;
    unsigned field;
  } cases[] = {
      {kEx, 1000000, true, 59},  {kEx, 300000, true, 199}, {kEx, 240000, true, 249},
      {kEx, 100000, false, 0},   {kUl, 100000, true, 199}, {kEx, 30000000, true, 1},
      {kEx, 30000001, false, 0}, {kEx, 1100000, true, 54},  // 1,090,909.09...: the caller refuses it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.node << " " << c.rate);
    std::unique_ptr<pci17x4> adc(pci17x4::open(c.node));
    ASSERT_TRUE(adc);
    ASSERT_EQ(adc->sampleRate(c.rate), c.ok);
    if (!c.ok)
      continue;
    double base = adc->isUlBoard() ? 20e6 : 60e6;
    EXPECT_EQ(adc->sampleRate(), base / (c.field + 1));
    adc->start();  // no ring: nothing happens, the divider stays
    EXPECT_EQ(adc->sampleRate(), base / (c.field + 1));
  }
  // With the source switched off, a new rate may replace only the divider bits. If it cleared the
  // source bits too, setting a rate would undo the stop.
  std::unique_ptr<pci17x4> adc = openConfigured(kEx);
  adc->sampleRate(1000000);
  adc->stop();  // clock source off
  ASSERT_TRUE(adc->sampleRate(300000));
  EXPECT_EQ(board->reg(PCI17X4_CLOCK_REG16), PCI17X4_CLOCK_SRCOFF | 199u);
  board->failIoctl(IOCTL_PCI17X4_REGISTER_IO);
  EXPECT_FALSE(adc->sampleRate(240000));
}

TEST_F(Pci17x4, RangeReplacesOneChannelsBits) {
  std::unique_ptr<pci17x4> adc(pci17x4::open(kEx));
  // The channels are set out of order, so the write for channel 2 has to keep the bits of channel
  // 3 above it. Each channel has two bits starting at twice its number; channel 1 stays 0 and the
  // register ends as 0xE1.
  ASSERT_TRUE(adc->range(0, pci17x4::RANGE_2_5V));
  ASSERT_TRUE(adc->range(3, pci17x4::RANGE_0_5V));
  ASSERT_TRUE(adc->range(2, pci17x4::RANGE_1_0V));
  EXPECT_EQ(board->reg(PCI17X4_RANGE_REG16), 0x01u | 2u << 4 | 3u << 6);
  board->clearLog();
  EXPECT_FALSE(adc->range(4, pci17x4::RANGE_1_0V));
  // Code 4 does not fit in two bits: shifted to channel 1 it would land in the bits of channel 2.
  EXPECT_FALSE(adc->range(1, pci17x4::range_t(4)));
  EXPECT_TRUE(board->registerLog().empty()) << "a refused range writes nothing";
  EXPECT_EQ(adc->range(4), pci17x4::range_t(-1));
  // Closed in a step of its own, since reset(open()) would open the new handle while the old one
  // still exists.
  adc.reset();
  adc.reset(pci17x4::open(kEx));  // a new handle reads the register
  ASSERT_TRUE(adc);
  EXPECT_EQ(adc->range(0), pci17x4::RANGE_2_5V);
  EXPECT_EQ(adc->range(1), pci17x4::RANGE_5_0V);
  EXPECT_EQ(adc->range(2), pci17x4::RANGE_1_0V);
  EXPECT_EQ(adc->range(3), pci17x4::RANGE_0_5V);
}

TEST_F(Pci17x4, StartProgramsTheBoardInOrderAndStopSwitchesTheClockOff) {
  std::unique_ptr<pci17x4> adc = openConfigured(kEx);
  adc->sampleRate(1000000);
  // Drops what opening, configuring and setting the rate have logged, leaving the start sequence
  // alone.
  board->clearLog();
  adc->start();
  // The order counts as much as the values. The clock and trigger registers are written once
  // before the resets and again at the very end, the trigger last, so that sampling begins with
  // cleared counters and FIFOs. 59 is the divider for 1 MHz.
  std::vector<std::pair<unsigned, unsigned>> expected = {
      {PCI17X4_ADCENABLE_REG16, 15},       {PCI17X4_CLOCK_REG16, 0x100 | 59}, {PCI17X4_TRIGGER_REG16, 0x41},
      {PCI17X4_DMACOUNTER_REG16, 0xFFFF},  {PCI17X4_DMACRESET_REG16, 0},      {PCI17X4_IRQCLEAR_REG16, 0},
      {PCI17X4_FIFOCTR_REG32, 0x03030303}, {PCI17X4_DMACRESET_REG16, 0},      {PCI17X4_IRQ_REG16, 0x80AA},
      {PCI17X4_IRQCLEAR_REG16, 0},         {PCI17X4_DMACHRESET_REG16, 0},     {PCI17X4_IRQ_REG16, 0},
      {PCI17X4_CLOCK_REG16, 59},           {PCI17X4_TRIGGER_REG16, 0x8041}};
  EXPECT_EQ(writes(), expected);
  auto log = board->registerLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(log.back().flags & PCI17X4_IOCTL_REGISTER_IMMEDIATE) << "the pacer starts at once";
  EXPECT_TRUE(adc->status().running);

  board->clearLog();
  adc->stop();
  // Stopping takes a single write, which keeps the divider 59 for a later start.
  EXPECT_EQ(writes(), (std::vector<std::pair<unsigned, unsigned>>{{PCI17X4_CLOCK_REG16, 0x300 | 59}}));
  EXPECT_FALSE(adc->status().running);
  EXPECT_EQ(adc->bufferFull(), 0u);
}

TEST_F(Pci17x4, StartDoesNothingWithoutARingOrWithAnError) {
  std::unique_ptr<pci17x4> adc(pci17x4::open(kEx));
  board->clearLog();
  adc->start();
  EXPECT_TRUE(board->registerLog().empty());
  adc.reset();
  adc = openConfigured(kEx);
  ASSERT_TRUE(adc);
  board->failIoctl(IOCTL_PCI17X4_DMA_START);
  adc->start();
  EXPECT_FALSE(board->running());
  // start() has no result, so the failure is kept until a read returns null; the flag is looked at
  // after that read.
  EXPECT_EQ(adc->readScans(BLOCK), nullptr);
  EXPECT_EQ(adc->status().errio, 1) << "the failed start shows at the first read";
}

TEST_F(Pci17x4, ReadScansHandsOutTheRingInOrderAndFreeScansTakesItBackInOrder) {
  std::unique_ptr<pci17x4> adc = started();
  ASSERT_TRUE(adc);
  // Null alone is no error. The caller tells "not yet" from a failure by the error field of the
  // status.
  EXPECT_EQ(adc->readScans(2 * BLOCK), nullptr) << "nothing complete yet: ask again";
  EXPECT_EQ(adc->status().error, 0u);
  EXPECT_EQ(adc->readScans(BLOCK + 1), nullptr) << "not whole blocks";
  EXPECT_EQ(adc->readScans(0), nullptr);
  // Six of the eight blocks are complete: four will be handed out and two stay unread.
  ASSERT_TRUE(board->advance(6));

  const pci17x4::datascan_t* first = adc->readScans(2 * BLOCK);
  const pci17x4::datascan_t* second = adc->readScans(2 * BLOCK);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second, first + 2 * BLOCK);
  // Sample words: counts of the signal, range code 0, trigger bit on channel 2.
  for (unsigned s : {0u, 1u, 999u, 1000u, 1023u}) {
    const pci17x4::datascan_t& scan = first[s];
    for (unsigned c = 0; c < 4; ++c) {
      uint16_t word = uint16_t(scan.data[c]);
      EXPECT_EQ(word & PCI17X4_DATA_SAMPMASK, (s + c) % 4096) << s << " " << c;
      EXPECT_EQ(word & PCI17X4_DATA_RANGEMASK, 0);
      EXPECT_EQ(bool(word & PCI17X4_DATA_TRIGMASK), c == 2 && s % 1000 == 0) << s << " " << c;
    }
  }
  // Counts all complete blocks not yet given back, whether handed out or not.
  EXPECT_EQ(adc->bufferFull(), 6u * BLOCK);

  EXPECT_FALSE(adc->freeScans(second, 2 * BLOCK)) << "the second region before the first";
  EXPECT_FALSE(adc->freeScans(first, BLOCK + 1));
  EXPECT_FALSE(adc->freeScans(nullptr, BLOCK));
  // The pieces given back need not match those read: one block, then three across the border of
  // both regions. The refused calls before have changed nothing, or this one would fail.
  EXPECT_TRUE(adc->freeScans(first, BLOCK));
  EXPECT_TRUE(adc->freeScans(first + BLOCK, 3 * BLOCK));
  EXPECT_FALSE(adc->freeScans(second + 2 * BLOCK, BLOCK)) << "never handed out";
  EXPECT_EQ(adc->bufferFull(), 2u * BLOCK);
}

TEST_F(Pci17x4, ReadScansWrapsAroundTheRing) {
  std::unique_ptr<pci17x4> adc = started();
  const pci17x4::datascan_t* base = nullptr;
  // Twelve rounds of two blocks go three times round the ring. Round 4 is back at the first
  // address, and round 5 expects block 2 and sample 5120 % 4096 = 1024.
  for (unsigned round = 0; round < 3 * BLOCKS / 2; ++round) {
    ASSERT_TRUE(board->advance(2));
    const pci17x4::datascan_t* scans = adc->readScans(2 * BLOCK);
    ASSERT_TRUE(scans) << round;
    if (!base)
      base = scans;
    EXPECT_EQ(scans, base + (2 * round % BLOCKS) * BLOCK);
    EXPECT_EQ(uint16_t(scans[0].data[0]) & PCI17X4_DATA_SAMPMASK, 2 * round * BLOCK % 4096);
    ASSERT_TRUE(adc->freeScans(scans, 2 * BLOCK));
  }
}

TEST_F(Pci17x4, ARingOverrunSetsErrbufAndEveryLaterReadFails) {
  std::unique_ptr<pci17x4> adc = started();
  // Seven complete blocks are the most this ring can hold with none given back; the eighth already
  // counts as an overrun, because the DMA would go on into the block still held.
  ASSERT_TRUE(board->advance(BLOCKS - 1));
  const pci17x4::datascan_t* held = adc->readScans(2 * BLOCK);
  ASSERT_TRUE(held);
  ASSERT_TRUE(adc->readScans(2 * BLOCK));
  ASSERT_TRUE(adc->readScans(2 * BLOCK));
  ASSERT_TRUE(board->advance(1));  // the DMA has completed numblocks + freed (0) blocks
  EXPECT_EQ(adc->readScans(2 * BLOCK), nullptr);
  EXPECT_EQ(adc->status().errbuf, 1);
  // Giving blocks back still works after the overrun but does not clear it.
  EXPECT_TRUE(adc->freeScans(held, 2 * BLOCK));
  EXPECT_EQ(adc->readScans(2 * BLOCK), nullptr) << "an overrun is final";
  EXPECT_EQ(adc->status().errbuf, 1);
}

// Each fault of the board ends reading with its flag in the status.
TEST_F(Pci17x4, BoardFaultsEndReadingWithTheirFlag) {
  struct {
    StandIn::fault_t fault;
    // A pointer to the status member lets each row name the flag it expects.
    uint8_t pci17x4_dmastatus_t::*flag;
  } cases[] = {{StandIn::FAULT_FIFO, &pci17x4_dmastatus_t::errfifo},
               {StandIn::FAULT_TIMEOUT, &pci17x4_dmastatus_t::errtout},
               {StandIn::FAULT_IO, &pci17x4_dmastatus_t::errio},
               {StandIn::FAULT_LAP, &pci17x4_dmastatus_t::errbuf}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Set before the start and due at 3 blocks: the first advance stops short at 2, the second
    // would reach 4. The result of the second is left open, since the fault may cut it short.
    board->fault(c.fault, 3);
    std::unique_ptr<pci17x4> adc = started(20);
    ASSERT_TRUE(board->advance(2));
    ASSERT_TRUE(adc->readScans(2 * BLOCK)) << "the blocks before the fault arrive";
    board->advance(2);
    EXPECT_EQ(adc->readScans(2 * BLOCK), nullptr);
    pci17x4_dmastatus_t st = adc->status();
    EXPECT_EQ(st.*c.flag, 1);
    EXPECT_NE(st.error, 0u);
  }
}

// Blocks completed on another thread while the reader waits in the driver
// end its wait, however long either thread is held up on a busy machine.
TEST_F(Pci17x4, AWaitReturnsWhenAnotherThreadCompletesTheAskedCount) {
  std::unique_ptr<pci17x4> adc = started(1000);
  ASSERT_TRUE(adc);
  for (unsigned round = 0; round < 2 * BLOCKS; ++round) {
    std::thread producer([&] {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Holding back until the reader waits makes sure that a wait is really ended from outside.
      // The deadline keeps the thread from spinning forever if the reader never gets there.
      while (board->waiters() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      board->advance(2);
    });
    const pci17x4::datascan_t* scans = adc->readScans(2 * BLOCK);
    // Joined before the assertion, because leaving the test with a running thread object would
    // terminate the program.
    producer.join();
    ASSERT_TRUE(scans) << round << " error " << adc->status().error;
    EXPECT_EQ(uint16_t(scans[5].data[1]) & PCI17X4_DATA_SAMPMASK, (2 * round * BLOCK + 6) % 4096);
    adc->freeScans(scans, 2 * BLOCK);
  }
  EXPECT_EQ(adc->status().error, 0u);
}

TEST_F(Pci17x4, SamplesCarryTheRangeCodeSetWhenTheyWereTaken) {
  // The range changes while the board runs, with one block taken under each setting, so both codes
  // must appear in a single read.
  std::unique_ptr<pci17x4> adc = started();
  adc->range(1, pci17x4::RANGE_0_5V);
  board->advance(1);
  adc->range(1, pci17x4::RANGE_2_5V);
  board->advance(1);
  const pci17x4::datascan_t* scans = adc->readScans(2 * BLOCK);
  ASSERT_TRUE(scans);
  EXPECT_EQ(uint16_t(scans[0].data[1]) >> PCI17X4_DATA_RANGESHIFT & 3, pci17x4::RANGE_0_5V);
  EXPECT_EQ(uint16_t(scans[BLOCK].data[1]) >> PCI17X4_DATA_RANGESHIFT & 3, pci17x4::RANGE_2_5V);
  EXPECT_EQ(uint16_t(scans[0].data[0]) >> PCI17X4_DATA_RANGESHIFT & 3, 0);
  // 1 count of +-5 V is 10 counts of +-0.5 V, clipped at full scale.
  EXPECT_EQ(uint16_t(scans[0].data[1]) & PCI17X4_DATA_SAMPMASK, 0u);
}

}  // namespace
