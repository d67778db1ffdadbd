#include "Fl_IpcManager.h"

#include <FL/Fl.H>
#include <algorithm>

namespace {

// FLTK's "wait forever".
constexpr double forever = 1e20;

}  // namespace

Fl_IpcManager::Fl_IpcManager(const char* name, bool verbose) : IpcManager(name, verbose) {}

// The base destructor deletes the links without telling the bridge, and
// FLTK would go on calling into them (and waiting on closed descriptors).
Fl_IpcManager::~Fl_IpcManager() {
  for (index_t i = 0; i < _flFiles.size(); ++i)
    _unwatch(_flFiles[i].fd, FL_READ | FL_WRITE);
  _flFiles.size(0);
  if (_flNextTimeOut)
    Fl::remove_timeout(_doTimeOuts, this);
  if (_idleCallback)
    Fl::remove_idle(_idleCallback, _idleArgument);
}

bool Fl_IpcManager::_watch(fd_t fd, int when, Fl_IpcEpollRelay::handler_t handler, IpcLink* link) {
  if (fd < 0)
    return true;  // nothing to watch
  if (Fl_IpcEpollRelay::direct(fd)) {
    Fl::add_fd(fd, when, handler, link);
    return true;
  }
  return _relay.add(fd, when, handler, link);
}

void Fl_IpcManager::_unwatch(fd_t fd, int when) {
  if (fd < 0)
    return;
  if (!Fl_IpcEpollRelay::direct(fd))
    _relay.remove(fd, when);
  else if (when == (FL_READ | FL_WRITE))
    Fl::remove_fd(fd);
  else
    Fl::remove_fd(fd, when);
}

void Fl_IpcManager::_add(IpcLink* link) {
  bool watched = _watch(link->fd(), FL_READ, _onInput, link);
  IpcManager::_add(link);
  _flFiles.append(linkfd_t{link, link->fd()});
  if (!watched) {
    error("link %d: no descriptor set can watch it, closing\n", link->fd());
    link->close();
  }
}

void Fl_IpcManager::_remove(IpcLink* link, bool immediate) {
  for (index_t i = _flFiles.size(); i-- > 0;) {
    if (_flFiles[i].link != link)
      continue;
    _unwatch(_flFiles[i].fd, FL_READ | FL_WRITE);
    _flFiles.remove(i, 1);
  }
  _suspended.erase(std::remove(_suspended.begin(), _suspended.end(), link), _suspended.end());
  IpcManager::_remove(link, immediate);
}

void Fl_IpcManager::_pendingOutput(IpcLink* link, bool on) {
  if (!on)
    _unwatch(link->fd(), FL_WRITE);
  else if (!_watch(link->fd(), FL_WRITE, _onOutput, link))
    link->close();  // its read watch failed the same way already
}

// A link that does not take input now loses its read watch until it does
// again, as the base loop leaves it out of its wait: one inside its own
// input hook (a handler runs nested passes) until the hook returns, and a
// listener holding its input (no descriptor for a waiting connection)
// until its retry timer ends the hold. Watched, either would wake every
// wait at once for what is still waiting on its descriptor.
void Fl_IpcManager::_onInput(int, void* arg) {
  IpcLink* link = static_cast<IpcLink*>(arg);
  Fl_IpcManager* self = static_cast<Fl_IpcManager*>(link->manager());
  if (_takesInput(link))
    link->_onInput();
  if (self->_links.find(link) >= 0 && !_takesInput(link))  // the hook may have closed or deleted it
    self->_suspendInput(link);
  self->_resumeInput();
}

bool Fl_IpcManager::_takesInput(const IpcLink* link) { return !link->inputBusy() && !link->inputHeld(); }

void Fl_IpcManager::_suspendInput(IpcLink* link) {
  if (std::find(_suspended.begin(), _suspended.end(), link) != _suspended.end())
    return;
  _unwatch(link->fd(), FL_READ);
  _suspended.push_back(link);
}

// Removed links leave the list at once, so every pointer in it is live.
void Fl_IpcManager::_resumeInput() {
  for (size_t i = _suspended.size(); i-- > 0;) {
    IpcLink* link = _suspended[i];
    if (!_takesInput(link))
      continue;
    _suspended.erase(_suspended.begin() + static_cast<std::ptrdiff_t>(i));
    _watch(link->fd(), FL_READ, _onInput, link);
  }
}

void Fl_IpcManager::_onOutput(int, void* link) { static_cast<IpcLink*>(link)->_onOutput(); }

// One FLTK timeout at a time, for the earliest timer. Timers are on the
// loop's monotonic clock, so the delay is measured on it too.
void Fl_IpcManager::_armTimeOut(UtilTime64 when) {
  int64_t delay =
      static_cast<int64_t>(static_cast<uint64_t>(when)) - static_cast<int64_t>(static_cast<uint64_t>(clock()));
  Fl::add_timeout(static_cast<double>(delay) * 1e-6, _doTimeOuts, this);
  _flNextTimeOut = when;
}

void Fl_IpcManager::_addTimeOut(timeout_t& tout) {
  if (!_timeOuts.size() || tout.when < _timeOuts[0].when) {
    if (_flNextTimeOut > tout.when) {
      Fl::remove_timeout(_doTimeOuts, this);
      _flNextTimeOut = 0;
    }
    if (!_flNextTimeOut)
      _armTimeOut(tout.when);
  }
  IpcManager::_addTimeOut(tout);
}

void Fl_IpcManager::_doTimeOuts(void* manager) { static_cast<Fl_IpcManager*>(manager)->_serveTimeOuts(); }

bool Fl_IpcManager::_serveTimeOuts() {
  if (_flNextTimeOut)
    Fl::remove_timeout(_doTimeOuts, this);  // nothing when FLTK is firing it
  _flNextTimeOut = 0;
  bool ran = IpcManager::_doTimeOuts();
  _resumeInput();  // a timer may have ended a hold
  // A callback that added an earlier timer has armed it already.
  if (_timeOuts.size() && !_flNextTimeOut)
    _armTimeOut(_timeOuts[0].when);
  return ran;
}

void Fl_IpcManager::setIdle(idlecallback_t callback, void* argument) {
  if (callback == _idleCallback && argument == _idleArgument)
    return;
  if (_idleCallback)
    Fl::remove_idle(_idleCallback, _idleArgument);
  if (callback)
    Fl::add_idle(callback, argument);
  IpcManager::setIdle(callback, argument);
}

// Links closed during the last wait are deleted even when it was the last
// window's, so that their close hooks run.
void Fl_IpcManager::run() {
  _stopped = false;
  for (;;) {
    int shown = Fl::wait();
    _doRemove();
    if (!shown || _stopped)
      return;
  }
}

// FLTK runs a due timeout only at the start of its next wait, which then
// blocks: timers that ended this wait (or were due before it) run now, so a
// nested pass waiting for a timer returns. Fl::wait() itself returns at
// once while no window is shown, but links and timers still need serving
// (a program waiting for a server before its window opens).
void Fl_IpcManager::update() {
  const bool due = _timeOuts.size() && _timeOuts[0].when <= clock();
  if (!due && (Fl::first_window() || _links.size() || _timeOuts.size() || _idleCallback))
    Fl::wait(forever);
  _serveTimeOuts();
  _doRemove();
}

void Fl_IpcManager::refresh() {
  Fl::wait(0.0);
  _serveTimeOuts();
  _doRemove();
}
