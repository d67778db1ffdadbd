// TavaMonitorTable (the panel's tavaMonitor::table_t): the monitor's
// tables, one class in three modes. The summary table shows per A/D
// channel slot the demodulator and A/D state of its newest blade-pass
// record, the clearance table per slot the RMS, smallest, largest and
// every blade's clearance coloured by the probe's alarm levels, the
// displacement table per probe data set each blade's static and dynamic
// tip displacement.
//
// The table keeps no data: every cell is worked out while it is drawn from
// the window's slots and working configuration, or from the panel's probe
// data sets (TavaMonitorCells). Its size never changes (16 columns × 100
// rows); what lies beyond is not shown.
//
// Ownership: `app` and `data` are not owned; the panel sets them once when
// it binds and they outlive the table. Until then every cell is empty.
// User-interface thread only.
#pragma once

#include <FL/Fl_Table_Row.H>

#include "TavaMonitorData.h"

class tavaControlApp;

class TavaMonitorTable : public Fl_Table_Row {
 public:
  enum type_t { SUMMARY = 0, CLEARANCE = 1, DISPLACEMENT = 2 };
  enum { COLUMNS = 16, ROWS = 100 };

  TavaMonitorTable(int x, int y, int w, int h, const char* label = nullptr);

  tavaControlApp* app = nullptr;
  const TavaMonitorData::list_t* data = nullptr;
  type_t type = SUMMARY;
  unsigned units = 0;  // unit index of values and headings (0 mm, 1 mils, 2 in)

 // What cell (r, c) shows: its text and its background colour.
  UtilString cellText(int r, int c, Fl_Color* background = nullptr) const;
  // The heading of row r (row true) or column c.
  UtilString headerText(bool row, int index) const;
  // Where a cell or heading lies in the window; non-zero when it is not shown.
  using Fl_Table_Row::find_cell;

 protected:
  void draw_cell(TableContext context, int r, int c, int x, int y, int w, int h) override;

 private:
  UtilString summaryCell(int r, int c) const;
  UtilString summaryColHeader(int c) const;
  UtilString summaryRowHeader(int r) const;
  UtilString clearanceCell(int r, int c, Fl_Color& background) const;
  UtilString clearanceColHeader(int c) const;
  UtilString clearanceRowHeader(int r) const;
  UtilString displacementCell(int r, int c) const;
  UtilString displacementColHeader(int c) const;
  UtilString displacementRowHeader(int r) const;

  // 4 × the working configuration's A/D boards; 0 without application.
  unsigned _slots() const;
  // The probe wired to slot s, null when none.
  const TavaConfig::probe_t* _probe(unsigned s) const;
};
