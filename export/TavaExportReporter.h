// Thins a sequence of sets out by reporting intervals: every set is merged
// into an accumulator per acquisition host, and convert() says when the
// accumulated bps and rev records are due to be reported.
#pragma once

#include <cstdint>
#include <vector>

#include "TavaData.h"
#include "UtilTime64.h"

class TavaExportReporter {
 public:
  enum { BPS = 0, REV = 1 };

  // bpsrate and revrate in seconds; 0 or less reports every set. Without
  // scope, rev records are left out of the accumulator (the caller has no
  // use for them).
  TavaExportReporter(double bpsrate, double revrate, bool scope);

  // Validates the set's single, valid and stable bps records (marking the
  // channel's rev record invalid when a blade is rejected), merges the set
  // into its host's accumulator and sets due[BPS] and due[REV].
  void convert(TavaData::set_t& set, bool due[2]);
  // The accumulator of a host; its slots are cleared by the caller once
  // reported.
  TavaData::set_t& accumulator(index_t host);
  // Hosts seen so far: accumulators 0 .. hosts() - 1 exist.
  index_t hosts() const { return index_t(_hosts.size()); }

 private:
  struct host_t {
    TavaData::set_t accumulator;
    UtilTime64 reported[2] = {0, 0};  // time of the last reported bps / rev set
  };
  host_t& _host(index_t host);
  bool _due(unsigned kind, UtilTime64& reported, UtilTime64 time) const;

  bool _every[2];         // the interval is 0 or less: every set is due
  uint64_t _interval[2];  // microseconds, truncated
  bool _scope;
  std::vector<host_t> _hosts;
};
