// TavaClientHandles: the set of live handles of the client library. A
// handle is the address of its client object; it is looked up here before
// anything reads through it, so a made-up, odd or closed handle is refused
// without touching memory.
//
// Threads: every function may be called from any thread. A handle that one
// thread closes while another still uses it is the caller's error; the set
// itself stays consistent.
#pragma once

class client_t;

class TavaClientHandles {
 public:
  // Makes the object's handle live; false when memory runs out.
  static bool add(client_t* client) noexcept;
  // The live object of the handle, or null.
  static client_t* find(unsigned long handle) noexcept;
  // Takes the handle out of the set; its object, or null when it was not live.
  static client_t* remove(unsigned long handle) noexcept;
};
