/*
 * Checks the simulator record in three steps: the values it takes from a configuration, its byte
 * layout as read by fromBytes, and the range that clamped enforces. Reading and clamping are
 * separate: fromBytes keeps numbers that are out of range, and clamped returns a record brought
 * within the engine limits of the configuration passed to it. The tests therefore set fields
 * directly when they want to examine clamping alone.
 */
#include "TavaSimulator.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "TavaConfig.h"

namespace {

TEST(TavaSimulator, StartsFromTheConfiguration) {
  TavaConfig cfg;
  TavaSimulator s(cfg);
  // Speed and rate start at half the engine's maxima: 4000 and 500 by default give 2000 and 250,
  // and the 12000 and 3000 set below give 6000 and 1500.
  EXPECT_EQ(s.speedValue, 2000.0);
  EXPECT_EQ(s.speedRate, 250.0);
  EXPECT_EQ(s.pulseShape, 4);
  EXPECT_EQ(s.pulseDip, 0);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(s.pulseValue[k], 60);
    EXPECT_EQ(s.noiseValue[k], 5);
  }
  EXPECT_TRUE(s.triggerEnable);
  EXPECT_FALSE(s.sweepEnable);
  EXPECT_FALSE(s.start);
  EXPECT_EQ(s.index, 0);

  TavaConfig::engine_t e = cfg.engine();
  e.maximumSpeed = 12000;
  e.maxSpeedRate = 3000;
  cfg.engine(e);
  TavaSimulator t(cfg);
  EXPECT_EQ(t.speedValue, 6000.0);
  EXPECT_EQ(t.speedRate, 1500.0);
}

TEST(TavaSimulator, BytesRoundTrip) {
  TavaConfig cfg;
  TavaSimulator s(cfg);
  s.speedValue = 1234.5;
  // The negative rate here and the negative noise level below are out of range on purpose, since
  // the round trip must carry them unchanged.
  s.speedRate = -7.25;
  s.pulseShape = 9;
  s.pulseDip = 33;
  s.pulseValue[2] = 77;
  s.noiseValue[3] = -1;
  s.sweepEnable = true;
  s.start = true;
  s.index = 3;

  // What a sender puts on the wire: the record's bytes, padding zero.
  uint8_t wire[TavaSimulator::RECORD_SIZE + 8];
  std::memcpy(wire, &s, TavaSimulator::RECORD_SIZE);
  // The three flags fill bytes 56 to 58, starting with sweepEnable, and index follows at 59.
  EXPECT_EQ(wire[56], 1);
  EXPECT_EQ(wire[57], 1);
  EXPECT_EQ(wire[59], 3);
  // The OR is 0 only if all four trailing bytes are 0.
  EXPECT_EQ(wire[60] | wire[61] | wire[62] | wire[63], 0);
  double speed;
  std::memcpy(&speed, wire, 8);
  EXPECT_EQ(speed, 1234.5);

  TavaSimulator r(cfg);
  ASSERT_TRUE(r.fromBytes(wire, sizeof wire));  // a longer block: its first 64 bytes
  EXPECT_EQ(std::memcmp(&r, &s, TavaSimulator::RECORD_SIZE), 0);
}

TEST(TavaSimulator, ShortBlockChangesNothing) {
  TavaConfig cfg;
  TavaSimulator r(cfg);
  uint8_t wire[TavaSimulator::RECORD_SIZE];
  // With this fill, even a partial copy would turn pulseShape from 4 into 0x55555555.
  std::memset(wire, 0x55, sizeof wire);
  EXPECT_FALSE(r.fromBytes(wire, sizeof wire - 1));
  // The length is sufficient here, so the null pointer alone must cause the refusal.
  EXPECT_FALSE(r.fromBytes(nullptr, 64));
  EXPECT_EQ(r.pulseShape, 4);
  EXPECT_EQ(r.speedValue, 2000.0);
}

