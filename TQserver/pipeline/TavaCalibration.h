// TavaCalibration: a probe's calibration tables, turned from signal
// amplitudes (volts at the calibration gain) into clearances (mm).
//
// Contract:
// - Immutable once built: the main thread builds a new one whenever a
//   probe's calibration changes and publishes it as a shared reference;
//   each revolution thread takes a reference per revolution, so a table in
//   use is never freed or changed however often it is rebuilt.
// - Both tables hold the probe's points sorted by their key (rms for the
//   trace's spread, dns for a blade's peak).
#pragma once

#include <memory>
#include <vector>

#include "TavaConfig.h"

class TavaCalibration {
 public:
  struct point_t {
    double key;
    double clearance;
  };

  explicit TavaCalibration(const TavaConfig::probe_t& probe);

  // Clearance of an amplitude (sample counts) at scale volts per count:
  // linear between the points, clamped to the end points; the volts
  // themselves for a table of fewer than two points.
  double rms(double value, double scale) const { return _lookup(_rms, value * scale); }
  double dns(double value, double scale) const { return _lookup(_dns, value * scale); }

  const std::vector<point_t>& rmsTable() const { return _rms; }
  const std::vector<point_t>& dnsTable() const { return _dns; }

 private:
  static double _lookup(const std::vector<point_t>& table, double x);

  std::vector<point_t> _rms;
  std::vector<point_t> _dns;
};

using TavaCalibrationRef = std::shared_ptr<const TavaCalibration>;
