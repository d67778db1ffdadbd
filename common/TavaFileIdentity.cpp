/*
 * Looks up a path's device and inode with one stat() call.
 */
#include "TavaFileIdentity.h"

#include <sys/stat.h>

std::optional<TavaFileIdentity> TavaFileIdentity::of(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0)
    return std::nullopt;
  return TavaFileIdentity{st.st_dev, st.st_ino};
}
