/*
 * Keeps plot styles in an array of owned pointers, where a null marks an emptied slot. The
 * constructor fills the first slots with read-only presets, which remove() and save() pass over.
 * load() reads back the lines save() writes, matching styles by name through indexOf(). Loops over
 * the array have to allow for null slots.
 */
#include "Fl_StyleManager.h"

#include "Fl_StyleText.h"

#include <cstdio>

Fl_StyleManager* Fl_StyleManager::smInstance = nullptr;
UtilMutex Fl_StyleManager::m_mutex;

Fl_StyleManager::Fl_StyleManager() {
  static const struct {
    const char* name;
    Fl_ColorStyle::PresetSchemes scheme;
  } presets[] = {{"Default [Desktop]", Fl_ColorStyle::DEFAULT},
                 {"Classic", Fl_ColorStyle::CLASSIC},
                 {"Light Colors", Fl_ColorStyle::PRINT_COLOR},
                 {"Black & White", Fl_ColorStyle::PRINT_GRAY}};
  for (const auto& preset : presets) {
    Fl_PlotStyle* style = new Fl_PlotStyle;
    style->m_name = preset.name;
    style->m_readonly = true;
    style->m_colorStyle.initialize(preset.scheme);
    m_plotStyles.append(style);
  }
  smInstance = this;
}

Fl_StyleManager::~Fl_StyleManager() {
  for (index_t i = 0; i < m_plotStyles.size(); ++i)
    delete m_plotStyles[i];
  // A manager made later may have taken over smInstance, and destroying an older one must not
  // clear it.
  if (smInstance == this)
    smInstance = nullptr;
}

// Not a bound for plotStyle(): with slot 4 empty and a style in slot 5 the count is 5, yet 5 is
// still a valid index.
int Fl_StyleManager::count() const {
  int n = 0;
  for (index_t i = 0; i < m_plotStyles.size(); ++i)
    n += m_plotStyles[i] != nullptr;
  return n;
}

Fl_PlotStyle* Fl_StyleManager::plotStyle(int i) const {
  return i >= 0 && static_cast<index_t>(i) < m_plotStyles.size() ? m_plotStyles[i] : nullptr;
}

int Fl_StyleManager::indexOf(const char* name) const {
  for (index_t i = 0; i < m_plotStyles.size(); ++i)
    if (m_plotStyles[i] && m_plotStyles[i]->m_name == name)
      return static_cast<int>(i);
  return -1;
}

void Fl_StyleManager::remove(const char* name) {
  int at = indexOf(name);
  if (at < 0 || m_plotStyles[at]->m_readonly)
    return;
  delete m_plotStyles[at];
  // The slot stays, so the indices of the styles behind it do not shift.
  m_plotStyles[at] = nullptr;
}

void Fl_StyleManager::save(UtilString& out) const {
  for (index_t i = 0; i < m_plotStyles.size(); ++i) {
    if (!m_plotStyles[i] || m_plotStyles[i]->m_readonly)
      continue;
    // No separator follows the key here. take() in load() compares the whole word up to a comma,
    // so the style's own text has to begin with one.
    out += "plotstyle";
    m_plotStyles[i]->save(out);
    out += "\n";
  }
}

void Fl_StyleManager::load(UtilScanner& in) {
  for (index_t i = 0; i < m_plotStyles.size(); ++i) {
    if (m_plotStyles[i] && !m_plotStyles[i]->m_readonly) {
      delete m_plotStyles[i];
      m_plotStyles[i] = nullptr;
    }
  }
  while (!in.done()) {
    // Each line gets a scanner of its own, so a style that reads too few or too many words cannot
    // disturb the next line.
    UtilScanner line(in.token("\n", nullptr, false, 0, 0));
    if (!Fl_StyleText::take(line, "plotstyle"))
      continue;
    Fl_PlotStyle* style = new Fl_PlotStyle;
    style->load(line);
    // Set after load(), so that the style counts as a user style whatever its text contained, and
    // the next save() writes it.
    style->m_readonly = false;
    std::printf("Add plot style: %s\n", style->toString().text());
    int at = indexOf(style->m_name.text());
    if (at >= 0) {
      delete m_plotStyles[at];
      m_plotStyles[at] = style;
    } else {
      m_plotStyles.append(style);
    }
  }
  std::printf("%s\n", toString().text());
}

UtilString Fl_StyleManager::toString() const {
  UtilString text;
  text.sprintf("Fl_StyleManager { selectedIndex=%d, count=%d", selectedIndex, count());
  for (index_t i = 0; i < m_plotStyles.size(); ++i)
    text.sprintf(", [%u]=%s", i, m_plotStyles[i] ? m_plotStyles[i]->toString().text() : "(empty)");
  text += " }";
  return text;
}
