/*
 * Judges blade amplitudes against a running mean and variance and flips the sign of outliers in
 * place. apply() passes each blade to _blade() with the host's entries, which _state() makes on
 * first use. A value is judged by what its predecessors left, so the order of the sets affects the
 * verdicts.
 */
#include "TavaExportFilter.h"

namespace {

float& amplitude(TavaData::data_t& d, unsigned blade) {
  return d.bps.isMulti ? d.bps.multi.data[blade].amplitude : d.bps.single.data[blade].amplitude;
}

}  // namespace

TavaExportFilter::state_t& TavaExportFilter::_state(unsigned host) {
  if (_hosts.size() <= host)
    _hosts.resize(host + 1);
  std::unique_ptr<state_t>& slot = _hosts[host];
  if (!slot) {
    slot = std::make_unique<state_t>();
    for (unsigned i = 0; i < ENTRIES; ++i) {
      slot->mean[i] = START_MEAN;
      slot->variance[i] = START_VARIANCE;
    }
  }
  return *slot;
}

double TavaExportFilter::mean(unsigned host, unsigned index) const {
  return host < _hosts.size() && _hosts[host] ? _hosts[host]->mean[index] : double(START_MEAN);
}

double TavaExportFilter::variance(unsigned host, unsigned index) const {
  return host < _hosts.size() && _hosts[host] ? _hosts[host]->variance[index] : double(START_VARIANCE);
}

void TavaExportFilter::apply(TavaData::set_t& set) {
  if (!on())
    return;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    TavaData& d = set.bpsData[c];
    if (!d || d->bps.numBlades == 0)
      continue;
    state_t& s = _state(d->host);
    // Records come from the file reader, which holds every record to the
    // size of its blade count.
    for (unsigned b = 0; b < d->bps.numBlades; ++b) {
      const unsigned index = c + TavaData::NUM_CHANNELS * b;
      if (index >= ENTRIES)
        break;
      _blade(s, index, amplitude(*d, b));
    }
  }
}

void TavaExportFilter::_blade(state_t& s, unsigned index, float& amplitude) {
  const double a = amplitude;
  // Zero or already negative amplitudes are neither judged nor learned from.
  if (a <= 0)
    return;
  const double m = s.mean[index];
  const double v = s.variance[index];
  const double f = _filter;
  // Squares avoid a root: with limit 3 and the start values the bound is 9 x 25 = 225, so 21 (16
  // away, 256) becomes -21.
  if ((a - m) * (a - m) <= _limit * _limit * v) {
    const double updated = m * (1 - f) + f * a;
    s.mean[index] = updated;
    s.variance[index] = f * (a - updated) * (a - updated) + (1 - f) * v;
  } else {
    amplitude = -amplitude;
    // The mean stays, but the variance grows, so a lasting change of level can come within the
    // bound again.
    s.variance[index] = v + f * v;
  }
}
