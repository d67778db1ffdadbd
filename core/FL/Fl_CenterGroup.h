#pragma once

#include "Fl_Utilities.h"

#include <FL/Fl_Group.H>

// Keeps its children, at their own sizes, centred as one block when it is
// resized (halves round toward minus infinity).
class Fl_CenterGroup : public Fl_Group, public Fl_Utilities {
 public:
  using Fl_Group::Fl_Group;
  void resize(int x, int y, int w, int h) override;
};
