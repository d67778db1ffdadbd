#include "TavaExportReporter.h"

#include <cmath>
#include <cstdint>

namespace {

// A positive interval in whole microseconds, truncated; one too long to
// count never comes due (after the first report).
uint64_t microseconds(double seconds) {
  const double us = std::trunc(seconds * 1e6);
  return us >= 18446744073709549568.0 ? UINT64_MAX : uint64_t(us);
}

bool allPositive(const TavaData& d) {
  for (unsigned i = 0; i < d->bps.numBlades; ++i)
    if (!(d->bps.single.data[i].amplitude > 0))
      return false;
  return true;
}

}  // namespace

TavaExportReporter::TavaExportReporter(double bpsrate, double revrate, bool scope)
    : _every{!(bpsrate > 0), !(revrate > 0)},
      _interval{_every[BPS] ? 0 : microseconds(bpsrate), _every[REV] ? 0 : microseconds(revrate)},
      _scope(scope) {}

TavaExportReporter::host_t& TavaExportReporter::_host(index_t host) {
  if (_hosts.size() <= host)
    _hosts.resize(host + 1);
  return _hosts[host];
}

TavaData::set_t& TavaExportReporter::accumulator(index_t host) {
  TavaData::set_t& a = _host(host).accumulator;
  a.hostIndex = host;
  return a;
}

bool TavaExportReporter::_due(unsigned kind, UtilTime64& reported, UtilTime64 time) const {
  // reported + interval <= time, without overflowing.
  const bool due = _every[kind] || (time >= reported && uint64_t(time - reported) >= _interval[kind]);
  if (due)
    reported = time;
  return due;
}

void TavaExportReporter::convert(TavaData::set_t& set, bool due[2]) {
  host_t& h = _host(set.hostIndex);
  UtilTime64 time[2] = {0, 0};
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    bool ok = true;
    TavaData& bps = set.bpsData[c];
    if (bps) {
      if (bps.isSingleBps() && bps->bps.info.valid && bps->bps.info.stable) {
        // The verdict of the server that validated the record stands, and
        // the filter's rejections add to it; a record that no server
        // validated gets its verdict here.
        bps.validateSingleBps();
        // Only a scope record that is kept takes the verdict.
        ok = !(_scope && set.revData[c]) || allPositive(bps);
      }
      h.accumulator.bpsData[c] += bps;
      time[BPS] = bps->time;
    }
    TavaData& rev = set.revData[c];
    if (rev && _scope) {
      rev->rev.valid = ok;
      h.accumulator.revData[c] += rev;
      time[REV] = rev->time;
    }
  }
  due[BPS] = _due(BPS, h.reported[BPS], time[BPS]);
  due[REV] = _due(REV, h.reported[REV], time[REV]);
}
