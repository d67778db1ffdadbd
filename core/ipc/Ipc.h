#pragma once

// Descriptor type and the plain descriptor calls every link and loop uses.
// All members are static; the class only groups them (and lets links call
// them unqualified through their bases).
class Ipc {
 public:
  // A descriptor: -1 stands for none.
  typedef int fd_t;

  static fd_t closed() { return -1; }
  static bool valid(fd_t fd) { return fd >= 0; }

  // The system's read and write: bytes moved, or -1 with errno set.
  static int read(fd_t fd, void* buffer, int count);
  static int write(fd_t fd, const void* buffer, int count);

  // Closes fd and sets it to -1; a negative fd is left alone and gives 0.
  // Returns the system's result.
  static int close(fd_t& fd);

  // True when the last failed call (errno) only means "nothing yet": the
  // descriptor is non-blocking and had nothing to give or no room, or the
  // call was interrupted. Such a failure never ends a link.
  static bool wouldBlock();
};
