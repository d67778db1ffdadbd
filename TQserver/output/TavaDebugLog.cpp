/*
 * Opens without O_TRUNC and checks the descriptor it already holds, so an existing log loses its
 * contents only after type and owner match.
 */
#include "TavaDebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* TavaDebugLog::create(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return nullptr;
  struct stat st;
  std::FILE* file = nullptr;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::ftruncate(fd, 0) == 0)
    file = ::fdopen(fd, "w");
  if (!file)
    ::close(fd);
  return file;
}
