/*
 * Feeds an assembler hand-made revolution and blade records per channel and checks which of them
 * end up together in each set. A helper plays the producer: it asks which channels need a record,
 * puts one pair for each, then takes a set, until a channel that is asked for has none left. The
 * serial in a record's pad field identifies its revolution.
 */
#include "TavaSetAssembler.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TavaData record(bool rev, uint32_t serial, unsigned ch) {
  TavaData d = rev ? TavaData::allocateRev(0) : TavaData::allocateSingleBps(0, 1);
  d->pad = serial;
  (rev ? d->rev.channel : d->bps.channel) = uint8_t(ch);
  return d;
}

// Feeds per channel the revolutions listed and returns, per set, the
// serial of each channel's records (-1 for an empty slot).
std::vector<std::array<int64_t, 4>> assemble(const bool present[4], std::vector<std::vector<uint32_t>> revs) {
  TavaSetAssembler a(2, present);
  std::vector<size_t> next(4, 0);
  std::vector<std::array<int64_t, 4>> out;
  for (;;) {
    for (unsigned k = 0; k < 4; ++k)
      if (a.needs(k)) {
        // An absent channel has an empty list, so being asked for one would end the run here with
        // too few sets.
        if (next[k] == revs[k].size())
          return out;
        uint32_t s = revs[k][next[k]++];
        a.put(k, record(true, s, k), record(false, s, k));
      }
    TavaData::set_t set = a.take();
    EXPECT_EQ(set.hostIndex, 2u);
    std::array<int64_t, 4> row;
    for (unsigned k = 0; k < 4; ++k) {
      EXPECT_EQ(bool(set.revData[k]), bool(set.bpsData[k]));
      // Widened to 64 bits so that -1 for an empty slot differs from serial 0xFFFFFFFF.
      row[k] = set.revData[k] ? int64_t(set.revData[k]->pad) : -1;
      if (set.bpsData[k]) {
        EXPECT_EQ(set.bpsData[k]->pad, set.revData[k]->pad);
      }
    }
    out.push_back(row);
  }
}

TEST(TavaSetAssembler, ProbesOnChannelsOneAndThreeFillOnlyThoseSlots) {
  const bool present[4] = {false, true, false, true};
  auto sets = assemble(present, {{}, {1, 2}, {}, {1, 2}});
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0], (std::array<int64_t, 4>{-1, 1, -1, 1}));
  EXPECT_EQ(sets[1], (std::array<int64_t, 4>{-1, 2, -1, 2}));
}

TEST(TavaSetAssembler, ChannelThatSkipsARevolutionLeavesAGapAndLaterSetsAligned) {
  const bool present[4] = {true, true, true, false};
  // Channel 1 made nothing for revolution 3; the serials wrap past 2^32.
  const uint32_t top = 0xFFFFFFFEu;
  auto sets = assemble(present, {{top, top + 1, 0, 1, 2, 3}, {top, top + 1, 1, 2, 3}, {top, top + 1, 0, 1, 2, 3}, {}});
  ASSERT_EQ(sets.size(), 6u);
  EXPECT_EQ(sets[1], (std::array<int64_t, 4>{top + 1, top + 1, top + 1, -1}));
  // Channel 1 offers serial 1 while the others offer 0, so its pair must wait in the assembler for
  // the next set.
  EXPECT_EQ(sets[2], (std::array<int64_t, 4>{0, -1, 0, -1}));
  EXPECT_EQ(sets[3], (std::array<int64_t, 4>{1, 1, 1, -1}));
  EXPECT_EQ(sets[5], (std::array<int64_t, 4>{3, 3, 3, -1}));
}

}  // namespace