TEST(TavaSimulator, FlagBytesBecomeBools) {
  TavaConfig cfg;
  uint8_t wire[TavaSimulator::RECORD_SIZE] = {};
  // 0xFF and 2 are not valid stored forms of a bool, so fromBytes has to turn each into 1. The
  // flags are copied out as bytes below because reading a bool could hide a wrong representation.
  wire[56] = 0xFF;
  wire[57] = 0;
  wire[58] = 2;
  TavaSimulator r(cfg);
  ASSERT_TRUE(r.fromBytes(wire, sizeof wire));
  uint8_t flags[3];
  std::memcpy(flags, &r.sweepEnable, 3);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 1);
}

// One row of the clamping table: the inputs come first, then the expected results in the same
// order. The single level goes into all four pulse and all four noise values.
struct hostile_t {
  const char* name;
  double speedValue, speedRate;
  int32_t shape, dip, level;
  double expSpeed, expRate;
  int32_t expShape, expDip, expLevel;
};

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The default engine: maximum speed 4000 rpm, maximum rate 500 rpm/s.
const hostile_t hostileCases[] = {
    {"in range", 1000, 100, 4, 20, 60, 1000, 100, 4, 20, 60},
    {"at the limits", 4000, 500, 10, 100, 100, 4000, 500, 10, 100, 100},
    {"negative", -5, -1, -3, -1, -100, 0, 0, 1, 0, 0},
    {"zero shape", 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {"huge", 1e300, 1e300, INT32_MAX, 101, INT32_MAX, 4000, 500, 10, 100, 100},
    {"smallest", -1e300, -inf, INT32_MIN, INT32_MIN, INT32_MIN, 0, 0, 1, 0, 0},
    {"not a number", nan, nan, 4, 0, 60, 0, 0, 4, 0, 60},
    {"infinite", inf, inf, 4, 0, 60, 4000, 500, 4, 0, 60},
};

TEST(TavaSimulator, ClampsHostileValues) {
  TavaConfig cfg;
  for (const hostile_t& c : hostileCases) {
    SCOPED_TRACE(c.name);
    TavaSimulator s(cfg);
    s.speedValue = c.speedValue;
    s.speedRate = c.speedRate;
    s.pulseShape = c.shape;
    s.pulseDip = c.dip;
    for (int k = 0; k < 4; k++)
      s.pulseValue[k] = s.noiseValue[k] = c.level;
    // Neither the index nor the flag has a range to enforce, so both must come through clamping as
    // set.
    s.index = 7;
    s.start = true;
    TavaSimulator u = s.clamped(cfg);
    EXPECT_EQ(u.speedValue, c.expSpeed);
    EXPECT_EQ(u.speedRate, c.expRate);
    EXPECT_EQ(u.pulseShape, c.expShape);
    EXPECT_EQ(u.pulseDip, c.expDip);
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(u.pulseValue[k], c.expLevel);
      EXPECT_EQ(u.noiseValue[k], c.expLevel);
    }
    EXPECT_EQ(u.index, 7);
    EXPECT_TRUE(u.start);
    // What the simulator derives stays finite.
    EXPECT_TRUE(std::isfinite(std::pow(1.0 - u.pulseDip * 0.01, 1.0 / u.pulseShape)));
  }
}

TEST(TavaSimulator, ClampsToAnAbsoluteCeilingWhateverTheConfiguration) {
  TavaConfig cfg;
  TavaConfig::engine_t e = cfg.engine();
  // A configured limit above MAX_SPEED gives way to MAX_SPEED, so 5e6 comes down to that ceiling.
  // A NaN limit counts as 0, which forces the rate of 10 to 0.
  e.maximumSpeed = 1e30;
  e.maxSpeedRate = nan;
  cfg.engine(e);
  TavaSimulator s(cfg);
  s.speedValue = 5e6;
  s.speedRate = 10;
  TavaSimulator u = s.clamped(cfg);
  EXPECT_EQ(u.speedValue, double(TavaSimulator::MAX_SPEED));
  EXPECT_EQ(u.speedRate, 0.0);
}

}  // namespace
