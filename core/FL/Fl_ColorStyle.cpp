/*
 * Fills the line styles of a plot from a preset table or from saved text, and writes them out
 * again. The forms of initialize() that take a scheme or its key both end in the one that walks a
 * table: a key found in _parts selects a member, a curve key selects an entry of a list. save()
 * and load() share _parts and the two list helpers, while each line style writes and reads its own
 * words.
 */
#include "Fl_ColorStyle.h"

#include "Fl_ColorSchemes.h"
#include "Fl_StyleText.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* source = "core/FL/Fl_PlotStyle";

// Indexed by PresetSchemes, so the order must follow the values of the enumeration: CUSTOM is 5
// and stands last.
const char* const schemeKeys[] = {"Fl_ColorStyle::DEFAULT",    "Fl_ColorStyle::CLASSIC",  "Fl_ColorStyle::PRINT_COLOR",
                                  "Fl_ColorStyle::PRINT_GRAY", "Fl_ColorStyle::PRINT_BW", "Fl_ColorStyle::CUSTOM"};
constexpr int schemeCount = sizeof schemeKeys / sizeof schemeKeys[0];

// The digits after "[" up to "]" or the end; white space is skipped and any
// other character ends the number. -1 without "[".
long indexIn(const char* key) {
  const char* open = std::strchr(key, '[');
  if (!open)
    return -1;
  // For "plotdata[12]" the index goes 0, 1, 12. Brackets without digits give 0, which is a valid
  // entry and not an error.
  long index = 0;
  for (const char* p = open + 1; *p && *p != ']'; ++p) {
    if (std::isspace(static_cast<unsigned char>(*p)))
      continue;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
      break;
    index = index * 10 + (*p - '0');
  }
  return index;
}

Fl_LineStyle& entry(UtilArray<Fl_LineStyle, 1024u>& list, unsigned i, bool grow) {
  if (grow && list.size() <= i)
    list.size(i + 1);
  if (!list.size())
    list.size(1);  // nothing to wrap around: an empty list would divide by zero
  // Without grow, i = 5 in a list of 3 gives entry 2, so curves beyond the list reuse its styles
  // in turn.
  return list[grow ? i : i % list.size()];
}

void saveList(UtilString& out, const char* key, const UtilArray<Fl_LineStyle, 1024u>& list) {
  out.sprintf(",%s,%u", key, list.size());
  for (index_t i = 0; i < list.size(); ++i)
    list[i].save(out);
}

void loadList(UtilScanner& in, UtilArray<Fl_LineStyle, 1024u>& list) {
  UtilToken count = Fl_StyleText::next(in);
  // This test comes before the list is emptied, so a bad count leaves the old styles in place.
  if (!count.isInteger(10)) {
    Fl_StyleText::unknownKey("load", __LINE__, count);
    return;
  }
  list.size(0);
  // Ends at the count or at the first word other than "line", whichever comes first. A count of 4
  // followed by two lines loads two and leaves the next key for load().
  for (uint32_t i = 0, n = count.unsignedValue(0, 10); i < n && Fl_StyleText::peek(in) == UtilToken("line"); ++i)
    list++.load(in);
}

}  // namespace

// This one table drives initialize(), save(), load() and toString(), and its order is the order of
// the saved text. A part added here takes part in all four.
const Fl_ColorStyle::part_t Fl_ColorStyle::_parts[6] = {{"pagebackground", &Fl_ColorStyle::m_pagebackground},
                                                        {"plotbackground", &Fl_ColorStyle::m_plotbackground},
                                                        {"plotgrid", &Fl_ColorStyle::m_plotgrid},
                                                        {"plotframe", &Fl_ColorStyle::m_plotframe},
                                                        {"plotoverlay", &Fl_ColorStyle::m_plotoverlay},
                                                        {"alarmbackground", &Fl_ColorStyle::m_alarmbackground}};

void Fl_ColorStyle::initialize(PresetSchemes scheme) {
  if (scheme < 0 || scheme >= schemeCount) {
    std::fprintf(stderr, "(%s,%s,%d) Error: Unknown scheme id (%d)\n", source, "initialize", __LINE__,
                 static_cast<int>(scheme));
    return;
  }
  initialize(schemeKeys[scheme], Fl_ColorSchemes::table(scheme));
}

