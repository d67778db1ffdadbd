#pragma once

#include "UtilArray.h"
#include "UtilString.h"

class IpcManager;
class TavaServerLink;
class TavaSystem;

// The registry of the servers a program knows: one entry per host name,
// with the open link to that server (or null) and the further names by
// which the host can be reached; and the list of configured systems that
// use these servers, whose link lists it rebuilds on every change.
//
// Ownership: links belong to their event loop and systems to their owners;
// the registry holds plain pointers to both. The programs call
// remove(link) from their links' _onClose(), so the registry never keeps a
// deleted link. Destroying the registry leaves every registered system
// without one.
//
// Threads: used only on the thread of its event loop.
class TavaManager {
 public:
  struct server_t {
    TavaServerLink* link = nullptr;  // not owned
    UtilString hostName;             // the name the entry is found by
    UtilString altNames;             // further names, single blanks between
  };

  explicit TavaManager(IpcManager* app);
  explicit TavaManager(IpcManager& app);
  TavaManager(const TavaManager&) = delete;
  TavaManager& operator=(const TavaManager&) = delete;
  virtual ~TavaManager();

  // The link of the server registered under hostname. The base registers
  // the host and returns its current link (null while it has none); an
  // override calls the base first and, on null, opens a connection to
  // hostname and then to each name of altnames in turn (port 10755) and
  // waits for the server to identify itself. Null when no name connects.
  virtual TavaServerLink* connect(UtilString hostname, UtilString altnames);
  // Index of the entry with exactly that host name (null counts as empty);
  // servers() when there is none.
  virtual unsigned _index(const char* name) const;

  // Registers a host, or merges altnames into its entry; true for a new entry.
  bool add(UtilString hostname, UtilString altnames);
  // Registers a link under the host name its server reported. False when
  // that host has a link already: the caller decides about the second one.
  bool add(TavaServerLink* link, UtilString altnames);
  // Registers a system and its acquisition hosts; false when registered already.
  bool add(TavaSystem* sys);
  // Entries holding link keep existing with a null link; false when none does.
  bool remove(TavaServerLink* link);
  // The entry goes; the last entry takes its place.
  bool remove(const char* hostname);
  // The system loses its registry; the last system takes its place.
  bool remove(TavaSystem* sys);

  // The first activated system (in registration order) that uses that
  // acquisition host, or that uses amplifier slot / relay idx of that rack
  // host; null when none.
  TavaSystem* daqUser(const char* hostname) const;
  TavaSystem* probeUser(const char* hostname, unsigned idx) const;
  TavaSystem* relayUser(const char* hostname, unsigned idx) const;

  IpcManager* app() const { return _app; }
  unsigned systems() const { return _systems.size(); }
  TavaSystem* system(unsigned i) const { return _systems[i]; }
  unsigned servers() const { return _servers.size(); }
  // Entry indices below servers(); the names are copies that share text.
  TavaServerLink* server(unsigned i) const { return _servers[i].link; }
  TavaServerLink* server(const char* name) const;
  UtilString hostName(unsigned i) const { return _servers[i].hostName; }
  UtilString altNames(unsigned i) const { return _servers[i].altNames; }
  UtilString altNames(const char* name) const;

  // Rebuilds every registered system's link lists; true.
  bool _updateSystems();

 protected:
  // Appends each name of altnames the entry does not have yet; true when
  // anything was appended.
  static bool _mergeAltNames(server_t& srv, UtilString altnames);
  // The first activated system for which uses(system) holds; null when none.
  template <class uses_t>
  TavaSystem* _firstActiveUser(uses_t uses) const;

  IpcManager* _app;
  UtilArray<server_t, 1024u> _servers;
  UtilArray<TavaSystem*, 0u> _systems;
};
