/*
 * The constructor does all the work and the getters hand out its results. Height is settled first,
 * then width, where one row that is too tight widens the canvas for both.
 */
#include "TavaConnectionsLayout.h"

#include <algorithm>

TavaConnectionsLayout::TavaConnectionsLayout(int x, int y, int w, int h, int racks, int rackW, int rackH, int boards,
                                             int boardW, int boardH)
    : _x(x), _y(y), _w(w), _h(h) {
  if (racks <= 0) {
    racks = 0;
    rackW = rackH = 0;
  }
  if (boards <= 0) {
    boards = 0;
    boardW = boardH = 0;
  }
  if (!racks && !boards)
    return;
  // Racks 130 high and boards 120 high get a gap of 125. In a height of 100 that does not fit, so
  // h becomes 415, with racks at 20 and boards at 275.
  const int gap = (rackH + boardH) / 2;
  int top = (h - (gap + rackH + boardH)) / 2;
  if (top < MARGIN) {
    h = rackH + MARGIN + gap + boardH + MARGIN;
    top = MARGIN;
  }
  int rackSpacing = (w - rackW * racks) / (racks + 1);
  int boardSpacing = (w - boardW * boards) / (boards + 1);
  if (rackSpacing < MARGIN || boardSpacing < MARGIN) {
    w = std::max((rackW + MARGIN) * racks, (boardW + MARGIN) * boards) + MARGIN;
    rackSpacing = (w - rackW * racks) / (racks + 1);
    boardSpacing = (w - boardW * boards) / (boards + 1);
  }
  _w = w;
  _h = h;
  for (int i = 0; i < racks; ++i)
    _racks.push_back({x + rackSpacing + i * (rackW + rackSpacing), y + top});
  for (int i = 0; i < boards; ++i)
    _boards.push_back({x + boardSpacing + i * (boardW + boardSpacing), y + h - top - boardH});
}
