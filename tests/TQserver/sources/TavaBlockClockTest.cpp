// Block time stamps against a board clock that runs fast or a system clock
// that jumps, on an injected system clock.
#include "TavaBlockClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint64_t kStart = 1700000000000000ull;

TEST(TavaBlockClock, StampsFollowTheNominalRateBetweenChecks) {
  TavaBlockClock clock(1000000, [] { return UtilTime64(kStart); });
  EXPECT_EQ(clock.time(), kStart);
  EXPECT_EQ(clock.sample(), 0u);
  clock.next();
  EXPECT_EQ(clock.time(), kStart + 262144);
  EXPECT_EQ(clock.sample(), 262144u);
  TavaBlockClock odd(3000000, [] { return UtilTime64(kStart); });
  odd.next();
  EXPECT_EQ(odd.time(), kStart + 87381) << "87381.33 us truncated";
}

// A board 50 parts per million fast delivers its samples early: the stamps
// run ahead of the system clock, the scale falls below 1 at the first
// 64-block check and then swings around the board's rate, never leaving
// 0.9999 .. 1.0001, while the stamps stay close to the system clock.
TEST(TavaBlockClock, ABoardClockRunningFastSlowsTheStamps) {
  const double rate = 1000000, fast = 1.00005;
  uint64_t delivered = 0;  // samples the board has delivered when the clock is read
  auto now = [&] { return UtilTime64(kStart + uint64_t(double(delivered) / (rate * fast) * 1e6)); };
  TavaBlockClock clock(rate, now);
  double last = clock.timescale(), sum = 0;
  int64_t worstLead = 0;
  const unsigned checks = 400;
  for (unsigned block = 1; block <= 64 * checks; ++block) {
    delivered += TavaBlockClock::BLOCK_SAMPLES;
    clock.next();
    if (block % 64 != 0) {
      ASSERT_EQ(clock.timescale(), last) << "only every 64 blocks";
      continue;
    }
    if (block == 64) {
      EXPECT_LT(clock.timescale(), 1.0);
    }
    ASSERT_GE(clock.timescale(), TavaBlockClock::MIN_SCALE) << block;
    ASSERT_LE(clock.timescale(), TavaBlockClock::MAX_SCALE) << block;
    last = clock.timescale();
    sum += last;
    worstLead = std::max(worstLead, std::abs(clock.time() - now()));
  }
  EXPECT_NEAR(sum / checks, 1 / fast, 3e-6) << "on average the board's rate";
  EXPECT_LT(worstLead, 5000) << "stamps within 5 ms of the system clock";
}

TEST(TavaBlockClock, CorrectionIsClampedToOnePartInTenThousand) {
  int64_t jump = 0;
  uint64_t delivered = 0;
  TavaBlockClock clock(1000000, [&] { return UtilTime64(kStart + delivered + jump); });
  auto check = [&] {
    for (unsigned b = 0; b < 64; ++b) {
      delivered += TavaBlockClock::BLOCK_SAMPLES;
      clock.next();
    }
    return clock.timescale();
  };
  jump = -60000000;  // the system clock steps back a minute
  EXPECT_EQ(check(), TavaBlockClock::MIN_SCALE);
  jump = 600000000;  // and then ten minutes ahead
  EXPECT_EQ(check(), TavaBlockClock::MAX_SCALE);
}

}  // namespace
