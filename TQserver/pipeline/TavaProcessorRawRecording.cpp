// Raw captures: the pipeline's record of every block it dispatched while raw
// recording was on. Runs on the acquisition thread (and in the destructor
// after stop).
#include <cerrno>
#include <cstring>
#include <string>

#include "TavaProcessor.h"
#include "TavaRawCapture.h"

namespace {

// Names come from the configuration, which clients send: a slash would
// move the capture out of its folder. Read through the text pointer: the
// configuration's strings belong to the main thread, whose share counts
// another thread must not touch.
std::string fileNamePart(const UtilString& text) {
  std::string part(text.str() ? text.str() : "");
  for (char& c : part)
    if (c == '/')
      c = '_';
  return part;
}

// Captures begun within one second share their time stamp; later ones get
// ".1", ".2", ... before ".raw" instead of replacing the first.
enum { MAX_NAME_SUFFIX = 999 };

}  // namespace

void TavaProcessor::_recordRawBlock(const TavaData::data_t& raw) {
  if (!_app->_recordRaw.load(std::memory_order_relaxed)) {
    _closeRawFile();
    _rawProblemReported = false;
    return;
  }
  if (!_rawFile && !_openRawFile(raw.time))
    return;
  if (!TavaRawCapture::write(_rawFile, raw)) {
    _rawFileProblem("write");
    _closeRawFile();
  }
}

bool TavaProcessor::_openRawFile(UtilTime64 time) {
  UtilTime64::expanded_t t(time, 0);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d.%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string base =
      std::string(_app->rawFolder()) + "/" + fileNamePart(_config.name()) + "." + fileNamePart(_daq.name) + "." + stamp;
  for (int suffix = 0; suffix <= MAX_NAME_SUFFIX; ++suffix) {
    _rawFileName = suffix ? base + "." + std::to_string(suffix) + ".raw" : base + ".raw";
    _rawFile = std::fopen(_rawFileName.c_str(), "wbx");
    if (_rawFile) {
      _rawProblemReported = false;
      return true;
    }
    if (errno != EEXIST)
      break;
  }
  _rawFileProblem("open");
  return false;
}

void TavaProcessor::_rawFileProblem(const char* what) {
  int err = errno;
  if (_rawProblemReported)
    return;
  _rawProblemReported = true;
  std::string text = std::string("Can not ") + what + " raw capture " + _rawFileName + ": " + std::strerror(err);
  _app->onWarning(text.c_str());
}

void TavaProcessor::_closeRawFile() {
  if (_rawFile)
    std::fclose(_rawFile);
  _rawFile = nullptr;
}
