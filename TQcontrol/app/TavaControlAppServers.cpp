// Reactions to what the servers report.
#include "TavaControlApp.h"

#include <cstdio>

void TavaControlApp::_onHostName(serverlink_t* link) {
  const TavaServerLink* known = _manager.server(link->hostName().text());
  if (known && known != link) {
    // This host is linked already: the second link goes.
    link->close();
    _endWait(link);
    return;
  }
  _manager.add(link, link->openName);
}

// An empty report adds nothing to the list but still ends the wait, so _endWait() stands outside
// the test.
void TavaControlApp::_onConfig(serverlink_t* link) {
  const TavaConfig& reported = link->config();
  if (reported.numRacks() > 0 || reported.numDaqs() > 0) {
    std::printf("adding config %s from %s\n", reported.name().text(), link->hostName().text());
    std::fflush(stdout);
    _adoptReported(reported);
  }
  _endWait(link);
  _refresh();
}

void TavaControlApp::_onStorage() { _monitor->onStorage(); }

// Monitoring ends only when the host that stopped is a daq of the working system; a stop on
// another host just refreshes the window.
void TavaControlApp::_onRunning(serverlink_t* link) {
  _refresh();
  if (_pageIndex == 2 && _system.daq(link->hostName(), true) && link->running() == 0)
    _doMonitorStop();
}

void TavaControlApp::_onConnectWait() {
  _showLabel();
  _updateControls();
}

void TavaControlApp::_onRelay(serverlink_t*, unsigned) {}

void TavaControlApp::_onPresent(serverlink_t*, unsigned) { _refreshPage(); }

// Slots count within one rack, probes across the racks: slot 3 of rack 2 is probe 2 *
// NUM_RACK_PROBES + 3. Configurations without this host as a rack stay as they are.
void TavaControlApp::_onOscillator(serverlink_t* link, unsigned slot) {
  auto take = [&](system_t& configuration) {
    if (const TavaConfig::rack_t* rack = configuration.rack(link->hostName(), true))
      configuration.probeOscillator(rack->index * TavaConfig::NUM_RACK_PROBES + slot, link->oscillator(slot));
  };
  for (unsigned i = 0; i < configs(); ++i)
    take(*_config(i));
  take(_system);
  _refreshPage();
}

// The link leaves the registry before the refresh. Monitoring goes on as long as the working
// system still counts as connected.
void TavaControlApp::_onClose(serverlink_t* link) {
  _endWait(link);
  _manager.remove(link);
  _refresh();
  if (_pageIndex == 2 && !_system.connected())
    _doMonitorStop();
}
