/*
 * Keeps one list of servers by host name and one of the systems that use them, and has the systems
 * rebuild their lists when a server entry appears, goes away, or changes its link or further
 * names. The functions that change the server list do so first and call _updateSystems() last,
 * because a rebuild can come back in through add(). Lookups walk the lists in order; _index()
 * answers an unknown name with the list's length, so callers compare before using the result. The
 * user queries consider only activated systems.
 */
#include "TavaManager.h"

#include "TavaServerLink.h"
#include "TavaSystem.h"

#include <string_view>
#include <vector>

namespace {

// The blank-separated names of a list (runs of blanks count as one).
std::vector<std::string_view> names(const UtilString& list) {
  // The views point into list's text, so they hold only while the caller keeps that text alive and
  // unchanged. For example, " a  bc" gives "a" and "bc", and a list of blanks gives nothing.
  std::vector<std::string_view> out;
  std::string_view text(list.text(), list.len());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = text.find_first_not_of(' ', i);
    if (start == std::string_view::npos)
      break;
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos)
      end = text.size();
    out.push_back(text.substr(start, end - start));
    i = end;
  }
  return out;
}

}  // namespace

TavaManager::TavaManager(IpcManager* app) : _app(app) {}

TavaManager::TavaManager(IpcManager& app) : _app(&app) {}

TavaManager::~TavaManager() {
  for (unsigned i = 0; i < _systems.size(); ++i)
    _systems[i]->_manager = nullptr;
}

unsigned TavaManager::_index(const char* name) const {
  UtilToken wanted(name);
  for (unsigned i = 0; i < _servers.size(); ++i)
    if (_servers[i].hostName == wanted)
      return i;
  return _servers.size();
}

// Names are compared with the entry as it was before the call: a name
// given twice in one call is appended twice.
bool TavaManager::_mergeAltNames(server_t& srv, UtilString altnames) {
  // This handle keeps the old text, which the views in known point into, while srv.altNames grows
  // below. With "a b" stored, merging "b c" skips b and leaves "a b c".
  UtilString before = srv.altNames;
  std::vector<std::string_view> known = names(before);
  bool changed = false;
  for (std::string_view name : names(altnames)) {
    bool found = false;
    for (std::string_view k : known)
      found = found || k == name;
    if (found)
      continue;
    if (srv.altNames.len())
      srv.altNames += ' ';
    srv.altNames += UtilToken(name.data(), index_t(name.size()));
    changed = true;
  }
  return changed;
}

bool TavaManager::add(UtilString hostname, UtilString altnames) {
  unsigned i = _index(hostname.text());
  if (i < _servers.size()) {
    // Rebuilding only after a real change is what ends the recursion when a rebuild registers its
    // hosts again: the second time their names are known and nothing happens.
    if (_mergeAltNames(_servers[i], altnames))
      _updateSystems();
    return false;
  }
  server_t& srv = _servers++;
  srv.hostName = hostname;
  // A new entry takes the names as given; repeats and extra blanks are not removed here.
  srv.altNames = altnames;
  // Last, with the entry complete: the rebuild may append to _servers, after which srv must not be
  // relied on.
  _updateSystems();
  return true;
}

bool TavaManager::add(TavaServerLink* link, UtilString altnames) {
  UtilString hostname = link->hostName();
  unsigned i = _index(hostname.text());
  if (i < _servers.size()) {
    server_t& srv = _servers[i];
    if (srv.link) {
      // The entry keeps its first link, but the names that came with the refused one are still
      // merged.
      if (_mergeAltNames(srv, altnames))
        _updateSystems();
      return false;
    }
    srv.link = link;
    // The result can be ignored, since the new link alone calls for a rebuild.
    _mergeAltNames(srv, altnames);
    _updateSystems();
    return true;
  }
  server_t& srv = _servers++;
  srv.link = link;
  srv.hostName = hostname;
  srv.altNames = altnames;
  _updateSystems();
  return true;
}

