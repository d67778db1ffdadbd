#pragma once

#include "Fl_PlotStyleFont.h"

// The three fonts of a plot style.
class Fl_FontStyle {
 public:
  void copy(const Fl_FontStyle& other);
  // ",title" font, ",axis" font, ",legend" font; load() takes these keys in
  // any order and stops at the first word that is none of them.
  void save(UtilString& out) const;
  void load(UtilScanner& in);
  UtilString toString() const;

  Fl_PlotStyleFont m_title;
  Fl_PlotStyleFont m_axis;
  Fl_PlotStyleFont m_legend;
};
