#include "TavaCalibration.h"

#include <algorithm>
#include <utility>

namespace {

// Ascending by key, by exchanging point n with every earlier point whose
// key is greater: points of equal key end in the order this exchange gives
// them (not that of a stable sort), which decides the neighbours a look-up
// between tied keys interpolates with.
void exchangeSort(std::vector<TavaCalibration::point_t>& points) {
  for (size_t n = 1; n < points.size(); ++n)
    for (size_t j = 0; j < n; ++j)
      if (points[j].key > points[n].key)
        std::swap(points[j], points[n]);
}

}  // namespace

TavaCalibration::TavaCalibration(const TavaConfig::probe_t& probe) {
  for (index_t i = 0; i < probe.calData.size(); ++i) {
    const auto& p = probe.calData[i];
    _rms.push_back({p.rms, p.clearance});
    _dns.push_back({p.dns, p.clearance});
  }
  exchangeSort(_rms);
  exchangeSort(_dns);
}

double TavaCalibration::_lookup(const std::vector<point_t>& table, double x) {
  if (table.size() < 2)
    return x;
  if (!(x > table.front().key))
    return table.front().clearance;
  auto at = std::find_if(table.begin() + 1, table.end(), [x](const point_t& p) { return !(p.key < x); });
  if (at == table.end())
    return table.back().clearance;
  const point_t& lo = at[-1];
  return lo.clearance + (x - lo.key) * (at->clearance - lo.clearance) / (at->key - lo.key);
}
