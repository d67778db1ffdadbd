/*
 * Draws one FLTK table whose type selects summary, clearance or displacement content. FLTK calls
 * draw_cell for the headers and cells in view; it asks headerText or cellText, which pass the
 * request to the functions of the current type. Those fetch records through app or sets through
 * data and leave the evaluation to TavaMonitorCells. No text is kept, so a redraw shows what app
 * and data hold at that moment. Lengths stay in millimetres until valueText scales them to units.
 */
#include "TavaMonitorTable.h"

#include <FL/fl_draw.H>

#include "TavaMonitorCells.h"
#include "tavaControlApp.h"

namespace {

constexpr Fl_Color kTextBackground = FL_BACKGROUND2_COLOR;  // index 7

// A clearance below 0 is a rejected blade or no blade at all; a
// displacement may be negative (a blade arriving early).
UtilString valueText(TavaMonitorCells::cell_t cell, double mm, unsigned units, bool clearance) {
  if (cell == TavaMonitorCells::CELL_EMPTY)
    return UtilString();
  // The flag decides what a negative number means: a clearance of -999 (NO_VALUE) reads N/A, while
  // a displacement of -0.25 mm is printed with its sign.
  if (cell == TavaMonitorCells::CELL_NA || (clearance && mm < 0))
    return UtilString("N/A");
  return UtilString(0, "%.2f", mm * TavaConfig::unitScale(units));
}

}  // namespace

TavaMonitorTable::TavaMonitorTable(int x, int y, int w, int h, const char* label) : Fl_Table_Row(x, y, w, h, label) {
  box(FL_DOWN_FRAME);
  color(FL_BACKGROUND_COLOR);
  labelfont(FL_HELVETICA);
  labelsize(14);
  labelcolor(FL_FOREGROUND_COLOR);
  rows(ROWS);
  cols(COLUMNS);
  col_header(1);
  col_header_height(25);
  col_resize(1);
  row_header(1);
  row_header_width(160);
  row_resize(0);
  // The two "all" calls size the rows and columns that exist at that moment, so they have to come
  // after rows() and cols().
  col_width_all(125);
  row_height_all(25);
  // An FLTK group makes itself the current parent when constructed; without end(), widgets created
  // afterwards would become children of the table.
  end();
}

// Zero slots without an app means that a passed "index < _slots()" test also proves app is not
// null; _probe and the cell functions rely on this before they use it.
unsigned TavaMonitorTable::_slots() const { return app ? app->system().numChannels() : 0; }

const TavaConfig::probe_t* TavaMonitorTable::_probe(unsigned s) const {
  return s < _slots() ? app->system().channel(s).probe : nullptr;
}

UtilString TavaMonitorTable::cellText(int r, int c, Fl_Color* background) const {
  // Only clearanceCell gets bg to change; the other two types keep this default.
  Fl_Color bg = kTextBackground;
  UtilString text = type == SUMMARY     ? summaryCell(r, c)
                    : type == CLEARANCE ? clearanceCell(r, c, bg)
                                        : displacementCell(r, c);
  if (background)
    *background = bg;
  return text;
}

UtilString TavaMonitorTable::headerText(bool row, int index) const {
  if (type == SUMMARY)
    return row ? summaryRowHeader(index) : summaryColHeader(index);
  if (type == CLEARANCE)
    return row ? clearanceRowHeader(index) : clearanceColHeader(index);
  return row ? displacementRowHeader(index) : displacementColHeader(index);
}

void TavaMonitorTable::draw_cell(TableContext context, int r, int c, int x, int y, int w, int h) {
  switch (context) {
    case CONTEXT_STARTPAGE:
      // FLTK sends this context before it draws the cells, so the font set here serves the headers
      // and cells that follow.
      fl_font(labelfont(), labelsize());
      return;
    case CONTEXT_ROW_HEADER:
    case CONTEXT_COL_HEADER: {
      const bool row = context == CONTEXT_ROW_HEADER;
      fl_push_clip(x, y, w, h);
      fl_draw_box(FL_THIN_UP_BOX, x, y, w, h, row ? row_header_color() : col_header_color());
      fl_color(labelcolor());
      fl_draw(headerText(row, row ? r : c).text(), x, y, w, h, FL_ALIGN_CENTER, nullptr, 1);
      fl_pop_clip();
      return;
    }
    case CONTEXT_CELL: {
      // Left unset on purpose of the call below: cellText writes it for each type of table.
      Fl_Color bg;
      const UtilString text = cellText(r, c, &bg);
      fl_push_clip(x, y, w, h);
      fl_color(bg);
      fl_rectf(x, y, w, h);
      if (text.len()) {
        fl_color(labelcolor());
        fl_draw(text.text(), x, y, w, h, FL_ALIGN_CENTER);
      }
      // The outline comes after the fill, which covers the same rectangle and would otherwise hide
      // it.
      fl_color(color());
      fl_rect(x, y, w, h);
      fl_pop_clip();
      return;
    }
    default:
      return;
  }
}

