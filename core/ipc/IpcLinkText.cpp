#include "IpcLinkText.h"
#include "IpcManager.h"

#include <cctype>
#include <cstring>

namespace {

// White space as the scanner counts it: the C test for bytes 0 to 127 only.
bool isWhite(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 128 && std::isspace(u);
}

bool hasText(const char* s, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    if (!isWhite(s[i]))
      return true;
  return false;
}

}  // namespace

IpcLinkText::IpcLinkText(int fd, IpcManager* mgr, int smode, const char* delim)
    : IpcLink(fd, mgr), _scanMode(static_cast<scanmode_t>(smode)), _delimiter(delim) {}

IpcLinkText::IpcLinkText(const linkdata_t& ldata, IpcManager* mgr, int smode, const char* delim)
    : IpcLink(ldata, mgr), _scanMode(static_cast<scanmode_t>(smode)), _delimiter(delim) {}

IpcLinkText::~IpcLinkText() = default;

void IpcLinkText::_onReadDirect() {}

// The scan state belongs to the event in progress: a nested pass run by one
// of its handlers must not start another scan on top of it.
void IpcLinkText::_onInput() {
  if (_inputBusy)
    return;
  _inputBusy = true;
  _input();
  _inputBusy = false;
}

void IpcLinkText::_input() {
  if (_readCount > 0) {
    int got = read(_readPointer, _readCount);
    if (got < 1)
      return;
    _readPointer += got;
    _readCount -= got;
    if (_readCount > 0)
      return;
    _readPointer = nullptr;
    _onReadDirect();
    return;
  }
  char chunk[4096];
  int got = read(chunk, sizeof chunk);
  if (got < 1)
    return;
  _scanPointer = chunk;
  _scanCount = got;
  _scan();
  _scanPointer = nullptr;
  _scanCount = 0;
}

void IpcLinkText::_readDirect(void* buffer, int nbytes) {
  _readPointer = static_cast<char*>(buffer);
  _readCount = nbytes;
  if (nbytes > 0 && _scanCount > 0) {
    int take = nbytes < _scanCount ? nbytes : _scanCount;
    std::memcpy(_readPointer, _scanPointer, static_cast<size_t>(take));
    _scanPointer += take;
    _scanCount -= take;
    _readPointer += take;
    _readCount -= take;
  }
  if (_readCount > 0)
    return;
  _readPointer = nullptr;
  _readCount = 0;
  _onReadDirect();
}

// Handlers may take raw bytes out of the chunk (_readDirect) or close the
// link; the scan goes on with whatever is left.
void IpcLinkText::_scan() {
  while (_scanCount > 0) {
    char c = *_scanPointer++;
    --_scanCount;
    if (!_gather(c))
      return;
    if (!_cut(c))
      continue;
    if (_mode() == SCAN_STRING || hasText(_line.data(), _line.size()))
      _onInput(UtilToken(_line.data(), _line.size()));
    _line.empty();
  }
}

bool IpcLinkText::_gather(char c) {
  if (_line.size() >= maxLine) {
    if (_manager)
      _manager->warning("link %d: no end of text after %u bytes, closing\n", _data.fd, maxLine);
    _line.space(0);
    _scanCount = 0;
    close();
    return false;
  }
  int convert = _scanMode & (SCAN_TOLOWER | SCAN_TOUPPER);
  unsigned char u = static_cast<unsigned char>(c);
  if (convert == SCAN_TOLOWER)
    u = static_cast<unsigned char>(std::tolower(u));
  else if (convert == SCAN_TOUPPER)
    u = static_cast<unsigned char>(std::toupper(u));
  if (_line.size() == _line.space())
    _line.space(_line.space() < 128 ? 256 : 2 * _line.space());
  _line += static_cast<char>(u);
  return true;
}

// Whether the byte just gathered (c as received) ends a piece.
bool IpcLinkText::_cut(char c) const {
  switch (_mode()) {
    case SCAN_SPACE:
      return isWhite(c);
    case SCAN_STRING: {
      size_t n = _delimiter ? std::strlen(_delimiter) : 0;
      return _line.size() >= n && std::memcmp(_line.data() + _line.size() - n, _delimiter ? _delimiter : "", n) == 0;
    }
    default:
      return c == '\n';
  }
}
