// TavaDebugLog: opens the server's debug logs under /tmp ("/tmp/TQtriggers.log",
// "/tmp/TQgainadjust.log"), whose fixed names anyone can plant first: a log
// is opened without following a symbolic link, created with mode 0644, and
// truncated only when it is a regular file of this user.
#pragma once

#include <cstdio>

class TavaDebugLog {
 public:
  // The log truncated and open for writing; null when it cannot be opened
  // safely (the caller then logs nothing).
  static std::FILE* create(const char* path);
};
