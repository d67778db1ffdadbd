#include "IpcManager.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

// Reads wake-up codes off the pipe, 4 bytes each, possibly over several
// input events.
class IpcManager::wakeup_t : public IpcLink {
 public:
  wakeup_t(fd_t fd, IpcManager* mgr) : IpcLink(fd, mgr), callback(mgr->_wakeCallback), argument(mgr->_wakeArgument) {}

  int _read(void* buffer, int nbytes) override { return Ipc::read(fd(), buffer, nbytes); }

  void _onInput() override {
    int got = read(rptr, rlen);
    rptr += got;
    rlen -= got;
    if (rlen > 0)
      return;
    rptr = reinterpret_cast<char*>(&message);
    rlen = 4;
    if (callback)
      callback(message, argument);
  }

  char* rptr = reinterpret_cast<char*>(&message);
  int32_t message = 0;
  int rlen = 4;
  wakeupcallback_t& callback;
  void*& argument;
};

bool IpcManager::linkarray_t::add(IpcLink* link) {
  if (find(link) >= 0)
    return false;
  append(link);
  return true;
}

bool IpcManager::linkarray_t::remove(IpcLink* link) {
  int at = find(link);
  if (at < 0)
    return false;
  index_t last = size() - 1;
  (*this)[at] = (*this)[last];
  size(last);
  return true;
}

int IpcManager::linkarray_t::find(const IpcLink* link) const {
  const IpcLink* const* items = data();
  for (index_t i = 0, n = size(); i < n; ++i)
    if (items[i] == link)
      return static_cast<int>(i);
  return -1;
}

IpcManager::IpcManager(const char* name, bool verbose) : _name(name), _verbose(verbose) { _initialize(); }

IpcManager::~IpcManager() {
  fd_t wake = _wakeSocket.exchange(-1);
  Ipc::close(wake);
  for (linkarray_t* list : {&_links, &_removed}) {
    while (list->size()) {
      IpcLink* link = list->last();
      list->size(list->size() - 1);
      link->_manager = nullptr;
      delete link;
    }
  }
}

UtilTime64 IpcManager::clock() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return UtilTime64(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
}

void IpcManager::run() {
  _stopped = false;
  do {
    if (!_links.size() && !_timeOuts.size() && !_idleCallback)
      return;
    update();
  } while (!_stopped);
}

void IpcManager::update() {
  int64_t waitUs = -1;  // no limit
  if (_idleCallback)
    waitUs = 0;
  else if (_timeOuts.size()) {
    int64_t left = _timeOuts[0].when - clock();
    waitUs = left > 0 ? left : 0;
  }
  bool work = false;
  if (_links.size())
    work = _dispatch(waitUs);
  else if (waitUs > 0)
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::microseconds(static_cast<uint64_t>(_timeOuts[0].when))));
  bool ran = _doTimeOuts();
  _doRemove();
  if (!work && !ran && _idleCallback)
    _idleCallback(_idleArgument);
}

