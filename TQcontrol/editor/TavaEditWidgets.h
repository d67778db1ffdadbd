#pragma once

#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>

// Filling the editor pages' fields from the model. A page is refreshed
// whenever a server reports something (amplifier presence, oscillator
// images), also while the user types in one of its fields: a field that
// has the focus and holds a change not yet handed to its callback keeps
// what the user typed. User-interface thread only.
class TavaEditWidgets {
 public:
  // True while w, or the input inside it, has the focus with an unsent change.
  static bool editing(const Fl_Widget* w);
  static void value(Fl_Input* w, const char* text);
  static void value(Fl_Spinner* w, double v);
};
