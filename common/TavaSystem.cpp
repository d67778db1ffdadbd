/*
 * Ties a configuration to the server links held by a manager. Construction adds the system to the
 * manager, if one is given, and destruction removes it. After an assignment or edit, host names
 * are registered first; _updateServers() then looks up each rack and acquisition host by name and
 * stores its link, or null, at the same index as in the configuration. Connecting, status queries
 * and commands work from these lists.
 */
#include "TavaSystem.h"

#include "TavaManager.h"
#include "TavaServerLink.h"

TavaSystem::TavaSystem(TavaManager& mgr) { _register(&mgr); }

TavaSystem::TavaSystem(TavaManager* mgr) { _register(mgr); }

TavaSystem::TavaSystem(const TavaConfig& cfg, TavaManager& mgr) : TavaConfig(cfg) { _register(&mgr); }

TavaSystem::TavaSystem(const TavaConfig& cfg, TavaManager* mgr) : TavaConfig(cfg) { _register(mgr); }

TavaSystem::TavaSystem(const TavaSystem& sys) : TavaConfig(sys) { _register(sys._manager); }

TavaSystem::~TavaSystem() {
  if (_manager)
    _manager->remove(this);
}

void TavaSystem::_register(TavaManager* mgr) {
  if (mgr)
    mgr->add(this);
}

TavaSystem::hostlist_t TavaSystem::_daqHosts() const {
  hostlist_t hosts;
  for (index_t d = 0; d < numDaqs(); ++d)
    hosts.emplace_back(daq(d).hostName, daq(d).altNames);
  return hosts;
}

TavaSystem::hostlist_t TavaSystem::_rackHosts() const {
  hostlist_t hosts;
  for (index_t r = 0; r < numRacks(); ++r)
    hosts.emplace_back(rack(r).hostName, rack(r).altNames);
  return hosts;
}

void TavaSystem::_registerHosts(const hostlist_t& hosts) {
  for (const auto& [host, alt] : hosts)
    if (_manager)
      _manager->add(host, alt);
}

TavaSystem& TavaSystem::operator=(const TavaConfig& cfg) {
  // Compared as TavaConfig because cfg may be the base part of this very object.
  if (static_cast<const TavaConfig*>(this) == &cfg)
    return *this;
  TavaConfig::operator=(cfg);
  // Both lists are taken before the first host is registered, so changes made during registration
  // do not alter which hosts are handled.
  hostlist_t racks = _rackHosts();
  hostlist_t daqs = _daqHosts();
  _registerHosts(racks);
  _registerHosts(daqs);
  _updateServers();
  return *this;
}

// The lists of another registry's system would point at links this
// system's registry does not track (and so never clears): rebuild them from
// our own. The acquisition hosts are registered first, as on any edit:
// otherwise the rebuild finds them unknown and drops their alternative names.
TavaSystem& TavaSystem::operator=(const TavaSystem& sys) {
  if (this == &sys)
    return *this;
  TavaConfig::operator=(sys);
  _registerHosts(_daqHosts());
  _updateServers();
  return *this;
}

void TavaSystem::_onChange() {
  _registerHosts(_daqHosts());
  _updateServers();
}

// The merged alternative names are no edit: they leave the changed flag
// as it was (a configuration just loaded is not changed by them). Entries
// are read afresh each time because a nested run may register hosts.
bool TavaSystem::_updateServers() {
  _rackServers.size(numRacks());
  _daqServers.size(numDaqs());
  // Both bounds are tested on each pass because a nested run may shrink the configuration or the
  // list.
  for (index_t r = 0; r < numRacks() && r < _rackServers.size(); ++r) {
    _rackServers[r] = nullptr;
    if (!_manager)
      continue;
    unsigned k = _manager->_index(rack(r).hostName.text());
    // An index at or beyond servers() means the manager does not know the host: the link stays
    // null and empty alternative names are merged.
    bool known = k < _manager->servers();
    _rackServers[r] = known ? _manager->server(k) : nullptr;
    _rackMergedAltNames(r, known ? _manager->altNames(k) : UtilString());
  }
  for (index_t d = 0; d < numDaqs() && d < _daqServers.size(); ++d) {
    _daqServers[d] = nullptr;
    if (!_manager)
      continue;
    unsigned k = _manager->_index(daq(d).hostName.text());
    bool known = k < _manager->servers();
    _daqServers[d] = known ? _manager->server(k) : nullptr;
    _daqMergedAltNames(d, known ? _manager->altNames(k) : UtilString());
  }
  return true;
}

