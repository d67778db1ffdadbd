/*
 * Checks the sum, minimum and maximum that TavaColumnSums takes from one channel of an array of
 * scans against a plain scalar loop over the same samples. Each test builds the same array, then
 * varies channel, start and length, so that runs begin at uneven offsets and reach into the
 * full-scale stretch. The smoothing test also rebuilds each group's output value from that loop.
 */
#include "TavaColumnSums.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

namespace {

TavaColumnSums::run_t reference(const std::vector<TavaData::scan_t>& s, size_t from, size_t n, unsigned ch) {
  // An empty run keeps these starting values, sum 0 with min 32767 above max -32768, so run() must
  // return the same for n = 0.
  TavaColumnSums::run_t r{0, 32767, -32768};
  for (size_t i = from; i < from + n; ++i) {
    r.sum += s[i][ch];
    r.min = std::min<int32_t>(r.min, s[i][ch]);
    r.max = std::max<int32_t>(r.max, s[i][ch]);
  }
  return r;
}

// Random samples, then a stretch at full scale that would overflow 32-bit
// lanes if they were not folded in time.
std::vector<TavaData::scan_t> samples() {
  std::vector<TavaData::scan_t> s(100000);
  // The fixed seed gives every test the same samples, so a failure can be repeated.
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (auto& scan : s)
    for (auto& v : scan)
      v = int16_t(any(gen));
  for (size_t i = 50000; i < 100000; ++i)
    s[i][1] = s[i][2] = 32767;
  return s;
}

TEST(TavaColumnSums, RunsOfAnyLengthMatchAPlainPass) {
  auto s = samples();
  for (unsigned ch = 0; ch < 4; ++ch) {
    TavaColumnSums col(ch);
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 12u, 13u, 16391u, 50000u}) {
      // The furthest run ends at 49999 + 50000 = 99999, still inside the 100000 scans.
      for (size_t from : {0u, 3u, 49999u}) {
        auto got = col.run(s.data() + from, uint32_t(n));
        auto want = reference(s, from, n, ch);
        EXPECT_EQ(got.sum, want.sum) << ch << " " << n << " " << from;
        EXPECT_EQ(got.min, want.min);
        EXPECT_EQ(got.max, want.max);
      }
    }
  }
}

TEST(TavaColumnSums, ShortRunsMatchAPlainPassWhateverFollowsThem) {
  auto s = samples();
  for (unsigned ch = 0; ch < 4; ++ch) {
    TavaColumnSums col(ch);
    for (uint32_t n = 1; n <= TavaColumnSums::SHORT_RUN; ++n)
      for (size_t from : {0u, 1u, 7u, 49990u, 60000u}) {
        auto got = col.shortRun(s.data() + from, n);
        auto want = reference(s, from, n, ch);
        EXPECT_EQ(got.sum, want.sum) << ch << " " << n << " " << from;
        EXPECT_EQ(got.min, want.min) << ch << " " << n << " " << from;
        EXPECT_EQ(got.max, want.max) << ch << " " << n << " " << from;
      }
  }
}

// Groups short enough for the vector path and longer ones, on every
// channel: each stored value is the group's sum shifted right, as the
// plain pass computes it.
TEST(TavaColumnSums, SmoothingStoresEachGroupsShiftedSumAndTheExtremes) {
  auto s = samples();
  const uint32_t n = 65536;  // whole groups of each size
  for (unsigned ch = 0; ch < 4; ++ch)
    for (size_t from : {0u, 30000u}) {  // the second run ends in the full-scale stretch
      for (uint32_t group : {4u, 8u, 64u, 16384u, 32768u}) {
        // Each group is a power of two, so the shift divides by its size: 64 samples of 32767
        // shifted by 6 give 32767, which still fits int16_t.
        const int shift = std::countr_zero(group);
        TavaColumnSums col(ch);
        // The extra last element is a guard that must keep its 0x5555.
        std::vector<int16_t> out(n / group + 1, 0x5555);
        auto got = col.smooth(s.data() + from, n, group, shift, out.data());
        int32_t smin = 32767, smax = -32768;
        for (uint32_t g = 0; g < n / group; ++g) {
          const int32_t v = int32_t(reference(s, from + g * group, group, ch).sum >> shift);
          // Stops at the first wrong group, since groups of 4 would otherwise allow 16384 reports.
          ASSERT_EQ(out[g], v) << ch << " " << from << " " << group << " " << g;
          smin = std::min(smin, v);
          smax = std::max(smax, v);
        }
        EXPECT_EQ(out[n / group], 0x5555) << "nothing past the last group";
        auto want = reference(s, from, n, ch);
        EXPECT_EQ(got.total, want.sum) << ch << " " << group;
        EXPECT_EQ(got.min, want.min) << ch << " " << group;
        EXPECT_EQ(got.max, want.max) << ch << " " << group;
        EXPECT_EQ(got.smoothMin, smin) << ch << " " << group;
        EXPECT_EQ(got.smoothMax, smax) << ch << " " << group;
      }
    }
}

}  // namespace
