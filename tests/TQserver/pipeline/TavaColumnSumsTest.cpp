#include "TavaColumnSums.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

namespace {

TavaColumnSums::run_t reference(const std::vector<TavaData::scan_t>& s, size_t from, size_t n, unsigned ch) {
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

// Copies of lengths around the eight-scan steps, on every channel; nothing
// is written past the copy.
TEST(TavaColumnSums, CopiesTheChannelsSamples) {
  auto s = samples();
  for (unsigned ch = 0; ch < 4; ++ch) {
    TavaColumnSums col(ch);
    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 17u, 49932u})
      for (size_t from : {0u, 3u}) {
        std::vector<int16_t> out(n + 1, 0x5555);
        col.copy(s.data() + from, n, out.data());
        for (uint32_t i = 0; i < n; ++i)
          ASSERT_EQ(out[i], s[from + i][ch]) << ch << " " << n << " " << from << " " << i;
        EXPECT_EQ(out[n], 0x5555) << ch << " " << n;
      }
  }
}

// Spans of every length, followed by samples that must not count: among
// them the extremes of the whole range.
TEST(TavaColumnSums, ShortSpansMatchAPlainPassWhateverFollowsThem) {
  auto s = samples();
  std::vector<int16_t> v(s.size());
  TavaColumnSums(1).copy(s.data(), uint32_t(s.size()), v.data());
  for (uint32_t n = 1; n <= TavaColumnSums::SHORT_SPAN; ++n)
    for (size_t from : {0u, 1u, 7u, 49990u, 60000u}) {
      auto got = TavaColumnSums::shortSpan(v.data() + from, n);
      auto want = reference(s, from, n, 1);
      EXPECT_EQ(got.sum, want.sum) << n << " " << from;
      EXPECT_EQ(got.min, want.min) << n << " " << from;
      EXPECT_EQ(got.max, want.max) << n << " " << from;
    }
  int16_t extremes[2 * TavaColumnSums::SHORT_SPAN] = {5, -3, 9};
  for (uint32_t i = 3; i < 2 * TavaColumnSums::SHORT_SPAN; ++i)
    extremes[i] = int16_t(i % 2 ? 32767 : -32768);
  auto got = TavaColumnSums::shortSpan(extremes, 3);
  EXPECT_EQ(got.sum, 11);
  EXPECT_EQ(got.min, -3);
  EXPECT_EQ(got.max, 9);
}

// Every sum a short span of 16-bit samples can have, over every length.
TEST(TavaColumnSums, ShortSpanMeanIsTheTruncatedQuotient) {
  for (int32_t n = 1; n <= int32_t(TavaColumnSums::SHORT_SPAN); ++n)
    for (int32_t sum = -32768 * n; sum <= 32767 * n; ++sum)
      if (TavaColumnSums::shortSpanMean(sum, uint32_t(n)) != sum / n)
        FAIL() << sum << " / " << n << " gives " << TavaColumnSums::shortSpanMean(sum, uint32_t(n));
  EXPECT_EQ(TavaColumnSums::shortSpanMean((1 << 24) - 1, 3), ((1 << 24) - 1) / 3);
  EXPECT_EQ(TavaColumnSums::shortSpanMean(-((1 << 24) - 1), 7), -((1 << 24) - 1) / 7);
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
        const int shift = std::countr_zero(group);
        TavaColumnSums col(ch);
        std::vector<int16_t> out(n / group + 1, 0x5555);
        auto got = col.smooth(s.data() + from, n, group, shift, out.data());
        int32_t smin = 32767, smax = -32768;
        for (uint32_t g = 0; g < n / group; ++g) {
          const int32_t v = int32_t(reference(s, from + g * group, group, ch).sum >> shift);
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
