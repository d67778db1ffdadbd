#pragma once

#include "Fl_IconUtilities.h"

// A window of class W (Fl_Double_Window, Fl_Overlay_Window) that is also an
// icon cache and sets its window-manager icon each time it is shown. The
// cache, and so every icon it made, goes before the window's widgets.
template <class W>
class Fl_IconWindow : public W, public Fl_IconUtilities {
 public:
  using W::W;

  void show() override {
    W::show();
    Fl_IconUtilities::showIcon(this);
  }
  // W's show with the command line (which itself calls show()).
  void show(int argc, char** argv) {
    W::show(argc, argv);
    Fl_IconUtilities::showIcon(this);
  }

  // The icon operations of Fl_IconUtilities, and those for this window.
  using Fl_IconUtilities::icon;
  void icon(const char* const* xpm) { Fl_IconUtilities::icon(this, xpm); }
  void icon(int id) { Fl_IconUtilities::icon(this, id); }
  using Fl_IconUtilities::showIcon;
  void showIcon() { Fl_IconUtilities::showIcon(this); }
};
