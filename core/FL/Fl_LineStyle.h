#pragma once

#include "UtilScanner.h"
#include "UtilString.h"

#include <FL/Enumerations.H>

// One colour of a plot style with a line width and a dash pattern. The
// colour is kept as red, green and blue, so it does not follow later
// changes of FLTK's colour map. A new line style is all zeros (black).
class Fl_LineStyle {
 public:
  // FL_BLACK when red, green and blue are all 0, else that RGB colour.
  Fl_Color color() const;
  // Stores the red, green and blue that c has in the colour map now.
  void color(Fl_Color c);
  void initialize(Fl_Color c, int width, unsigned long dash);
  void copy(const Fl_LineStyle& other);

  // ",line,red,green,blue,width,dash"; load reads the same words and leaves
  // the style unchanged when they do not fit.
  void save(UtilString& out) const;
  void load(UtilScanner& in);
  UtilString toString() const;

  int m_red = 0;
  int m_green = 0;
  int m_blue = 0;
  int m_width = 0;
  unsigned long m_dash = 0;  // bit pattern; all ones is a solid line
};
