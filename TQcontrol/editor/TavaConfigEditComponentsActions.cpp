// The components page's refresh and actions: the registry's servers on
// the left, the working configuration's racks and acquisition systems on
// the right, bound to servers by host name.
#include "TavaConfigEditComponents.h"

#include "tavaControlApp.h"
#include "TavaManager.h"
#include "TavaServerLink.h"
#include "TavaSystem.h"

#include <FL/Fl.H>

namespace {

const char* online(const TavaServerLink* link) { return link ? "Yes" : "*No*"; }

// The selected line's index, or -1 without a selection.
int selectedIndex(const Fl_Browser* b) { return b->value() - 1; }

}  // namespace

// Drops the selection along with the old application, because _rack and _daq point into its
// configuration. The lists are not filled here; the show() without arguments does that.
void TavaConfigEditComponents::show(tavaControlApp* app) {
  _app = app;
  _server = -1;
  _rack = nullptr;
  _daq = nullptr;
}

// Rebuilds the three lists from the registry and the configuration, then the controls. The lists
// get their line counts first, since a browser's text() only replaces a line that exists. Before
// an application is set, it just makes the group visible.
void TavaConfigEditComponents::show() {
  if (_app) {
    const TavaSystem& sys = _app->system();
    const TavaManager& reg = *sys.manager();
    setSize(_servers, reg.servers());
    setSize(_racks, sys.numRacks());
    setSize(_daqs, sys.numDaqs());
    for (unsigned i = 0; i < reg.servers(); ++i)
      _showServer(i);
    for (unsigned i = 0; i < sys.numRacks(); ++i)
      _showRack(i);
    for (unsigned i = 0; i < sys.numDaqs(); ++i)
      _showDaq(i);
    // Must come after every change to the racks or acquisition systems: it looks _rack and _daq up
    // again, and the old pointers may no longer be good.
    _updateControls();
  }
  if (!visible())
    Fl_Group::show();
}

// Index i counts from 0 but browser lines from 1, hence i + 1 here and in the two methods below.
void TavaConfigEditComponents::_showServer(unsigned i) {
  const TavaManager& reg = *_app->system().manager();
  const TavaServerLink* link = reg.server(i);
  _servers->text(i + 1, UtilString(0, "%s\t%s\t%u", reg.hostName(i).text(), online(link),
                                   link ? link->present() : 12u)
                            .text());
}

void TavaConfigEditComponents::_showRack(unsigned i) {
  const TavaSystem& sys = _app->system();
  const TavaConfig::rack_t& r = sys.rack(i);
  _racks->text(i + 1, UtilString(0, "%s\t%s\t%s", r.name.text(), online(sys.rackServer(i)), r.hostName.text()).text());
}

// The flags share one column: a master with a clock but no once-per-rev signal shows "MC".
void TavaConfigEditComponents::_showDaq(unsigned i) {
  const TavaSystem& sys = _app->system();
  const TavaConfig::daq_t& d = sys.daq(i);
  _daqs->text(i + 1, UtilString(0, "%s\t%s\t%s%s%s\t%s", d.name.text(), online(sys.daqServer(i)),
                                d.isMaster ? "M" : "", d.hasClock ? "C" : "", d.oncePerRev ? "S" : "",
                                d.hostName.text())
                         .text());
}

// Derives _server, _rack and _daq from the selected lines, then sets every control from them. An
// index outside the present count gives -1 or null, so the actions need only test for that.
void TavaConfigEditComponents::_updateControls() {
  const TavaSystem& sys = _app->system();
  const TavaManager& reg = *sys.manager();
  const int server = selectedIndex(_servers);
  _server = server >= 0 && unsigned(server) < reg.servers() ? server : -1;
  const int rack = selectedIndex(_racks);
  _rack = rack >= 0 && unsigned(rack) < sys.numRacks() ? &sys.rack(rack) : nullptr;
  const int daq = selectedIndex(_daqs);
  _daq = daq >= 0 && unsigned(daq) < sys.numDaqs() ? &sys.daq(daq) : nullptr;
  const UtilString host = _server >= 0 ? reg.hostName(_server) : UtilString();

  // Leaves the field alone while it has the focus, so a refresh does not replace what the user is
  // typing.
  if (Fl::focus() != _rackName)
    _rackName->value(_rack ? _rack->name.text() : "");
  // A host gets at most one rack from this page: the button is off once a rack is bound to it, and
  // _doRackAdd() tests the same again.
  setActive(_rackAdd, _server >= 0 && !sys.rack(UtilToken(host), true));
  setActive(_rackDelete, _rack != nullptr);
  setActive(_rackName, _rack != nullptr);
  // The first rack cannot move up, nor the last one down.
  setActive(_rackSwap[0], _rack && _rack->index > 0);
  setActive(_rackSwap[1], _rack && _rack->index + 1 < sys.numRacks());

  if (Fl::focus() != _daqName)
    _daqName->value(_daq ? _daq->name.text() : "");
  _daqIsMaster->value(_daq && _daq->isMaster);
  _daqHasClock->value(_daq && _daq->hasClock);
  _daqOncePerRev->value(_daq && _daq->oncePerRev);
  setActive(_daqAdd, _server >= 0 && !sys.daq(UtilToken(host), true));
  setActive(_daqDelete, _daq != nullptr);
  setActive(_daqName, _daq != nullptr);
  setActive(_daqSwap[0], _daq && _daq->index > 0);
  setActive(_daqSwap[1], _daq && _daq->index + 1 < sys.numDaqs());
  // Switches each check button's parent, not the button itself.
  for (Fl_Widget* flag : {static_cast<Fl_Widget*>(_daqIsMaster), static_cast<Fl_Widget*>(_daqHasClock),
                          static_cast<Fl_Widget*>(_daqOncePerRev)})
    setActive(flag->parent(), _daq != nullptr);
}

