/*
 * Opens a log file at most once per object: begin() moves CLOSED to OPEN or, on failure, to
 * FINISHED, and finish() ends it for good.
 */
#include "TavaTriggerLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

TavaTriggerLog::TavaTriggerLog(std::string path) : _path(std::move(path)) {}

TavaTriggerLog::~TavaTriggerLog() { finish(); }

TavaTriggerLog& TavaTriggerLog::process() {
  static TavaTriggerLog* log = new TavaTriggerLog("/tmp/TQtriggers.log");  // lives as long as the process
  return *log;
}

void TavaTriggerLog::begin() {
  if (_state != CLOSED)
    return;
  // Set before the attempt, so a failed open is not retried by later calls.
  _state = FINISHED;
  int fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  struct stat st;
  // Truncating only after these checks leaves another user's file intact.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return;
  }
  _file = ::fdopen(fd, "w");
  if (!_file) {
    ::close(fd);
    return;
  }
  _state = OPEN;
}

void TavaTriggerLog::finish() {
  if (_file)
    std::fclose(_file);
  _file = nullptr;
  _state = FINISHED;
}
