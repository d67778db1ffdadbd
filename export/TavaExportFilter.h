// The rejection filter of the CSV export: an exponentially averaged mean and
// variance per sensor and blade; an amplitude farther from its blade's mean
// than limit times sigma is flagged by making it negative.
//
// Sensors are told apart by acquisition host and channel: each host keeps
// its own 4000 entries per quantity (index channel + 4 x blade, so blades
// 0..999 of channels 0..3). Blades beyond those pass unfiltered.
#pragma once

#include <memory>
#include <vector>

#include "TavaData.h"

class TavaExportFilter {
 public:
  enum { ENTRIES = 4000, START_MEAN = 5, START_VARIANCE = 25 };

  // limit 0 or less switches the filter off; filter is the weight of a new
  // value.
  TavaExportFilter(double limit, double filter) : _limit(limit), _filter(filter) {}

  bool on() const { return _limit > 0; }
  // Every mean back to 5.0 and every variance to 25.0.
  void reset() { _hosts.clear(); }
  // Runs over the set's bps records, in place: they must not be shared with
  // anything that expects them unchanged.
  void apply(TavaData::set_t& set);

  // The state of one entry (host, channel + 4 x blade), for inspection.
  double mean(unsigned host, unsigned index) const;
  double variance(unsigned host, unsigned index) const;

 private:
  struct state_t {
    double mean[ENTRIES];
    double variance[ENTRIES];
  };
  state_t& _state(unsigned host);
  void _blade(state_t& s, unsigned index, float& amplitude);

  double _limit;
  double _filter;
  std::vector<std::unique_ptr<state_t>> _hosts;  // null: not used yet (start values)
};
