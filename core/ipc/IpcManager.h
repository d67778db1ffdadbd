#pragma once

#include "IpcLink.h"
#include "UtilArray.h"
#include "UtilTime64.h"

#include <atomic>
#include <poll.h>
#include <string>
#include <unordered_map>
#include <vector>

// The single-threaded event loop: owns a set of links and a list of
// one-shot timers, waits on all link descriptors at once (poll, so any
// descriptor number works), hands each ready link its input and output
// events, runs due timers, deletes closed links after each pass, runs idle
// work when nothing else happened, accepts 4-byte wake-up codes from other
// threads through a pipe, and logs with its name as prefix. Also the TCP
// listener and the two sides of discovery.
//
// Threads: everything runs on the thread that calls run() or update(),
// except wakeUp(), which any thread may call at any time. Name look-ups,
// reverse (lookUpName) and forward (lookUpAddress), run on a helper thread
// of the loop's own, which touches nothing but its requests and answers.
//
// A loop that waits elsewhere (inside a toolkit's loop) overrides the
// virtual members; its passes must run timers through _doTimeOuts() and end
// with _doRemove(). The underscore members are for links and such loops.
class IpcManager : public IpcNetTcp, public IpcNetUdp {
 public:
  typedef void (*idlecallback_t)(void* argument);
  typedef void (*timercallback_t)(void* argument);
  typedef void (*wakeupcallback_t)(int message, void* argument);

  // A one-shot timer. when is on the loop's monotonic clock (clock()), not
  // the wall clock, so that setting the system time moves no timer.
  struct timeout_t {
    UtilTime64 when;
    timercallback_t callback;
    void* argument;
  };

  // Link pointers (not owned). remove() puts the last pointer in the gap.
  class linkarray_t : public UtilArray<IpcLink*, 0u> {
   public:
    bool add(IpcLink* link);     // false for a pointer already present
    bool remove(IpcLink* link);  // false when absent
    int find(const IpcLink* link) const;
  };

  // name: prefix of every log line; the caller's text, which must outlive
  // the manager.
  IpcManager(const char* name, bool verbose);
  IpcManager(const IpcManager&) = delete;
  IpcManager& operator=(const IpcManager&) = delete;
  // Closes the wake-up pipe and deletes every link (no close hooks run).
  virtual ~IpcManager();

  // Passes until stop() or until there are no links, timers or idle work.
  virtual void run();
  // One pass: wait, dispatch, due timers, deletion of closed links, idle work.
  virtual void update();
  void stop() { _stopped = true; }

