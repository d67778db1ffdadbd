#pragma once

#include <FL/Fl_Group.H>

class TavaControlApp;

// Stand-in for the monitor panel of the live monitor and the replay: an
// empty group with the operations the window calls.
class TavaMonitor : public Fl_Group {
 public:
  TavaMonitor(int x, int y, int w, int h, const char* label = nullptr) : Fl_Group(x, y, w, h, label) {}
  using Fl_Group::show;
  // Binds the panel to its window.
  void show(TavaControlApp*) {}
  // Draws the panel's marks into the window's overlay plane.
  void draw_overlay() {}
  // A server reported its free disk space.
  void onStorage() {}
};
