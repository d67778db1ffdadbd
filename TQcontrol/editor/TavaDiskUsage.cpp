#include "TavaDiskUsage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// In terabytes, whole numbers up to this many; exponent form above.
constexpr double kWholeTerabytes = 1e9;

// Bytes per second of a record of size bytes written every interval
// seconds; nothing for an interval that is not above 0.
double perSecond(double size, double interval) { return interval > 0 ? size / interval : 0; }

struct term_settings_t {
  int32_t files;
  double duration;
  double revInterval;  // 0: every revolution (full rate)
  double scopeInterval;
};

term_settings_t termSettings(const TavaConfig::storage_t& s, int term) {
  switch (term) {
    case TavaDiskUsage::FULL_RATE:
      return {s.fullRateNumFiles, s.fullRateDuration, 0, s.fullRateScopeInterval};
    case TavaDiskUsage::MEDIUM_TERM:
      return {s.mediumTermNumFiles, s.mediumTermDuration, s.mediumTermRevInterval, s.mediumTermScopeInterval};
    default:
      return {s.longTermNumFiles, s.longTermDuration, s.longTermRevInterval, s.longTermScopeInterval};
  }
}

}  // namespace

std::vector<TavaDiskUsage::host_t> TavaDiskUsage::estimate(const TavaConfig& cfg) {
  return estimate(cfg, cfg.save(0).len());
}

std::vector<TavaDiskUsage::host_t> TavaDiskUsage::estimate(const TavaConfig& cfg, double textLength) {
  const TavaConfig::storage_t& s = cfg.storage();
  const double hdrsize = textLength + FILE_HEADER_EXTRA;
  const double revsPerSecond = cfg.engine().maximumSpeed / 60;
  std::vector<host_t> hosts;
  for (index_t d = 0; d < cfg.numDaqs(); ++d) {
    host_t host;
    host.daq = d;
    host.event = s.startStopEnable ? s.startStopDiskUsage : 0;
    double records[NUM_TERMS] = {};  // bytes per second of records, headers aside
    for (index_t c = 0; c < TavaConfig::NUM_DAQ_CHANNELS; ++c) {
      const TavaConfig::probe_t* probe = cfg.daq(d).channels[c].probe;
      if (!probe)
        continue;
      ++host.channels;
      const int blades = probe->stage ? probe->stage->blades : 0;
      for (int t = 0; t < NUM_TERMS; ++t) {
        const term_settings_t term = termSettings(s, t);
        records[t] += perSecond(REV_RECORD, term.scopeInterval);
        records[t] += t == FULL_RATE ? revsPerSecond * singleBpsRecord(blades)
                                     : perSecond(multiBpsRecord(blades), term.revInterval);
      }
    }
    if (!host.channels)
      continue;
    for (int t = 0; t < NUM_TERMS; ++t) {
      const term_settings_t term = termSettings(s, t);
      if (term.files <= 0 || !(term.duration > 0))
        continue;
      // The headers' bytes are added whole, not as a rate times the
      // duration: a tiny duration overflows the rate but not the size.
      const double headers = term.files * hdrsize;
      host.rate[t] = headers / term.duration + records[t];
      host.bytes[t] = headers + records[t] * term.duration;
    }
    hosts.push_back(host);
  }
  return hosts;
}

UtilString TavaDiskUsage::row(const TavaConfig& cfg, const host_t& host, const double* freeSpace) {
  const TavaConfig::daq_t& daq = cfg.daq(host.daq);
  UtilString text(0, "%s\t%s\t%u", daq.name.text(), daq.hostName.text(), host.channels);
  if (host.diskRate() > 0)
    text.sprintf("\t%s/s", formatSize(host.diskRate()).text());
  else
    text.sprintf("\tN/A");
  for (double bytes : host.bytes)
    text.sprintf("\t%s", formatSize(bytes).text());
  text.sprintf("\t%s", formatSize(host.total()).text());
  if (freeSpace)
    text.sprintf("\t%s\t%s", formatSize(freeSpace[0]).text(), formatSize(freeSpace[1]).text());
  else
    text.sprintf("\tN/A\tN/A");
  return text;
}

UtilString TavaDiskUsage::formatSize(double value) {
  if (!(value > 0))
    return UtilString("Off");
  // Settings of a tiny duration or interval overflow the estimate: it is
  // shown as the largest size there is, never as "inf".
  value = std::min(value, std::numeric_limits<double>::max());
  static const char* const units[] = {"Bytes", "kB", "MB", "GB", "TB"};
  const int last = sizeof units / sizeof units[0] - 1;
  for (int u = 0;; ++u, value /= 1024) {
    if (value <= 9.99)
      return UtilString(0, "%.2f%s", value, units[u]);
    if (value <= 99.9)
      return UtilString(0, "%.1f%s", value, units[u]);
    if (value <= 999 || (u == last && value < kWholeTerabytes))
      return UtilString(0, "%.0f%s", value, units[u]);
    if (u == last)
      return UtilString(0, "%.3g%s", value, units[u]);
  }
}

void TavaDiskUsage::setFiles(double tlen, double plen, double& len, int32_t& num, bool chnum) {
  len = tlen;
  if (!chnum || num <= 0)
    return;
  int32_t n = num;
  // Counting down, every count above tlen / plen + 1 gives files shorter
  // than plen: the walk starts below them, so that a huge stored count
  // does not take billions of steps.
  const double above = std::floor(tlen / plen) + 2;
  if (n > 17 && above < n)
    n = int32_t(std::max(above, 17.0));
  if (tlen / n > plen) {
    while (n <= 9999) {
      ++n;
      if (tlen / n <= plen)
        break;
    }
  } else {
    while (n > 16) {
      --n;
      if (!(plen > tlen / n))
        break;
    }
  }
  num = n;
}
