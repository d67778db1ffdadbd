// Live mode: the connect routine, the link hooks and the connect sequence.
#include "TavaClientLog.h"
#include "client_t.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// Waits for a connect in progress until it succeeds, fails or ms pass.
bool connected(Ipc::fd_t fd, int64_t ms) {
  UtilTime64 until = IpcManager::clock() + ms * 1000;
  for (int64_t left = ms; left > 0; left = (until - IpcManager::clock()) / 1000) {
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, int(left));
    if (n > 0)
      return IpcNetTcp::openTcpClientSocketAsync(fd);
    if (n < 0 && errno != EINTR)
      return false;
  }
  return false;
}

// A TCP connection to any IPv4 address of name, each connect bounded by
// the core's per-address limit and all of them by deadline (loop clock).
// The name look-up itself blocks as long as the resolver takes.
bool openLink(const std::string& name, UtilTime64 deadline, IpcNet::linkdata_t& ldata) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
    return false;
  bool ok = false;
  for (addrinfo* ai = found; ai && !ok; ai = ai->ai_next) {
    int64_t leftMs = (deadline - IpcManager::clock()) / 1000;
    if (leftMs <= 0)
      break;
    IpcNet::address_t address;
    sockaddr_in sin = *reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    sin.sin_port = htons(uint16_t(TavaServerLink::LISTEN_PORT));
    std::memcpy(address.addressData, &sin, sizeof sin);
    address.hostName = name.c_str();
    bool inProgress = false;
    Ipc::fd_t fd = IpcNetTcp::openTcpClientSocket(address, &inProgress);
    if (fd < 0)
      continue;
    if (inProgress && !connected(fd, std::min<int64_t>(leftMs, IpcNetTcp::connectTimeOutMs))) {
      Ipc::close(fd);
      continue;
    }
    ldata.fd = fd;
    ldata.address = address;
    ldata.port = TavaServerLink::LISTEN_PORT;
    ldata.type = IpcNet::TCPSOCKET;
    ok = true;
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

client_t::manager_t::manager_t(client_t& owner) : TavaManager(owner), _owner(owner) {}

TavaServerLink* client_t::manager_t::connect(UtilString hostName, UtilString altNames) {
  if (TavaServerLink* known = TavaManager::connect(hostName, altNames))
    return known;
  std::vector<std::string> names{hostName.text()};
  std::istringstream words(altNames.text());
  for (std::string word; words >> word;)
    names.push_back(word);
  // Nested calls (from the configuration hook of an awaited link) wait for
  // their own attempt; the outer one has already been answered by then.
  attempt_t* outer = awaited;
  UtilString lookup = hostName;
  TavaServerLink* result = nullptr;
  for (const std::string& name : names) {
    IpcNet::linkdata_t ldata;
    attempt_t attempt;
    if (openLink(name, _owner._deadline, ldata))
      attempt.configLink = new serverlink_t(ldata, _owner, UtilString(name.c_str()));
    bool opened = attempt.configLink != nullptr;
    awaited = &attempt;
    while (attempt.configLink && !_owner._timedOut)
      _owner.update();
    awaited = outer;
    if (opened)
      lookup = attempt.reportedName;
    unsigned k = _index(lookup.text());
    if (k < servers() && server(k)) {
      result = server(k);
      break;
    }
  }
  return result;
}

client_t::serverlink_t::serverlink_t(const IpcNet::linkdata_t& ldata, client_t& owner, const UtilString& name)
    : TavaServerLink(ldata, &owner), openName(name), _owner(owner) {}

bool client_t::serverlink_t::_awaited() const {
  return _owner._manager.awaited && _owner._manager.awaited->configLink == this;
}

// A second connection to a known server goes; a new server is registered
// under the name it reported.
void client_t::serverlink_t::_onHostName() {
  manager_t& registry = _owner._manager;
  if (_awaited())
    registry.awaited->reportedName = hostName();
  unsigned k = registry._index(hostName().text());
  if (k < registry.servers() && registry.server(k) && registry.server(k) != this) {
    if (_awaited())
      registry.awaited->configLink = nullptr;
    close();
    return;
  }
  registry.add(this, openName);
  _owner._refreshRunning();
}

// Only the first configuration is adopted; the flag drops before the hosts
// are connected, so a configuration that arrives during those connects is
// not adopted again.
void client_t::serverlink_t::_onConfig() {
  if (_awaited()) {
    _owner._manager.awaited->configLink = nullptr;
    if (_owner._awaitingConfig) {
      _owner._awaitingConfig = false;
      _owner._system = config();
      _owner._system.connect();
    }
  }
  _owner._refreshRunning();
}

void client_t::serverlink_t::_onRunning() { _owner._refreshRunning(); }

void client_t::serverlink_t::_onData() {
  const TavaConfig::daq_t* board = _owner._system.daq(UtilToken(hostName()), true);
  if (!board)
    return;
  std::lock_guard<UtilMutex> lock(_owner._mutex);
  _owner._merge(board->index, data());
}

void client_t::serverlink_t::_onClose() {
  if (_awaited())
    _owner._manager.awaited->configLink = nullptr;
  _owner._manager.remove(this);
  _owner._refreshRunning();
}

bool client_t::connect(const char* hostName, double interval, TavaClientLog& log) {
  log.write("\n-------\n");
  addTimeOut(connectTimeOut, onTimeOut, this);
  _deadline = clock() + connectTimeOut;
  _awaitingConfig = true;
  _timedOut = false;
  TavaServerLink* link = _manager.connect(UtilString(hostName), UtilString());
  if (!link) {
    log.write("\n-------\n");
    return false;
  }
  log.write("Opened link: %p\n", static_cast<void*>(link));
  while (!_system.running() && !_timedOut)
    update();
  log.write("Config update wait done.\n");
  // The loop's thread is started only when it can be stopped again.
  bool started = _system.running() && setWakeUp(_onWakeUp, this);
  if (started) {
    log.write("Update successful, starting background thread.\n");
    _system.data(interval);
    _config = _system;
    _sizeSlots(true);
    _running = true;
    started = _threadStarted = _thread.start();
  } else {
    log.write("Update failed or config not running.\n");
  }
  log.write("\n-------\n");
  return started;
}
