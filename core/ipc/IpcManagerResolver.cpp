// Name look-ups of the event loop, reverse and forward, run on a helper
// thread: a name server that does not answer holds that thread for
// seconds, never the loop.
#include "IpcManager.h"

#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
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

IpcNet::address_t addressOf(uint32_t ip) {
  IpcNet::address_t addr;
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = ip;
  std::memcpy(addr.addressData, &sin, sizeof sin);
  return addr;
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
  // One look-up: work runs on the helper thread, then answer on the loop's.
  struct request_t {
    std::function<void()> work;
    std::function<void()> answer;
  };
  struct shared_t {
    std::mutex lock;
    std::deque<request_t> requests;
    std::vector<std::function<void()>> answers;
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
  bool ask(request_t request) {
    std::lock_guard<std::mutex> hold(_shared->lock);
    _shared->requests.push_back(std::move(request));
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

  // An answer known without a look-up, for the next pass.
  void answer(std::function<void()> answer) {
    std::lock_guard<std::mutex> hold(_shared->lock);
    _shared->answers.push_back(std::move(answer));
    wake(*_shared);
  }

  void _onInput() override {
    char drain[256];
    while (Ipc::read(fd(), drain, sizeof drain) == static_cast<int>(sizeof drain)) {
    }
    std::vector<std::function<void()>> answers;
    {
      std::lock_guard<std::mutex> hold(_shared->lock);
      answers.swap(_shared->answers);
    }
    for (const auto& answer : answers)
      answer();
  }

 private:
  resolver_t(fd_t fd, IpcManager* mgr, std::shared_ptr<shared_t> shared)
      : IpcLink(fd, mgr), _owner(*mgr), _shared(std::move(shared)) {}

  // With the lock held.
  static void wake(shared_t& shared) {
    if (!shared.abandoned && ::write(shared.wake, "", 1) < 0) {
      // The pipe is full: the loop has a byte to read already.
    }
  }

  static void work(std::shared_ptr<shared_t> shared) {
    std::unique_lock<std::mutex> hold(shared->lock);
    while (!shared->requests.empty() && !shared->abandoned) {
      request_t request = std::move(shared->requests.front());
      shared->requests.pop_front();
      hold.unlock();
      request.work();
      hold.lock();
      shared->answers.push_back(std::move(request.answer));
      wake(*shared);
    }
    shared->working = false;
  }

  IpcManager& _owner;  // outlives the link: the loop deletes its links first
  std::shared_ptr<shared_t> _shared;
};

IpcManager::resolver_t* IpcManager::_helper() {
  if (!_resolver)
    _resolver = resolver_t::make(this);
  return _resolver;
}

void IpcManager::lookUpName(address_t& addr) {
  const uint32_t ip = ipOf(addr);
  auto known = _names.find(ip);
  if (known != _names.end() && (known->second.pending || known->second.until > clock())) {
    if (!known->second.pending && !known->second.name.empty())
      addr.hostName = UtilString(known->second.name.c_str());
    return;
  }
  resolver_t* helper = _helper();
  if (!helper)
    return;  // no descriptor for the pipe: the dotted form serves
  _forgetOldNames();
  _names[ip] = name_t{std::string(), UtilTime64(0), true};
  auto name = std::make_shared<std::string>();
  const namelookup_t lookUp = _nameLookUp ? _nameLookUp : systemLookUp;
  if (!helper->ask({[ip, lookUp, name] { *name = lookUp(addressOf(ip)).text(); },
                    [this, ip, name] { _nameFound(ip, *name); }}))
    _nameFound(ip, std::string());
}

void IpcManager::lookUpAddress(const char* name, int port, addressfound_t found, void* argument) {
  struct result_t {
    std::string name;
    address_t addr;
    bool resolved = false;
  };
  auto result = std::make_shared<result_t>();
  result->name = name ? name : "";
  auto answer = [found, argument, result] {
    found(argument, result->name.c_str(), result->resolved ? &result->addr : nullptr);
  };
  resolver_t* helper = _helper();
  if (!helper) {
    answer();
    return;
  }
  if (isDotted(name)) {
    result->resolved = makeAddress(name, port, result->addr);
    helper->answer(answer);
    return;
  }
  const addresslookup_t lookUp = _addressLookUp ? _addressLookUp : makeAddress;
  if (!helper->ask({[result, port, lookUp] { result->resolved = lookUp(result->name.c_str(), port, result->addr); },
                    answer}))
    answer();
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
