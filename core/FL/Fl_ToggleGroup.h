#pragma once

#include "Fl_FrameGroup.h"

// A frame group whose title is a check button that switches the widgets
// inside on and off. A click on it switches them, then runs the group's
// own callback (with the group and its user data).
class Fl_ToggleGroup : public Fl_FrameGroup {
 public:
  Fl_ToggleGroup(int x, int y, int w, int h, const char* label = nullptr);

  // Sets the check button and activates (v non-zero) or deactivates every
  // widget from child 2 on; frame and title stay active.
  void value(int v);
  int value() const;
  // The frame layout, then the title widened by its height (room for the
  // check box) in the group's own label colour.
  void resize(int x, int y, int w, int h) override;

 private:
  static void _toggleCallback(Fl_Widget* button, void* group);
};
