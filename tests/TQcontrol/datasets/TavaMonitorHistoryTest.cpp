/*
 * Checks that a chunked sample history keeps its records and column values in order through
 * appends, front removals, copies and emptying. A fixture drives the history and a plain deque of
 * sample numbers side by side, and expectHolds compares the two. A sample's number alone
 * determines its fields and column values, so the deque stores nothing else. A change made on the
 * history directly must be repeated on the deque.
 */
#include "TavaMonitorHistory.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using History = TavaMonitorHistory;
constexpr index_t kColumns = 5;
constexpr index_t kChunk = History::CHUNK;

// Column c of the sample taken n-th.
float valueOf(uint64_t n, index_t c) { return float(n) * 10.0f + float(c); }

// A history beside the samples it must hold, taken numbers in order.
struct fixture_t {
  History history;
  std::deque<uint64_t> held;
  // Not reset when samples go, so after a removal held[i] differs from i and a wrong front offset
  // shows up as wrong values.
  uint64_t taken = 0;

  fixture_t() { history.columns(kColumns); }
  void append(index_t count) {
    for (index_t i = 0; i < count; ++i, ++taken) {
      const History::row_t row = history.append();
      // The flags meet in all four combinations: sample 0 is invalid with a gap, 1 valid without,
      // 3 invalid without, 4 valid with one.
      row.sample() = {UtilTime64(int64_t(taken) * 1000), taken, taken + 3, float(taken) / 2, taken % 3 != 0,
                      taken % 4 == 0};
      for (index_t c = 0; c < kColumns; ++c)
        row.set(c, valueOf(taken, c));
      held.push_back(taken);
    }
  }
  void removeFront(index_t count) {
    history.removeFront(count);
    // Stops at an empty deque: removing more than is held must leave the history empty too.
    for (index_t i = 0; i < count && !held.empty(); ++i)
      held.pop_front();
  }
};

// Every sample's record and every column's value, through the history and
// through a column view.
void expectHolds(const History& history, const std::deque<uint64_t>& held) {
  // Comes first because the history's size bounds the indexes into held below. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  ASSERT_EQ(history.size(), index_t(held.size()));
  for (index_t c = 0; c < kColumns; ++c) {
    const History::column_t column = history.column(c);
    ASSERT_EQ(column.size(), history.size());
    for (index_t i = 0; i < column.size(); ++i)
      ASSERT_EQ(column[i], valueOf(held[i], c)) << "column " << c << " sample " << i;
  }
  for (index_t i = 0; i < history.size(); ++i) {
    const History::sample_t& s = history.sample(i);
    const uint64_t n = held[i];
    ASSERT_EQ(s.time, UtilTime64(int64_t(n) * 1000)) << i;
    ASSERT_EQ(s.startRev, n);
    ASSERT_EQ(s.finalRev, n + 3);
    ASSERT_EQ(s.speed, float(n) / 2);
    ASSERT_EQ(s.valid, n % 3 != 0);
    ASSERT_EQ(s.gap, n % 4 == 0);
  }
  if (!held.empty()) {
    EXPECT_EQ(history.lastSample().startRev, held.back());
  }
}

struct steps_t {
  const char* name;
  index_t first, removed, then;  // appended, removed from the front, appended
};

class MonitorHistoryTest : public testing::TestWithParam<steps_t> {};

TEST_P(MonitorHistoryTest, HoldsEverySampleAcrossChunksAndFrontRemovals) {
  const steps_t& c = GetParam();
  fixture_t f;
  f.append(c.first);
  expectHolds(f.history, f.held);
  f.removeFront(c.removed);
  expectHolds(f.history, f.held);
  f.append(c.then);
  expectHolds(f.history, f.held);
}

// The names end up in the test names, so they must be unique and free of spaces. In
// removalOfAllButOne, taking 2 * kChunk + 1 of 2 * kChunk + 2 samples leaves just number 2 *
// kChunk + 1.
INSTANTIATE_TEST_SUITE_P(Steps, MonitorHistoryTest,
                         testing::Values(steps_t{"withinOneChunk", 3, 1, 2}, steps_t{"exactlyOneChunk", kChunk, 0, 0},
                                         steps_t{"acrossChunks", 3 * kChunk + 5, 0, 1},
                                         steps_t{"removalWithinTheFirstChunk", 2 * kChunk, 5, kChunk},
                                         steps_t{"removalOfWholeChunksAndPart", 5 * kChunk + 3, 2 * kChunk + 7,
                                                 2 * kChunk},
                                         steps_t{"removalUpToAChunkEdge", 3 * kChunk + 1, 2 * kChunk, kChunk - 1},
                                         steps_t{"removalOfAllButOne", 2 * kChunk + 2, 2 * kChunk + 1, kChunk},
                                         steps_t{"removalOfMoreThanHeld", kChunk + 4, 10 * kChunk, kChunk + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorHistory, CopiesAreIndependentAndEmptyRestarts) {
  fixture_t f;
  f.append(2 * kChunk + 3);
  f.removeFront(kChunk + 1);
  History copy = f.history;
  const std::deque<uint64_t> copied = f.held;
  f.append(kChunk);
  f.removeFront(3);
  expectHolds(copy, copied);
  expectHolds(f.history, f.held);

  copy = f.history;
  const std::deque<uint64_t> assigned = f.held;
  // Must drop the samples but keep the column count: the append below sets kColumns values without
  // another call to columns.
  f.history.empty();
  f.held.clear();
  expectHolds(f.history, f.held);
  f.append(kChunk + 1);
  expectHolds(f.history, f.held);
  expectHolds(copy, assigned);
}

TEST(MonitorHistory, ANewColumnCountEmptiesTheHistory) {
  fixture_t f;
  f.append(kChunk + 2);
  f.history.columns(kColumns);
  EXPECT_EQ(f.history.size(), kChunk + 2) << "the same count keeps the samples";
  f.history.columns(kColumns + 1);
  EXPECT_EQ(f.history.size(), 0u);
  EXPECT_EQ(f.history.columns(), kColumns + 1);
}

}  // namespace
