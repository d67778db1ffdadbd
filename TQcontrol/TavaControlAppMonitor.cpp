// The window's side of the live monitor.
#include "TavaControlApp.h"

// Leaves the live monitor: no more data from the servers, back to the main
// page.
void TavaControlApp::_doMonitorStop() {
  _system.data(0);
  _updateLabel(UtilString());
  _doPage(0, 0);
}

void TavaControlApp::_onData(serverlink_t*) {}
