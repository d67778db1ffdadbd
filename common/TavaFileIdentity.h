// A file's identity, its device and inode: every name of one file (another
// spelling of its path, a hard link, a symbolic link) gives the same one.
#pragma once

#include <sys/types.h>

#include <compare>
#include <optional>

struct TavaFileIdentity {
  dev_t dev;
  ino_t ino;

  // The identity of the file path names, symbolic links followed; nullopt
  // when it cannot be looked up (a missing file among other causes).
  static std::optional<TavaFileIdentity> of(const char* path);

  auto operator<=>(const TavaFileIdentity&) const = default;
};
