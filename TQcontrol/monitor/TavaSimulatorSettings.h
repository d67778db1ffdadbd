#pragma once

#include "TavaSimulator.h"

// What the simulator panel shows, apart from its widgets: the settings
// common to every simulated board and the pulse and noise level of twelve
// rows, where row r stands for channel r % 4 of simulator record r / 4
// (twelve rows serve at most three records). Moves the values between the
// panel and the records without a display.
struct TavaSimulatorSettings {
  enum { ROWS = 12, CHANNELS = 4 };
  // Least speed and speed rate the sliders offer, rpm and rpm/s.
  static constexpr double SLIDER_MIN = 20;

  double speedValue = 3000;
  double speedRate = 3000;
  bool triggerEnable = false;
  bool sweepEnable = false;
  double pulseShape = 4;
  double pulseDip = 0;
  bool start = false;
  double pulseValue[ROWS];
  double noiseValue[ROWS];

  TavaSimulatorSettings();

  static unsigned record(unsigned row) { return row / CHANNELS; }
  static unsigned channel(unsigned row) { return row % CHANNELS; }
  // The row has a record among count records.
  static bool rowUsed(unsigned row, unsigned count) { return record(row) < count; }
  // The upper end of a speed slider for a configured limit: never below
  // SLIDER_MIN, so the slider keeps a usable range.
  static double sliderMax(double configured) { return configured > SLIDER_MIN ? configured : SLIDER_MIN; }

  // Takes the common values from the first record and the levels of the
  // rows that have a record; rows without one read 0.
  void load(TavaSimulator* const* records, unsigned count);
  // Writes the common values into every record and each row's levels into
  // its record's channel, fractions dropped; records past the third keep
  // their levels.
  void store(TavaSimulator* const* records, unsigned count) const;
};
