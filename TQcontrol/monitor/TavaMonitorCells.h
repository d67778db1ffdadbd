// TavaMonitorCells: what the cells of the monitor's tables show, worked out
// from a blade-pass record, a probe's alarm levels or a probe data set,
// without drawing. The tables draw these values (tavaMonitor::table_t).
//
// Codes and counts from records are checked against their tables: an
// unknown code shows "?", and nothing is read past a record's blades.
#pragma once

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaMonitorData.h"
#include "UtilString.h"

class TavaMonitorCells {
 public:
  enum { SUMMARY_COLUMNS = 8, CLEARANCE_ROWS = 3 };

  // What a value cell holds.
  enum cell_t {
    CELL_EMPTY,  // no text
    CELL_NA,     // "N/A"
    CELL_VALUE   // a value (it may still be a marker below 0, shown "N/A")
  };
  // The alarm band a clearance falls in, tested in this order.
  enum alarm_t { ALARM_NONE, LOW_ALARM, LOW_WARNING, HIGH_ALARM, HIGH_WARNING };

  // Marks "no blade above 0" in the minimum and maximum rows.
  static constexpr double NO_VALUE = -999;

  // Summary table: the heading of column c ("" past the eighth) and the
  // text of column c for the record (empty for an empty handle or c >= 8).
  static const char* summaryHeader(unsigned column);
  static UtilString summaryText(const TavaData& bps, unsigned column);

  // Clearance table: the heading of row r ("RMS", "DNS Minimum", "DNS
  // Maximum", "DNS Blade%d" for blades below maxBlades, else "").
  static UtilString clearanceRowHeader(unsigned row, unsigned maxBlades);
  // The cell of row r for a slot's record, in millimetres.
  static cell_t clearance(const TavaData& bps, unsigned row, double& mm);
  // The alarm band of a clearance for a probe (none without a probe).
  static alarm_t alarm(const TavaConfig::probe_t* probe, double mm);

  // Displacement table: the static (column even) or dynamic (odd)
  // displacement of blade `row` of a probe set, in millimetres; CELL_EMPTY
  // past the set's blades, CELL_NA while its tip timing is not valid or
  // the blade has no value.
  static cell_t displacement(const TavaMonitorData& set, unsigned row, bool dynamic, double& mm);
};
