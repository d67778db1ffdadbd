#include "TavaServerRackLinks.h"

#include "UtilScanner.h"
#include "UtilStringList.h"

using serverlink_t = TavaServerApp::serverlink_t;

serverlink_t* serverlink_t::open(const char* name, TavaServerApp* app) {
  linkdata_t data;
  if (!openTcpConnection(name, LISTEN_PORT, data))
    return nullptr;
  return new serverlink_t(data, app);
}

TavaServerLink* TavaServerApp::manager_t::connect(UtilString hostName, UtilString altNames) {
  if (TavaServerLink* link = TavaManager::connect(hostName, altNames))
    return link;
  UtilStringList names;
  names += hostName;
  UtilToken words[64];
  UtilScanner scanner(altNames);
  const index_t n = scanner.scan(words, 64, " ", nullptr, true, 0, 0);
  for (index_t i = 0; i < n; ++i)
    if (!words[i].isEmpty())
      names += UtilString(words[i]);
  TavaServerApp* a = app();
  for (index_t i = 0; i < names.size() && !a->terminated(); ++i) {
    serverlink_t* link = serverlink_t::open(names[i].text(), a);
    if (!link)
      continue;
    a->newServer(link);
    const UtilTime64 limit = IpcManager::clock() + CONNECT_WAIT * 1000000;
    a->addTimeOut(
        CONNECT_WAIT * 1000000, [](void*) {}, nullptr);  // bounds the passes' waits
    while (a->newServer() == link && IpcManager::clock() < limit && !a->terminated())
      a->update();
    if (a->newServer() == link) {  // neither greeted nor closed: give up on it
      a->newServer(nullptr);
      link->close();
    }
    if (TavaServerLink* found = server(hostName.text()))
      return found;
  }
  return server(hostName.text());
}

// ---------------------------------------------------------------- events

void TavaServerApp::onHostName(serverlink_t* link) {
  if (_manager->server(link->hostName().text()))
    link->close();  // the first link to a host wins
  else
    _manager->add(link, "");
}

// The greeting is complete: a connect waiting for this link may go on.
void TavaServerApp::onRunning(serverlink_t* link) {
  if (_newServer == link)
    _newServer = nullptr;
}

void TavaServerApp::onClose(serverlink_t* link) {
  if (_newServer == link)
    _newServer = nullptr;
  _manager->remove(link);
  const TavaConfig::rack_t* lost = nullptr;
  for (channel_t& ch : _channels)
    if (ch.rack == static_cast<TavaRackLink*>(link)) {
      ch.rack = nullptr;
      lost = ch.probe ? ch.probe->parent : lost;
    }
  if (!lost || !_processor)
    return;
  _processor->stop();
  _storage.close();
  _dropQueuedSets();
  onRunning();
  message("Acquisition error: link to rack controller '%s' on server '%s' closed.\n", lost->name.text(),
          lost->hostName.text());
  onConfig(nullptr);
}

// The first channel of this server on that amplifier of that rack server.
TavaServerApp::channel_t* TavaServerApp::_channelOf(serverlink_t* link, unsigned slot) {
  for (channel_t& ch : _channels)
    if (ch.rack == static_cast<TavaRackLink*>(link) && ch.probeIndex == slot)
      return &ch;
  return nullptr;
}

void TavaServerApp::onOscillator(serverlink_t* link, unsigned i) {
  channel_t* ch = _channelOf(link, i);
  if (!ch)
    return;
  _system.probeOscillator(ch->probe->index, link->oscillator(i));
  _updateCals(unsigned(ch - _channels));
}

// A changed setting unsettles the channel's signal for a while; a changed
// oscillator mode also holds the next automatic oscillator change back.
void TavaServerApp::onDemodulator(serverlink_t* link, unsigned i) {
  channel_t* ch = _channelOf(link, i);
  if (!ch)
    return;
  const TavaDemodulator& reported = link->TavaServerLink::demodulator(i);
  if (!(reported == ch->demodulator)) {
    const UtilTime64 t = now();
    ch->stable = false;
    ch->stableAfter = t + SETTLING * 1000000;
    if (reported.osc != ch->demodulator.osc)
      ch->oscChangeAfter = t + OSC_CHANGE_HOLD * 1000000;
  }
  ch->demodulator = reported;
  ch->demodulator.status = reported.status;
}
