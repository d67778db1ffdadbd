#pragma once

#include "Fl_IpcEpollRelay.h"
#include "IpcManager.h"
#include "UtilArray.h"

#include <vector>

// The core event loop run by FLTK's: the descriptors of its links, its
// timers and its idle work are served by FLTK's descriptor, timeout and
// idle callbacks, so link handlers, timers, idle work and widget callbacks
// all run on the one user-interface thread. Everything else (link list,
// deferred removal of closed links, the sorted timer queue on the loop's
// monotonic clock, logging, listeners, discovery, the wake-up pipe for
// other threads) is the base loop's. Descriptors of any number are served:
// those FLTK cannot hold go through an epoll relay. As in the base loop, a
// link that takes no input for a while (inside its own input hook, or a
// listener holding its input for want of a descriptor) is not watched for
// input meanwhile.
//
// Threads: the FLTK thread only, except the base's wakeUp().
// Ownership: the links belong to the base manager; the bridge keeps plain
// pointers to them while they are registered. Destroying the bridge takes
// all its watches, its timeout and its idle work out of FLTK before the
// base deletes the links.
class Fl_IpcManager : public IpcManager {
 public:
  // One registration of a link with FLTK: the link (not owned) and its
  // descriptor at that moment.
  struct linkfd_t {
    IpcLink* link;
    fd_t fd;
  };

  Fl_IpcManager(const char* name, bool verbose);
  ~Fl_IpcManager() override;

  // Waits and serves until no window is shown or stop() was called.
  void run() override;
  // One blocking wait (any event, descriptor or timeout; no wait when a
  // timer is due already), the timers due by then, and the deletion of the
  // links closed meanwhile. With no window shown it still serves the links
  // and timers; with nothing at all to wait for it returns at once.
  void update() override;
  // The same with a wait that never blocks: keeps the display alive during
  // long work.
  void refresh();
  // Installs or replaces the idle work (null removes it).
  void setIdle(idlecallback_t callback, void* argument) override;

  using IpcManager::_doTimeOuts;

 protected:
  void _add(IpcLink* link) override;
  void _remove(IpcLink* link, bool immediate) override;
  void _pendingOutput(IpcLink* link, bool on) override;
  void _addTimeOut(timeout_t& tout) override;

 private:
  static void _onInput(int fd, void* link);
  static void _onOutput(int fd, void* link);
  static void _doTimeOuts(void* manager);
  // Runs the due timers and arms FLTK for the next; true when any ran.
  bool _serveTimeOuts();
  void _armTimeOut(UtilTime64 when);
  bool _watch(fd_t fd, int when, Fl_IpcEpollRelay::handler_t handler, IpcLink* link);
  void _unwatch(fd_t fd, int when);
  // Whether the link is to be watched for input (the base loop's rule).
  static bool _takesInput(const IpcLink* link);
  void _suspendInput(IpcLink* link);
  // Watches again every suspended link that takes input now.
  void _resumeInput();

  UtilTime64 _flNextTimeOut = 0;  // when the one FLTK timeout is due; 0: none armed
  UtilArray<linkfd_t, 1024u> _flFiles;
  Fl_IpcEpollRelay _relay;
  // Links whose read watch is taken away while they take no input (inside
  // their input hook, or holding their input); given back when they do.
  std::vector<IpcLink*> _suspended;
};
