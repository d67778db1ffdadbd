#pragma once

#include "Fl_ColorStyle.h"
#include "Fl_FontStyle.h"

// A named plot style: colours and fonts that a plot can take instead of its
// own. A new one has no name, is writable, has the default fonts and the
// default colour scheme. Read-only styles are the manager's presets.
class Fl_PlotStyle {
 public:
  Fl_PlotStyle();

  // Name, read-only flag, colours and fonts.
  void copy(const Fl_PlotStyle& other);
  // ",name" ",colorstyle" colours ",fontstyle" fonts; load() reads the rest
  // of one "plotstyle" line, reporting words it does not expect.
  void save(UtilString& out) const;
  void load(UtilScanner& in);
  UtilString toString() const;

  UtilString m_name;
  bool m_readonly = false;
  Fl_ColorStyle m_colorStyle;
  Fl_FontStyle m_fontStyle;
};
