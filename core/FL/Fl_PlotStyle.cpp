/*
 * Copies a named style and writes it to or reads it from text, leaving the colours and fonts to
 * their own classes, each behind its keyword.
 */
#include "Fl_PlotStyle.h"

#include "Fl_StyleText.h"

Fl_PlotStyle::Fl_PlotStyle() { m_colorStyle.initialize(Fl_ColorStyle::DEFAULT); }

void Fl_PlotStyle::copy(const Fl_PlotStyle& other) {
  m_name = other.m_name;
  m_readonly = other.m_readonly;
  m_colorStyle.copy(other.m_colorStyle);
  m_fontStyle.copy(other.m_fontStyle);
}

void Fl_PlotStyle::save(UtilString& out) const {
  out.sprintf(",%s,colorstyle", m_name.text());
  m_colorStyle.save(out);
  out += ",fontstyle";
  m_fontStyle.save(out);
}

void Fl_PlotStyle::load(UtilScanner& in) {
  // The name has no keyword, so it must be read before the loop, which would take it for a key or
  // an unknown word. The read-only flag is not saved, and loading leaves it as it was.
  m_name = Fl_StyleText::next(in);
  while (!in.done()) {
    if (Fl_StyleText::take(in, "colorstyle"))
      m_colorStyle.load(in);
    else if (Fl_StyleText::take(in, "fontstyle"))
      m_fontStyle.load(in);
    else if (UtilToken word = Fl_StyleText::next(in))
      Fl_StyleText::unknownKey("load", __LINE__, word);
  }
}

UtilString Fl_PlotStyle::toString() const {
  UtilString text;
  text.sprintf("Fl_PlotStyle { name=%s, readonly=%d, colorstyle=%s, fontstyle=%s }", m_name.text(), m_readonly ? 1 : 0,
               m_colorStyle.toString().text(), m_fontStyle.toString().text());
  return text;
}
