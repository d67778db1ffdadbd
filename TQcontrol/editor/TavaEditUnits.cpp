/*
 * Converts lengths through one table of millimetres per unit, and wraps angles into a single turn
 * before scaling them to radians.
 */
#include "TavaEditUnits.h"

#include <cmath>

namespace {
constexpr double unitScales[TavaEditUnits::NUM_UNITS] = {1.0, 0.0254, 25.4};
constexpr const char* unitNames[TavaEditUnits::NUM_UNITS] = {"mm", "mils", "in"};
constexpr double pi = 3.141592653589793;
}  // namespace

double TavaEditUnits::scale(unsigned unit) { return unitScales[unit < NUM_UNITS ? unit : 0]; }

const char* TavaEditUnits::name(unsigned unit) { return unitNames[unit < NUM_UNITS ? unit : 0]; }

double TavaEditUnits::radians(double degrees) {
  // Minus 90 degrees is -0.25 turns; its floor is -1, so the fraction is 0.75 and the result 1.5π.
  const double turns = degrees / 360;
  const double fraction = turns - std::floor(turns);
  return fraction < 1 ? fraction * 2 * pi : 0;  // a tiny negative angle rounds up to a whole turn
}

double TavaEditUnits::degrees(double radians) { return 360 * radians / 6.283185307179586; }
