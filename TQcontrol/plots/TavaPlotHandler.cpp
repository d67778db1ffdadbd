#include "TavaPlotHandler.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>

#include "TavaPlot.h"
#include "TavaPlotArea.h"

TavaPlotHandler::TavaPlotHandler(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {}

int TavaPlotHandler::handle(int event) {
  if (event != FL_PUSH && event != FL_DRAG && event != FL_RELEASE)
    return 0;
  if (!area)
    return 0;
  const index_t cell = area->lookup(Fl::event_x(), Fl::event_y());
  if (cell < area->start() || cell > area->final())
    return 0;
  if (event == FL_PUSH)
    return _press(cell);
  if (event == FL_DRAG)
    return _drag(cell, event);
  return _release(cell, event);
}

int TavaPlotHandler::_press(index_t cell) {
  // The keys follow the mouse to the plot area, on which no key acts. Left
  // elsewhere, a space after the menu would press the Create button that
  // had the focus, or, once a menu action deactivated it (it goes with the
  // selection), the control FLTK hands the focus to.
  Fl::focus(area);
  index = cell;
  active = area->plot(cell);
  focus = nullptr;
  menuActive = false;
  canMovePlot = false;
  if (cell != area->selected()) {
    area->selected(cell);
    do_callback();
  }
  if (Fl::event_button() == FL_RIGHT_MOUSE) {
    menuActive = true;
    if (menu)
      _popup();
    // The press is taken: an untaken one FLTK offers on to the widgets at
    // the event's position, which the menu's own loop has replaced by that
    // of the click in the menu's window. Read as the main window's, it
    // lands on the tool bar's first button (the monitor's Close, a
    // replay's Stop), which takes the focus and then the next space.
    return 1;
  }
  if (active && active->handle(FL_PUSH)) {
    focus = active;
    return 1;
  }
  if (!area->zoomed()) {
    canMovePlot = true;
    return 1;
  }
  return 0;
}

// The menu opens as a context menu does, its first item at the pointer and
// none chosen: left to itself it puts the item chosen last under the
// pointer, where a click meant for another choice takes it again.
void TavaPlotHandler::_popup() {
  menu->value(static_cast<const Fl_Menu_Item*>(nullptr));
  menu->popup();
}

int TavaPlotHandler::_drag(index_t cell, int event) {
  if (focus) {
    focus->handle(event);
    area->redraw_overlay();
    return 1;
  }
  if (canMovePlot) {
    area->redraw_overlay(cell == index ? TavaPlotArea::NONE : cell);
    return 1;
  }
  return 0;
}

int TavaPlotHandler::_release(index_t cell, int event) {
  if (focus) {
    focus->handle(event);
    area->redraw_overlay();
  } else if (canMovePlot && active) {
    if (cell != index) {
      TavaPlotCell* moved = area->frame(index);
      area->remove(int(index));
      area->insert(*moved, int(cell));
      area->selected(cell);
      area->layout();
      area->redraw();
      if (onMove)
        onMove();
    }
    area->redraw_overlay(TavaPlotArea::NONE);
  }
  active = nullptr;
  focus = nullptr;
  menuActive = false;
  canMovePlot = false;
  return 0;
}
