#pragma once

#include "Ipc.h"
#include "UtilString.h"

#include <cstdint>

// IPv4 addresses, socket options, binding and datagrams. Static functions
// only. Every function that returns a descriptor returns -1 on failure and
// closes whatever it had opened; none reports why.
class IpcNet : public Ipc {
 public:
  // An IPv4 socket address with a cached host name.
  struct address_t {
    UtilString hostName;            // as last looked up or given; empty when unknown
    unsigned char addressData[64];  // a sockaddr_in (network order), the rest zero

    address_t();
    // Equal when the four address bytes are equal: port and name take no part.
    bool operator==(const address_t& other) const;
    bool operator!=(const address_t& other) const { return !(*this == other); }
  };

  // How a connection came about; decides what linkdata_t::port holds.
  enum linktype_t : int32_t {
    GENERIC = 0,      // a bare descriptor (serial port, pipe, listening or datagram socket)
    TCPSOCKET = 1,    // outgoing connection; port: the peer's port
    TCPLISTENER = 2,  // accepted by a TCP listener; port: the local listening port
    UDPEXPLORER = 3,  // accepted by the discovery explorer; port: its listening port
    UDPLISTENER = 4,  // opened back after a discovery datagram; port: the announced port
  };

  // What is known of a new connection.
  struct linkdata_t {
    fd_t fd = -1;
    address_t address;
    int32_t port = 0;
    linktype_t type = GENERIC;
  };

  // Clears addr and fills it for host and port. A null host gives the
  // wildcard address. Dotted text is taken as it stands (except 0.0.0.0 and
  // 255.255.255.255, which are looked up like names); any other text is
  // looked up by name: its first IPv4 address is taken and its canonical
  // name stored. False when no IPv4 address is found.
  static bool makeAddress(const char* host, int port, address_t& addr);
  // True when makeAddress takes host as it stands, without a look-up.
  static bool isDotted(const char* host);

  static UtilString hostName();                        // this machine's name
  static UtilString addressIp(const address_t& addr);  // dotted decimal
  static int addressPort(const address_t& addr);       // host order
  // Reverse look-up (every call, blocking the caller until answered, which
  // may take seconds: an event loop uses IpcManager::lookUpName instead);
  // the name, empty when unknown, is stored in addr and returned.
  static UtilString addressName(address_t& addr);
  static UtilString addressName(const address_t& addr);
  // The cached name when there is one, else the dotted address.
  static UtilString addressHost(const address_t& addr);

  // One stream receive: bytes received, 0 at the end of the stream, -1 on
  // failure, also when nothing is there yet (then wouldBlock() is true).
  static int recv(fd_t fd, void* buffer, int count);
  // One stream send: bytes taken, 0 when the socket has no room, -1 on failure.
  static int send(fd_t fd, const void* buffer, int count);
  // One datagram: the sender is stored in addr (name cleared). 0 when none
  // is waiting, -1 on failure.
  static int recv(fd_t fd, void* buffer, int count, address_t& addr);
  static int send(fd_t fd, const void* buffer, int count, const address_t& addr);
  // Bytes a stream socket holds that the peer has not taken yet (sent but
  // not acknowledged, or not sent); 0 when the system cannot tell.
  static int sendQueue(fd_t fd);

  // Options. Each returns fd, or closes it and returns -1 when the option
  // cannot be set; a negative fd passes through, so calls chain.
  static fd_t socketBlocking(fd_t fd, bool block);
  static fd_t socketBroadcast(fd_t fd, bool bcast);
  static fd_t socketReuseAddress(fd_t fd, bool reuse);
  static fd_t socketLinger(fd_t fd, bool enable, int seconds);
  // TCP only: noDelay sends every write at once instead of holding a short
  // one back while an earlier one is unacknowledged.
  static fd_t socketNoDelay(fd_t fd, bool noDelay);

  // Binds to the wildcard address and port (0: any free port); oport, when
  // given, receives the port bound. Closes fd and returns -1 on failure.
  static fd_t socketBind(fd_t fd, int port, int* oport);
  static bool socketAddress(fd_t fd, address_t& addr);

  // Once per process (every manager calls it): writes to a socket whose
  // peer has gone fail instead of ending the program.
  static void _initialize();
  static void _cleanup();
};
