/*
 * Checks UtilSort::mergeSort, which leaves the items in place and writes their order as an array
 * of indices. Its results are compared with std::stable_sort over the same items, ascending and
 * descending, at many sizes and with many or few equal keys, and also with a limit on the places
 * to be ordered.
 */
#include "UtilSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Only operator< is available, as for the file-name items the sort serves.
struct Item {
  int key;
  bool operator<(const Item& o) const { return key < o.key; }
};

std::vector<index_t> sorted(const std::vector<Item>& items, bool reverse, index_t nlimit = 0) {
  // The filler is no valid index for the sizes used here, so a place left unwritten shows up.
  std::vector<index_t> idx(items.size(), 999999);
  const index_t n = static_cast<index_t>(items.size());
  UtilSort::mergeSort(items.data(), idx.data(), n, nlimit, reverse);
  return idx;
}

// The stable ascending order; the descending order is it read backwards.
std::vector<index_t> reference(const std::vector<Item>& items, bool reverse) {
  std::vector<index_t> idx(items.size());
  std::iota(idx.begin(), idx.end(), 0);
  std::stable_sort(idx.begin(), idx.end(), [&](index_t a, index_t b) { return items[a] < items[b]; });
  if (reverse)
    std::reverse(idx.begin(), idx.end());
  return idx;
}

TEST(UtilSort, SmallCases) {
  const std::vector<Item> items = {{3}, {1}, {2}, {1}};
  // The two items with key 1 keep their index order, 1 before 3. Descending is the exact reverse,
  // so there 3 comes before 1.
  EXPECT_EQ(sorted(items, false), (std::vector<index_t>{1, 3, 2, 0}));
  EXPECT_EQ(sorted(items, true), (std::vector<index_t>{0, 2, 3, 1}));
  EXPECT_EQ(sorted({{5}, {5}}, false), (std::vector<index_t>{0, 1}));
  EXPECT_EQ(sorted({{5}, {5}}, true), (std::vector<index_t>{1, 0}));
  EXPECT_EQ(sorted({{5}}, false), (std::vector<index_t>{0}));
  EXPECT_TRUE(sorted({}, false).empty());
}

TEST(UtilSort, StableAgainstReferenceAtEverySize) {
  std::mt19937 rng(7);
  for (index_t n = 0; n <= 70; ++n) {
    for (int keys : {3, 1000}) {  // many ties, then few
      std::vector<Item> items(n);
      for (Item& it : items)
        it.key = static_cast<int>(rng() % keys);
      for (bool reverse : {false, true})
        ASSERT_EQ(sorted(items, reverse), reference(items, reverse)) << n << " " << keys << " " << reverse;
    }
  }
  std::vector<Item> big(5000);
  for (Item& it : big)
    it.key = static_cast<int>(rng() % 50);
  EXPECT_EQ(sorted(big, false), reference(big, false));
}

TEST(UtilSort, LimitOrdersTheFirstPlaces) {
  std::mt19937 rng(3);
  std::vector<Item> items(257);
  for (Item& it : items)
    it.key = static_cast<int>(rng() % 20);
  for (index_t limit : {1u, 2u, 5u, 64u, 200u}) {
    for (bool reverse : {false, true}) {
      const std::vector<index_t> got = sorted(items, reverse, limit);
      const std::vector<index_t> want = reference(items, reverse);
      // Only the first limit places are compared; what follows them is left open.
      ASSERT_TRUE(std::equal(want.begin(), want.begin() + limit, got.begin())) << limit << " " << reverse;
    }
  }
}

}  // namespace
