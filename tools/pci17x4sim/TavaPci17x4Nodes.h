// TavaPci17x4Nodes: the process's stand-in A/D boards, each answering for one
// device node ("/dev/pci1714ul0", ...), and the descriptors opened on them.
// It serves the board interface's seam in tests (system()) and the
// preloadable library, which sends the calls for these nodes and
// descriptors here and every other call on to the C library.
//
// Thread-safe; boards are shared, so a board stays alive while a call on
// it runs even if it is detached meanwhile.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "TavaPci17x4StandIn.h"
#include "pci17x4.h"

class TavaPci17x4Nodes {
 public:
  static TavaPci17x4Nodes& instance();

  // The board answers for path from now on (replacing an earlier one).
  void attach(const std::string& path, std::shared_ptr<TavaPci17x4StandIn> board);
  // Forgets every node; descriptors still open stay usable until closed.
  void detachAll();

  bool ownsPath(const char* path) const;
  bool ownsFd(int fd) const;

  // The driver's entry points; -1 (MAP_FAILED for mmap) with errno: ENOENT
  // for a path no board answers for, EBADF for a descriptor of none.
  int open(const char* path, int flags);
  int ioctl(int fd, unsigned long cmd, void* arg);
  // Maps the board's ring through real (the C library's mmap or the next
  // one in the chain) once the board allows it.
  void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset,
             void* (*real)(void*, size_t, int, int, int, off_t));
  int close(int fd);

  // The board interface's seam answering from this registry (munmap is the
  // C library's: the ring is ordinary shared memory).
  static const pci17x4::system_t& system();

 private:
  std::shared_ptr<TavaPci17x4StandIn> _board(int fd) const;

  mutable std::mutex _mutex;
  std::map<std::string, std::shared_ptr<TavaPci17x4StandIn>> _nodes;
  std::map<int, std::shared_ptr<TavaPci17x4StandIn>> _open;
};
