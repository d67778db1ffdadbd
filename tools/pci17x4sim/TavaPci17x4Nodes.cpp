/*
 * Routes driver calls to boards through two maps under one mutex: paths to the boards that answer
 * for them, and open descriptors to the boards they were opened on. A successful open() adds a
 * descriptor, ioctl() and mmap() look it up, and close() takes it out again. Lookups copy the
 * shared pointer under the lock and the board is called after its release, so a wait blocking in
 * one board does not hold up calls on another. The functions at the end wrap the shared instance
 * as plain function pointers.
 */
#include "TavaPci17x4Nodes.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>

TavaPci17x4Nodes& TavaPci17x4Nodes::instance() {
  static TavaPci17x4Nodes* nodes = new TavaPci17x4Nodes;  // never destroyed: calls may come during exit
  return *nodes;
}

void TavaPci17x4Nodes::attach(const std::string& path, std::shared_ptr<TavaPci17x4StandIn> board) {
  std::lock_guard lock(_mutex);
  _nodes[path] = std::move(board);
}

void TavaPci17x4Nodes::detachAll() {
  std::lock_guard lock(_mutex);
  _nodes.clear();
}

bool TavaPci17x4Nodes::ownsPath(const char* path) const {
  std::lock_guard lock(_mutex);
  // A null path is turned away before count() would build a std::string from it, which is
  // undefined.
  return path && _nodes.count(path);
}

bool TavaPci17x4Nodes::ownsFd(int fd) const { return _board(fd) != nullptr; }

std::shared_ptr<TavaPci17x4StandIn> TavaPci17x4Nodes::_board(int fd) const {
  std::lock_guard lock(_mutex);
  auto it = _open.find(fd);
  return it == _open.end() ? nullptr : it->second;
}

int TavaPci17x4Nodes::open(const char* path, int flags) {
  std::shared_ptr<TavaPci17x4StandIn> board;
  {
    std::lock_guard lock(_mutex);
    auto it = path ? _nodes.find(path) : _nodes.end();
    if (it != _nodes.end())
      board = it->second;
  }
  if (!board) {
    errno = ENOENT;
    return -1;
  }
  if ((flags & O_ACCMODE) != O_RDWR) {
    errno = EACCES;
    return -1;
  }
  int fd = board->open();
  if (fd >= 0) {
    std::lock_guard lock(_mutex);
    _open[fd] = board;
  }
  return fd;
}

int TavaPci17x4Nodes::ioctl(int fd, unsigned long cmd, void* arg) {
  std::shared_ptr<TavaPci17x4StandIn> board = _board(fd);
  if (!board) {
    errno = EBADF;
    return -1;
  }
  return board->ioctl(fd, cmd, arg);
}

void* TavaPci17x4Nodes::mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset,
                             void* (*real)(void*, size_t, int, int, int, off_t)) {
  std::shared_ptr<TavaPci17x4StandIn> board = _board(fd);
  if (!board) {
    errno = EBADF;
    return MAP_FAILED;
  }
  // The ring exists only after a DMA set-up, so mapping before that fails with EINVAL, as does a
  // private mapping.
  if (!(flags & MAP_SHARED) || !board->mappable(length, long(offset))) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  return real(addr, length, prot, flags, fd, offset);
}

int TavaPci17x4Nodes::close(int fd) {
  std::shared_ptr<TavaPci17x4StandIn> board;
  {
    std::lock_guard lock(_mutex);
    auto it = _open.find(fd);
    if (it == _open.end()) {
      errno = EBADF;
      return -1;
    }
    // The entry goes before the board closes the descriptor: once closed, the kernel may give the
    // same number to another open(), whose new entry must not be erased here.
    board = std::move(it->second);
    _open.erase(it);
  }
  board->close(fd);
  return 0;
}

namespace {
int seamOpen(const char* path, int flags) { return TavaPci17x4Nodes::instance().open(path, flags); }
int seamIoctl(int fd, unsigned long cmd, void* arg) { return TavaPci17x4Nodes::instance().ioctl(fd, cmd, arg); }
void* seamMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return TavaPci17x4Nodes::instance().mmap(addr, length, prot, flags, fd, offset, ::mmap);
}
int seamClose(int fd) { return TavaPci17x4Nodes::instance().close(fd); }
const pci17x4::system_t kSeam = {seamOpen, seamIoctl, seamMmap, ::munmap, seamClose};
}  // namespace

const pci17x4::system_t& TavaPci17x4Nodes::system() { return kSeam; }
