/*
 * Checks the conversions between stored and displayed values: lengths are stored in millimetres
 * and angles in radians. Lengths are converted both ways from one table, while angles are also
 * reduced to a single turn on the way in.
 */
#include "TavaEditUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(EditUnits, LengthsInMillimetresMilsAndInches) {
  struct unitcase_t {
    unsigned unit;
    const char* name;
    double millimetres, shown;
  };
  const unitcase_t cases[] = {
      {0, "mm", 2.5, 2.5}, {1, "mils", 1.0, 39.37007874015748}, {2, "in", 25.4, 1.0},
      {3, "mm", 7.0, 7.0},  // out of range: millimetres
  };
  for (const unitcase_t& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(std::string(TavaEditUnits::name(c.unit)), c.name);
    EXPECT_NEAR(TavaEditUnits::shown(c.millimetres, c.unit), c.shown, 1e-12);
    // The same pair is used backwards, so both directions must share one factor: 1 mm shows as
    // 39.37 mils and returns as 1 mm.
    EXPECT_NEAR(TavaEditUnits::stored(c.shown, c.unit), c.millimetres, 1e-12);
  }
  EXPECT_EQ(TavaEditUnits::scale(1), 0.0254);
  EXPECT_EQ(TavaEditUnits::scale(2), 25.4);
}

TEST(EditUnits, AnglesWrapIntoOneTurn) {
  const double pi = 3.141592653589793;
  struct anglecase_t {
    double degrees, radians;
  };
  const anglecase_t cases[] = {{0, 0},          {90, pi / 2},  {370, 10 * pi / 180}, {360, 0},
                               {-10, 350 * pi / 180}, {-720, 0}, {1000, 280 * pi / 180}};
  for (const anglecase_t& c : cases) {
    SCOPED_TRACE(c.degrees);
    const double r = TavaEditUnits::radians(c.degrees);
    EXPECT_NEAR(r, c.radians, 1e-12);
    EXPECT_GE(r, 0);
    // The range is half open, so 360 must give 0. Negative angles wrap upwards: -10 becomes 350.
    EXPECT_LT(r, 2 * pi);
  }
  EXPECT_EQ(TavaEditUnits::radians(-1e-300), 0);  // rounds up to a whole turn
  EXPECT_NEAR(TavaEditUnits::degrees(TavaEditUnits::radians(370)), 10, 1e-9);
  EXPECT_NEAR(TavaEditUnits::degrees(pi), 180, 1e-12);
}

}  // namespace
