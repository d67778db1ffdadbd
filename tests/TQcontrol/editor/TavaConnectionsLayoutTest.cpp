// The connections canvas: where its rack and board groups go and how large
// it grows.
#include <gtest/gtest.h>

#include "TavaConnectionsLayout.h"

namespace {

// The sizes of the page's groups: racks 245 × 120, boards 85 × 120.
TavaConnectionsLayout canvas(int w, int h, int racks, int boards) {
  // The origin is away from zero, so a position that ignores it shows up. The tests subtract 100
  // and 50 to compare offsets within the canvas.
  return TavaConnectionsLayout(100, 50, w, h, racks, 245, 120, boards, 85, 120);
}

// The wider row sets the width with gaps of 20, and the other row is spread over it. Two racks
// need 2 * 245 + 3 * 20 = 550; two boards then get gaps of (550 - 170) / 3 = 126, placing them at
// 126 and 126 + 85 + 126 = 337.
TEST(TavaConnectionsLayout, SmallestCanvasHoldsBothRows) {
  const struct {
    int racks, boards, w, h;
    std::vector<int> rackX, boardX;
  } cases[] = {
      {2, 2, 550, 400, {20, 285}, {126, 337}},
      {1, 1, 285, 400, {20}, {100}},
      {1, 4, 440, 400, {97}, {20, 125, 230, 335}},
      {3, 1, 815, 400, {20, 285, 550}, {365}},
  };
  for (const auto& c : cases) {
    TavaConnectionsLayout l = canvas(10, 10, c.racks, c.boards);
    EXPECT_EQ(l.w(), c.w) << c.racks << " racks, " << c.boards << " boards";
    EXPECT_EQ(l.h(), c.h);
    // Stops the test on a wrong count, since the loops below index by the expected size.
    ASSERT_EQ(l.racks().size(), c.rackX.size());
    ASSERT_EQ(l.boards().size(), c.boardX.size());
    for (size_t i = 0; i < c.rackX.size(); ++i) {
      EXPECT_EQ(l.racks()[i].x - 100, c.rackX[i]);
      EXPECT_EQ(l.racks()[i].y - 50, 20);
    }
    for (size_t i = 0; i < c.boardX.size(); ++i) {
      EXPECT_EQ(l.boards()[i].x - 100, c.boardX[i]);
      EXPECT_EQ(l.boards()[i].y - 50, 260);
    }
  }
}

TEST(TavaConnectionsLayout, LargerCanvasSpreadsTheRows) {
  TavaConnectionsLayout l = canvas(1000, 600, 2, 2);
  EXPECT_EQ(l.w(), 1000);
  EXPECT_EQ(l.h(), 600);
  // (1000 - 490) / 3 = 170 between racks; (1000 - 170) / 3 = 276 between boards.
  EXPECT_EQ(l.racks()[0].x - 100, 170);
  // One gap, one rack and another gap: 170 + 245 + 170.
  EXPECT_EQ(l.racks()[1].x - 100, 585);
  EXPECT_EQ(l.boards()[0].x - 100, 276);
  EXPECT_EQ(l.boards()[1].x - 100, 637);
  // top = (600 - 360) / 2 = 120
  EXPECT_EQ(l.racks()[0].y - 50, 120);
  // The lower row keeps the same margin to the bottom edge as the upper row has to the top.
  EXPECT_EQ(l.boards()[0].y - 50, 600 - 120 - 120);
}

// With no groups the requested size is kept as it is. A single row needs less height than two, 220
// instead of 400.
TEST(TavaConnectionsLayout, OneKindOfGroupOrNone) {
  TavaConnectionsLayout none = canvas(10, 10, 0, 0);
  EXPECT_EQ(none.w(), 10);
  EXPECT_EQ(none.h(), 10);
  EXPECT_TRUE(none.racks().empty());
  TavaConnectionsLayout racksOnly = canvas(10, 10, 2, 0);
  EXPECT_EQ(racksOnly.w(), 550);
  EXPECT_EQ(racksOnly.h(), 120 + 20 + 60 + 20);
  EXPECT_TRUE(racksOnly.boards().empty());
}

}  // namespace
