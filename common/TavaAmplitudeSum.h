// Sums over a bps record's blade amplitudes with few of their additions
// waiting on the one before, each saying how close it comes to the plain
// loop's (the terms added one by one, in blade order). No state: any
// thread may call them.
#pragma once

#include <cstddef>

class TavaAmplitudeSum {
 public:
  // The sum, in double, of the positive ones among n amplitudes, the i-th
  // at first[i * stride] (stride in floats), and their count: exactly the
  // plain loop's.
  static double positive(const float* first, size_t stride, unsigned n, unsigned& count);
  // The same over the finite magnitudes |a| of the nonzero amplitudes:
  // every blade measured, kept (positive) or rejected (negative). An
  // infinite amplitude, like the NaN, is no measurement.
  static double magnitudes(const float* first, size_t stride, unsigned n, unsigned& count);
  // The sum of (|a| - mean)^2 over the same amplitudes, within a relative
  // `tolerance()` of what adding the terms one by one in blade order gives
  // (the terms are all of one sign, so any order of adding them is), and
  // the largest ||a| - mean| among the nonzero amplitudes at farthest (0
  // for none; infinite when one of them is).
  static double squares(const float* first, size_t stride, unsigned n, double mean, double& farthest);
  // The relative distance the order of adding `count` terms of one sign can
  // make, with room to spare: the sums in two orders lie within
  // 2 (count - 1) 2^-53 of each other, relative to either.
  static double tolerance(unsigned count) { return double(count) * 0x1p-50; }
};
