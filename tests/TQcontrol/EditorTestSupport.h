// What the editor pages' tests share: a user's entries into spinners and
// text fields (value, then the widget's callback), and the configuration
// of the disk-usage example.
#pragma once

#include "TavaConfig.h"

#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>

namespace editortest {

inline void enter(Fl_Spinner* s, double v) {
  s->value(v);
  s->do_callback();
}

inline void type(Fl_Input* in, const char* text) {
  in->value(text);
  in->do_callback();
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
