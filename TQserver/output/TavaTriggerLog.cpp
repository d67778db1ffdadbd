/*
 * The state only moves forward, so redirect() takes effect only before begin() or finish().
 */
#include "TavaTriggerLog.h"

#include <utility>

#include "TavaDebugLog.h"

TavaTriggerLog::TavaTriggerLog(std::string path) : _path(std::move(path)) {}

TavaTriggerLog::~TavaTriggerLog() { finish(); }

TavaTriggerLog& TavaTriggerLog::process() {
  static TavaTriggerLog* log = new TavaTriggerLog("/tmp/TQtriggers.log");  // lives as long as the process
  return *log;
}

void TavaTriggerLog::redirect(std::string path) {
  if (_state == CLOSED)
    _path = std::move(path);
}

void TavaTriggerLog::begin() {
  if (_state != CLOSED)
    return;
  _file = TavaDebugLog::create(_path.c_str());
  // A failed open is final too: file() stays null and later calls do not retry.
  _state = _file ? OPEN : FINISHED;
}

void TavaTriggerLog::finish() {
  if (_file)
    std::fclose(_file);
  _file = nullptr;
  // Set even without a begin(), so a later one creates no file.
  _state = FINISHED;
}