// ---- summary: rows are slots ----

UtilString TavaMonitorTable::summaryColHeader(int c) const { return TavaMonitorCells::summaryHeader(unsigned(c)); }

UtilString TavaMonitorTable::summaryRowHeader(int r) const {
  const TavaConfig::probe_t* probe = _probe(unsigned(r));
  return probe ? probe->name : UtilString();
}

UtilString TavaMonitorTable::summaryCell(int r, int c) const {
  // A negative row becomes a huge unsigned number and fails the slot test as well; the empty
  // record then gives empty text.
  const TavaData record = unsigned(r) < _slots() ? app->bpsData(unsigned(r)) : TavaData();
  return TavaMonitorCells::summaryText(record, unsigned(c));
}

// ---- clearance: columns are slots, rows values ----

UtilString TavaMonitorTable::clearanceColHeader(int c) const {
  const TavaConfig::probe_t* probe = _probe(unsigned(c));
  return probe ? UtilString(0, "%s\n(%s)", probe->name.text(), TavaConfig::unitName(units)) : UtilString();
}

UtilString TavaMonitorTable::clearanceRowHeader(int r) const {
  return TavaMonitorCells::clearanceRowHeader(unsigned(r), app ? app->maxBlades() : 0);
}

UtilString TavaMonitorTable::clearanceCell(int r, int c, Fl_Color& background) const {
  const TavaData record = unsigned(c) < _slots() ? app->bpsData(unsigned(c)) : TavaData();
  double mm = 0;
  const TavaMonitorCells::cell_t cell = TavaMonitorCells::clearance(record, unsigned(r), mm);
  // Without a value mm is still 0, which could pass for a low alarm, so only CELL_VALUE is graded.
  // The comparison uses millimetres, before any conversion to the displayed unit.
  if (cell == TavaMonitorCells::CELL_VALUE) {
    switch (TavaMonitorCells::alarm(_probe(unsigned(c)), mm)) {
      case TavaMonitorCells::LOW_ALARM: background = tavaControlApp::lowAlarmColor(); break;
      case TavaMonitorCells::LOW_WARNING: background = tavaControlApp::lowWarningColor(); break;
      case TavaMonitorCells::HIGH_ALARM: background = tavaControlApp::highAlarmColor(); break;
      case TavaMonitorCells::HIGH_WARNING: background = tavaControlApp::highWarningColor(); break;
      case TavaMonitorCells::ALARM_NONE: break;
    }
  }
  return valueText(cell, mm, units, true);
}

// ---- displacement: two columns per probe data set, rows are blades ----

UtilString TavaMonitorTable::displacementColHeader(int c) const {
  // Columns 4 and 5 both belong to set 2: the even one is static, the odd one dynamic.
  const unsigned k = unsigned(c) / 2;
  // The probe count is tested last, once the set is known to exist, and guards probe(0) below.
  if (!app || !data || k >= data->size() || (*data)[k].numProbes() == 0)
    return UtilString();
  return UtilString(0, "%s\n%s\n(%s)", (*data)[k].probe(0)->name.text(), c % 2 ? "Dynamic" : "Static",
                    TavaConfig::unitName(units));
}

UtilString TavaMonitorTable::displacementRowHeader(int r) const {
  // Row headers run up to the app's maxBlades, so a set with fewer blades has empty cells beside
  // the remaining ones.
  return app && unsigned(r) < app->maxBlades() ? UtilString(0, "Blade%d", r + 1) : UtilString();
}

UtilString TavaMonitorTable::displacementCell(int r, int c) const {
  const unsigned k = unsigned(c) / 2;
  double mm = 0;
  // Stays in force when there is no app, no data or no such set, so the cell is drawn blank rather
  // than as N/A.
  TavaMonitorCells::cell_t cell = TavaMonitorCells::CELL_EMPTY;
  if (app && data && k < data->size())
    cell = TavaMonitorCells::displacement((*data)[k], unsigned(r), c % 2 != 0, mm);
  return valueText(cell, mm, units, false);
}
