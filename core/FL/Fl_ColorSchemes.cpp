/*
 * Builds five preset tables that pair part keys with line styles, and hands out the one asked for.
 * Each scheme_t copies a list of styles and lays a keyed table over them; schemes() holds all five
 * in one static object. That object lives until the program ends, so callers may keep the pointer
 * table() returns.
 */
#include "Fl_ColorSchemes.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace {

constexpr unsigned long solid = ~0ul;
constexpr unsigned long dotted = 0x70707070ul;

// Position i names style i of each list in schemes(). Reordering these keys without reordering all
// five lists would give styles to the wrong parts.
const char* const keys[Fl_ColorSchemes::entries] = {
    "pagebackground", "pagegrid",     "pageselection", "plotbackground", "alarmbackground", "plotframe",
    "plotgrid",       "plotoverlay",  "plotoverframe", "plotdata[0]",    "plotdata[1]",     "plotdata[2]",
    "plotdata[3]",    "plotlimit[0]", "plotlimit[1]",  "plotlimit[2]",   "plotlimit[3]"};

Fl_LineStyle line(Fl_Color c, unsigned long dash = solid) {
  Fl_LineStyle style;
  style.initialize(c, 1, dash);
  return style;
}
Fl_LineStyle grey(uchar level) { return line(fl_rgb_color(level)); }
// The weight belongs to c1. Nested as avg(avg(a, b), b) it leaves 0.67 * 0.67, about 0.45, of a.
Fl_Color avg(Fl_Color c1, Fl_Color c2) { return fl_color_average(c1, c2, 0.67f); }

// One preset: its line styles in key order and the table over them.
struct scheme_t {
  explicit scheme_t(const Fl_LineStyle (&lines)[Fl_ColorSchemes::entries]) {
    for (int i = 0; i < Fl_ColorSchemes::entries; ++i) {
      styles[i] = lines[i];
      table[i] = {keys[i], &styles[i]};
    }
    // Readers of the table stop at this null key, as no count is handed out with it.
    table[Fl_ColorSchemes::entries] = {nullptr, nullptr};
  }
  // The table points into this same object, so a copied scheme_t would still refer to the styles
  // of its source. The initializers in schemes() build each one in place.
  Fl_LineStyle styles[Fl_ColorSchemes::entries];
  StyleEntry<Fl_LineStyle*> table[Fl_ColorSchemes::entries + 1];
};

struct schemes_t {
  scheme_t byDefault, classic, printColor, printGray, printBw;
};

// Made on first use, which the line below puts before main(): from the
// colour map the program starts with, and ready for other start-up code.
const schemes_t& schemes() {
  static const schemes_t all{
      scheme_t({line(49), line(avg(avg(49, 56), 56)), line(95), line(7), line(88), line(0), line(49), line(72), line(7),
                line(60), line(140), line(136), line(152), line(60), line(140), line(76), line(72)}),
      scheme_t({line(FL_BLACK), line(136), line(95), line(FL_BLACK), line(72), line(255), line(136), line(88),
                line(FL_BLACK), line(63), line(223), line(95), line(248), line(63), line(223), line(95), line(88)}),
      scheme_t({line(255), line(49), line(49), line(255), line(avg(avg(88, 255), 255)), line(FL_BLACK), line(223),
                line(72), line(255), line(60), line(136), line(140), line(152), line(60), line(140), line(76),
                line(72)}),
      scheme_t({line(255), grey(35), grey(35), line(255), line(48), line(FL_BLACK), grey(35), grey(185), grey(35),
                line(FL_BLACK), grey(185), grey(128), grey(85), line(FL_BLACK), grey(185), grey(128), grey(85)}),
      scheme_t({line(255), line(FL_BLACK, dotted), line(FL_BLACK, dotted), line(255), line(255), line(FL_BLACK),
                line(FL_BLACK, dotted), line(FL_BLACK), line(255), line(FL_BLACK), line(FL_BLACK, 0xff00ff00ul),
                line(FL_BLACK, 0xfe38fe38ul), line(FL_BLACK, 0xfe6cfe6cul), line(FL_BLACK),
                line(FL_BLACK, 0xff00ff00ul), line(FL_BLACK, 0xfe38fe38ul), line(FL_BLACK, 0xfe6cfe6cul)})};
  return all;
}
[[maybe_unused]] const schemes_t& builtAtStart = schemes();

}  // namespace

// CUSTOM has no table of its own and shares the default one. A value outside the enumeration gives
// null, which Fl_ColorStyle::initialize() treats as a table without entries.
const StyleEntry<Fl_LineStyle*>* Fl_ColorSchemes::table(Fl_ColorStyle::PresetSchemes scheme) {
  switch (scheme) {
    case Fl_ColorStyle::DEFAULT:
    case Fl_ColorStyle::CUSTOM:
      return schemes().byDefault.table;
    case Fl_ColorStyle::CLASSIC:
      return schemes().classic.table;
    case Fl_ColorStyle::PRINT_COLOR:
      return schemes().printColor.table;
    case Fl_ColorStyle::PRINT_GRAY:
      return schemes().printGray.table;
    case Fl_ColorStyle::PRINT_BW:
      return schemes().printBw.table;
  }
  return nullptr;
}