bool TavaManager::add(TavaSystem* sys) {
  for (unsigned i = 0; i < _systems.size(); ++i)
    if (_systems[i] == sys)
      return false;
  _systems += sys;
  sys->_manager = this;
  // Names first: each registration rebuilds the system's lists, which
  // clears the names of its hosts not registered yet.
  for (const auto& [host, alt] : sys->_daqHosts())
    add(host, alt);
  // Still needed after the loop: add() rebuilds nothing for a host already registered with these
  // names, and a system without hosts never reaches it.
  sys->_updateServers();
  return true;
}

// Every entry holding the link lets go of it: a peer that reported a second
// host name may have had its link registered under both, and the link is
// about to be deleted.
bool TavaManager::remove(TavaServerLink* link) {
  bool found = false;
  for (unsigned i = 0; i < _servers.size(); ++i) {
    if (_servers[i].link == link) {
      _servers[i].link = nullptr;
      found = true;
    }
  }
  if (found)
    _updateSystems();
  return found;
}

bool TavaManager::remove(const char* hostname) {
  unsigned i = _index(hostname);
  if (i >= _servers.size())
    return false;
  unsigned last = _servers.size() - 1;
  // Moving the last entry into the gap changes its index: removing entry 1 of 4 turns entry 3 into
  // entry 1. Indices obtained before the call may then name another server.
  if (i != last)
    _servers[i] = _servers[last];
  _servers.size(last);
  _updateSystems();
  return true;
}

bool TavaManager::remove(TavaSystem* sys) {
  for (unsigned i = 0; i < _systems.size(); ++i) {
    if (_systems[i] == sys) {
      // The server list stays as it is, including hosts this system brought in, so the other
      // systems need no rebuild.
      sys->_manager = nullptr;
      unsigned last = _systems.size() - 1;
      _systems[i] = _systems[last];
      _systems.size(last);
      return true;
    }
  }
  return false;
}

TavaServerLink* TavaManager::connect(UtilString hostname, UtilString altnames) {
  add(hostname, altnames);
  return server(hostname.text());
}

TavaServerLink* TavaManager::server(const char* name) const {
  unsigned i = _index(name);
  return i < _servers.size() ? _servers[i].link : nullptr;
}

UtilString TavaManager::altNames(const char* name) const {
  unsigned i = _index(name);
  return i < _servers.size() ? _servers[i].altNames : UtilString();
}

template <class uses_t>
TavaSystem* TavaManager::_firstActiveUser(uses_t uses) const {
  for (unsigned s = 0; s < _systems.size(); ++s) {
    TavaSystem* sys = _systems[s];
    if (sys->activated() && uses(*sys))
      return sys;
  }
  return nullptr;
}

TavaSystem* TavaManager::daqUser(const char* hostname) const {
  const UtilToken host(hostname);
  return _firstActiveUser([&](const TavaSystem& sys) {
    for (index_t d = 0; d < sys.numDaqs(); ++d)
      if (sys.daq(d).hostName == host)
        return true;
    return false;
  });
}

TavaSystem* TavaManager::probeUser(const char* hostname, unsigned idx) const {
  // Checked before the walk because idx subscripts each rack's probes directly.
  if (idx >= TavaConfig::NUM_RACK_PROBES)
    return nullptr;
  const UtilToken host(hostname);
  return _firstActiveUser([&](const TavaSystem& sys) {
    // A slot counts as used once a channel is assigned to it; naming the rack host alone is not
    // enough.
    for (index_t r = 0; r < sys.numRacks(); ++r)
      if (sys.rack(r).hostName == host && sys.rack(r).probes[idx].channelIndex != TavaConfig::NONE)
        return true;
    return false;
  });
}

TavaSystem* TavaManager::relayUser(const char* hostname, unsigned idx) const {
  if (idx >= TavaConfig::NUM_RACK_RELAYS)
    return nullptr;
  const UtilToken host(hostname);
  return _firstActiveUser([&](const TavaSystem& sys) {
    for (index_t r = 0; r < sys.numRacks(); ++r)
      if (sys.rack(r).hostName == host && sys.rack(r).relays[idx].usage != TavaConfig::relay_t::RELAY_UNUSED)
        return true;
    return false;
  });
}

// A rebuild can register hosts (through a system's change hook) and so
// rebuild again: walk by index, re-reading the count.
bool TavaManager::_updateSystems() {
  for (unsigned i = 0; i < _systems.size(); ++i)
    _systems[i]->_updateServers();
  return true;
}
