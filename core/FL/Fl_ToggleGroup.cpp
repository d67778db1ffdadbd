#include "Fl_ToggleGroup.h"

#include <FL/Fl_Check_Button.H>

Fl_ToggleGroup::Fl_ToggleGroup(int x, int y, int w, int h, const char* label) : Fl_FrameGroup(x, y, -w, -h, label) {
  _title()->callback(_toggleCallback, this);
}

void Fl_ToggleGroup::value(int v) {
  static_cast<Fl_Check_Button*>(_title())->value(v);
  for (int i = 2; i < children(); ++i)
    setActive(child(i), v != 0);
}

int Fl_ToggleGroup::value() const { return static_cast<const Fl_Check_Button*>(_title())->value(); }

// Done on every layout: a toggle group inside a resized window keeps a
// title that shows its check box and reads as active.
void Fl_ToggleGroup::resize(int x, int y, int w, int h) {
  Fl_FrameGroup::resize(x, y, w, h);
  Fl_Widget* title = _title();
  title->resize(title->x(), title->y(), title->w() + title->h(), title->h());
  title->labelcolor(labelcolor());
  static_cast<Fl_Group*>(child(1))->init_sizes();
}

void Fl_ToggleGroup::_toggleCallback(Fl_Widget* button, void* group) {
  Fl_ToggleGroup* toggle = static_cast<Fl_ToggleGroup*>(group);
  toggle->value(static_cast<Fl_Check_Button*>(button)->value());
  toggle->do_callback();
}
