#include "Fl_FluidGroup.h"

void Fl_FluidGroup::end() {
  Fl_Group::end();
  Fl_Group* p = parent();
  if (!p)
    return;
  if (p->as_window())
    resize(0, 0, p->w(), p->h());  // a window's children are placed from its corner
  else
    resize(p->x(), p->y(), p->w(), p->h());
  p->init_sizes();
  init_sizes();
}
