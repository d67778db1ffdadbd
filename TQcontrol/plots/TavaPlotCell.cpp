/*
 * Swaps the plot inside a bordered frame; a plot handed to plot() belongs to the cell, which
 * deletes it at the next call.
 */
#include "TavaPlotCell.h"

#include <FL/Fl.H>

#include "TavaPlot.h"

TavaPlotCell::TavaPlotCell(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
  box(FL_FLAT_BOX);
  frame = new Fl_Group(x + 2, y + 2, w - 4, h - 4);
  frame->box(FL_DOWN_BOX);
  frame->end();
  end();
  resizable(frame);
}

TavaPlot* TavaPlotCell::plot() const {
  return frame->children() ? static_cast<TavaPlot*>(frame->child(0)) : nullptr;
}

void TavaPlotCell::plot(TavaPlot* p) {
  stored.clear();
  // p must not be the plot already held, since that one is deleted before p is added.
  while (frame->children()) {
    Fl_Widget* old = frame->child(0);
    frame->remove(old);
    delete old;
  }
  // Lets go of the deleted plot, which was the frame's resizable.
  frame->resizable(nullptr);
  if (p) {
    const Fl_Boxtype b = frame->box();
    p->resize(frame->x() + Fl::box_dx(b), frame->y() + Fl::box_dy(b), frame->w() - Fl::box_dw(b),
              frame->h() - Fl::box_dh(b));
    frame->add(p);
    frame->resizable(p);
  }
}

void TavaPlotCell::redraw() {
  Fl_Group::redraw();
  frame->redraw();
  if (TavaPlot* p = plot())
    p->redraw();
}
