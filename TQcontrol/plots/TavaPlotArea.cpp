/*
 * Arranges plot cells in pages of grids and handles their selection, zoom, overlay and focus.
 * page() and grid() change the page table, let _fill() append missing cells, and only then call
 * layout(), which fetches cells by index and relies on their being there. A plot stays in its cell
 * when a grid changes, so it can pass to another page.
 */
#include "TavaPlotArea.h"

#include <FL/Fl.H>
#include <FL/Fl_Overlay_Window.H>
#include <FL/fl_draw.H>

#include "TavaPlot.h"

TavaPlotArea::TavaPlotArea(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {
  end();
  box(FL_NO_BOX);
  color(49);
  selection_color(177);
  // Creates the first page, without which start(), rows() and the like would index an empty array.
  page(0);
}

// NONE lies above final(), so without a selection the grid is shown even while zoomedPlot is set.
bool TavaPlotArea::zoomed() const { return zoomedPlot && selectedPlot >= start() && selectedPlot <= final(); }

TavaPlotCell* TavaPlotArea::frame(index_t i) const {
  return i < plots() ? static_cast<TavaPlotCell*>(child(int(i))) : nullptr;
}

TavaPlot* TavaPlotArea::plot(index_t i) const {
  const TavaPlotCell* cell = frame(i);
  return cell ? cell->plot() : nullptr;
}

void TavaPlotArea::plot(index_t i, TavaPlot* p) {
  while (plots() <= i) {
    TavaPlotCell* cell = new TavaPlotCell(x(), y(), w(), h());
    cell->color(color());
    cell->hide();
    add(cell);
  }
  frame(i)->plot(p);
  redraw();
}

void TavaPlotArea::_fill() {
  // Pages follow one another, so the last one needs the highest index. The test also keeps plot()
  // from emptying a cell that exists.
  const index_t last = pageData[pageData.size() - 1].final();
  if (plots() <= last)
    plot(last, nullptr);
}

void TavaPlotArea::page(index_t p) {
  while (pageData.size() <= p) {
    page_t next;
    next.start = pageData.size() ? pageData[pageData.size() - 1].final() + 1 : 0;
    pageData += next;
  }
  _fill();
  currentPage = p;
  selected(NONE);
  layout();
  redraw();
}

void TavaPlotArea::grid(index_t rows, index_t columns) {
  pageData[currentPage].rows = rows;
  pageData[currentPage].columns = columns;
  // Changing page 0 from 1 × 1 to 2 × 3 moves the start of page 1 from 1 to 6.
  for (index_t p = currentPage + 1; p < pageData.size(); ++p)
    pageData[p].start = pageData[p - 1].final() + 1;
  _fill();
  selected(NONE);
  layout();
  redraw();
}

void TavaPlotArea::selected(index_t i) {
  if (i == selectedPlot)
    return;
  if (TavaPlotCell* old = frame(selectedPlot)) {
    old->color(color());
    old->redraw();
  }
  selectedPlot = i;
  if (TavaPlotCell* cell = frame(i)) {
    cell->color(selection_color());
    cell->redraw();
  }
}

void TavaPlotArea::zoomed(bool on) {
  if (on == zoomedPlot)
    return;
  zoomedPlot = on;
  layout();
  redraw();
}

void TavaPlotArea::layout() {
  for (index_t i = 0; i < plots(); ++i)
    frame(i)->hide();
  if (zoomed()) {
    TavaPlotCell* cell = frame(selectedPlot);
    cell->resize(x(), y(), w(), h());
    cell->show();
    cell->redraw();
    return;
  }
  const unsigned W = unsigned(w()), H = unsigned(h());
  const unsigned m = rows(), n = columns();
  for (unsigned r = 0; r < m; ++r)
    for (unsigned k = 0; k < n; ++k) {
      // Each edge is computed from the whole size, so rounding leaves no gaps: 100 pixels in 3
      // columns give widths of 33, 33 and 34.
      TavaPlotCell* cell = frame(start() + r * n + k);
      const int cx = x() + int(k * W / n), cy = y() + int(r * H / m);
      cell->resize(cx, cy, int((k + 1) * W / n - k * W / n), int((r + 1) * H / m - r * H / m));
      cell->show();
    }
}

void TavaPlotArea::resize(int x, int y, int w, int h) {
  // Bypasses Fl_Group::resize(), which would scale the children; layout() places them instead.
  Fl_Widget::resize(x, y, w, h);
  layout();
}

void TavaPlotArea::remove(int i) {
  // Cells behind i move down by one index. A cell appended by _fill() stays hidden until the next
  // layout().
  Fl_Group::remove(i);
  _fill();
}

index_t TavaPlotArea::lookup(int px, int py) const {
  if (zoomed())
    return selectedPlot;
  for (index_t i = start(); i <= final(); ++i) {
    const TavaPlotCell* cell = frame(i);
    // Left of or above the cell the difference is negative, which is huge as unsigned, so one
    // comparison tests both sides.
    if (unsigned(px - cell->x()) < unsigned(cell->w()) && unsigned(py - cell->y()) < unsigned(cell->h()))
      return i;
  }
  return NONE;
}

void TavaPlotArea::draw_overlay() {
  if (overlayFrame >= start() && overlayFrame <= final()) {
    const TavaPlotCell* cell = frame(overlayFrame);
    fl_color(88);
    fl_rect(cell->x(), cell->y(), cell->w(), cell->h());
    fl_rect(cell->x() + 1, cell->y() + 1, cell->w() - 2, cell->h() - 2);
  } else if (TavaPlot* p = plot(selectedPlot)) {
    p->draw_overlay();
  }
}

void TavaPlotArea::redraw_overlay() {
  if (Fl_Overlay_Window* win = dynamic_cast<Fl_Overlay_Window*>(window()))
    win->redraw_overlay();
}

void TavaPlotArea::redraw_overlay(index_t i) {
  if (i == overlayFrame)
    return;
  overlayFrame = i;
  redraw_overlay();
}

namespace {

// Whether a key moves the focus now (Tab, arrows, Return), rather than
// FLTK giving it back: after the window got the X focus again, or when the
// focused widget went (no key then, or a mouse button).
bool keyMovesFocus() {
  const int key = Fl::event_key();
  return key && (key < FL_Button || key > FL_Button + FL_RIGHT_MOUSE);
}

}  // namespace

int TavaPlotArea::handle(int event) {
  switch (event) {
    case FL_FOCUS:
      if (!keyMovesFocus())
        return 1;
      break;
    case FL_KEYBOARD:
      // Shift is not in the mask, so Shift with space is taken here too.
      if (Fl::focus() == this && !Fl::event_state(FL_CTRL | FL_ALT | FL_META)) {
        const int key = Fl::event_key();
        if (key == ' ' || key == FL_Enter || key == FL_KP_Enter)
          return 1;
      }
      break;
    default:
      break;
  }
  return Fl_Group::handle(event);
}
