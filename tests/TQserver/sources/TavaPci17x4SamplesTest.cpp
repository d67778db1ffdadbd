// Board words to samples, in place, with the block's range and stable flags.
#include "TavaPci17x4Samples.h"

#include <gtest/gtest.h>

#include "TavaRawBlockSupport.h"

namespace {

TEST(TavaPci17x4Samples, WordsBecomeCountsOfOneCommonScale) {
  struct {
    uint16_t word;
    bool invert;
    int16_t sample;
  } cases[] = {
      {0x0FFF, false, 20470},   // +-5 V full scale
      {0x0FFF, true, -20470},   // inverted
      {0x0000, false, -20480},  // +-5 V bottom
      {0x3000, false, -2048},   // +-0.5 V, value 0
      {0x3FFF, false, 2047},    // +-0.5 V top
      {0x1800, false, 0},       // +-2.5 V zero
      {0x1801, true, -5},       // +-2.5 V one count, inverted
      {0x2FFF, false, 4094},    // +-1 V top
      {0xCFFF, false, 20470},   // trigger and overflow bits are not part of the value
  };
  for (const auto& c : cases) {
    TavaRawBlock b;
    b.fill(c.word, c.word, 0x0800, 0x0800);
    bool invert[4] = {c.invert, false, false, false};
    TavaPci17x4Samples::convert(*b.record, invert);
    EXPECT_EQ(b.scans[0][0], c.sample) << std::hex << c.word;
    EXPECT_EQ(b.scans.back()[0], c.sample) << std::hex << c.word;
    EXPECT_EQ(b.scans[7][1], c.invert ? -c.sample : c.sample) << "only channel 0 is inverted";
    EXPECT_EQ(b.scans[7][2], 0);
    EXPECT_EQ(b.record->raw.channelScale[0], 1.0f / 4096);
  }
}

TEST(TavaPci17x4Samples, ARangeStepInsideTheBlockMarksItUnstable) {
  TavaRawBlock b;
  b.fill(0x0800, 0x3800, 0x2800, 0x1800);
  for (unsigned s = TavaData::RAW_BLOCKSIZE / 2; s < TavaData::RAW_BLOCKSIZE; ++s)
    b.scans[s][1] = int16_t(0x1800);  // channel 1: +-0.5 V, then +-2.5 V
  bool invert[4] = {};
  TavaPci17x4Samples::convert(*b.record, invert);
  const TavaData::raw_t& raw = b.record->raw;
  struct {
    uint8_t range, stable;
    float volts;
  } expected[4] = {{0, 1, 5.0f}, {1, 0, 2.5f}, {2, 1, 1.0f}, {1, 1, 2.5f}};  // channel 1: the AND of 3 and 1
  for (unsigned c = 0; c < 4; ++c) {
    EXPECT_EQ(raw.channelInfo[c].range, expected[c].range) << c;
    EXPECT_EQ(raw.channelInfo[c].stable, expected[c].stable) << c;
    EXPECT_EQ(raw.channelRange[c], expected[c].volts) << c;
  }
  EXPECT_EQ(b.scans[0][1], 0);
  EXPECT_EQ(b.scans.back()[1], 0);
}

}  // namespace
