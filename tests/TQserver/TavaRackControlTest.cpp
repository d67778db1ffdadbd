// The rack controller against the stand-in rack over a real
// pseudo-terminal: the set-up sequence, the settling waits, the oscillator
// images, resets, the watchdog and the relays.
#include "RackBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Strings = std::vector<std::string>;

const std::vector<unsigned> kSlots = {0, 3, 11};

class RackSetUp : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bench.runToReady()); }
  RackBench bench{kSlots};
  OpenRack& rack = *bench.rack;
  TavaFakeRack& fake = *bench.fake;
};

TEST_F(RackSetUp, SendsTheWholeSetUpOneWordPerPrompt) {
  // The reset's report starts the set-up while the last wake-up word is
  // still under way: the set-up waits for its prompt. The watchdog's first
  // poll (30 s, during the settling waits) queues behind the set-up.
  EXPECT_EQ(bench.received(), joined({kWakeAndReset, setupWords(kSlots), kPoll}));
  EXPECT_EQ(fake.earlyWords(), 0u);
  EXPECT_EQ(bench.loop.count("response to reset or power-on detected, reinitializing\n"), 1u);
  EXPECT_EQ(bench.loop.count("SEND: ''\n"), 3u);
  EXPECT_EQ(bench.loop.count("RECV: 'channel 3 responds'\n"), 1u);
  EXPECT_EQ(bench.loop.count("PARSE: present = 1\n"), 3u);
  for (unsigned k = 0; k < 12; ++k) {
    bool present = k == 0 || k == 3 || k == 11;
    SCOPED_TRACE(k);
    EXPECT_EQ(rack.present(k), present ? 1 : 0);
    EXPECT_EQ(bench.host.count("oscillator " + std::to_string(k)), present ? 1u : 0u);
    if (!present)
      continue;
    EXPECT_EQ(std::memcmp(rack.oscillator(k)._data, fake.amp(k).image._data, 512), 0);
    EXPECT_TRUE(rack.oscillator(k).validCrc());
    const TavaDemodulator& d = rack.demodulator(k);
    EXPECT_EQ(d.osc, TavaDemodulator::OSC_ON);
    EXPECT_EQ(d.gain, TavaDemodulator::GAIN_NORMAL);
    EXPECT_EQ(d.ac, TavaDemodulator::AC_NORMAL);
    EXPECT_EQ(d.filter, TavaDemodulator::FILTER_400K);
    EXPECT_EQ(d.status, TavaDemodulator::STATUS_LOCKED);
  }
  EXPECT_EQ(bench.loop.count("RECV: [collecting 512 bytes of binary data for channel 11]\n"), 1u);
  EXPECT_EQ(bench.host.calls.back(), "ready");
  EXPECT_TRUE(bench.loop.warnings.empty());
}

}  // namespace