void TavaConfigEditComponents::_doServerSelection() { _updateControls(); }
void TavaConfigEditComponents::_doRackSelection() { _updateControls(); }
void TavaConfigEditComponents::_doDaqSelection() { _updateControls(); }

void TavaConfigEditComponents::_doServerUseOffline() {
  if (!_serverName->size())
    return;
  _app->system().manager()->add(UtilString(_serverName->value()), UtilString());
  show();
}

void TavaConfigEditComponents::_doServerDetect() {
  if (_serverName->size())
    _app->doServerDetect(_serverName->value());
}

void TavaConfigEditComponents::_doRackAdd() {
  TavaSystem& sys = _app->system();
  if (_server < 0)
    return;
  const UtilString host = sys.manager()->hostName(_server);
  if (sys.rack(UtilToken(host), true))
    return;
  sys.insertRack(sys.numRacks(), UtilToken(host));
  show();
  // The new rack is last, so its line number equals the count. Selecting a line from code runs no
  // callback, so the controls need the explicit update.
  _racks->select(sys.numRacks());
  _updateControls();
}

void TavaConfigEditComponents::_doDaqAdd() {
  TavaSystem& sys = _app->system();
  if (_server < 0)
    return;
  const UtilString host = sys.manager()->hostName(_server);
  if (sys.daq(UtilToken(host), true))
    return;
  sys.insertDaq(sys.numDaqs(), UtilToken(host));
  show();
  _daqs->select(sys.numDaqs());
  _updateControls();
}

void TavaConfigEditComponents::_doRackDelete() {
  if (!_rack)
    return;
  TavaSystem& sys = _app->system();
  sys.removeRack(_rack->index);
  show();
  // _rack is null here when the selected line no longer has a rack, as after deleting the last of
  // three; the new last one is then selected, so that Delete can be pressed again.
  if (!_rack && sys.numRacks()) {
    _racks->select(sys.numRacks());
    _updateControls();
  }
}

void TavaConfigEditComponents::_doDaqDelete() {
  if (!_daq)
    return;
  TavaSystem& sys = _app->system();
  sys.removeDaq(_daq->index);
  show();
  if (!_daq && sys.numDaqs()) {
    _daqs->select(sys.numDaqs());
    _updateControls();
  }
}

// Moves the selected rack one place up (negative direction) or down (positive); at either end
// nothing happens.
void TavaConfigEditComponents::_doRackSwap(int direction) {
  if (!_rack)
    return;
  TavaSystem& sys = _app->system();
  const index_t k = _rack->index;
  if (direction < 0 && k > 0) {
    _racks->select(k);
    sys.swapRacks(k, k - 1);
    show();
  } else if (direction > 0 && k + 1 < sys.numRacks()) {
    _racks->select(k + 2);
    sys.swapRacks(k, k + 1);
    show();
  }
}

// Works as _doRackSwap() does, with the same line arithmetic.
void TavaConfigEditComponents::_doDaqSwap(int direction) {
  if (!_daq)
    return;
  TavaSystem& sys = _app->system();
  const index_t k = _daq->index;
  if (direction < 0 && k > 0) {
    _daqs->select(k);
    sys.swapDaqs(k, k - 1);
    show();
  } else if (direction > 0 && k + 1 < sys.numDaqs()) {
    _daqs->select(k + 2);
    sys.swapDaqs(k, k + 1);
    show();
  }
}

// Rewrites only this rack's line; the other lists and the controls stay as they are.
void TavaConfigEditComponents::_doRackName() {
  if (!_rack)
    return;
  const index_t k = _rack->index;
  _app->system().rackName(k, UtilString(_rackName->value()));
  _showRack(k);
}

void TavaConfigEditComponents::_doDaqName() {
  if (!_daq)
    return;
  const index_t k = _daq->index;
  _app->system().daqName(k, UtilString(_daqName->value()));
  _showDaq(k);
}

void TavaConfigEditComponents::_doDaqIsMaster() {
  if (!_daq)
    return;
  // Followed by a full refresh, so a change to any other acquisition system's line would show too;
  // _doDaqOncePerRev() rewrites its own line only.
  _app->system().daqIsMaster(_daq->index, _daqIsMaster->value() != 0);
  show();
}

void TavaConfigEditComponents::_doDaqHasClock() {
  if (!_daq)
    return;
  _app->system().daqHasClock(_daq->index, _daqHasClock->value() != 0);
  show();
}

void TavaConfigEditComponents::_doDaqOncePerRev() {
  if (!_daq)
    return;
  const index_t k = _daq->index;
  _app->system().daqOncePerRev(k, _daqOncePerRev->value() != 0);
  _showDaq(k);
}
