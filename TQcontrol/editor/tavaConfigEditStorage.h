#pragma once

#include "Fl_Utilities.h"

#include <FL/Fl_Group.H>

class TavaSystem;

// The model side of the storage page: the system whose recording settings
// the page edits (or, on the monitor, only shows) and whether one of its
// acquisition servers is short of disk. The system is not owned and must
// outlive the page. User-interface thread only.
class tavaConfigEditStorage : public Fl_Group, public Fl_Utilities {
 public:
  tavaConfigEditStorage(int x, int y, int w, int h, const char* label = nullptr)
      : Fl_Group(x, y, w, h, label) {}

  // Some server's free space holds less than ten minutes of estimated
  // data (as of the last rebuild of the server table).
  bool spaceWarning() const { return _spaceWarning; }

 protected:
  TavaSystem* _sys = nullptr;
  bool _spaceWarning = false;
};
