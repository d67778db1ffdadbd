#include "TavaColumnSums.h"

#include <gtest/gtest.h>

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

TEST(TavaColumnSums, GroupsGiveEachSumInOrderAndTheExtremesOfAll) {
  auto s = samples();
  for (uint32_t group : {4u, 8u, 32768u}) {
    TavaColumnSums col(2);
    std::vector<int64_t> sums;
    const uint32_t n = 98304;  // whole groups of each size
    auto all = col.groups(s.data(), n, group, [&](int64_t v) { sums.push_back(v); });
    ASSERT_EQ(sums.size(), n / group);
    for (size_t g = 0; g < sums.size(); g += 997)
      EXPECT_EQ(sums[g], reference(s, g * group, group, 2).sum) << group << " " << g;
    auto want = reference(s, 0, n, 2);
    EXPECT_EQ(all.min, want.min);
    EXPECT_EQ(all.max, want.max);
  }
}

}  // namespace
