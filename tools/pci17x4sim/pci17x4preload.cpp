// Preloadable stand-in for the A/D board's kernel driver:
//
//   LD_PRELOAD=libtqpci17x4preload.so TQserver ...
//
// answers for one board's device node and passes every other call on to the
// C library. Set up from the environment at the first call:
//   TQ_PCI17X4_NODE    device node answered for (default /dev/pci1744e0);
//                      a name with "ul" is the 20 MHz UL variant
//   TQ_PCI17X4_SIGNAL  raw capture file to play, over and over (default: a
//                      rotor of 20 blades at 100 revolutions per second with
//                      a once-per-revolution tag)
//   TQ_PCI17X4_PACE    speed-up over the programmed sample rate (default 1;
//                      0: as fast as the board can be filled)
//   TQ_PCI17X4_FAULT   kind:block, one of fifo, timeout, io, lap, striking
//                      when the DMA has completed that many blocks
// A setting that cannot be used is reported on standard error and the
// default taken.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TavaBoardSignalBlades.h"
#include "TavaBoardSignalCapture.h"
#include "TavaPci17x4Nodes.h"

namespace {

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::shared_ptr<TavaBoardSignal> signalFromEnvironment() {
  const char* path = std::getenv("TQ_PCI17X4_SIGNAL");
  if (path && *path) {
    if (std::shared_ptr<TavaBoardSignal> capture = TavaBoardSignalCapture::open(path))
      return capture;
    std::fprintf(stderr, "pci17x4 stand-in: cannot play %s, using the built-in rotor\n", path);
  }
  return std::make_shared<TavaBoardSignalBlades>(TavaBoardSignalBlades::rotor_t{});
}

void paceFromEnvironment(TavaPci17x4StandIn& board) {
  const char* text = std::getenv("TQ_PCI17X4_PACE");
  char* end = nullptr;
  double speedup = text && *text ? std::strtod(text, &end) : 1.0;
  if (text && *text && (*end || !(speedup >= 0))) {
    std::fprintf(stderr, "pci17x4 stand-in: pace \"%s\" is not a number >= 0, using 1\n", text);
    speedup = 1.0;
  }
  board.pace(speedup == 0 ? TavaPci17x4StandIn::PACE_UNPACED : TavaPci17x4StandIn::PACE_PROGRAMMED, speedup);
}

void faultFromEnvironment(TavaPci17x4StandIn& board) {
  const char* text = std::getenv("TQ_PCI17X4_FAULT");
  if (!text || !*text)
    return;
  static const struct {
    const char* name;
    TavaPci17x4StandIn::fault_t kind;
  } kinds[] = {{"fifo", TavaPci17x4StandIn::FAULT_FIFO},
               {"timeout", TavaPci17x4StandIn::FAULT_TIMEOUT},
               {"io", TavaPci17x4StandIn::FAULT_IO},
               {"lap", TavaPci17x4StandIn::FAULT_LAP}};
  const char* colon = std::strchr(text, ':');
  char* end = nullptr;
  unsigned long long block = colon ? std::strtoull(colon + 1, &end, 10) : 0;
  for (const auto& k : kinds)
    if (colon && end != colon + 1 && !*end && std::string(text, colon) == k.name) {
      board.fault(k.kind, block);
      return;
    }
  std::fprintf(stderr, "pci17x4 stand-in: fault \"%s\" is not kind:block (fifo, timeout, io, lap), none set\n", text);
}

TavaPci17x4Nodes& nodes() {
  static TavaPci17x4Nodes& configured = []() -> TavaPci17x4Nodes& {
    const char* node = std::getenv("TQ_PCI17X4_NODE");
    std::string path = node && *node ? node : "/dev/pci1744e0";
    auto board = std::make_shared<TavaPci17x4StandIn>(path.find("ul") != std::string::npos, signalFromEnvironment());
    paceFromEnvironment(*board);
    faultFromEnvironment(*board);
    TavaPci17x4Nodes::instance().attach(path, board);
    return TavaPci17x4Nodes::instance();
  }();
  return configured;
}

using open_t = int (*)(const char*, int, ...);
using openat_t = int (*)(int, const char*, int, ...);

mode_t modeArgument(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(ap, int)) : 0;
}

int openVia(const char* name, const char* path, int flags, mode_t mode) {
  if (nodes().ownsPath(path))
    return nodes().open(path, flags);
  static open_t real = next<open_t>(name);
  return real(path, flags, mode);
}

int openatVia(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  if (nodes().ownsPath(path))
    return nodes().open(path, flags);
  static openat_t real = next<openat_t>(name);
  return real(dirfd, path, flags, mode);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArgument(flags, ap);
  va_end(ap);
  return openVia("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArgument(flags, ap);
  va_end(ap);
  return openVia("open64", path, flags, mode);
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  return openVia("open", path, flags, 0);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  return openVia("open64", path, flags, 0);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArgument(flags, ap);
  va_end(ap);
  return openatVia("openat", dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArgument(flags, ap);
  va_end(ap);
  return openatVia("openat64", dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (nodes().ownsFd(fd))
    return nodes().ioctl(fd, request, arg);
  static auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
  return real(fd, request, arg);
}

__attribute__((visibility("default"))) void* mmap(void* addr, size_t length, int prot, int flags, int fd,
                                                  off_t offset) noexcept {
  static auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  // Anonymous maps (the allocator's) never touch the registry.
  if (fd < 0 || (flags & MAP_ANONYMOUS) || !nodes().ownsFd(fd))
    return real(addr, length, prot, flags, fd, offset);
  return nodes().mmap(addr, length, prot, flags, fd, offset, real);
}

__attribute__((visibility("default"))) void* mmap64(void* addr, size_t length, int prot, int flags, int fd,
                                                    off_t offset) noexcept {
  return mmap(addr, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) int close(int fd) {
  if (nodes().ownsFd(fd))
    return nodes().close(fd);
  static auto real = next<int (*)(int)>("close");
  return real(fd);
}
}
