#pragma once

#include "TavaConfig.h"
#include "UtilArray.h"
#include "UtilString.h"

#include <utility>
#include <vector>

class TavaManager;
class TavaServerLink;

// A configuration bound to the server links of the hosts it names: one per
// acquisition host (A/D board) and one per rack, found through its
// registry. Tells whether the system is connected, whether its acquisition
// servers run this configuration and whether they run; fans recording
// switches and the data interval out to its acquisition hosts.
//
// Ownership: the links are not owned (they belong to the event loop); the
// lists are rebuilt by the registry whenever a link comes or goes, so a
// pointer read from them is valid until control returns to the loop. A
// system is registered with its registry from construction to destruction
// unless the registry goes first (manager() is then null and every link
// becomes null at the next rebuild).
//
// Threads: used only on the thread of its registry's event loop.
class TavaSystem : public TavaConfig {
 public:
  explicit TavaSystem(TavaManager& mgr);
  explicit TavaSystem(TavaManager* mgr);
  TavaSystem(const TavaConfig& cfg, TavaManager& mgr);
  TavaSystem(const TavaConfig& cfg, TavaManager* mgr);
  // A copy of the configuration, registered with the manager of sys.
  TavaSystem(const TavaSystem& sys);
  ~TavaSystem() override;

  // Adopts a configuration: registers its rack hosts, then its acquisition
  // hosts, and rebuilds the link lists.
  TavaSystem& operator=(const TavaConfig& cfg);
  // Copies the configuration; this system stays with its own registry,
  // registers the acquisition hosts there and rebuilds its link lists.
  TavaSystem& operator=(const TavaSystem& sys);

  // Rebuilds the link lists (and the hosts' alternative names) from the
  // registry; true.
  bool _updateServers();
  // Asks the registry to connect every host without a link, and takes the
  // oscillator images of the rack servers into the probes. False when a
  // host stays unconnected (the others are still tried). May run nested
  // passes of the event loop: links can change meanwhile.
  bool connect();
  // At least one active probe and a link to every rack and acquisition host.
  bool connected() const;
  // Some acquisition server reports a configuration of this full name.
  bool activated() const;
  // connected(), activated() and every acquisition server running.
  bool running() const;
  // The largest link delay of the acquisition hosts, seconds; 0 without links.
  double delay() const;
  // Sent to every acquisition host that has a link; the others are skipped.
  void record(bool raw, bool processed, bool csv);
  void data(double rate);

  // Null when the host has no link (or i is out of range).
  TavaServerLink* daqServer(unsigned i) const { return i < _daqServers.size() ? _daqServers[i] : nullptr; }
  TavaServerLink* rackServer(unsigned i) const { return i < _rackServers.size() ? _rackServers[i] : nullptr; }
  TavaManager* manager() const { return _manager; }

 protected:
  void _onChange() override;

  UtilArray<TavaServerLink*, 0u> _daqServers;
  UtilArray<TavaServerLink*, 0u> _rackServers;
  TavaManager* _manager = nullptr;

 private:
  friend class TavaManager;
  // Host and alternative names, taken before any of them is registered:
  // each registration rebuilds the lists, which clears the names of hosts
  // not registered yet.
  typedef std::vector<std::pair<UtilString, UtilString>> hostlist_t;
  hostlist_t _daqHosts() const;
  hostlist_t _rackHosts() const;
  void _register(TavaManager* mgr);
  void _registerHosts(const hostlist_t& hosts);
};
