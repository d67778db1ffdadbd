#pragma once

#include "UtilScanner.h"
#include "UtilString.h"

#include <FL/Enumerations.H>

// One font of a plot style. A font number's bit 0 is bold and bit 1 italic
// (FLTK's numbering of its standard faces), so a face, a weight and a slant
// combine into one number. A new entry has a button's default label font
// and size, regular and upright.
class Fl_PlotStyleFont {
 public:
  Fl_PlotStyleFont();

  // createFont(m_font, m_weight, m_italics).
  Fl_Font fontID() const;
  // The face of font (truncated to a multiple of 4) plus weight and 2 x italics.
  static Fl_Font createFont(Fl_Font font, int weight, int italics);
  // The face of a font number: weight and slant removed.
  static Fl_Font extractFontID(Fl_Font font);

  // ",font,font,size,weight,italics"; load reads the same words and leaves
  // the entry unchanged when they do not fit.
  void save(UtilString& out) const;
  void load(UtilScanner& in);
  UtilString toString() const;

  Fl_Font m_font;
  int m_size;
  int m_weight = 0;
  int m_italics = 0;
};
