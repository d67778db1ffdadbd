#pragma once

#include "Fl_Utilities.h"

#include <FL/Fl_Group.H>

// A titled, engraved frame around the widgets added to it. Children: 0 the
// frame (an Fl_Box), 1 the title's group holding the title widget alone
// (an Fl_Check_Button when the constructor gets a negative width or height,
// else an Fl_Box), then the caller's widgets from 2 on. The frame is laid
// around the caller's widgets (or, without any, inside fixed margins) by
// end(), label() and every resize; the title sits at the top left in the
// group's label font, greyed.
class Fl_FrameGroup : public Fl_Group, public Fl_Utilities {
 public:
  // The group gets the absolute width and height and no label of its own:
  // label is the title's.
  Fl_FrameGroup(int x, int y, int w, int h, const char* label = nullptr);

  // Closes the group and lays it out.
  void end();
  // The title's text, then the layout again.
  void label(const char* text);
  const char* label() const { return _title()->label(); }
  void resize(int x, int y, int w, int h) override;

 protected:
  Fl_Widget* _title() const;
};
