#pragma once

#include "Fl_IconUtilities.h"

#include <FL/Fl_Group.H>

class tavaControlApp;

// The model side of the simulator panel: the main window whose simulator
// records the panel sets and sends (not owned). User-interface thread
// only.
class tavaSimulatorControl : public Fl_Group, public Fl_IconUtilities {
 public:
  tavaSimulatorControl(int x, int y, int w, int h, const char* label = nullptr) : Fl_Group(x, y, w, h, label) {}

 protected:
  tavaControlApp* _app = nullptr;
};
