#pragma once

#include <FL/Fl_Browser.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

// Small operations on widgets, menu items, browsers and screens that every
// page and panel of the operator program calls. All static; classes derive
// from it only to reach them unqualified. Widgets are changed, and their
// parents redrawn, only when something really changes. User-interface
// thread only.
class Fl_Utilities {
 public:
  // Activity and visibility (the widget's own flags); after a change the
  // parent, when there is one, is redrawn.
  static void setActive(Fl_Widget* w, bool on);
  static void setVisible(Fl_Widget* w, bool on);
  // setActive on every widget pointer stored from first through last
  // inclusive: consecutive Fl_Widget* fields of one object.
  static void setActive(void* first, void* last, bool on);
  // The output-only flag (shows its value, takes no input); no redraw.
  static void setOutput(Fl_Widget* w, bool on);

  // Menu-item flags: inactive, invisible, check mark (value), and the
  // submenu-pointer flag (the item opens the array its user data points to).
  static void setActive(Fl_Menu_Item* m, bool on);
  static void setVisible(Fl_Menu_Item* m, bool on);
  static void setValue(Fl_Menu_Item* m, bool on);
  static void setSubMenu(Fl_Menu_Item* m, bool on);

  // Fills a spinner with a value from outside (a file, a peer): the one way
  // the pages set one. FLTK's spinner prints its value with "%f" into a
  // fixed 255-byte buffer, so a value of 1e252 or more would overrun it.
  // A finite value below SPINNER_SHOWN_MAX in magnitude is shown as it is,
  // also outside the spinner's range; any other (huge, infinite or NaN) is
  // shown clamped to the range, NaN as the minimum. The spinner then holds
  // what it shows, so its arrows only step from there.
  static constexpr double SPINNER_SHOWN_MAX = 1e15;  // beyond, "%f" digits are noise
  static void setValue(Fl_Spinner* s, double v);

  // The browser shows its lines as they stand: a name beginning with '@'
  // is no formatting code (FLTK's codes move to a byte UTF-8 text never
  // holds).
  static void setLiteral(Fl_Browser* b);
  // Shows or hides one line (1-based, as Fl_Browser counts).
  static void setVisible(Fl_Browser* b, int line, bool on);
  // Adds empty lines or drops the last ones until the browser has n lines.
  static void setSize(Fl_Browser* b, int n);

  // The first screen whose area holds the point (left and top edges
  // inclusive), -1 when none; for a window its position, -1 for null.
  static int screenOf(int x, int y);
  static int screenOf(Fl_Window* w);
  // Moves a point lying on another screen by the offset between that
  // screen's origin and screen's; nothing when screen < 0 or the point is
  // on no screen.
  static void adjustForScreen(int screen, int& x, int& y);

  // Least left and top edges of the n widgets and the distances from there
  // to the greatest right and bottom edges. n <= 0 leaves the outputs alone.
  static void boundingBox(int n, const Fl_Widget* const* widgets, int& x, int& y, int& w, int& h);
};
