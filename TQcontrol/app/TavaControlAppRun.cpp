// Run and Stop behind the administrator password.
#include "TavaControlApp.h"

#include "Fl_Dialogs.h"
#include "TavaControlDialogs.h"

void TavaControlApp::_doConfigStart() {
  system_t* configuration = _current();
  if (!configuration || configuration->running() || !password(*configuration, false))
    return;
  const int page = _pageIndex;
  if (!configuration->connected())
    configuration->connect();
  // Its connect wait ran the whole program: go on only on the page it
  // started from, and only with every host linked as they are now, not as
  // connect() found them on its way: a host linked before may have closed
  // while a later one was awaited, and a report may have changed the
  // configuration's hosts. Sent to all of its hosts or to none.
  if (_pageIndex != page)
    return;
  UtilString missing;
  for (index_t i = 0; i < configuration->numRacks(); ++i)
    if (!configuration->rackServer(i))
      missing.sprintf("Can not connect to rack server host '%s'\n", configuration->rack(i).hostName.text());
  for (index_t i = 0; i < configuration->numDaqs(); ++i)
    if (!configuration->daqServer(i))
      missing.sprintf("Can not connect to daq server host '%s'\n", configuration->daq(i).hostName.text());
  if (missing.len()) {
    Fl_Dialogs::alert(missing.text());
    return;
  }
  if (configuration->fileName.len() && configuration->changed())
    _doConfigSave(configuration, false);
  for (index_t i = 0; i < configuration->numDaqs(); ++i)
    if (TavaServerLink* link = configuration->daqServer(i))
      link->config(*configuration);
  _showConfigs();
  _doConfigSelection();
}

void TavaControlApp::_doConfigStop() {
  system_t* configuration = _current();
  if (!configuration || !configuration->activated() || !password(*configuration, false))
    return;
  // Of a full name no listed configuration has, so none looks active.
  const TavaConfig idle = _newConfig();
  for (index_t i = 0; i < configuration->numDaqs(); ++i)
    if (TavaServerLink* link = configuration->daqServer(i))
      link->config(idle);
  _showConfigs();
  _doConfigSelection();
}
