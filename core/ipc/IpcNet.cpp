/*
 * Converts between address_t and the system's sockaddr_in, and wraps look-ups, socket options,
 * binding and single receives and sends. An address is kept as raw bytes: storeSockaddr writes
 * them, for makeAddress as well as for addresses learnt from the kernel, and toSockaddr reads them
 * back. The option and bind functions take a descriptor and hand it on, or -1 after a failure, so
 * they can be nested around a ::socket call. They rely on close leaving -1 in the variable it is
 * given.
 */
#include "IpcNet.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// toSockaddr and storeSockaddr copy a whole sockaddr_in, so the byte array must have room for one.
static_assert(sizeof(sockaddr_in) <= sizeof(IpcNet::address_t::addressData));

namespace {

sockaddr_in toSockaddr(const IpcNet::address_t& addr) {
  sockaddr_in sin;
  // Copied instead of cast, because a byte array guarantees neither the alignment nor the type
  // that access as a sockaddr_in needs.
  std::memcpy(&sin, addr.addressData, sizeof sin);
  return sin;
}

void storeSockaddr(IpcNet::address_t& addr, const sockaddr_in& sin) {
  std::memset(addr.addressData, 0, sizeof addr.addressData);
  std::memcpy(addr.addressData, &sin, sizeof sin);
}

// Dotted text that makeAddress takes as it stands.
bool parseDotted(const char* host, in_addr& parsed) {
  // s_addr is in network order, hence htonl on the constants. inet_pton wants all four parts, so
  // "10.1" fails here and makeAddress passes it to getaddrinfo.
  return host && inet_pton(AF_INET, host, &parsed) == 1 && parsed.s_addr != htonl(INADDR_ANY) &&
         parsed.s_addr != htonl(INADDR_BROADCAST);
}

}  // namespace

IpcNet::address_t::address_t() { std::memset(addressData, 0, sizeof addressData); }

bool IpcNet::address_t::operator==(const address_t& other) const {
  return toSockaddr(*this).sin_addr.s_addr == toSockaddr(other).sin_addr.s_addr;
}

bool IpcNet::makeAddress(const char* host, int port, address_t& addr) {
  addr = address_t();
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  // The cast keeps the low 16 bits, so 65537 would become port 1.
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_ANY);
  if (host) {
    in_addr parsed{};
    if (parseDotted(host, parsed)) {
      sin.sin_addr = parsed;
    } else {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_CANONNAME;
      addrinfo* found = nullptr;
      if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
      sin.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
      // Must come before freeaddrinfo, which releases the canonical name together with the list.
      addr.hostName = UtilString(found->ai_canonname ? found->ai_canonname : host);
      freeaddrinfo(found);
    }
  }
  storeSockaddr(addr, sin);
  return true;
}

bool IpcNet::isDotted(const char* host) {
  in_addr parsed{};
  return parseDotted(host, parsed);
}

UtilString IpcNet::hostName() {
  char name[4097] = {};
  // Offering one byte less than the buffer keeps the final zero even if a long name is cut without
  // a terminator.
  if (gethostname(name, sizeof name - 1) != 0)
    return UtilString();
  return UtilString(name);
}

UtilString IpcNet::addressIp(const address_t& addr) {
  sockaddr_in sin = toSockaddr(addr);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
  return UtilString(text);
}

int IpcNet::addressPort(const address_t& addr) { return ntohs(toSockaddr(addr).sin_port); }

UtilString IpcNet::addressName(address_t& addr) {
  sockaddr_in sin = toSockaddr(addr);
  // A default-constructed address has family 0, which getnameinfo would refuse.
  sin.sin_family = AF_INET;
  char name[NI_MAXHOST] = {};
  // Without NI_NAMEREQD an address that has no name would come back as dotted text and be cached
  // as if it were one.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
    name[0] = 0;
  addr.hostName = UtilString(name);
  return addr.hostName;
}

UtilString IpcNet::addressName(const address_t& addr) {
  // The look-up result goes into the copy, so the caller's cached name stays as it was.
  address_t copy = addr;
  return addressName(copy);
}

UtilString IpcNet::addressHost(const address_t& addr) { return addr.hostName.len() ? addr.hostName : addressIp(addr); }

