#include "Fl_IpcEpollRelay.h"

#include <FL/Fl.H>
#include <sys/epoll.h>
#include <unistd.h>

Fl_IpcEpollRelay::Fl_IpcEpollRelay() {
  _epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (_epoll >= 0 && !direct(_epoll)) {
    ::close(_epoll);  // FLTK could not watch it either
    _epoll = -1;
  }
}

Fl_IpcEpollRelay::~Fl_IpcEpollRelay() {
  if (_watched)
    Fl::remove_fd(_epoll);
  if (_epoll >= 0)
    ::close(_epoll);
}

bool Fl_IpcEpollRelay::add(int fd, int when, handler_t handler, void* argument) {
  if (_epoll < 0)
    return false;
  auto found = _watches.find(fd);
  const bool known = found != _watches.end();
  watch_t watch = known ? found->second : watch_t{};
  if (when & FL_READ) {
    watch.read = handler;
    watch.readArgument = argument;
  }
  if (when & FL_WRITE) {
    watch.write = handler;
    watch.writeArgument = argument;
  }
  _update(fd, watch, known);
  return true;
}

void Fl_IpcEpollRelay::remove(int fd, int when) {
  auto found = _watches.find(fd);
  if (found == _watches.end())
    return;
  watch_t watch = found->second;
  if (when & FL_READ)
    watch.read = nullptr;
  if (when & FL_WRITE)
    watch.write = nullptr;
  _update(fd, watch, true);
}

// Brings the epoll set and FLTK's watch of it in line with the watch.
void Fl_IpcEpollRelay::_update(int fd, const watch_t& watch, bool known) {
  epoll_event event{};
  event.events = (watch.read ? EPOLLIN : 0u) | (watch.write ? EPOLLOUT : 0u);
  event.data.fd = fd;
  if (!event.events) {
    // A descriptor closed already has left the set by itself.
    ::epoll_ctl(_epoll, EPOLL_CTL_DEL, fd, &event);
    _watches.erase(fd);
  } else {
    if (::epoll_ctl(_epoll, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0)
      ::epoll_ctl(_epoll, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    _watches[fd] = watch;
  }
  if (_watches.empty() == !_watched)
    return;
  _watched = !_watches.empty();
  if (_watched)
    Fl::add_fd(_epoll, FL_READ, _onReady, this);
  else
    Fl::remove_fd(_epoll);
}

void Fl_IpcEpollRelay::_onReady(int, void* relay) { static_cast<Fl_IpcEpollRelay*>(relay)->_dispatch(); }

// Level-triggered: whatever is not served now is reported again.
void Fl_IpcEpollRelay::_dispatch() {
  epoll_event events[64];
  int n = ::epoll_wait(_epoll, events, 64, 0);
  const unsigned failed = EPOLLERR | EPOLLHUP;
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    // Looked up afresh before each call: a handler may have dropped it.
    auto found = _watches.find(fd);
    if (found != _watches.end() && found->second.read && (events[i].events & (EPOLLIN | failed)))
      found->second.read(fd, found->second.readArgument);
    found = _watches.find(fd);
    if (found != _watches.end() && found->second.write && (events[i].events & (EPOLLOUT | failed)))
      found->second.write(fd, found->second.writeArgument);
  }
}