  // Logging with "name: " in front; callers end their formats with "\n".
  // message() prints to standard output and only when verbose; the others
  // to standard error; fatal() then ends the process with exit status 1.
  virtual void message(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  virtual void warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  virtual void error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  [[noreturn]] virtual void fatal(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // Idle work runs after every pass that had nothing else to do; while it is
  // set the loop never blocks. Null removes it.
  virtual void setIdle(idlecallback_t callback, void* argument);

  // Timers: at the wall-clock time abstime (converted to the loop's clock
  // once, now), or reltime microseconds from now (negative counts as 0).
  // Past times run in the next pass; equal times run in the order added.
  // No cancel: a timer whose argument is a link ends with that link.
  void addTimeOut(UtilTime64 abstime, timercallback_t callback, void* argument);
  void addTimeOut(int64_t reltime, timercallback_t callback, void* argument);
  // The loop's clock: monotonic microseconds.
  static UtilTime64 clock();

  // The first active link with the record's port and IPv4 address, or null.
  IpcLink* link(const linkdata_t& ldata) const;
  const char* name() const { return _name; }
  bool verbose() const { return _verbose; }

  // Wake-up codes. setWakeUp with a callback makes the pipe (once) and
  // sets the receiver; false when the pipe cannot be made. With null it
  // closes the write end (the reading link then ends by itself). wakeUp
  // (any thread): writes the 4-byte code in one write, blocking while the
  // pipe is full; false without a pipe. Codes are never mixed or lost; a
  // code that arrives while the callback is null is dropped.
  bool setWakeUp(wakeupcallback_t callback, void* argument);
  bool wakeUp(int message);

  // Listening. Each opens its socket and a link of this manager on it; new
  // connections go to _onTcpConnection (through the listening link).
  // addTcpListener: TCP on port (0: any, reported through oport).
  bool addTcpListener(int port, int* oport);
  // Broadcasts "IpcManager Connect <tcp port>" to port and accepts one
  // connection back per peer address (kind UDPEXPLORER).
  bool addUdpBroadcastExplorer(int port);
  // Hears those broadcasts on port and connects back to each new announcer
  // (kind UDPLISTENER).
  bool addUdpBroadcastListener(int port);

  // Every descriptor the listeners take for a peer stays below this (the
  // size of the descriptor sets of loops that wait with select). A listener
  // that gets none (the process's limit, or a descriptor at or above this)
  // is not watched for acceptRetryTime, so the loop does not spin on the
  // waiting connection, and says so once until it accepts again.
  static constexpr int maxDescriptors = 1024;
  static constexpr int64_t acceptRetryTime = 250000;  // microseconds

  // Reverse name look-ups never stop the loop: the name of addr's IPv4
  // address is stored in addr when known (kept for nameCacheTime, a failed
  // look-up too), else a look-up starts on a helper thread (one at a time,
  // one per address) and every link of that address still without a name
  // gets it when it arrives. Until then, and when it fails, addressHost()
  // gives the dotted form.
  void lookUpName(address_t& addr);
  static constexpr int64_t nameCacheTime = 600000000;  // microseconds
  // The blocking look-up the helper thread runs: the name, empty when there
  // is none. Null (the default) is the system's reverse look-up. Tests
  // replace it; it must be callable on any thread.
  typedef UtilString (*namelookup_t)(const address_t& addr);
  void setNameLookUp(namelookup_t lookUp) { _nameLookUp = lookUp; }

  // Forward look-ups never stop the loop either: found(argument, name,
  // addr) runs on the loop's thread in a later pass, with the address of
  // name and port as makeAddress makes it, or a null addr when name does
  // not resolve. Dotted text needs no look-up and so never waits behind
  // one; a name is looked up on the helper thread, in turn with the other
  // look-ups. found runs at once, with a null addr, only when no look-up
  // can be started (no pipe or thread to be had). name is copied; argument
  // must stay valid until found has run. Once the manager is gone, found
  // never runs.
  typedef void (*addressfound_t)(void* argument, const char* name, const address_t* addr);
  void lookUpAddress(const char* name, int port, addressfound_t found, void* argument);
  // The blocking look-up the helper thread runs for a name: makeAddress
  // (the default, null) or a test's own; callable on any thread.
  typedef bool (*addresslookup_t)(const char* name, int port, address_t& addr);
  void setAddressLookUp(addresslookup_t lookUp) { _addressLookUp = lookUp; }

  // The two steps that end a pass. _doTimeOuts: runs the timers due now
  // (true when any ran). _doRemove: _onClose() and delete for closed links.
  bool _doTimeOuts();
  void _doRemove();

  // Contracts with links and overriding loops (each override calls the base).
  virtual void _add(IpcLink* link);                     // once, from the link's constructor
  virtual void _remove(IpcLink* link, bool immediate);  // from close() (false) or the destructor (true)
  // pending true: the link's queue stopped being empty; watch its descriptor
  // for writability until it is called with false, then call _onOutput().
  virtual void _pendingOutput(IpcLink* link, bool pending);
  virtual void _addTimeOut(timeout_t& tout);  // inserts in order of due time
  // Whether someone takes a new connection: true means the taker made a
  // link that owns ldata.fd; false makes the asker close it. Base: false.
  virtual bool _onTcpConnection(const linkdata_t& ldata);

 protected:
  class wakeup_t;

  linkarray_t _links;
  linkarray_t _removed;
  UtilArray<timeout_t, 0u> _timeOuts;
  idlecallback_t _idleCallback = nullptr;
  void* _idleArgument = nullptr;
  bool _stopped = false;
  const char* _name;
  wakeupcallback_t _wakeCallback = nullptr;
  void* _wakeArgument = nullptr;
  std::atomic<fd_t> _wakeSocket{-1};
  bool _verbose;

 private:
  class resolver_t;
  struct name_t {
    std::string name;  // empty: none known
    UtilTime64 until;  // kept until then
    bool pending;      // a look-up is under way
  };

  bool _dispatch(int64_t waitUs);
  void _removeTimeOuts(const IpcLink* link);
  // A look-up ended (name empty when it failed).
  void _nameFound(uint32_t ip, const std::string& name);
  void _forgetOldNames();
  // The helper's link, made at the first look-up; null when no pipe can be made.
  resolver_t* _helper();
  std::vector<pollfd> _pollSet;       // rebuilt every pass
  std::vector<unsigned char> _ready;  // by descriptor: 1 readable, 2 writable, this pass
  int64_t _wallOffset = 0;            // wall clock minus loop clock, microseconds
  bool _wallOffsetKnown = false;
  resolver_t* _resolver = nullptr;  // a link of this loop, made at the first look-up
  namelookup_t _nameLookUp = nullptr;
  addresslookup_t _addressLookUp = nullptr;
  std::unordered_map<uint32_t, name_t> _names;  // by IPv4 address, network order
};