// Waits on every link (writability too where output is queued) and hands
// out the events. Links that leave the list during the walk put the last
// link in their place; it waits for the next pass, its descriptor still
// ready. Returns whether any hook ran.
bool IpcManager::_dispatch(int64_t waitUs) {
  _pollSet.resize(_links.size());
  int maxFd = -1;
  for (index_t i = 0; i < _links.size(); ++i) {
    IpcLink* link = _links[i];
    // A link inside its own input hook (this is a nested pass) or holding
    // its input gets no input; with nothing to wait for its entry is
    // negated, so poll skips it.
    const bool input = !link->inputBusy() && !link->inputHeld();
    short events = static_cast<short>((input ? POLLIN : 0) | (link->pending() ? POLLOUT : 0));
    _pollSet[i] = pollfd{events ? link->fd() : ~link->fd(), events, 0};
    if (link->fd() > maxFd)
      maxFd = link->fd();
  }
  timespec ts{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
  int n = ::ppoll(_pollSet.data(), _pollSet.size(), waitUs < 0 ? nullptr : &ts, nullptr);
  if (n <= 0)
    return false;
  if (_ready.size() <= static_cast<size_t>(maxFd))
    _ready.resize(static_cast<size_t>(maxFd) + 1);
  const short failed = POLLERR | POLLHUP | POLLNVAL;
  for (const pollfd& p : _pollSet) {
    if (p.fd < 0 || !p.revents)
      continue;
    _ready[p.fd] |= (p.revents & (POLLIN | failed)) ? 1 : 0;
    _ready[p.fd] |= ((p.events & POLLOUT) && (p.revents & (POLLOUT | failed))) ? 2 : 0;
  }
  bool work = false;
  auto ready = [this](fd_t fd, unsigned char what) {
    return fd >= 0 && static_cast<size_t>(fd) < _ready.size() && (_ready[fd] & what);
  };
  for (index_t i = 0; i < _links.size(); ++i) {
    IpcLink* link = _links[i];
    if (ready(link->fd(), 1)) {
      link->_onInput();
      work = true;
    }
    // A link closed by its input hook gets no further events.
    if (i < _links.size() && _links[i] == link && ready(link->fd(), 2)) {
      link->_onOutput();
      work = true;
    }
  }
  for (const pollfd& p : _pollSet) {
    fd_t fd = p.fd < 0 ? ~p.fd : p.fd;
    if (fd >= 0 && static_cast<size_t>(fd) < _ready.size())
      _ready[fd] = 0;
  }
  return work;
}

bool IpcManager::_doTimeOuts() {
  if (!_timeOuts.size())
    return false;
  UtilTime64 now = clock();
  bool ran = false;
  while (_timeOuts.size() && _timeOuts[0].when <= now) {
    timeout_t due = _timeOuts[0];
    _timeOuts.remove(0, 1);
    due.callback(due.argument);
    ran = true;
  }
  return ran;
}

void IpcManager::_doRemove() {
  // Taken from the front one at a time: a close hook may close further
  // links (handled in this walk) or delete one outright.
  while (_removed.size()) {
    IpcLink* link = _removed[0];
    _removed.UtilArray::remove(0, 1);
    link->_onClose();
    _removeTimeOuts(link);
    link->_manager = nullptr;
    delete link;
  }
}

void IpcManager::_add(IpcLink* link) { _links.add(link); }

void IpcManager::_remove(IpcLink* link, bool immediate) {
  _removeTimeOuts(link);
  if (immediate) {
    _links.remove(link);
    _removed.remove(link);
  } else if (_links.remove(link)) {
    _removed.add(link);
  }
}

void IpcManager::_removeTimeOuts(const IpcLink* link) {
  for (index_t i = _timeOuts.size(); i-- > 0;)
    if (_timeOuts[i].argument == link)
      _timeOuts.remove(i, 1);
}

void IpcManager::_pendingOutput(IpcLink*, bool) {}

void IpcManager::_addTimeOut(timeout_t& tout) {
  index_t lo = 0, hi = _timeOuts.size();
  while (lo < hi) {
    index_t mid = lo + (hi - lo) / 2;
    if (_timeOuts[mid].when <= tout.when)
      lo = mid + 1;
    else
      hi = mid;
  }
  _timeOuts.insert(lo, &tout, 1);
}

bool IpcManager::_onTcpConnection(const linkdata_t&) { return false; }

// The wall clock's lead over the loop's clock is kept while it stays within
// a millisecond, so that equal wall-clock times stay equal (and run in the
// order added); a clock that was set moves it at once.
void IpcManager::addTimeOut(UtilTime64 abstime, timercallback_t callback, void* argument) {
  UtilTime64 now = clock();
  int64_t offset = UtilTime64::systemTime() - now;
  int64_t drift = offset - _wallOffset;
  if (!_wallOffsetKnown || drift > 1000 || drift < -1000) {
    _wallOffset = offset;
    _wallOffsetKnown = true;
  }
  int64_t when = static_cast<int64_t>(static_cast<uint64_t>(abstime)) - _wallOffset;
  timeout_t tout{
      when > static_cast<int64_t>(static_cast<uint64_t>(now)) ? UtilTime64(static_cast<uint64_t>(when)) : now, callback,
      argument};
  _addTimeOut(tout);
}

void IpcManager::addTimeOut(int64_t reltime, timercallback_t callback, void* argument) {
  timeout_t tout{clock() + (reltime > 0 ? reltime : 0), callback, argument};
  _addTimeOut(tout);
}

IpcLink* IpcManager::link(const linkdata_t& ldata) const {
  for (index_t i = 0; i < _links.size(); ++i) {
    IpcLink* candidate = _links[i];
    if (candidate->data().port == ldata.port && candidate->data().address == ldata.address)
      return candidate;
  }
  return nullptr;
}

void IpcManager::setIdle(idlecallback_t callback, void* argument) {
  _idleCallback = callback;
  _idleArgument = callback ? argument : nullptr;
}

bool IpcManager::setWakeUp(wakeupcallback_t callback, void* argument) {
  if (!callback) {
    fd_t wake = _wakeSocket.exchange(-1);
    Ipc::close(wake);
    _wakeCallback = nullptr;
    _wakeArgument = nullptr;
    return true;
  }
  if (_wakeSocket.load() < 0) {
    int ends[2] = {-1, -1};  // left alone by a failing pipe()
    if (::pipe(ends) != 0 || socketBlocking(ends[0], false) < 0) {
      Ipc::close(ends[1]);  // socketBlocking closed the read end when it failed
      _wakeCallback = nullptr;
      _wakeArgument = nullptr;
      return false;
    }
    new wakeup_t(ends[0], this);
    _wakeSocket.store(ends[1]);
  }
  _wakeCallback = callback;
  _wakeArgument = argument;
  return true;
}

bool IpcManager::wakeUp(int message) {
  fd_t fd = _wakeSocket.load();
  if (fd < 0)
    return false;
  ssize_t n;
  do
    n = ::write(fd, &message, sizeof message);
  while (n < 0 && errno == EINTR);
  return n == sizeof message;
}

namespace {

void logTo(FILE* out, const char* name, const char* fmt, va_list ap) {
  std::fprintf(out, "%s: ", name);
  std::vfprintf(out, fmt, ap);
  std::fflush(out);
}

}  // namespace

void IpcManager::message(const char* fmt, ...) {
  if (!_verbose)
    return;
  va_list ap;
  va_start(ap, fmt);
  logTo(stdout, _name, fmt, ap);
  va_end(ap);
}

void IpcManager::warning(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  logTo(stderr, _name, fmt, ap);
  va_end(ap);
}

void IpcManager::error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  logTo(stderr, _name, fmt, ap);
  va_end(ap);
}

void IpcManager::fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  logTo(stderr, _name, fmt, ap);
  va_end(ap);
  std::exit(1);
}
