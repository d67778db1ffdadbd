/*
 * Refreshes input fields from the model, skipping a field whose typed text has not reached its
 * callback.
 */
#include "TavaEditWidgets.h"

#include "Fl_Utilities.h"

#include <FL/Fl.H>

bool TavaEditWidgets::editing(const Fl_Widget* w) {
  const Fl_Widget* focus = Fl::focus();
  // A spinner's focus lies in its inner input.
  return focus && w->contains(focus) && focus->changed();
}

void TavaEditWidgets::value(Fl_Input* w, const char* text) {
  if (!editing(w))
    w->value(text);
}

void TavaEditWidgets::value(Fl_Spinner* w, double v) {
  if (!editing(w))
    Fl_Utilities::setValue(w, v);
}
