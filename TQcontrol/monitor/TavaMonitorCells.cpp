/*
 * Works out what one table cell shows from a record, alarm levels or a data set, keeping no state
 * between calls. Summary cells come back as finished text; clearance and displacement return a
 * cell kind and write mm only when that kind is CELL_VALUE. A caller therefore checks the kind
 * first, then grades a clearance with alarm() and formats the number.
 */
#include "TavaMonitorCells.h"

#include <cmath>
#include <numbers>

namespace {

const char* pick(const char* const* texts, unsigned count, unsigned code) { return code < count ? texts[code] : "?"; }

}  // namespace

const char* TavaMonitorCells::summaryHeader(unsigned column) {
  static const char* const headers[SUMMARY_COLUMNS] = {"Osc",    "Gain",      "AC",     "Bandwidth",
                                                       "Status", "A/D Range", "Stable", "Cal Valid"};
  return column < SUMMARY_COLUMNS ? headers[column] : "";
}

UtilString TavaMonitorCells::summaryText(const TavaData& bps, unsigned column) {
  static const char* const osc[] = {"Off", "On", "Reduced"};
  static const char* const gain[] = {"High", "Normal", "Medium", "Low"};
  static const char* const ac[] = {"Slow", "Normal"};
  static const char* const filter[] = {"90kHz", "200kHz", "400kHz"};
  static const char* const status[] = {"Not Locked", "Carrier Not in Range", "No Carrier", "Locked"};
  if (!bps.isBps())
    return UtilString();
  const TavaData::info_t& info = bps->bps.info;
  switch (column) {
    case 0: return pick(osc, 3, info.osc);
    case 1: return pick(gain, 4, info.gain);
    case 2: return pick(ac, 2, info.ac);
    case 3: return pick(filter, 3, info.filter);
    case 4: return pick(status, 4, info.status);
    case 5: return UtilString(0, "%.1fV", double(bps->bps.range));
    case 6: return info.stable ? "Yes" : "No";
    case 7: return info.valid ? "Yes" : "No";
    default: return UtilString();
  }
}

UtilString TavaMonitorCells::clearanceRowHeader(unsigned row, unsigned maxBlades) {
  static const char* const headers[CLEARANCE_ROWS] = {"RMS", "DNS Minimum", "DNS Maximum"};
  if (row < CLEARANCE_ROWS)
    return headers[row];
  // Rows below 3 have already returned, so the unsigned subtraction cannot wrap: row 3 gives "DNS
  // Blade1".
  if (row - CLEARANCE_ROWS < maxBlades)
    return UtilString(0, "DNS Blade%u", row - CLEARANCE_ROWS + 1);
  return UtilString();
}

TavaMonitorCells::cell_t TavaMonitorCells::clearance(const TavaData& bps, unsigned row, double& mm) {
  if (!bps.isBps())
    return CELL_EMPTY;
  const TavaData::bps_t& b = bps->bps;
  const unsigned n = b.numBlades;
  // Without a valid and stable record the rows that would hold values still show N/A: with 2
  // blades that is rows 0 to 4, and row 5 on stays empty.
  if (!(b.info.valid && b.info.stable))
    return row < n + CLEARANCE_ROWS ? CELL_NA : CELL_EMPTY;
  const bool multi = b.isMulti != 0;
  if (row == 0) {
    mm = b.rms;
  } else if (row < CLEARANCE_ROWS) {
    const bool lowest = row == 1;
    mm = NO_VALUE;
    for (unsigned j = 0; j < n; ++j) {
      const float v = !multi ? b.single.data[j].amplitude
                      : lowest ? b.multi.data[j].minAmplitude
                               : b.multi.data[j].maxAmplitude;
      // Amplitudes of 0 or below are left out. For 1.2, -1 and 0.9 the minimum goes from NO_VALUE
      // to 1.2 to 0.9; if none is above 0, the marker itself is returned as the value.
      if (v > 0 && (mm == NO_VALUE || (lowest ? v < mm : v > mm)))
        mm = v;
    }
  } else {
    if (row - CLEARANCE_ROWS >= n)
      return CELL_EMPTY;
    const unsigned j = row - CLEARANCE_ROWS;
    mm = multi ? b.multi.data[j].amplitude : b.single.data[j].amplitude;
  }
  return CELL_VALUE;
}

TavaMonitorCells::alarm_t TavaMonitorCells::alarm(const TavaConfig::probe_t* probe, double mm) {
  if (!probe)
    return ALARM_NONE;
  // Each alarm level is tested before its warning level, since a value past the alarm is normally
  // past the warning too. A clearance equal to a level is not past it.
  if (mm < probe->lowAlarm)
    return LOW_ALARM;
  if (mm < probe->lowWarning)
    return LOW_WARNING;
  if (mm > probe->highAlarm)
    return HIGH_ALARM;
  if (mm > probe->highWarning)
    return HIGH_WARNING;
  return ALARM_NONE;
}

TavaMonitorCells::cell_t TavaMonitorCells::displacement(const TavaMonitorData& set, unsigned row, bool dynamic,
                                                        double& mm) {
  const unsigned n = set.numBlades();
  // This also rules out n == 0, which the division below depends on.
  if (row >= n || !set.stage())
    return CELL_EMPTY;
  if (!set.vibeValid())
    return CELL_NA;
  const TavaMonitorData::blade_t blade = set.blade(row);
  // The average is a position in turns, compared with the middle of the blade's 1/n share: with 4
  // blades, row 1 belongs at 3/8. An average of 0.376 is 0.001 turn late, about 3.14 mm on a 1000
  // mm diameter. The amplitude needs no such reference.
  const double f = dynamic ? blade.vibeAmplitude : blade.vibeAverage - double(2 * row + 1) / double(2 * n);
  if (!std::isfinite(f))
    return CELL_NA;
  mm = std::numbers::pi * set.stage()->diameter * f;
  return CELL_VALUE;
}
