// The listening members of IpcManager: TCP listener, discovery explorer and
// discovery listener, with the links they put into the loop.
#include "IpcDiscovery.h"
#include "IpcManager.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>

namespace {

// Accepts connections on a listening socket and offers each to
// _onTcpConnection. For the explorer (UDPEXPLORER) only one connection per
// peer address is kept: a second is closed at once. Without a descriptor
// for a waiting connection the listener holds its input for a while (the
// connection waits in the backlog), or the loop would find it ready at once
// in every pass.
class listener_t : public IpcLink {
 public:
  listener_t(fd_t fd, IpcManager* mgr, int port, linktype_t kind) : IpcLink(fd, mgr), port(port), kind(kind) {}

  void _onInput() override {
    if (_inputHeld)
      return;  // a loop that watches it all the same
    linkdata_t ldata;
    ldata.fd = openTcpServerSocket(fd(), ldata.address);
    if (ldata.fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        _hold();
      return;  // otherwise nothing was waiting after all
    }
    if (ldata.fd >= IpcManager::maxDescriptors) {
      Ipc::close(ldata.fd);
      _hold();
      return;
    }
    starved = false;
    ldata.port = port;
    ldata.type = kind;
    if (kind == UDPEXPLORER && _manager->link(ldata)) {
      Ipc::close(ldata.fd);
      return;
    }
    _manager->lookUpName(ldata.address);
    if (!_onTcpConnection(ldata))
      Ipc::close(ldata.fd);
  }

  void _hold() {
    if (!starved)
      _manager->warning("port %d: no descriptor left for a new connection, accepting again once one is free\n", port);
    starved = true;
    _inputHeld = true;
    _manager->addTimeOut(IpcManager::acceptRetryTime, release, this);
  }

  static void release(void* me) { static_cast<listener_t*>(me)->_inputHeld = false; }

  int port;
  linktype_t kind;
  bool starved = false;  // said so already
};

// Sends the discovery datagram now, once a second ten more times, then once
// a minute while the link lives (its timers end with it).
class explorer_t : public IpcLink {
 public:
  explorer_t(fd_t fd, IpcManager* mgr) : IpcLink(fd, mgr) {}

  // Nobody should send to this socket, but whatever arrives is read and
  // dropped: left pending it would keep the loop spinning.
  void _onInput() override {
    char discard[IpcDiscovery::maxDatagram + 1];
    address_t from;
    IpcNet::recv(fd(), discard, sizeof discard, from);
  }

  static void timer(void* me) { static_cast<explorer_t*>(me)->announce(); }

  void announce() {
    IpcNet::send(fd(), message.str(), static_cast<int>(message.len()) + 1, address);  // failures: next time
    _manager->addTimeOut(count ? IpcDiscovery::quickInterval : IpcDiscovery::slowInterval, timer, this);
    if (count > 0)
      --count;
  }

  int count = IpcDiscovery::quickRepeats;
  UtilString message;
  address_t address;
};

// An outgoing connection in progress: waits for writability (a byte sits in
// the queue for that; it is never sent), then hands the descriptor to
// _onTcpConnection or drops it, and closes itself either way.
class connectasync_t : public IpcLink {
 public:
  connectasync_t(const linkdata_t& ldata, IpcManager* mgr) : IpcLink(ldata, mgr) {
    if (_queue("\n", 1) && _manager)
      _manager->_pendingOutput(this, true);
  }

  void _onInput() override {}

  void _onOutput() override {
    if (openTcpClientSocketAsync(fd()) && _onTcpConnection(_data))
      _data.fd = -1;  // the taker owns it now
    close();
  }
};

// Hears discovery datagrams and connects back to each announcer it does not
// serve yet.
class udplistener_t : public IpcLink {
 public:
  udplistener_t(fd_t fd, IpcManager* mgr, int port) : IpcLink(fd, mgr), port(port) {}

  void _onInput() override {
    char text[IpcDiscovery::maxDatagram + 1];
    linkdata_t ldata;
    int got = IpcNet::recv(fd(), text, IpcDiscovery::maxDatagram, ldata.address);
    if (got <= 0)
      return;
    text[got] = 0;
    ldata.port = IpcDiscovery::parse(text);
    ldata.type = UDPLISTENER;
    if (!ldata.port || _manager->link(ldata))
      return;  // not ours, or served already
    _manager->lookUpName(ldata.address);
    address_t target = ldata.address;
    sockaddr_in sin;
    std::memcpy(&sin, target.addressData, sizeof sin);
    sin.sin_port = htons(static_cast<uint16_t>(ldata.port));
    std::memcpy(target.addressData, &sin, sizeof sin);
    bool inProgress = false;
    ldata.fd = openTcpClientSocket(target, &inProgress);
    if (ldata.fd >= IpcManager::maxDescriptors)
      Ipc::close(ldata.fd);  // the announcer asks again later
    if (ldata.fd < 0)
      return;
    if (inProgress)
      new connectasync_t(ldata, _manager);
    else if (!_onTcpConnection(ldata))
      Ipc::close(ldata.fd);
  }

  int port;
};

}  // namespace

bool IpcManager::addTcpListener(int port, int* oport) {
  int bound = port;
  fd_t fd = openTcpListenSocket(port, &bound);
  if (fd < 0)
    return false;
  if (oport)
    *oport = bound;
  new listener_t(fd, this, oport ? bound : port, TCPLISTENER);
  return true;
}

bool IpcManager::addUdpBroadcastExplorer(int port) {
  int lport = 0;
  fd_t lsock = openTcpListenSocket(0, &lport);
  fd_t usock = openUdpSendBroadcastSocket();
  if (lsock < 0 || usock < 0) {
    Ipc::close(lsock);
    Ipc::close(usock);
    return false;
  }
  new listener_t(lsock, this, lport, UDPEXPLORER);
  explorer_t* explorer = new explorer_t(usock, this);
  makeAddress("255.255.255.255", port, explorer->address);
  explorer->message = IpcDiscovery::message(lport);
  explorer->announce();
  return true;
}

bool IpcManager::addUdpBroadcastListener(int port) {
  fd_t fd = openUdpReceiveBroadcastSocket(port, nullptr);
  if (fd < 0)
    return false;
  new udplistener_t(fd, this, port);
  return true;
}