bool TavaSystem::connect() {
  // A host that fails does not end the loops; the others are still tried and the result is false.
  bool success = true;
  for (index_t r = 0; r < numRacks(); ++r) {
    if (!rackServer(r)) {
      // Copies, because connecting may change the configuration these strings belong to.
      UtilString host = rack(r).hostName;
      UtilString alt = rack(r).altNames;
      if (!_manager || !_manager->connect(host, alt))
        success = false;
    }
    // Connecting rebuilds the lists (and may change the configuration).
    TavaServerLink* link = r < numRacks() ? rackServer(r) : nullptr;
    if (!link)
      continue;
    // Probes are numbered across racks, so slot 0 of rack 1 is probe NUM_RACK_PROBES. Racks that
    // already had a link pass here too, so a repeated call takes over their current images.
    for (unsigned slot = 0; slot < NUM_RACK_PROBES; ++slot)
      probeOscillator(r * NUM_RACK_PROBES + slot, link->oscillator(slot));
  }
  for (index_t d = 0; d < numDaqs(); ++d) {
    if (daqServer(d))
      continue;
    UtilString host = daq(d).hostName;
    UtilString alt = daq(d).altNames;
    if (!_manager || !_manager->connect(host, alt))
      success = false;
  }
  return success;
}

bool TavaSystem::connected() const {
  // Needed because both loops pass when there are no hosts to test.
  if (numActives() == 0)
    return false;
  for (index_t r = 0; r < numRacks(); ++r)
    if (!rackServer(r))
      return false;
  for (index_t d = 0; d < numDaqs(); ++d)
    if (!daqServer(d))
      return false;
  return true;
}

bool TavaSystem::activated() const {
  for (index_t d = 0; d < numDaqs(); ++d) {
    TavaServerLink* link = daqServer(d);
    // Only the full names are compared, and one matching acquisition host is enough.
    if (link && link->config().fullName() == fullName())
      return true;
  }
  return false;
}

bool TavaSystem::running() const {
  // connected() guarantees that the loop below finds no null link.
  if (!connected() || !activated())
    return false;
  for (index_t d = 0; d < numDaqs(); ++d)
    if (!daqServer(d)->running())
      return false;
  return true;
}

double TavaSystem::delay() const {
  bool any = false;
  double largest = 0;
  for (index_t d = 0; d < numDaqs(); ++d) {
    // The first link counts whatever its sign: delays of -0.2 and -0.1 give -0.1, where comparing
    // with the initial 0 would give 0. Without any link the result is 0.
    if (TavaServerLink* link = daqServer(d); link && (!any || link->delay() > largest)) {
      largest = link->delay();
      any = true;
    }
  }
  return largest;
}

void TavaSystem::record(bool raw, bool processed, bool csv) {
  for (index_t d = 0; d < numDaqs(); ++d)
    if (TavaServerLink* link = daqServer(d))
      link->record(raw, processed, csv);
}

// The rate is passed on as an interval in seconds: 0.5 is sent as 500 milliseconds. Acquisition
// hosts without a link are skipped and do not get it later.
void TavaSystem::data(double rate) {
  for (index_t d = 0; d < numDaqs(); ++d)
    if (TavaServerLink* link = daqServer(d))
      link->data(rate);
}
