#pragma once

#include "Fl_PlotStyle.h"
#include "UtilArray.h"
#include "UtilMutex.h"

// The list of plot styles: four read-only presets ("Default [Desktop]",
// "Classic", "Light Colors", "Black & White") followed by the user's
// styles. Slots may be empty after remove(). The manager owns its styles.
// instance() is the manager made last (null before and after).
class Fl_StyleManager {
 public:
  Fl_StyleManager();
  Fl_StyleManager(const Fl_StyleManager&) = delete;
  Fl_StyleManager& operator=(const Fl_StyleManager&) = delete;
  ~Fl_StyleManager();

  static Fl_StyleManager* instance() { return smInstance; }

  // Number of styles (empty slots not counted).
  int count() const;
  // The style in slot i; null for an empty slot or i out of range.
  Fl_PlotStyle* plotStyle(int i) const;
  // The first slot holding a style of that name, -1 when none.
  int indexOf(const char* name) const;
  // Empties the named style's slot unless the style is read-only.
  void remove(const char* name);

  // One "plotstyle" line per style that is not read-only.
  void save(UtilString& out) const;
  // Drops every style that is not read-only, then adds one style per
  // "plotstyle" line (replacing a style of the same name), printing each
  // and at the end the whole list on standard output.
  void load(UtilScanner& in);
  UtilString toString() const;

  int selectedIndex = 0;
  UtilArray<Fl_PlotStyle*, 1024u> m_plotStyles;
  // For callers that share the manager between threads; the manager's own
  // operations take no lock.
  static UtilMutex m_mutex;

 private:
  static Fl_StyleManager* smInstance;
};
