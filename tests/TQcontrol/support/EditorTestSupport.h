// What the editor pages' tests share: a user's entries into spinners and
// text fields (value, then the widget's callback), key presses, and the configuration
// of the disk-usage example.
#pragma once

#include "TavaConfig.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Window.H>
#include <cstring>

namespace editortest {

inline void enter(Fl_Spinner* s, double v) {
  s->value(v);
  s->do_callback();
}

inline void type(Fl_Input* in, const char* text) {
  in->value(text);
  in->do_callback();
}

// One key press handed to the window as FLTK's dispatch hands a real one
// (to the focus widget, or to a popped-up menu, which holds the grab).
inline void key(Fl_Window* window, int keysym, const char* text = "") {
  Fl::e_keysym = keysym;
  Fl::e_text = const_cast<char*>(text);
  Fl::e_length = int(std::strlen(text));
  Fl::handle(FL_KEYBOARD, Fl::grab() ? Fl::grab() : window);
}

// Types the text key by key into the widget that has the focus.
inline void keys(Fl_Window* window, const char* text) {
  for (const char* c = text; *c; ++c) {
    const char one[2] = {*c, 0};
    key(window, *c, one);
  }
}

// One board (host acq1) wired to the four first probes of one rack
// (host rack1), all on one 60-blade stage of a 12000 rpm engine, with the
// factory recording settings.
inline TavaConfig fourProbeBoard() {
  TavaConfig cfg;
  cfg.insertDaq(0, "acq1");
  cfg.insertRack(0, "rack1");
  cfg.stageBlades(0, 60);
  TavaConfig::engine_t e = cfg.engine();
  e.maximumSpeed = 12000;
  cfg.engine(e);
  for (index_t c = 0; c < 4; ++c)
    cfg.probeChannel(c, c);
  return cfg;
}

}  // namespace editortest
