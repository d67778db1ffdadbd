// TavaClientHandles: the set of live handles of the client library. A
// handle is the address of its client object; it is looked up here before
// anything reads through it, so a made-up, odd or closed handle is refused
// without touching memory.
//
// Threads: every function may be called from any thread. A handle that one
// thread closes while another still uses it is the caller's error; the set
// itself stays consistent.
#pragma once

#include <atomic>
#include <cstdint>

class client_t;

class TavaClientHandles {
 public:
  // Makes the object's handle live; false when memory runs out.
  static bool add(client_t* client) noexcept;
  // The live object of the handle, or null. Every accessor call looks its
  // handle up: the thread's last find answers without the lock and the
  // hash while nothing has been removed since.
  static client_t* find(unsigned long handle) noexcept {
    const cached_t& c = _cached;
    if (handle == c.handle && c.removals == _removals.load(std::memory_order_acquire))
      return c.client;
    return _find(handle);
  }
  // Takes the handle out of the set; its object, or null when it was not live.
  static client_t* remove(unsigned long handle) noexcept;

 private:
  struct cached_t {
    unsigned long handle;
    uint64_t removals;
    client_t* client;
  };
  static client_t* _find(unsigned long handle) noexcept;

  // Raised by every removal: a thread's cached look-up is good only while
  // nothing has been removed since, so a closed handle is never taken from it.
  static inline std::atomic<uint64_t> _removals{0};
  static inline thread_local cached_t _cached;
};
