#pragma once

#include "Fl_IconUtilities.h"
#include "TavaConfig.h"

#include <FL/Fl_Group.H>

class tavaControlApp;

// The model side of the components page: the main window whose working
// system and server registry the page edits (not owned), and the selected
// registry entry, rack and acquisition system. The record pointers point
// into the working configuration and are valid only until its next
// change; the page derives them again from the list selections after
// every change. User-interface thread only.
class tavaConfigEditComponents : public Fl_Group, public Fl_IconUtilities {
 public:
  tavaConfigEditComponents(int x, int y, int w, int h, const char* label = nullptr) : Fl_Group(x, y, w, h, label) {}

 protected:
  tavaControlApp* _app = nullptr;
  int _server = -1;  // registry entry, -1 for none
  const TavaConfig::rack_t* _rack = nullptr;
  const TavaConfig::daq_t* _daq = nullptr;
};
