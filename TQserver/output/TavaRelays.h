// TavaRelays: drives the alarm relays of the racks a configuration names,
// from the data sets of this acquisition server's own board. Each set's
// blade-pass records are reduced to the smallest and largest clearance per
// channel, compared with the levels of the probe's stage, and each level
// relay is decided with the stage's hysteresis; a relay command goes to the
// rack server that owns the relay whenever a state changes.
//
// A relay state of 1 means closed (normal), 0 open (alarm or not
// operational). Only the channels of the set take part: with several
// acquisition hosts, each decides from its own board's channels, and a
// relay whose channels in a set are all of other boards (or not valid and
// stable) keeps its state. The static and dynamic usages are not switched.
//
// Threads: the server's main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaRackLink.h"

class TavaRelays {
 public:
  // What the relays need of the server application.
  class app_t {
   public:
    virtual ~app_t() = default;
    // The working configuration; reset() runs whenever it changes.
    virtual const TavaConfig& config() const = 0;
    // The link to the server of rack `rack` of config(); null when there
    // is none. Valid until control returns to the event loop.
    virtual TavaRackLink* rackServer(index_t rack) = 0;
  };

  explicit TavaRelays(app_t& app) : _app(app) {}

  // After each start of the pipeline: one entry per relay slot of the
  // configuration (racks x 12), every state unknown, so that the first
  // decision is compared with the rack's own report.
  void reset();
  // Decides the relays from one data set and sends what changed.
  void update(const TavaData::set_t& set);
  // The state last commanded for relay rack x 12 + slot; -1 unknown.
  int32_t status(index_t relay) const { return relay < _relayStatus.size() ? _relayStatus[relay] : -1; }

 private:
  struct extremes_t {
    double minval = 0, maxval = 0;
    bool present = false;
  };
  void _channelExtremes(const TavaData::set_t& set);
  // off and on as the usage decides them; false when the usage is not
  // switched or found nothing to compare.
  bool _decide(const TavaConfig::relay_t& relay, bool& off, bool& on);
  bool _probesOperational();
  bool _inGroup(const TavaConfig::relay_t& relay, const TavaConfig::probe_t& probe) const;

  app_t& _app;
  std::vector<int32_t> _relayStatus;
  std::vector<extremes_t> _channels;  // per A/D channel of the configuration
};
