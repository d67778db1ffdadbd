#pragma once

#include "Fl_LineStyle.h"
#include "UtilArray.h"

// One entry of a colour scheme table: a part's key ("plotgrid",
// "plotdata[2]") and its line style. A table ends with a null key.
template <class style_t>
struct StyleEntry {
  const char* key;
  style_t style;
};

// The colours of the parts of a plot, each a line style, and the line
// styles of data and limit curves. A new colour style is all black with
// empty curve lists.
class Fl_ColorStyle {
 public:
  enum PresetSchemes { DEFAULT = 0, CLASSIC = 1, PRINT_COLOR = 2, PRINT_GRAY = 3, PRINT_BW = 4, CUSTOM = 5 };

  // Fills from a preset scheme (CUSTOM takes the default one). An unknown
  // scheme is reported on standard error and changes nothing.
  void initialize(PresetSchemes scheme);
  void initialize(int scheme) { initialize(static_cast<PresetSchemes>(scheme)); }
  // By key text, "Fl_ColorStyle::DEFAULT" to "Fl_ColorStyle::CUSTOM".
  void initialize(const char* id);
  // Empties both curve lists, then sets each part the table names (curve
  // entries "plotdata[i]" and "plotlimit[i]" grow their list to hold i).
  // Keys of parts a colour style does not keep are skipped; a curve key
  // without "[" is reported and skipped.
  void initialize(const char* id, const StyleEntry<Fl_LineStyle*>* table);

  // Curve style i: with grow the list is first extended with zero styles
  // to hold i; without, i wraps around the list (an empty list first gets
  // one zero style).
  Fl_LineStyle& plotdata(unsigned i, bool grow);
  Fl_LineStyle& plotlimit(unsigned i, bool grow);
  unsigned plotdataSize() const { return m_plotdata.size(); }
  unsigned plotlimitSize() const { return m_plotlimit.size(); }
  void plotdataSize(unsigned n) { m_plotdata.size(n); }
  void plotlimitSize(unsigned n) { m_plotlimit.size(n); }

  // Every part, the alarm background included, and both lists.
  void copy(const Fl_ColorStyle& other);
  // ",pagebackground" line, ",plotbackground", ",plotgrid", ",plotframe",
  // ",plotoverlay", ",alarmbackground", then ",plotdata,count" and
  // ",plotlimit,count" each followed by that many lines. load() takes these
  // keys in any order and stops at the first word that is none of them.
  void save(UtilString& out) const;
  void load(UtilScanner& in);
  UtilString toString() const;

  Fl_LineStyle m_plotbackground;
  Fl_LineStyle m_plotgrid;
  Fl_LineStyle m_plotframe;
  Fl_LineStyle m_plotoverlay;
  Fl_LineStyle m_pagebackground;
  Fl_LineStyle m_alarmbackground;
  UtilArray<Fl_LineStyle, 1024u> m_plotdata;
  UtilArray<Fl_LineStyle, 1024u> m_plotlimit;

 private:
  struct part_t {
    const char* key;
    Fl_LineStyle Fl_ColorStyle::*style;
  };
  static const part_t _parts[6];
};
