#pragma once

#include "Fl_IconUtilities.h"
#include "TavaConfig.h"

#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Buffer.H>

class TavaPasswordEntry;

// The model side of the setup page: the configuration it edits (not
// owned; it must outlive the page) and the text of the maintainer's notes.
// User-interface thread only.
class tavaConfigEditSetup : public Fl_Group, public Fl_IconUtilities {
 public:
  tavaConfigEditSetup(int x, int y, int w, int h, const char* label = nullptr)
      : Fl_Group(x, y, w, h, label), _maintainerNotesText(0, 1024) {}
  // The notes editor goes before the text buffer it shows.
  ~tavaConfigEditSetup() override { clear(); }

 protected:
  TavaConfig* _cfg = nullptr;
  Fl_Text_Buffer _maintainerNotesText;
};