int IpcNet::recv(fd_t fd, void* buffer, int count) {
  ssize_t n = ::recv(fd, buffer, static_cast<size_t>(count), 0);
  // Would-block cannot become 0 as it does in send, because 0 already means the end of the stream.
  return n < 0 ? -1 : static_cast<int>(n);
}

int IpcNet::send(fd_t fd, const void* buffer, int count) {
  ssize_t n = ::send(fd, buffer, static_cast<size_t>(count), 0);
  if (n < 0)
    return wouldBlock() ? 0 : -1;
  return static_cast<int>(n);
}

int IpcNet::recv(fd_t fd, void* buffer, int count, address_t& addr) {
  sockaddr_in sin{};
  socklen_t len = sizeof sin;
  ssize_t n = ::recvfrom(fd, buffer, static_cast<size_t>(count), 0, reinterpret_cast<sockaddr*>(&sin), &len);
  if (n < 0)
    return wouldBlock() ? 0 : -1;
  // Reached for an empty datagram too: that also returns 0, but with addr filled, whereas addr is
  // untouched when nothing was waiting.
  addr.hostName = UtilString();
  storeSockaddr(addr, sin);
  return static_cast<int>(n);
}

int IpcNet::send(fd_t fd, const void* buffer, int count, const address_t& addr) {
  sockaddr_in sin = toSockaddr(addr);
  ssize_t n = ::sendto(fd, buffer, static_cast<size_t>(count), 0, reinterpret_cast<const sockaddr*>(&sin), sizeof sin);
  if (n < 0)
    return wouldBlock() ? 0 : -1;
  return static_cast<int>(n);
}

int IpcNet::sendQueue(fd_t fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? queued : 0;
}

IpcNet::fd_t IpcNet::socketBlocking(fd_t fd, bool block) {
  if (fd < 0)
    return fd;
  // F_SETFL replaces the whole flag set, so the current flags are read first and only O_NONBLOCK
  // is changed.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, block ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) < 0)
    close(fd);
  return fd;
}

namespace {

Ipc::fd_t setIntOption(Ipc::fd_t fd, int level, int option, int value) {
  // A negative fd skips the system call, so an earlier failure in a chain passes through
  // unchanged.
  if (fd >= 0 && setsockopt(fd, level, option, &value, sizeof value) != 0)
    Ipc::close(fd);
  return fd;
}

}  // namespace

IpcNet::fd_t IpcNet::socketBroadcast(fd_t fd, bool bcast) {
  return setIntOption(fd, SOL_SOCKET, SO_BROADCAST, bcast ? 1 : 0);
}

IpcNet::fd_t IpcNet::socketReuseAddress(fd_t fd, bool reuse) {
  return setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, reuse ? 1 : 0);
}

IpcNet::fd_t IpcNet::socketNoDelay(fd_t fd, bool noDelay) {
  return setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, noDelay ? 1 : 0);
}

IpcNet::fd_t IpcNet::socketLinger(fd_t fd, bool enable, int seconds) {
  if (fd < 0)
    return fd;
  linger lg{};
  lg.l_onoff = enable ? 1 : 0;
  // Enabled with 0 seconds, a later close drops unsent data and resets the connection; a larger
  // value lets close wait that long.
  lg.l_linger = seconds;
  if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0)
    close(fd);
  return fd;
}

IpcNet::fd_t IpcNet::socketBind(fd_t fd, int port, int* oport) {
  if (fd < 0)
    return fd;
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
    close(fd);
    return fd;
  }
  // For port 0 the kernel picks the number, so it is read back from the socket; if that fails, the
  // requested port is reported.
  if (oport) {
    address_t bound;
    *oport = socketAddress(fd, bound) ? addressPort(bound) : port;
  }
  return fd;
}

bool IpcNet::socketAddress(fd_t fd, address_t& addr) {
  sockaddr_in sin{};
  socklen_t len = sizeof sin;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0)
    return false;
  addr.hostName = UtilString();
  storeSockaddr(addr, sin);
  return true;
}

void IpcNet::_initialize() {
  static std::once_flag once;
  // The setting covers the whole process. With the signal ignored, writing to a closed peer fails
  // with EPIPE and send returns -1.
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void IpcNet::_cleanup() {}
