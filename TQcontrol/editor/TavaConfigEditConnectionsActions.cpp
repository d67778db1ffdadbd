// The connections page: the canvas of rack and board groups, and the
// wires made and broken by clicking one button on each side.
#include "TavaConfigEditConnections.h"

#include "TavaConnectionsLayout.h"
#include "tavaControlApp.h"
#include "TavaServerLink.h"
#include "TavaSystem.h"

#include <cstdint>

namespace {

enum { PROBES = TavaConfig::NUM_RACK_PROBES, INPUTS = TavaConfig::NUM_DAQ_CHANNELS };

// A channel button: green, sunken check box, its number as label.
Fl_Check_Button* channelButton(int x, int y, int k, Fl_Align align, Fl_Callback* cb, int index) {
  // FLTK keeps only the pointer to a label, so the texts are static and outlive the buttons.
  static const char* const numbers[PROBES] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
  Fl_Check_Button* b = new Fl_Check_Button(x, y, 16, 16, numbers[k]);
  b->box(FL_FLAT_BOX);
  b->color(FL_GREEN);
  b->down_box(FL_DOWN_BOX);
  b->labelsize(12);
  b->align(align);
  // Only the rack or board index travels with the callback. The channel is found from the button's
  // place in its group.
  b->callback(cb, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
  return b;
}

// A group of the canvas, built outside any open group so that the caller
// decides where it goes.
Fl_Group* canvasGroup(int w, int h, void* page) {
  // A new Fl_Group joins the current group and then becomes current itself. Setting none first
  // keeps it without a parent, and restoring afterwards undoes the second effect.
  Fl_Group* previous = Fl_Group::current();
  Fl_Group::current(nullptr);
  Fl_Group* g = new Fl_Group(0, 0, w, h);
  g->box(FL_UP_BOX);
  g->user_data(page);
  Fl_Group::current(previous);
  return g;
}

Fl_Box* caption(int x, int y, int w, int h, const char* text, Fl_Image* picture, Fl_Align align) {
  Fl_Box* b = new Fl_Box(x, y, w, h, text);
  b->labelsize(10);
  b->image(picture);
  b->align(align | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
  return b;
}

}  // namespace

Fl_Group* TavaConfigEditConnections::_makeRackGroup(const char* ltext, int index) {
  Fl_Group* g = canvasGroup(RACK_W, RACK_H, this);
  g->begin();
  // The buttons come before the caption so that child k is channel k: show() fetches them by child
  // index and the callbacks get the channel from find().
  for (int k = 0; k < PROBES; ++k)
    channelButton(5 + 20 * k, 100, k, FL_ALIGN_TOP, cb_rackChannel, index);
  caption(0, 5, RACK_W, 75, ltext, _rackPicture->image(), FL_ALIGN_TEXT_NEXT_TO_IMAGE);
  g->end();
  return g;
}

Fl_Group* TavaConfigEditConnections::_makeHostGroup(const char* ltext, int index) {
  Fl_Group* g = canvasGroup(BOARD_W, BOARD_H, this);
  g->begin();
  for (int k = 0; k < INPUTS; ++k)
    channelButton(5 + 20 * k, 5, k, FL_ALIGN_BOTTOM, cb_daqChannel, index);
  caption(0, 40, BOARD_W, 75, ltext, _boardPicture->image(), FL_ALIGN_TEXT_OVER_IMAGE);
  g->end();
  return g;
}

// The button's own user data is taken by the index, so the page comes from the group's, set in
// canvasGroup().
void TavaConfigEditConnections::cb_rackChannel(Fl_Widget* button, void* index) {
  Fl_Group* g = button->parent();
  static_cast<TavaConfigEditConnections*>(g->user_data())
      ->_doRackChannel(static_cast<int>(reinterpret_cast<intptr_t>(index)), g->find(button));
}

void TavaConfigEditConnections::cb_daqChannel(Fl_Widget* button, void* index) {
  Fl_Group* g = button->parent();
  static_cast<TavaConfigEditConnections*>(g->user_data())
      ->_doDaqChannel(static_cast<int>(reinterpret_cast<intptr_t>(index)), g->find(button));
}

void TavaConfigEditConnections::show(tavaControlApp* app) { _app = app; }

void TavaConfigEditConnections::show() {
  if (_app) {
    const TavaSystem& sys = _app->system();
    // The old groups go before the arrays are replaced, as their captions point to label texts
    // held there.
    _canvas->clear();
    _racks.assign(sys.numRacks(), rack_t());
    _daqs.assign(sys.numDaqs(), daq_t());
    for (index_t i = 0; i < sys.numRacks(); ++i) {
      rack_t& r = _racks[i];
      r.rack = &sys.rack(i);
      // The caption does not copy its text, so the label lives in rack_t. The array has its full
      // size before the loop and must not grow while groups use it.
      r.label = UtilString(0, "%s\n%s", r.rack->name.text(), r.rack->hostName.text());
      r.ui = _makeRackGroup(r.label.text(), int(i));
      for (int k = 0; k < PROBES; ++k)
        r.buttons[k] = static_cast<Fl_Check_Button*>(r.ui->child(k));
      _canvas->add(r.ui);
      // Without a server link nothing is known of the rack's probes, and all its buttons are made
      // active.
      const TavaServerLink* link = sys.rackServer(i);
      for (int k = 0; k < PROBES; ++k)
        setActive(r.buttons[k], !link || link->present(k));
    }
    for (index_t i = 0; i < sys.numDaqs(); ++i) {
      daq_t& d = _daqs[i];
      d.host = &sys.daq(i);
      d.label = UtilString(0, "%s\n%s", d.host->name.text(), d.host->hostName.text());
      d.ui = _makeHostGroup(d.label.text(), int(i));
      for (int k = 0; k < INPUTS; ++k)
        d.buttons[k] = static_cast<Fl_Check_Button*>(d.ui->child(k));
      _canvas->add(d.ui);
    }
    // Asks for less than one group needs, so that the layout grows to fit the present groups
    // instead of keeping an earlier, larger size.
    _canvas->resize(_canvas->x(), _canvas->y(), 10, 10);
    _probeIndex = _channelIndex = -1;
    _canvas->parent()->redraw();
  }
  if (!visible())
    Fl_Group::show();
}




void TavaConfigEditConnections::_doRackChannel(int rackidx, int chanidx) {
  _clearRackButtons();
  _racks[rackidx].buttons[chanidx]->value(1);
  // One index runs through all racks: probe 3 of rack 1 is PROBES + 3.
  _probeIndex = rackidx * PROBES + chanidx;
  _doConnect();
}

void TavaConfigEditConnections::_doDaqChannel(int hostidx, int chanidx) {
  _clearHostButtons();
  _daqs[hostidx].buttons[chanidx]->value(1);
  _channelIndex = hostidx * INPUTS + chanidx;
  _doConnect();
}

// Runs after each click. With a choice on both sides it wires the pair. With one side only,
// clicking a wired button breaks its wire but leaves the choice standing, so that a click on the
// other side makes the new wire.
void TavaConfigEditConnections::_doConnect() {
  TavaConfig& cfg = _config();
  Fl_Widget* canvas = _canvas;
  if (_probeIndex >= 0 && _channelIndex >= 0) {
    cfg.probeChannel(index_t(_probeIndex), index_t(_channelIndex));
    _clearRackButtons();
    _clearHostButtons();
    canvas->redraw();
  }
  if (_probeIndex >= 0 && cfg.probe(index_t(_probeIndex)).channelIndex != TavaConfig::NONE) {
    cfg.probeChannel(index_t(_probeIndex), TavaConfig::NONE);
    canvas->redraw();
  }
  // Wires are set through the probe, so a click on a board channel first looks up the probe that
  // holds it.
  if (_channelIndex >= 0) {
    if (const TavaConfig::probe_t* holder = cfg.channel(index_t(_channelIndex)).probe) {
      cfg.probeChannel(holder->index, TavaConfig::NONE);
      canvas->redraw();
    }
  }
}

// Keeps existing wires and pairs the rest in order. With probe 0 on channel 1, probe 1 gets
// channel 0 and probe 2 passes the taken channel 1 and gets channel 2. Every step moves a cursor;
// the loop ends when either side runs out.
void TavaConfigEditConnections::_doConnectAll() {
  TavaConfig& cfg = _config();
  index_t p = 0, c = 0;
  while (p < cfg.numProbes() && c < cfg.numChannels()) {
    if (cfg.probe(p).channelIndex != TavaConfig::NONE) {
      ++p;
    } else if (cfg.channel(c).probe) {
      ++c;
    } else {
      cfg.probeChannel(p++, c++);
    }
  }
  _clearRackButtons();
  _clearHostButtons();
  _canvas->redraw();
}

void TavaConfigEditConnections::_doDisconnectAll() {
  TavaConfig& cfg = _config();
  for (index_t p = 0; p < cfg.numProbes(); ++p)
    cfg.probeChannel(p, TavaConfig::NONE);
  _clearRackButtons();
  _clearHostButtons();
  _canvas->redraw();
}
