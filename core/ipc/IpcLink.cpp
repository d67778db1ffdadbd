#include "IpcLink.h"
#include "IpcManager.h"

#include <cerrno>
#include <cstring>

IpcLink::IpcLink(fd_t fd, IpcManager* mgr) : _manager(mgr) {
  _data.fd = fd;
  if (_manager)
    _manager->_add(this);
}

IpcLink::IpcLink(const linkdata_t& ldata, IpcManager* mgr) : _data(ldata), _manager(mgr) {
  if (_manager)
    _manager->_add(this);
}

IpcLink::~IpcLink() {
  Ipc::close(_data.fd);
  if (_manager)
    _manager->_remove(this, true);
}

// A failure that only means "not now" counts as nothing moved.
int IpcLink::_transferResult(int result) const {
  if (result < 0 && wouldBlock())
    return 0;
  return result;
}

int IpcLink::read(void* buffer, int nbytes) {
  if (nbytes < 1)
    return 0;
  errno = 0;
  int result = _read(buffer, nbytes);
  if (result > 0)
    return result;
  if (result == 0)
    _onReadEof();
  else if (_transferResult(result) < 0)
    _onReadError();
  return 0;
}

int IpcLink::write(const void* buffer, int nbytes) {
  if (nbytes < 1)
    return nbytes;
  if (_outputDropped)
    return 0;
  if (_queued() > 0)
    return _queue(buffer, nbytes) ? nbytes : 0;
  errno = 0;
  int sent = _transferResult(_write(buffer, nbytes));
  if (sent < 0) {
    _writeFailed();
    return 0;
  }
  if (sent < nbytes) {
    if (!_queue(static_cast<const char*>(buffer) + sent, nbytes - sent))
      return 0;
    if (_manager)
      _manager->_pendingOutput(this, true);
  }
  return nbytes;
}

int IpcLink::write(const char* str) { return write(str, str ? static_cast<int>(std::strlen(str)) : 0); }

int IpcLink::write(const UtilString& str) { return write(str.str(), static_cast<int>(str.len())); }

void IpcLink::close() {
  if (_manager)
    _manager->_remove(this, false);
}

void IpcLink::_onClose() {}
void IpcLink::_onReadEof() { close(); }
void IpcLink::_onReadError() { close(); }
void IpcLink::_onWriteError() {}

// The peer may have sent its last lines before it hung up: they are still
// read, and the end of input closes the link. Writability is no longer
// watched, so a failed descriptor does not wake the loop over and over.
void IpcLink::_writeFailed() {
  const bool watched = _queued() > 0;
  _outputDropped = true;
  _sendBuffer.space(0);
  _sendOffset = 0;
  if (watched && _manager)
    _manager->_pendingOutput(this, false);
  _onWriteError();
}

bool IpcLink::_onTcpConnection(const linkdata_t& ldata) { return _manager ? _manager->_onTcpConnection(ldata) : false; }

int IpcLink::_read(void*, int) {
  errno = ENOTSUP;
  return -1;
}

int IpcLink::_write(const void*, int) {
  errno = ENOTSUP;
  return -1;
}

void IpcLink::_onOutput() {
  if (unsigned queued = _queued()) {
    errno = 0;
    int sent = _transferResult(_write(_sendBuffer.data() + _sendOffset, static_cast<int>(queued)));
    if (sent < 0) {
      _writeFailed();
      return;
    }
    _consume(static_cast<unsigned>(sent));
  }
  if (_queued() == 0 && _manager)
    _manager->_pendingOutput(this, false);
}

bool IpcLink::_queue(const void* buffer, int nbytes) {
  unsigned queued = _queued();
  if (static_cast<unsigned>(nbytes) > maxQueued - queued) {
    if (_manager)
      _manager->warning("link %d: peer does not take its output (%u bytes queued), closing\n", _data.fd, queued);
    close();
    return false;
  }
  // Grow geometrically: many small writes to a stalled peer stay linear.
  unsigned needed = _sendBuffer.size() + static_cast<unsigned>(nbytes);
  if (needed > _sendBuffer.space())
    _sendBuffer.space(needed < 2 * _sendBuffer.space() ? 2 * _sendBuffer.space() : needed);
  _sendBuffer.append(static_cast<const char*>(buffer), static_cast<unsigned>(nbytes));
  return true;
}

// Sent bytes are only skipped; the front is cut off once it is the larger
// part, so draining a large queue in small writes moves each byte once.
void IpcLink::_consume(unsigned nbytes) {
  _sendOffset += nbytes;
  if (_sendOffset >= _sendBuffer.size()) {
    _sendOffset = 0;
    if (_sendBuffer.space() > 65536u)
      _sendBuffer.space(0);
    else
      _sendBuffer.empty();
  } else if (_sendOffset >= 65536u && _sendOffset > _sendBuffer.size() / 2) {
    _sendBuffer.remove(0, _sendOffset);
    _sendOffset = 0;
  }
}
