/*
 * Wraps small FLTK state changes and screen geometry in stateless helpers. The widget setters
 * compare with the current state first, so repeated calls cost no redraw. Menu-item setters only
 * flip flag bits and redraw nothing. The screen helpers build on one point lookup, screenOf(),
 * whose -1 makes adjustForScreen() leave the point alone.
 */
#include "Fl_Utilities.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <algorithm>
#include <cmath>

namespace {

// The parent shows the change (an inactive or hidden child leaves a gap).
void redrawParent(Fl_Widget* w) {
  if (Fl_Group* parent = w->parent())
    parent->redraw();
}

void setFlag(Fl_Menu_Item* m, int flag, bool on) {
  if (on)
    m->flags |= flag;
  else
    m->flags &= ~flag;
}

}  // namespace

void Fl_Utilities::setValue(Fl_Spinner* s, double v) {
  // Written as a negated "less than" because every comparison with NaN is false, so NaN takes this
  // branch too.
  if (!(std::fabs(v) < SPINNER_SHOWN_MAX)) {
    const double low = std::clamp(s->minimum(), -SPINNER_SHOWN_MAX, SPINNER_SHOWN_MAX);
    // Using low as the lower bound keeps low <= high, which std::clamp requires, even when the
    // spinner's minimum exceeds its maximum. For a range of 0 to 100, 1e300 becomes 100 and NaN
    // becomes 0.
    const double high = std::clamp(s->maximum(), low, SPINNER_SHOWN_MAX);
    v = std::isnan(v) ? low : std::clamp(v, low, high);
  }
  s->value(v);
}

void Fl_Utilities::setActive(Fl_Widget* w, bool on) {
  // Compares the widget's own flag, not whether its parents are active, so a widget inside an
  // inactive group can still be switched.
  if (on == (w->active() != 0))
    return;
  if (on)
    w->activate();
  else
    w->deactivate();
  redrawParent(w);
}

void Fl_Utilities::setVisible(Fl_Widget* w, bool on) {
  if (on == (w->visible() != 0))
    return;
  if (on)
    w->show();
  else
    w->hide();
  redrawParent(w);
}

void Fl_Utilities::setActive(void* first, void* last, bool on) {
  // Walks memory from one field to the next, so nothing but non-null Fl_Widget* fields may lie
  // between first and last. Reordering or inserting fields in the owning class changes which
  // widgets are reached.
  for (Fl_Widget** w = static_cast<Fl_Widget**>(first); w <= static_cast<Fl_Widget**>(last); ++w)
    setActive(*w, on);
}

void Fl_Utilities::setOutput(Fl_Widget* w, bool on) {
  if (on)
    w->set_output();
  else
    w->clear_output();
}

// FLTK's flags state the opposite, inactive and invisible, hence the negation here and in
// setVisible().
void Fl_Utilities::setActive(Fl_Menu_Item* m, bool on) { setFlag(m, FL_MENU_INACTIVE, !on); }
void Fl_Utilities::setVisible(Fl_Menu_Item* m, bool on) { setFlag(m, FL_MENU_INVISIBLE, !on); }
void Fl_Utilities::setValue(Fl_Menu_Item* m, bool on) { setFlag(m, FL_MENU_VALUE, on); }
void Fl_Utilities::setSubMenu(Fl_Menu_Item* m, bool on) { setFlag(m, FL_SUBMENU_POINTER, on); }

// format_char(0) is FLTK's way to turn the codes off, but FLTK 1.3's
// browser then reads past the end of a line whose last column is empty.
// The byte 0xFF never occurs in UTF-8 text, so as the code character it
// leaves every line of text as it stands.
void Fl_Utilities::setLiteral(Fl_Browser* b) { b->format_char(char(0xFF)); }

void Fl_Utilities::setVisible(Fl_Browser* b, int line, bool on) {
  if (on)
    b->show(line);
  else
    b->hide(line);
}

void Fl_Utilities::setSize(Fl_Browser* b, int n) {
  while (b->size() < n)
    b->add("");
  // Lines count from 1, so size() is also the number of the last line. A negative n empties the
  // browser.
  while (b->size() > std::max(n, 0))
    b->remove(b->size());
}

int Fl_Utilities::screenOf(int x, int y) {
  for (int s = 0, n = Fl::screen_count(); s < n; ++s) {
    int sx, sy, sw, sh;
    Fl::screen_xywh(sx, sy, sw, sh, s);
    // Right and bottom edges are excluded, so neighbouring screens do not share a point: with a
    // 1920-wide screen at 0, x = 1919 lies on it and x = 1920 on the one beside it.
    if (x >= sx && x < sx + sw && y >= sy && y < sy + sh)
      return s;
  }
  return -1;
}

int Fl_Utilities::screenOf(Fl_Window* w) { return w ? screenOf(w->x(), w->y()) : -1; }

void Fl_Utilities::adjustForScreen(int screen, int& x, int& y) {
  int from = screenOf(x, y);
  if (screen < 0 || from < 0 || from == screen)
    return;
  int fx, fy, fw, fh, tx, ty, tw, th;
  Fl::screen_xywh(fx, fy, fw, fh, from);
  Fl::screen_xywh(tx, ty, tw, th, screen);
  // A point at x = 2000 on a screen starting at 1920 moves to x = 80 on a screen starting at 0,
  // keeping its distance from the origin.
  x += tx - fx;
  y += ty - fy;
}

void Fl_Utilities::boundingBox(int n, const Fl_Widget* const* widgets, int& x, int& y, int& w, int& h) {
  if (n <= 0)
    return;
  int left = widgets[0]->x(), top = widgets[0]->y();
  int right = left + widgets[0]->w(), bottom = top + widgets[0]->h();
  for (int i = 1; i < n; ++i) {
    left = std::min(left, widgets[i]->x());
    top = std::min(top, widgets[i]->y());
    // Edges are compared, not sizes: x = 10, w = 20 and x = 50, w = 10 give right edges 30 and 60,
    // so the box has x = 10 and w = 50.
    right = std::max(right, widgets[i]->x() + widgets[i]->w());
    bottom = std::max(bottom, widgets[i]->y() + widgets[i]->h());
  }
  x = left;
  y = top;
  w = right - left;
  h = bottom - top;
}
