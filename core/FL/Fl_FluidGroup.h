#pragma once

#include <FL/Fl_Group.H>

// A page's layout, designed at one size: closing it makes it fill its
// parent (a window's whole client area, or a group's area), so its
// children scale with the parent from then on.
class Fl_FluidGroup : public Fl_Group {
 public:
  using Fl_Group::Fl_Group;
  // Closes the group, takes the parent's area and records the new sizes of
  // both for later resizing. Without a parent only closes it.
  void end();
};
