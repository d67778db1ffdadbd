/*
 * Builds UDP sockets by nesting the IpcNet option and bind helpers around one ::socket call, so a
 * failure at one step passes through the later ones as -1.
 */
#include "IpcNetUdp.h"

#include <sys/socket.h>

IpcNet::fd_t IpcNetUdp::_socketDefaults(fd_t fd) { return socketBlocking(fd, false); }

IpcNet::fd_t IpcNetUdp::openUdpSendSocket() { return _socketDefaults(::socket(AF_INET, SOCK_DGRAM, 0)); }

IpcNet::fd_t IpcNetUdp::openUdpSendBroadcastSocket() { return socketBroadcast(openUdpSendSocket(), true); }

IpcNet::fd_t IpcNetUdp::openUdpReceiveSocket(int port, int* oport) {
  return socketBind(openUdpSendSocket(), port, oport);
}

IpcNet::fd_t IpcNetUdp::openUdpReceiveBroadcastSocket(int port, int* oport) {
  fd_t fd = socketReuseAddress(openUdpSendSocket(), true);
  // Broadcast may follow the bind, since sending is what needs it.
  return socketBroadcast(socketBind(fd, port, oport), true);
}

IpcNet::fd_t IpcNetUdp::openUdpSendMulticastSocket() { return -1; }

IpcNet::fd_t IpcNetUdp::openUdpReceiveMulticastSocket(const char*, int, int*) { return -1; }
