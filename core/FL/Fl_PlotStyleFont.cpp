/*
 * Packs a face, a weight and a slant into one font number by arithmetic, and writes and reads the
 * four fields as text in one fixed order.
 */
#include "Fl_PlotStyleFont.h"

#include "Fl_StyleText.h"

// A default button's label font and size, without making a widget.
Fl_PlotStyleFont::Fl_PlotStyleFont() : m_font(FL_HELVETICA), m_size(FL_NORMAL_SIZE) {}

Fl_Font Fl_PlotStyleFont::fontID() const { return createFont(m_font, m_weight, m_italics); }

Fl_Font Fl_PlotStyleFont::createFont(Fl_Font font, int weight, int italics) {
  // Weight and italics must be 0 or 1, else they spill into the other bits: font 5, bold and
  // italic, gives 4 + 1 + 2 = 7.
  return extractFontID(font) + weight + 2 * italics;
}

Fl_Font Fl_PlotStyleFont::extractFontID(Fl_Font font) { return (font / 4) * 4; }

void Fl_PlotStyleFont::save(UtilString& out) const {
  out.sprintf(",font,%d,%d,%d,%d", m_font, m_size, m_weight, m_italics);
}

void Fl_PlotStyleFont::load(UtilScanner& in) {
  // Read into a local array first, so a failed read touches no field.
  int64_t v[4];
  if (!Fl_StyleText::readInts(in, "font", 4, v))
    return;
  m_font = static_cast<Fl_Font>(v[0]);
  m_size = static_cast<int>(v[1]);
  m_weight = static_cast<int>(v[2]);
  m_italics = static_cast<int>(v[3]);
}

UtilString Fl_PlotStyleFont::toString() const {
  UtilString text;
  text.sprintf("Fl_PlotStyleFont { font=%d, size=%d, weight=%d, italics=%d }", m_font, m_size, m_weight, m_italics);
  return text;
}
