// Reverse name look-ups of the event loop, run on a helper thread: a name
// server that does not answer holds that thread for seconds, never the loop.
#include "IpcManager.h"

#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

uint32_t ipOf(const IpcNet::address_t& addr) {
  sockaddr_in sin;
  std::memcpy(&sin, addr.addressData, sizeof sin);
  return sin.sin_addr.s_addr;
}

UtilString systemLookUp(const IpcNet::address_t& addr) { return IpcNet::addressName(addr); }

}  // namespace

// The loop's end of the helper: the read end of a pipe into which the
// thread writes a byte for every answer it has put into the shared state.
// The thread runs while look-ups are queued and holds the state by a shared
// pointer, so a loop that goes away while a look-up hangs does not wait for
// it: the answer is dropped, and no descriptor is left behind.
class IpcManager::resolver_t : public IpcLink {
 public:
  struct request_t {
    uint32_t ip;
    namelookup_t lookUp;
  };
  struct shared_t {
    std::mutex lock;
    std::deque<request_t> requests;
    std::vector<std::pair<uint32_t, std::string>> answers;
    bool working = false;    // a thread serves the requests
    bool abandoned = false;  // the loop's end is gone
    fd_t wake = -1;          // write end of the pipe, closed with the loop's end
  };

  // Null when the pipe cannot be made.
  static resolver_t* make(IpcManager* mgr) {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
      return nullptr;
    auto shared = std::make_shared<shared_t>();
    shared->wake = ends[1];
    return new resolver_t(ends[0], mgr, std::move(shared));
  }

  ~resolver_t() override {
    {
      std::lock_guard<std::mutex> hold(_shared->lock);
      _shared->abandoned = true;
      Ipc::close(_shared->wake);  // not left open behind the loop while a look-up hangs
    }
    _owner._resolver = nullptr;
    for (auto it = _owner._names.begin(); it != _owner._names.end();)
      it = it->second.pending ? _owner._names.erase(it) : std::next(it);
  }

  // False when no thread could be started for it.
  bool ask(uint32_t ip, namelookup_t lookUp) {
    std::lock_guard<std::mutex> hold(_shared->lock);
    _shared->requests.push_back(request_t{ip, lookUp});
    if (_shared->working)
      return true;
    try {
      std::thread(work, _shared).detach();
    } catch (const std::system_error&) {
      _shared->requests.pop_back();
      return false;
    }
    _shared->working = true;
    return true;
  }

  void _onInput() override {
    char drain[256];
    while (Ipc::read(fd(), drain, sizeof drain) == static_cast<int>(sizeof drain)) {
    }
    std::vector<std::pair<uint32_t, std::string>> answers;
    {
      std::lock_guard<std::mutex> hold(_shared->lock);
      answers.swap(_shared->answers);
    }
    for (const auto& answer : answers)
      _owner._nameFound(answer.first, answer.second);
  }

 private:
  resolver_t(fd_t fd, IpcManager* mgr, std::shared_ptr<shared_t> shared)
      : IpcLink(fd, mgr), _owner(*mgr), _shared(std::move(shared)) {}

  static void work(std::shared_ptr<shared_t> shared) {
    std::unique_lock<std::mutex> hold(shared->lock);
    while (!shared->requests.empty() && !shared->abandoned) {
      const request_t request = shared->requests.front();
      hold.unlock();
      std::string name;
      {
        address_t addr;
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = request.ip;
        std::memcpy(addr.addressData, &sin, sizeof sin);
        name = request.lookUp(addr).text();
      }
      hold.lock();
      shared->requests.pop_front();
      shared->answers.emplace_back(request.ip, std::move(name));
      if (!shared->abandoned && ::write(shared->wake, "", 1) < 0) {
        // The pipe is full: the loop has a byte to read already.
      }
    }
    shared->working = false;
  }

  IpcManager& _owner;  // outlives the link: the loop deletes its links first
  std::shared_ptr<shared_t> _shared;
};

void IpcManager::lookUpName(address_t& addr) {
  const uint32_t ip = ipOf(addr);
  auto known = _names.find(ip);
  if (known != _names.end() && (known->second.pending || known->second.until > clock())) {
    if (!known->second.pending && !known->second.name.empty())
      addr.hostName = UtilString(known->second.name.c_str());
    return;
  }
  if (!_resolver)
    _resolver = resolver_t::make(this);
  if (!_resolver)
    return;  // no descriptor for the pipe: the dotted form serves
  _forgetOldNames();
  _names[ip] = name_t{std::string(), UtilTime64(0), true};
  if (!_resolver->ask(ip, _nameLookUp ? _nameLookUp : systemLookUp))
    _nameFound(ip, std::string());
}

void IpcManager::_nameFound(uint32_t ip, const std::string& name) {
  _names[ip] = name_t{name, clock() + nameCacheTime, false};
  if (name.empty())
    return;
  for (index_t i = 0; i < _links.size(); ++i) {
    address_t& peer = _links[i]->_data.address;
    if (!peer.hostName.len() && ipOf(peer) == ip)
      peer.hostName = UtilString(name.c_str());
  }
}

// Bounds the cache against a peer that sends from ever new addresses.
void IpcManager::_forgetOldNames() {
  constexpr size_t kMost = 4096;
  if (_names.size() < kMost)
    return;
  const UtilTime64 now = clock();
  for (auto it = _names.begin(); it != _names.end();)
    it = !it->second.pending && (it->second.until <= now || _names.size() >= kMost) ? _names.erase(it) : std::next(it);
}
