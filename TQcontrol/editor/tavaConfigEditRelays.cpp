#include "tavaConfigEditRelays.h"

#include "TavaConfigEditRelays.h"
#include "TavaRelayMenu.h"

#include <FL/Fl.H>
#include <FL/Fl_Scrollbar.H>

void tavaConfigEditRelays::browser_t::draw() {
  Fl_Browser::draw();
  // The list's group, its frame, the page's layout group, the page.
  auto* page = static_cast<tavaConfigEditRelays*>(parent()->parent()->parent()->parent());
  page->_moveUsageMenu(size() ? item_height(item_first()) : 0, int(position()));
}

tavaConfigEditRelays::tavaConfigEditRelays(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label) {}

// Every instance is built as the layout class, which holds the widgets.
TavaConfigEditRelays* tavaConfigEditRelays::_ui() { return static_cast<TavaConfigEditRelays*>(this); }

// Brought up, the page rebuilds the usage menu and selects no relay. Shown
// again while on display (a server's report refreshes the page) it keeps
// the selected relay, and leaves the menu alone while it is popped up (a
// menu holds the pointer grab), so that the usage being chosen in it
// reaches its relay.
void tavaConfigEditRelays::show() {
  TavaConfigEditRelays* ui = _ui();
  const bool refresh = visible();
  if (_cfg && !(refresh && Fl::grab())) {
    TavaRelayMenu::build(*_cfg, TavaConfigEditRelays::_usageMenuUnused, _usageMenu, _usageMenuNames);
    ui->_usage->menu(_usageMenu.data());
  }
  const index_t relays = _cfg ? _cfg->numRelays() : 0;
  setSize(ui->_relays, int(relays));
  for (index_t i = 0; i < relays; ++i)
    _show(i);
  if (!refresh)
    ui->_relays->deselect();
  _doRelaySelect();
  if (!visible())
    Fl_Group::show();
}

void tavaConfigEditRelays::_show(index_t i) {
  _ui()->_relays->text(int(i + 1), TavaRelayMenu::line(*_cfg, i, TavaConfigEditRelays::_usageMenuUnused).text());
}

void tavaConfigEditRelays::_doRelaySelect() {
  const int line = _ui()->_relays->value();
  if (line < 1 || !_cfg) {
    _relay = nullptr;
    return;
  }
  _relay = &_cfg->relay(index_t(line - 1));
  _ui()->_usage->value(int(TavaRelayMenu::find(_usageMenu, *_relay)));
}

void tavaConfigEditRelays::_doRelayUsage() {
  const Fl_Menu_Item* item = _ui()->_usage->mvalue();
  if (!_relay || !item)
    return;
  const uint32_t data = TavaRelayMenu::userdata(*item);
  const index_t index = _relay->index;
  _cfg->relayUsage(index, TavaConfig::relay_t::usage_t(TavaRelayMenu::usage(data)), TavaRelayMenu::source(data));
  _show(index);
}

void tavaConfigEditRelays::_moveUsageMenu(int itemHeight, int scroll) {
  TavaConfigEditRelays* ui = _ui();
  browser_t* list = ui->_relays;
  Fl_Choice* usage = ui->_usage;
  const int line = list->value();
  if (line < 1) {
    if (usage->visible()) {
      usage->hide();
      list->redraw();
    }
    return;
  }
  const Fl_Widget* heading = list->parent()->child(4);
  const Fl_Scrollbar& bar = list->scrollbar;
  const int x = heading->x();
  const int y = list->y() + (line - 1) * itemHeight - scroll + 1;
  const int w = heading->w() - 2 - (bar.visible() ? bar.w() : 0);
  const int h = itemHeight + 2;
  if (usage->x() != x || usage->y() != y || usage->w() != w || usage->h() != h) {
    usage->resize(x, y, w, h);
    list->redraw();
  }
  usage->show();
  usage->redraw();  // the list has just drawn over it
}
