/*
 * Saves and loads three fonts as keyed text, each key followed by the words its font writes for
 * itself.
 */
#include "Fl_FontStyle.h"

#include "Fl_StyleText.h"

void Fl_FontStyle::copy(const Fl_FontStyle& other) { *this = other; }

void Fl_FontStyle::save(UtilString& out) const {
  out += ",title";
  m_title.save(out);
  out += ",axis";
  m_axis.save(out);
  out += ",legend";
  m_legend.save(out);
}

// A key that is absent from the text leaves its font as it was, so a caller can set defaults
// before loading.
void Fl_FontStyle::load(UtilScanner& in) {
  for (;;) {
    if (Fl_StyleText::take(in, "title"))
      m_title.load(in);
    else if (Fl_StyleText::take(in, "axis"))
      m_axis.load(in);
    else if (Fl_StyleText::take(in, "legend"))
      m_legend.load(in);
    else
      return;  // the caller's word
  }
}

UtilString Fl_FontStyle::toString() const {
  UtilString text;
  text.sprintf("Fl_FontStyle { title=%s, axis=%s, legend=%s }", m_title.toString().text(), m_axis.toString().text(),
               m_legend.toString().text());
  return text;
}