// A null id skips the search and is reported as unknown.
void Fl_ColorStyle::initialize(const char* id) {
  for (int i = 0; id && i < schemeCount; ++i)
    if (std::strcmp(id, schemeKeys[i]) == 0)
      return initialize(id, Fl_ColorSchemes::table(static_cast<PresetSchemes>(i)));
  std::fprintf(stderr, "(%s,%s,%d) Error: Unknown scheme id (%s)\n", source, "initialize", __LINE__,
               id ? id : "(null)");
}

// The id has no effect on the result. A null table still empties both curve lists but leaves the
// single parts as they were.
void Fl_ColorStyle::initialize(const char*, const StyleEntry<Fl_LineStyle*>* table) {
  m_plotdata.size(0);
  m_plotlimit.size(0);
  for (const StyleEntry<Fl_LineStyle*>* e = table; e && e->key; ++e) {
    Fl_LineStyle* target = nullptr;
    for (const part_t& part : _parts)
      if (std::strcmp(e->key, part.key) == 0)
        target = &(this->*part.style);
    // Compares only the first 8 characters, since the key goes on with its index, as in
    // "plotdata[2]".
    const bool data = std::strncmp(e->key, "plotdata", 8) == 0;
    if (data || std::strncmp(e->key, "plotlimit", 9) == 0) {
      long index = indexIn(e->key);
      if (index < 0) {
        std::fprintf(stderr, "(%s,%s,%d) Unable to extract index from %s\n", source, "initialize", __LINE__, e->key);
        continue;
      }
      target = &entry(data ? m_plotdata : m_plotlimit, static_cast<unsigned>(index), true);
    }
    if (target)
      target->initialize(e->style->color(), e->style->m_width, e->style->m_dash);
  }
}

Fl_LineStyle& Fl_ColorStyle::plotdata(unsigned i, bool grow) { return entry(m_plotdata, i, grow); }

Fl_LineStyle& Fl_ColorStyle::plotlimit(unsigned i, bool grow) { return entry(m_plotlimit, i, grow); }

void Fl_ColorStyle::copy(const Fl_ColorStyle& other) { *this = other; }

void Fl_ColorStyle::save(UtilString& out) const {
  for (const part_t& part : _parts) {
    out.sprintf(",%s", part.key);
    (this->*part.style).save(out);
  }
  saveList(out, "plotdata", m_plotdata);
  saveList(out, "plotlimit", m_plotlimit);
}

void Fl_ColorStyle::load(UtilScanner& in) {
  // Each key is looked at first and read only once it is known, so the word that ends the loop is
  // still there for the caller.
  for (;;) {
    UtilToken key = Fl_StyleText::peek(in);
    Fl_LineStyle* target = nullptr;
    for (const part_t& part : _parts)
      if (key == UtilToken(part.key))
        target = &(this->*part.style);
    if (!target && key != UtilToken("plotdata") && key != UtilToken("plotlimit"))
      return;  // the caller's word
    Fl_StyleText::next(in);
    if (target)
      target->load(in);
    else
      loadList(in, key == UtilToken("plotdata") ? m_plotdata : m_plotlimit);
  }
}

UtilString Fl_ColorStyle::toString() const {
  UtilString text("Fl_ColorStyle {");
  for (const part_t& part : _parts)
    text.sprintf(" %s=%s,", part.key, (this->*part.style).toString().text());
  for (index_t i = 0; i < m_plotdata.size(); ++i)
    text.sprintf(" plotdata[%u]=%s,", i, m_plotdata[i].toString().text());
  for (index_t i = 0; i < m_plotlimit.size(); ++i)
    text.sprintf(" plotlimit[%u]=%s,", i, m_plotlimit[i].toString().text());
  // Drops the last comma. There is one even with empty curve lists, because the parts are written
  // first.
  text.size(text.size() - 1);
  text += " }";
  return text;
}
