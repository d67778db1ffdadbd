#pragma once

#include <vector>

// Where the connections canvas puts its rack groups (a row along the top)
// and its A/D board groups (a row along the bottom): plain integer
// arithmetic, so that the layout is tested without a display.
//
// Given the canvas rectangle asked for and the counts and sizes of the two
// kinds of group, the canvas grows until both rows fit with at least 20
// pixels between groups and around them, and spreads each row evenly over
// its width. A canvas without groups keeps the rectangle asked for.
class TavaConnectionsLayout {
 public:
  struct point_t {
    int x = 0, y = 0;
  };

  // Spacing the canvas keeps around and between its groups, pixels.
  static constexpr int MARGIN = 20;

  TavaConnectionsLayout(int x, int y, int w, int h, int racks, int rackW, int rackH, int boards, int boardW,
                        int boardH);

  int x() const { return _x; }
  int y() const { return _y; }
  int w() const { return _w; }
  int h() const { return _h; }
  // Top-left corners, left to right, in absolute coordinates.
  const std::vector<point_t>& racks() const { return _racks; }
  const std::vector<point_t>& boards() const { return _boards; }

 private:
  int _x, _y, _w, _h;
  std::vector<point_t> _racks;
  std::vector<point_t> _boards;
};
