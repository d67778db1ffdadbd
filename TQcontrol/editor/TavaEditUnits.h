#pragma once

// Lengths and angles as the configuration editor pages show them.
// Lengths are stored in millimetres and shown in the unit of a unit menu
// (0 "mm", 1 "mils", 2 "in", the values of TavaConfig::engine_t::units);
// angles are stored in radians and shown in degrees. Plain functions, any
// thread.
class TavaEditUnits {
 public:
  enum { NUM_UNITS = 3 };

  // Millimetres per shown unit: 1, 0.0254, 25.4. A unit out of range is
  // taken as millimetres.
  static double scale(unsigned unit);
  // "mm", "mils", "in"; "mm" for a unit out of range.
  static const char* name(unsigned unit);
  static double shown(double millimetres, unsigned unit) { return millimetres / scale(unit); }
  static double stored(double shownValue, unsigned unit) { return shownValue * scale(unit); }

  // Any angle in degrees to radians in [0, 2π): 370 gives the angle of 10.
  static double radians(double degrees);
  static double degrees(double radians);
};
