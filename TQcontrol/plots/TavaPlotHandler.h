// TavaPlotHandler: an invisible box over the plot area that takes the mouse
// first. A press selects a cell (running the callback when the selection
// changed), the right button opens the pop-up menu on it (its first item at
// the pointer, as context menus open), a drag of a non-empty cell onto
// another cell of the page moves it there (the target outlined in red in
// the overlay); a plot that accepts the press gets the drag and the release
// instead. A press puts the keyboard focus on the plot area, where no key
// acts.
#pragma once

#include <FL/Fl_Box.H>

#include <functional>

#include "UtilArray.h"

class Fl_Menu_Button;
class TavaPlot;
class TavaPlotArea;

class TavaPlotHandler : public Fl_Box {
 public:
  TavaPlotHandler(int x, int y, int w, int h, const char* label = nullptr);

  int handle(int event) override;

  TavaPlotArea* area = nullptr;
  Fl_Menu_Button* menu = nullptr;
  bool menuActive = false;
  bool canMovePlot = false;
  TavaPlot* active = nullptr;
  TavaPlot* focus = nullptr;
  index_t index = 0;
  // Run after a drag moved a cell, with the selection on it (the callback
  // is not run for that): whoever keeps the cells by number renumbers them.
  std::function<void()> onMove;

 private:
  int _press(index_t cell);
  void _popup();
  int _drag(index_t cell, int event);
  int _release(index_t cell, int event);
};
