#pragma once

#include "Fl_IconUtilities.h"
#include "TavaConfig.h"
#include "UtilString.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <vector>

class tavaControlApp;

// The model side of the connections page: the main window whose working
// configuration's wires (probe slot to A/D channel) the page edits (not
// owned), one record per rack and A/D board drawn on the canvas, and the
// rack channel or A/D input selected by the first click of a wire.
// Records and buttons live from one show() to the next. User-interface
// thread only.
class tavaConfigEditConnections : public Fl_Group, public Fl_IconUtilities {
 public:
  enum { RACK_W = 245, RACK_H = 120, BOARD_W = 85, BOARD_H = 120 };

  struct rack_t {
    Fl_Group* ui = nullptr;                 // owned by the canvas
    Fl_Check_Button* buttons[12] = {};      // slot buttons 0..11
    UtilString label;                       // the group's caption, kept for the widget
    const TavaConfig::rack_t* rack = nullptr;
  };
  struct daq_t {
    Fl_Group* ui = nullptr;
    Fl_Check_Button* buttons[4] = {};  // input buttons 0..3
    UtilString label;
    const TavaConfig::daq_t* host = nullptr;
  };

  // The canvas: rack groups along the top, board groups along the bottom,
  // the wires drawn over both.
  class canvasgroup_t : public Fl_Group {
   public:
    canvasgroup_t(int x, int y, int w, int h, const char* label = nullptr) : Fl_Group(x, y, w, h, label) {}
    void draw() override;
    // Grows to hold every group and places them (see TavaConnectionsLayout).
    void resize(int x, int y, int w, int h) override;
    tavaConfigEditConnections* page = nullptr;
  };

  tavaConfigEditConnections(int x, int y, int w, int h, const char* label = nullptr) : Fl_Group(x, y, w, h, label) {}

  // Draws every wire of the configuration; the canvas calls it.
  void drawConnections();
  // The canvas's groups as of the last show().
  const std::vector<rack_t>& racks() const { return _racks; }
  const std::vector<daq_t>& daqs() const { return _daqs; }

 protected:
  // All rack buttons (or all board buttons) off, and no selection on
  // that side.
  void _clearRackButtons();
  void _clearHostButtons();
  TavaConfig& _config();

  tavaControlApp* _app = nullptr;
  std::vector<daq_t> _daqs;
  std::vector<rack_t> _racks;
  int _probeIndex = -1;    // rack × 12 + slot, -1 for none
  int _channelIndex = -1;  // board × 4 + input, -1 for none
};
