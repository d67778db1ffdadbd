/*
 * Lays out the rack and board groups on the canvas and draws a line for each wired probe between
 * its slot button and its input button. The canvas draws its groups first and then calls back into
 * the page, so the wires lie on top. Flat probe and channel indices are split by division and
 * remainder into a record and a button.
 */
#include "tavaConfigEditConnections.h"

#include "TavaConnectionsLayout.h"
#include "tavaControlApp.h"
#include "TavaSystem.h"

#include <FL/fl_draw.H>

namespace {

enum { PROBES = TavaConfig::NUM_RACK_PROBES, INPUTS = TavaConfig::NUM_DAQ_CHANNELS };

void center(const Fl_Widget* w, int& x, int& y) {
  x = w->x() + w->w() / 2;
  y = w->y() + w->h() / 2;
}

}  // namespace

TavaConfig& tavaConfigEditConnections::_config() { return _app->system(); }

void tavaConfigEditConnections::canvasgroup_t::resize(int x, int y, int w, int h) {
  int racks = 0;
  // Racks must precede boards among the children: the count stops at the first group with five
  // children or fewer. The first group of each kind then gives the size used for all of that kind.
  while (racks < children() && static_cast<Fl_Group*>(child(racks))->children() > 5)
    ++racks;
  const int boards = children() - racks;
  if (!children()) {
    Fl_Group::resize(x, y, w, h);
    return;
  }
  const Fl_Widget* rack = racks ? child(0) : nullptr;
  const Fl_Widget* board = boards ? child(racks) : nullptr;
  const TavaConnectionsLayout layout(x, y, w, h, racks, rack ? rack->w() : 0, rack ? rack->h() : 0, boards,
                                     board ? board->w() : 0, board ? board->h() : 0);
  // Fl_Group::resize() would also move and scale the children, which are placed one by one below.
  // init_sizes() then makes the group forget its earlier layout.
  Fl_Widget::resize(x, y, layout.w(), layout.h());
  for (int i = 0; i < racks; ++i)
    child(i)->position(layout.racks()[i].x, layout.racks()[i].y);
  for (int i = 0; i < boards; ++i)
    child(racks + i)->position(layout.boards()[i].x, layout.boards()[i].y);
  init_sizes();
  redraw();
}

void tavaConfigEditConnections::canvasgroup_t::draw() {
  Fl_Group::draw();
  fl_color(FL_BLACK);
  if (page)
    page->drawConnections();
}

void tavaConfigEditConnections::drawConnections() {
  const TavaConfig& cfg = _config();
  // Probe 27 is button 3 of rack record 2, and channel 6 is button 2 of board record 1. The size
  // checks keep to the records on the canvas, which date from the last show().
  for (index_t p = 0; p < cfg.numProbes() && p / PROBES < _racks.size(); ++p) {
    const index_t c = cfg.probe(p).channelIndex;
    if (c == TavaConfig::NONE || c / INPUTS >= _daqs.size())
      continue;
    int x1, y1, x2, y2;
    center(_racks[p / PROBES].buttons[p % PROBES], x1, y1);
    center(_daqs[c / INPUTS].buttons[c % INPUTS], x2, y2);
    fl_line(x1, y1, x2, y2);
    fl_rectf(x1 - 2, y1 - 2, 5, 5);
    fl_rectf(x2 - 2, y2 - 2, 5, 5);
  }
}

void tavaConfigEditConnections::_clearRackButtons() {
  for (rack_t& r : _racks)
    for (Fl_Check_Button* b : r.buttons)
      b->value(0);
  _probeIndex = -1;
}

void tavaConfigEditConnections::_clearHostButtons() {
  for (daq_t& d : _daqs)
    for (Fl_Check_Button* b : d.buttons)
      b->value(0);
  _channelIndex = -1;
}
