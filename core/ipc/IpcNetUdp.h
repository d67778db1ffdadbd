#pragma once

#include "IpcNet.h"

// UDP sockets. Static functions only; -1 on failure with nothing left open.
class IpcNetUdp : public IpcNet {
 public:
  static fd_t _socketDefaults(fd_t fd);  // non-blocking

  static fd_t openUdpSendSocket();
  static fd_t openUdpSendBroadcastSocket();
  // Bound to port (0: any free port, reported through oport).
  static fd_t openUdpReceiveSocket(int port, int* oport);
  // As above with broadcast on and address reuse set before binding, so
  // that several programs of one host can hear the same broadcasts.
  static fd_t openUdpReceiveBroadcastSocket(int port, int* oport);

  // Multicast is not supported: both return -1.
  static fd_t openUdpSendMulticastSocket();
  static fd_t openUdpReceiveMulticastSocket(const char* mcgroupaddr, int port, int* oport);
};
