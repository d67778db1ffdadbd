#pragma once

#include "IpcNetTcp.h"
#include "IpcNetUdp.h"
#include "IpcSerial.h"
#include "UtilArray.h"

class IpcManager;

// One open descriptor (socket, listening socket, datagram socket, serial
// port, pipe) that belongs to one event loop, with its output queue.
//
// Ownership: create links with new; the constructor registers the link
// with its manager, which owns it from then on. close() (or the end-of-input
// or read-error hook) hands it back: after the current pass the manager
// calls _onClose() and deletes it. Deleting a registered link directly
// removes it at once, without _onClose(). The link owns and closes its
// descriptor.
//
// A write error drops the queued and all further output but keeps the link
// until its input ends: what the peer sent before it hung up is still
// handled.
//
// Threads: a link is used only on the thread that runs its manager.
//
// The underscore members are hooks for subclasses and for event loops
// (the manager and loops that override it call them); programs call the
// members without underscore.
class IpcLink : public IpcSerial, public IpcNetTcp, public IpcNetUdp {
 public:
  // Output queued beyond this means the peer does not read: the link is
  // closed with a warning rather than let memory grow without bound.
  static constexpr unsigned maxQueued = 64u << 20;

  // A GENERIC link on fd without an address.
  IpcLink(fd_t fd, IpcManager* mgr);
  // Copies the record (descriptor, address and name, port, kind).
  IpcLink(const linkdata_t& ldata, IpcManager* mgr);
  IpcLink(const IpcLink&) = delete;
  IpcLink& operator=(const IpcLink&) = delete;
  virtual ~IpcLink();

  // Reads up to nbytes through _read. Returns the bytes read, or 0: at the
  // end of input or on an error (after _onReadEof() / _onReadError() ran),
  // and also when nothing is there yet (no hook runs then).
  int read(void* buffer, int nbytes);
  // Sends through _write, queueing what the descriptor does not take yet:
  // returns nbytes (nbytes unchanged when below 1), or 0 when the data was
  // dropped: on or after a write error (_onWriteError() ran once) or when
  // the queue would pass maxQueued (the link is closed).
  int write(const void* buffer, int nbytes);
  int write(const char* str);
  int write(const UtilString& str);

  // Leaves the manager's list now; deleted after the current pass. Any
  // handler may call it, also on its own link.
  void close();

  fd_t fd() const { return _data.fd; }
  const linkdata_t& data() const { return _data; }
  IpcManager* manager() const { return _manager; }
  // 1 while output is queued, else 0.
  int pending() const { return _queued() > 0 ? 1 : 0; }
  // True while the link's input hook runs and must not be entered again; a
  // loop that waits elsewhere should not watch it for input meanwhile.
  bool inputBusy() const { return _inputBusy; }
  // True while the link asks not to be watched for input for a while (a
  // listener that has no descriptor left for a new connection).
  bool inputHeld() const { return _inputHeld; }

  // Hooks, called on the loop's thread.
  virtual void _onClose();       // once, just before the manager deletes the link
  virtual void _onReadEof();     // base: close()
  virtual void _onReadError();   // base: close()
  virtual void _onWriteError();  // base: nothing (output is already dropped)
  // Asked by listeners whether someone takes a new connection; base: the
  // manager's answer. True means the taker owns ldata.fd.
  virtual bool _onTcpConnection(const linkdata_t& ldata);
  // The transfer itself: bytes moved, 0 at end of input (read) or when
  // nothing was taken (write), -1 on failure with errno set (EAGAIN counts
  // as nothing yet). Base: -1 (a link that reads or writes overrides them).
  virtual int _read(void* buffer, int nbytes);
  virtual int _write(const void* buffer, int nbytes);
  virtual void _onInput() = 0;  // the descriptor is readable
  virtual void _onOutput();     // the descriptor is writable: sends queued output

 protected:
  // Appends to the queue without trying the descriptor and without telling
  // the manager. False (and the link closed) when the queue would overflow.
  bool _queue(const void* buffer, int nbytes);

  linkdata_t _data;
  IpcManager* _manager;             // null once the manager has let go
  UtilArray<char, 0u> _sendBuffer;  // queued output; sent from _sendOffset on
  unsigned _sendOffset = 0;
  // Set by a link while its input hook runs: a handler may run nested
  // passes of the loop, which then give this link no input (its bytes wait,
  // in order, in the descriptor).
  bool _inputBusy = false;
  bool _inputHeld = false;      // see inputHeld()
  bool _outputDropped = false;  // a write failed: nothing more is sent

 private:
  friend class IpcManager;
  unsigned _queued() const { return _sendBuffer.size() - _sendOffset; }
  void _writeFailed();
  void _consume(unsigned nbytes);
  int _transferResult(int result) const;
};
