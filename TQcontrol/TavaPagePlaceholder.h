#pragma once

#include <FL/Fl_Group.H>

class TavaConfig;
class TavaControlApp;
class TavaSystem;

// An empty editor page of the page area's size, standing in the editor
// wizard for a page not built yet. It takes the three bind calls a page
// takes, so that the real page class replaces it in the window's layout
// by name alone.
class TavaPagePlaceholder : public Fl_Group {
 public:
  TavaPagePlaceholder(int x, int y, int w, int h, const char* label = nullptr) : Fl_Group(x, y, w, h, label) {}
  using Fl_Group::show;
  void show(TavaConfig*) {}
  void show(TavaControlApp*) {}
  void show(TavaSystem*, bool) {}
};
