// TavaPlotArea: the monitor's plot cells in pages. Cells are numbered
// across pages; each page shows the consecutive cells that fill its grid of
// rows × columns, starting right after the last cell of the page before.
// A cell's index is its child index. There are always at least as many
// cells as the last page needs; cells behind that are never shown.
#pragma once

#include <FL/Fl_Group.H>

#include "TavaPlotCell.h"
#include "UtilArray.h"

class TavaPlot;

class TavaPlotArea : public Fl_Group {
 public:
  static constexpr index_t NONE = 0xFFFFFFFFu;

  struct page_t {
    index_t start = 0;
    index_t columns = 1;
    index_t rows = 1;
    index_t plots() const { return rows * columns; }
    index_t final() const { return start + plots() - 1; }
  };

  TavaPlotArea(int x, int y, int w, int h, const char* label = nullptr);

  index_t plots() const { return index_t(children()); }
  index_t pages() const { return pageData.size(); }
  index_t page() const { return currentPage; }
  index_t start() const { return pageData[currentPage].start; }
  index_t final() const { return pageData[currentPage].final(); }
  index_t columns() const { return pageData[currentPage].columns; }
  index_t rows() const { return pageData[currentPage].rows; }
  index_t selected() const { return selectedPlot; }
  bool zoomed() const;
  TavaPlotCell* frame(index_t i) const;
  TavaPlot* plot(index_t i) const;

  // Appends empty cells until cell i exists, then puts p into it (deleting
  // the plot it held; null empties it).
  void plot(index_t i, TavaPlot* p);
  // Creates every page up to p and shows p; clears the selection.
  void page(index_t p);
  // The current page's grid; later pages move to follow it.
  void grid(index_t rows, index_t columns);
  void selected(index_t i);
  void zoomed(bool on);
  // Places the shown cells: the zoomed cell over the whole area, or the
  // current page's grid.
  void layout();
  // Lays the cells out again: hidden cells keep their old places.
  void resize(int x, int y, int w, int h) override;
  // Takes cell i out (not deleted) and refills the last page.
  void remove(int i);
  // The shown cell under (x, y); NONE when none.
  index_t lookup(int x, int y) const;
  void draw_overlay();
  void redraw_overlay();
  void redraw_overlay(index_t i);
  // The keyboard focus rests here after a press on the area, where no key
  // acts: the area takes a plain space or Return (Return would move FLTK's
  // focus on to the next control), and takes the focus back when FLTK
  // gives it out again (the window regained the X focus after a pop-up
  // menu). Tab, arrows and shortcuts pass on; keys never move the focus
  // onto the area.
  int handle(int event) override;

  UtilArray<page_t, 0u> pageData;
  index_t currentPage = 0;
  index_t selectedPlot = NONE;
  index_t overlayFrame = NONE;
  bool zoomedPlot = false;

 private:
  // Appends empty cells until the last page is full.
  void _fill();
};
