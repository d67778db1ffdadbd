/*
 * Forwards to the system's descriptor calls; wouldBlock() judges the errno they leave, so ask it
 * before another call changes that.
 */
#include "Ipc.h"

#include <cerrno>
#include <unistd.h>

int Ipc::read(fd_t fd, void* buffer, int count) {
  return static_cast<int>(::read(fd, buffer, static_cast<size_t>(count)));
}

int Ipc::write(fd_t fd, const void* buffer, int count) {
  return static_cast<int>(::write(fd, buffer, static_cast<size_t>(count)));
}

int Ipc::close(fd_t& fd) {
  if (fd < 0)
    return 0;
  int result = ::close(fd);
  // Reset even after a failed close, so a second call cannot close a reused number.
  fd = -1;
  return result;
}

bool Ipc::wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
