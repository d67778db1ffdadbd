#pragma once

#include "IpcLink.h"
#include "UtilToken.h"

// A link that cuts its input into words, lines or delimiter-ended records
// and can switch at any point to reading a given number of raw bytes (a
// header line followed by a block is handled in one input event).
//
// A handler may run nested passes of the event loop; the link takes no
// further input until the handler returns (nothing is lost or reordered).
//
// A text longer than maxLine bytes without a cut closes the link with a
// warning: a peer that never sends the cutting byte cannot make it grow
// without bound.
class IpcLinkText : public IpcLink {
 public:
  // Fixed to int: a mode with its flags, or any unknown value, is a valid scanmode_t.
  enum scanmode_t : int {
    SCAN_SPACE = 0,      // cut at every white-space byte
    SCAN_LINE = 1,       // cut at every line feed (also any unknown mode)
    SCAN_STRING = 2,     // cut where the text gathered ends with the delimiter
    SCAN_TOLOWER = 256,  // flags: convert every byte as it is gathered
    SCAN_TOUPPER = 512,  // (both set: neither applies)
  };

  static constexpr unsigned maxLine = 64u << 10;

  // delim: the SCAN_STRING delimiter; the link keeps the pointer, so the
  // text must outlive the link. Null or empty cuts after every byte.
  IpcLinkText(int fd, IpcManager* mgr, int smode, const char* delim);
  IpcLinkText(const linkdata_t& ldata, IpcManager* mgr, int smode, const char* delim);
  ~IpcLinkText() override;

  // Asks for the next nbytes raw bytes of the stream at buffer (which must
  // stay valid until _onReadDirect()). Taken first from the chunk being
  // scanned, the rest from the following input events. nbytes <= 0 or a
  // request met at once calls _onReadDirect() before returning. May be
  // called from either input hook or at any other time.
  void _readDirect(void* buffer, int nbytes);

  void _onInput() override;
  // One word, line or record, untrimmed, its cutting byte(s) included. The
  // token is valid only during the call.
  virtual void _onInput(const UtilToken& token) = 0;
  // A raw read asked for with _readDirect is complete. Base: nothing.
  virtual void _onReadDirect();

 protected:
  UtilArray<char, 0u> _line;  // text gathered since the last cut
  scanmode_t _scanMode;
  const char* _delimiter;
  char* _readPointer = nullptr;  // next raw byte goes here; null when no raw read
  char* _scanPointer = nullptr;  // next unscanned byte of the current chunk
  int _readCount = 0;            // raw bytes still wanted
  int _scanCount = 0;            // unscanned bytes left in the chunk

 private:
  void _input();
  void _scan();
  bool _gather(char c);
  bool _cut(char c) const;
  int _mode() const { return _scanMode & ~(SCAN_TOLOWER | SCAN_TOUPPER); }
};
