/*
 * Keeps a line's colour, width and dash as plain numbers and turns them into an FLTK colour, a
 * line of words or a readable text, and back from the words.
 */
#include "Fl_LineStyle.h"

#include "Fl_StyleText.h"

#include <FL/Fl.H>

Fl_Color Fl_LineStyle::color() const {
  // Packed as RGB, black would be 0, which FLTK reads as the index of the foreground colour.
  if (!m_red && !m_green && !m_blue)
    return FL_BLACK;
  return fl_rgb_color(static_cast<uchar>(m_red), static_cast<uchar>(m_green), static_cast<uchar>(m_blue));
}

void Fl_LineStyle::color(Fl_Color c) {
  uchar r, g, b;
  Fl::get_color(c, r, g, b);
  m_red = r;
  m_green = g;
  m_blue = b;
}

void Fl_LineStyle::initialize(Fl_Color c, int width, unsigned long dash) {
  color(c);
  m_width = width;
  m_dash = dash;
}

void Fl_LineStyle::copy(const Fl_LineStyle& other) { *this = other; }

void Fl_LineStyle::save(UtilString& out) const {
  // The dash goes out signed, so a solid line is written as -1, which load() turns back into all
  // ones.
  out.sprintf(",line,%d,%d,%d,%d,%ld", m_red, m_green, m_blue, m_width, static_cast<long>(m_dash));
}

void Fl_LineStyle::load(UtilScanner& in) {
  int64_t v[5];
  if (!Fl_StyleText::readInts(in, "line", 5, v))
    return;
  m_red = static_cast<int>(v[0]);
  m_green = static_cast<int>(v[1]);
  m_blue = static_cast<int>(v[2]);
  m_width = static_cast<int>(v[3]);
  m_dash = static_cast<unsigned long>(v[4]);
}

UtilString Fl_LineStyle::toString() const {
  UtilString text;
  text.sprintf("Fl_LineStyle { red=%d, green=%d, blue=%d, width=%d, dash=%ld }", m_red, m_green, m_blue, m_width,
               static_cast<long>(m_dash));
  return text;
}
