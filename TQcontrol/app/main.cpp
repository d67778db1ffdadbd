// TQcontrol: the operator program. The command line goes to the window
// (FLTK's own options); the program has none of its own.
#include "TavaControlApp.h"

#include <FL/Fl.H>

#include "../images/TavaIcon16.xpm"

int main(int argc, char** argv) {
  Fl::scheme("gtk+");
  Fl::get_system_colors();
  TavaControlApp* window = new TavaControlApp(0, 0, 960, 720, "TQcontrol");
  window->icon(TavaIcon16_xpm);
  window->run(argc, argv);
  delete window;
  return 0;
}
