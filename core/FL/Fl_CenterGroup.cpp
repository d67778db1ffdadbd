/*
 * Shifts the children by one common offset that centres their bounding box.
 */
#include "Fl_CenterGroup.h"

void Fl_CenterGroup::resize(int x, int y, int w, int h) {
  // Fl_Group::resize() would scale the children, so only the group's own rectangle is set.
  Fl_Widget::resize(x, y, w, h);
  if (!children())
    return;
  int gx, gy, gw, gh;
  boundingBox(children(), array(), gx, gy, gw, gh);
  const int dx = x - gx + ((w - gw) >> 1), dy = y - gy + ((h - gh) >> 1);
  for (int i = 0; i < children(); ++i) {
    Fl_Widget* c = child(i);
    c->resize(c->x() + dx, c->y() + dy, c->w(), c->h());
  }
}
