/*
 * Copies the widths of the heading children into the column widths of the browser that comes last,
 * when the group closes and again after each resize.
 */
#include "Fl_BrowserGroup.h"

#include "Fl_Utilities.h"

#include <FL/Fl_Browser.H>

Fl_BrowserGroup::Fl_BrowserGroup(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {}

void Fl_BrowserGroup::end() {
  Fl_Group::end();
  if (Fl_Browser* browser = _browser())
    Fl_Utilities::setLiteral(browser);
  _setTabs();
}

void Fl_BrowserGroup::resize(int x, int y, int w, int h) {
  Fl_Group::resize(x, y, w, h);
  _setTabs();
}

// Sized afresh each time, so headings added after end() cannot overrun it.
Fl_Browser* Fl_BrowserGroup::_browser() const {
  return children() ? dynamic_cast<Fl_Browser*>(child(children() - 1)) : nullptr;
}

void Fl_BrowserGroup::_setTabs() {
  const int n = children();
  Fl_Browser* browser = n >= 2 ? _browser() : nullptr;
  if (!browser)
    return;
  _tabs.resize(static_cast<size_t>(n));
  for (int i = 0; i < n - 1; ++i)
    _tabs[i] = child(i)->w();
  _tabs[n - 1] = 0;
  // The browser keeps this pointer and not a copy, so the array must be a member. Headings 80 and
  // 120 wide give {80, 120, 0}.
  browser->column_widths(_tabs.data());
}
