// The acquisition server's links to the rack servers of its probes: the
// registry (TavaServerApp::manager_t) with its synchronous connect, and the
// link (TavaServerApp::serverlink_t), a client of the server protocol that
// passes its events to the application.
//
// connect() waits in nested passes of the event loop until the new link's
// server has sent its whole greeting (its "running" line), closed, or not
// done so within CONNECT_WAIT seconds; then ready() is the rack server's
// real state. A link counts only when its server reports the configured
// host name.
//
// Ownership: links belong to the event loop; the registry and the channel
// records hold plain pointers, dropped in the link's close hook.
#pragma once

#include "TavaRackLink.h"
#include "TavaServerApp.h"
#include "TavaServerLink.h"

class TavaServerApp::manager_t : public TavaManager {
 public:
  static constexpr int64_t CONNECT_WAIT = 10;  // seconds per name

  explicit manager_t(TavaServerApp* app) : TavaManager(app) {}
  TavaServerLink* connect(UtilString hostName, UtilString altNames) override;
  TavaServerApp* app() const { return static_cast<TavaServerApp*>(_app); }
};

class TavaServerApp::serverlink_t : public TavaServerLink, public TavaRackLink {
 public:
  // Connects to name on port 10755; null when that fails.
  static serverlink_t* open(const char* name, TavaServerApp* app);
  serverlink_t(const linkdata_t& data, TavaServerApp* app) : TavaServerLink(data, app) {}

  TavaServerApp* app() const { return static_cast<TavaServerApp*>(manager()); }

  void _onClose() override { app()->onClose(this); }
  void _onHostName() override { app()->onHostName(this); }
  void _onRunning() override { app()->onRunning(this); }
  void _onOscillator(unsigned i) override { app()->onOscillator(this, i); }
  void _onDemodulator(unsigned i) override { app()->onDemodulator(this, i); }

  // TavaRackLink, for the relays and automatic range and gain.
  int ready() const override { return TavaServerLink::ready(); }
  int relay(unsigned slot) const override { return TavaServerLink::relay(slot); }
  int present(unsigned slot) const override { return TavaServerLink::present(slot); }
  const TavaDemodulator& demodulator(unsigned slot) const override { return TavaServerLink::demodulator(slot); }
  void relay(unsigned slot, int state) override { TavaServerLink::relay(slot, state); }
  void demodulator(unsigned slot, const TavaDemodulator& settings) override {
    TavaServerLink::demodulator(slot, settings);
  }
};
