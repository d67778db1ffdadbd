/*
 * Opens listening, accepted and outgoing TCP sockets and hands them out non-blocking. Outgoing
 * connections share one path: _connect starts the connect through openTcpClientSocket with a flag,
 * then polls until it is decided or the deadline passes. openTcpClientSocket without a flag calls
 * _connect in turn, and the flag pointer passed there is what ends the mutual call.
 */
#include "IpcNetTcp.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

IpcNet::fd_t IpcNetTcp::_socketDefaults(fd_t fd) { return socketNoDelay(socketBlocking(fd, false), true); }

IpcNet::fd_t IpcNetTcp::openTcpListenSocket(int port, int* oport) {
  // Address reuse is checked at bind, so it must be set first; otherwise a restarted server could
  // be refused its port while old connections linger in TIME_WAIT.
  fd_t fd = socketReuseAddress(::socket(AF_INET, SOCK_STREAM, 0), true);
  fd = socketBind(fd, port, oport);
  if (fd >= 0 && ::listen(fd, SOMAXCONN) != 0)
    close(fd);
  return socketBlocking(fd, false);
}

IpcNet::fd_t IpcNetTcp::openTcpServerSocket(fd_t lsock, address_t& client) {
  sockaddr_in sin{};
  socklen_t len = sizeof sin;
  fd_t fd = ::accept(lsock, reinterpret_cast<sockaddr*>(&sin), &len);
  if (fd < 0)
    return -1;
  client = address_t();
  std::memcpy(client.addressData, &sin, sizeof sin);
  // On Linux an accepted socket does not inherit O_NONBLOCK from the listener.
  return _socketDefaults(fd);
}

IpcNet::fd_t IpcNetTcp::openTcpServerSocket(fd_t lsock) {
  address_t client;
  return openTcpServerSocket(lsock, client);
}

IpcNet::fd_t IpcNetTcp::openTcpClientSocket(const address_t& server, bool* async) {
  if (!async)
    return _connect(server, connectTimeOutMs);
  *async = false;
  fd_t fd = _socketDefaults(::socket(AF_INET, SOCK_STREAM, 0));
  if (fd < 0)
    return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(server.addressData), sizeof(sockaddr_in)) == 0)
    return fd;
  // errno is read before close, which could overwrite it.
  if (errno == EINPROGRESS) {
    *async = true;
    return fd;
  }
  close(fd);
  return -1;
}

IpcNet::fd_t IpcNetTcp::openTcpClientSocket(const char* host, int port, bool* async) {
  address_t server;
  if (!makeAddress(host, port, server))
    return -1;
  return openTcpClientSocket(server, async);
}

bool IpcNetTcp::openTcpClientSocketAsync(fd_t fd) {
  int error = 0;
  socklen_t len = sizeof error;
  // Ask only once the socket is writable: a connect still in progress also reads as error 0.
  // Reading clears the error, so a second call could report success.
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

IpcNet::fd_t IpcNetTcp::_connect(const address_t& server, int timeoutMs) {
  bool inProgress = false;
  fd_t fd = openTcpClientSocket(server, &inProgress);
  if (fd < 0 || !inProgress)
    return fd;
  // Wait for the outcome against a deadline: poll may return early on signals.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Also keeps a negative time from poll, which would take it as waiting forever.
    if (left.count() <= 0)
      break;
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    // A refused connect wakes poll as well, so the socket's error decides between success and
    // failure.
    if (n > 0)
      return openTcpClientSocketAsync(fd) ? fd : (close(fd), -1);
    if (n < 0 && errno != EINTR)
      break;
  }
  close(fd);
  return -1;
}

bool IpcNetTcp::openTcpConnection(const address_t& server, linkdata_t& ldata) {
  fd_t fd = _connect(server, connectTimeOutMs);
  if (fd < 0)
    return false;
  ldata.fd = fd;
  ldata.address = server;
  ldata.port = addressPort(server);
  ldata.type = TCPSOCKET;
  return true;
}

bool IpcNetTcp::openTcpConnection(const char* host, int port, linkdata_t& ldata) {
  address_t first;
  if (!makeAddress(host, port, first))
    return false;
  if (openTcpConnection(first, ldata))
    return true;
  // A name may stand for several hosts: try the others, each as bounded.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (!host || getaddrinfo(host, nullptr, &hints, &found) != 0)
    return false;
  bool connected = false;
  for (addrinfo* ai = found; ai && !connected; ai = ai->ai_next) {
    // Copying first keeps the canonical name; only the address bytes are replaced.
    address_t other = first;
    sockaddr_in sin = *reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    // getaddrinfo was given no service, so its entries carry port 0.
    sin.sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(other.addressData, &sin, sizeof sin);
    // Skips the address already tried. A name with three unreachable addresses can take 3 x 5000
    // ms = 15 s.
    if (other != first)
      connected = openTcpConnection(other, ldata);
  }
  freeaddrinfo(found);
  return connected;
}
