/*
 * Builds two tables of clearance from a probe's calibration points, keyed by rms and by dns, and
 * interpolates linearly between neighbouring keys.
 */
#include "TavaCalibration.h"

#include <algorithm>

TavaCalibration::TavaCalibration(const TavaConfig::probe_t& probe) {
  for (index_t i = 0; i < probe.calData.size(); ++i) {
    const auto& p = probe.calData[i];
    _rms.push_back({p.rms, p.clearance});
    _dns.push_back({p.dns, p.clearance});
  }
  auto byKey = [](const point_t& a, const point_t& b) { return a.key < b.key; };
  std::stable_sort(_rms.begin(), _rms.end(), byKey);
  std::stable_sort(_dns.begin(), _dns.end(), byKey);
}

double TavaCalibration::_lookup(const std::vector<point_t>& table, double x) {
  if (table.size() < 2)
    return x;
  // Written as a negation so that NaN also ends here.
  if (!(x > table.front().key))
    return table.front().clearance;
  auto at = std::find_if(table.begin() + 1, table.end(), [x](const point_t& p) { return !(p.key < x); });
  if (at == table.end())
    return table.back().clearance;
  const point_t& lo = at[-1];
  // Here lo.key < x <= at->key, so the divisor is positive even with duplicate keys. With points
  // (10, 1) and (20, 3), x = 15 gives 1 + 5 * 2 / 10 = 2.
  return lo.clearance + (x - lo.key) * (at->clearance - lo.clearance) / (at->key - lo.key);
}
