#pragma once

#include <FL/Fl_Browser.H>
#include <FL/Fl_Group.H>
#include <vector>

// Column headings over a browser: the children are the heading widgets,
// then one Fl_Browser last. The browser's columns are as wide as the
// headings, also after the group is resized (FLTK resizes the headings).
// Its lines of text are shown as they stand: end() moves FLTK's formatting
// codes to a byte that UTF-8 text never holds, so that a name beginning
// with '@' reads as that name.
class Fl_BrowserGroup : public Fl_Group {
 public:
  Fl_BrowserGroup(int x, int y, int w, int h, const char* label = nullptr);

  // Closes the group and sets the columns (with at least one heading).
  void end();
  void resize(int x, int y, int w, int h) override;

 private:
  Fl_Browser* _browser() const;  // the last child, when it is a browser
  void _setTabs();
  std::vector<int> _tabs;  // heading widths and a closing 0, handed to the browser
};
