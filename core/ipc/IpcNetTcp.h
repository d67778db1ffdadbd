#pragma once

#include "IpcNet.h"

// TCP sockets. Static functions only; every descriptor result is -1 on
// failure, with whatever was opened closed again.
class IpcNetTcp : public IpcNet {
 public:
  // A connect that takes longer than this per address gives up, so that an
  // unreachable host cannot hold a loop for the kernel's two minutes.
  static constexpr int connectTimeOutMs = 5000;

  // Non-blocking and without delayed sends. Applied to every accepted and
  // every outgoing socket. The protocols here are short command and reply
  // lines: one held back behind an unacknowledged one arrives late, or never
  // when the connection is reset meanwhile. No linger option, so closing
  // never blocks the loop.
  static fd_t _socketDefaults(fd_t fd);

  // A non-blocking socket listening on port (0: any free port, reported
  // through oport) with address reuse and the system's largest backlog, so
  // that a burst of clients waits to be accepted instead of timing out.
  static fd_t openTcpListenSocket(int port, int* oport);

  // Accepts one connection (the peer's address into client) and applies
  // _socketDefaults; -1 also when no connection is waiting (errno tells
  // which: EAGAIN then, EMFILE or ENFILE when no descriptor is left).
  static fd_t openTcpServerSocket(fd_t lsock, address_t& client);
  static fd_t openTcpServerSocket(fd_t lsock);

  // async null: connects, waiting at most connectTimeOutMs. async given:
  // starts the connect and returns at once, *async true while it is in
  // progress (see openTcpClientSocketAsync).
  static fd_t openTcpClientSocket(const address_t& server, bool* async);
  static fd_t openTcpClientSocket(const char* host, int port, bool* async);
  // True when the connect in progress on fd has succeeded.
  static bool openTcpClientSocketAsync(fd_t fd);

  // Links to a server, blocking the caller until connected, refused or timed
  // out. By name every IPv4 address of the name is tried in turn, each for at
  // most connectTimeOutMs. On success ldata holds the descriptor, the
  // server's address and name, its port and the kind TCPSOCKET.
  static bool openTcpConnection(const address_t& server, linkdata_t& ldata);
  static bool openTcpConnection(const char* host, int port, linkdata_t& ldata);

 private:
  static fd_t _connect(const address_t& server, int timeoutMs);
};
