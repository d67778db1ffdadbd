// Deterministic random 64-byte simulator records (and short blocks) read
// with fromBytes and brought into range with clamped, under random engine
// limits: the numbers arrive bit for bit, every flag is a sound bool, short
// blocks change nothing, and every clamped value lies in its range while
// values already in range stay as they are.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "TavaConfig.h"
#include "TavaSimulator.h"

namespace {

using Sim = TavaSimulator;

// About a third of the draws each come from the edge-value table, from small whole numbers and
// from raw bit patterns. The table's last entry lies one above the absolute speed ceiling, so a
// limit or value just past it gets tried too.
double randomDouble(std::mt19937_64& rng) {
  static const double special[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::denorm_min(),
                                   1e300,
                                   double(Sim::MAX_SPEED) + 1};
  switch (rng() % 3) {
    case 0:
      return special[rng() % (sizeof special / sizeof special[0])];
    case 1:
      // The cast to a signed type has to come before the subtraction, because rng() is unsigned
      // and 100 - 5000 would wrap. The results run from -5000 to 14999.
      return double(int64_t(rng() % 20000) - 5000);
    default: {
      // Any 64 bits form some double, so this branch also yields NaNs with odd payloads,
      // subnormals and huge values.
      const uint64_t bits = rng();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
  }
}

std::vector<uint8_t> randomBlock(std::mt19937_64& rng, size_t n) {
  std::vector<uint8_t> b(n);
  for (uint8_t& x : b)
    x = uint8_t(rng());
  // Purely random bytes seldom give a plausible speed, so half of the blocks that are long enough
  // get chosen doubles at offsets 0 and 8.
  if (n >= 16 && rng() % 2) {
    const double speed = randomDouble(rng), rate = randomDouble(rng);
    std::memcpy(b.data(), &speed, 8);
    std::memcpy(b.data() + 8, &rate, 8);
  }
  if (n >= 56 && rng() % 2)
    for (size_t at = 16; at < 56; at += 4) {
      // The ten integers at offsets 16 to 55 take values from -10 to 119, which fall on both sides
      // of the 0 to 100 level range.
      const int32_t v = int32_t(rng() % 130) - 10;
      std::memcpy(b.data() + at, &v, 4);
    }
  return b;
}

TEST(TavaSimulatorFuzz, RandomRecordsReadAndClampSoundly) {
  std::mt19937_64 rng(64);
  for (int c = 0; c < 20000; ++c) {
    TavaConfig cfg;
    // This copy keeps the limits in force after cfg takes them; the expected bounds below are
    // computed from it.
    TavaConfig::engine_t e = cfg.engine();
    if (rng() % 2) {
      e.maximumSpeed = randomDouble(rng);
      e.maxSpeedRate = randomDouble(rng);
      cfg.engine(e);
    }
    Sim s(cfg);
    const Sim before = s;
    // Three in four blocks have 64 to 71 bytes and must be accepted. The rest have 0 to 63 and
    // must be refused, including the empty block, whose data() may be null.
    const size_t n = rng() % 4 ? Sim::RECORD_SIZE + rng() % 8 : rng() % Sim::RECORD_SIZE;
    const std::vector<uint8_t> block = randomBlock(rng, n);
    const bool ok = s.fromBytes(block.data(), block.size());
    ASSERT_EQ(ok, n >= Sim::RECORD_SIZE) << c;
    if (!ok) {
      EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << c;
      continue;
    }
    // The numbers are compared as bytes because a NaN never equals itself under ==.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&s);
    // Numbers bit for bit; flags 0 or 1, set exactly when their byte is not 0.
    EXPECT_EQ(std::memcmp(raw, block.data(), 56), 0) << c;
    for (size_t at = 56; at < 59; ++at)
      EXPECT_EQ(raw[at], block[at] != 0 ? 1 : 0) << c << " flag " << at;
    EXPECT_EQ(s.index, block[59]);

    const Sim u = s.clamped(cfg);
    // A NaN limit fails l > 0 and so gives 0, as do zero and negative limits, while infinity gives
    // MAX_SPEED.
    auto limit = [](double l) { return l > 0 ? std::min(l, double(Sim::MAX_SPEED)) : 0.0; };
    for (const auto& [value, clampedValue, lim] : {std::tuple{s.speedValue, u.speedValue, limit(e.maximumSpeed)},
                                                   std::tuple{s.speedRate, u.speedRate, limit(e.maxSpeedRate)}}) {
      EXPECT_TRUE(std::isfinite(clampedValue) && clampedValue >= 0 && clampedValue <= lim) << c;
      // A NaN value fails both comparisons and is left to the range check above.
      if (value >= 0 && value <= lim) {
        EXPECT_EQ(clampedValue, value) << c;
      }
    }
    EXPECT_TRUE(u.pulseShape >= Sim::MIN_PULSE_SHAPE && u.pulseShape <= Sim::MAX_PULSE_SHAPE) << c;
    EXPECT_TRUE(u.pulseDip >= 0 && u.pulseDip <= Sim::MAX_PULSE_DIP) << c;
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(u.pulseValue[k] >= 0 && u.pulseValue[k] <= Sim::MAX_LEVEL) << c;
      EXPECT_TRUE(u.noiseValue[k] >= 0 && u.noiseValue[k] <= Sim::MAX_LEVEL) << c;
      if (s.pulseValue[k] >= 0 && s.pulseValue[k] <= Sim::MAX_LEVEL) {
        EXPECT_EQ(u.pulseValue[k], s.pulseValue[k]);
      }
    }
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&u) + 56, raw + 56, 4), 0) << "flags and index kept";
    // What the simulator derives from the clamped record stays finite.
    EXPECT_TRUE(std::isfinite(std::pow(1.0 - u.pulseDip * 0.01, 1.0 / u.pulseShape)));
    // EXPECT failures do not stop the loop, so it ends after the first bad case instead of
    // reporting thousands.
    if (HasFailure())
      return;
  }
}

}  // namespace
