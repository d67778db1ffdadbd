#include "TavaClientLog.h"

#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Non-blocking open: a FIFO planted under the name must not hang the caller;
// a file that someone else planted there is not written to.
bool TavaClientLog::_open() {
  const char* dir = std::getenv("TEMP");
  std::string path = std::string(dir ? dir : "/tmp") + "/clientconnect.log";
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !(_stream = ::fdopen(fd, "a"))) {
    ::close(fd);
    return false;
  }
  return true;
}

void TavaClientLog::write(const char* format, ...) {
  if (!_stream && !_open())
    return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(_stream, format, ap);
  va_end(ap);
  std::fflush(_stream);
}

void TavaClientLog::close() {
  if (_stream)
    std::fclose(_stream);
  _stream = nullptr;
}
