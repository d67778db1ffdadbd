#pragma once

#include <sys/select.h>
#include <unordered_map>

// Watches the descriptors FLTK cannot: Debian's FLTK 1.3 waits with
// select(), whose sets end at FD_SETSIZE (1024), and a descriptor beyond
// that ends the program. Such descriptors go into one epoll set, whose own
// descriptor (made early, so below the limit) FLTK does watch; when it is
// ready the relay calls the handlers of the ready descriptors, as FLTK
// would have. Handlers may add and remove watches, their own included.
// User-interface thread only.
class Fl_IpcEpollRelay {
 public:
  typedef void (*handler_t)(int fd, void* argument);

  // Whether FLTK can watch fd itself.
  static bool direct(int fd) { return fd < FD_SETSIZE; }

  Fl_IpcEpollRelay();
  Fl_IpcEpollRelay(const Fl_IpcEpollRelay&) = delete;
  Fl_IpcEpollRelay& operator=(const Fl_IpcEpollRelay&) = delete;
  ~Fl_IpcEpollRelay();

  // when: FL_READ or FL_WRITE, as for Fl::add_fd (a second handler of the
  // same kind replaces the first). False when the relay has no epoll set.
  bool add(int fd, int when, handler_t handler, void* argument);
  // Drops the watches of the kinds in when (FL_READ | FL_WRITE: all).
  void remove(int fd, int when);

 private:
  struct watch_t {
    handler_t read = nullptr;
    void* readArgument = nullptr;
    handler_t write = nullptr;
    void* writeArgument = nullptr;
  };
  static void _onReady(int fd, void* relay);
  void _dispatch();
  void _update(int fd, const watch_t& watch, bool known);

  std::unordered_map<int, watch_t> _watches;
  int _epoll = -1;
  bool _watched = false;  // the epoll descriptor is in FLTK's set
};
