#include "IpcDiscovery.h"

#include <cstdio>
#include <cstdlib>

UtilString IpcDiscovery::message(int tcpPort) { return UtilString(0, format, tcpPort); }

int IpcDiscovery::parse(const char* text) {
  // The words as the formatted scan matches them; the number is converted
  // separately so that an out-of-range value cannot overflow.
  int end = -1;
  std::sscanf(text, "IpcManager Connect%n", &end);
  if (end < 0)
    return 0;
  char* after = nullptr;
  long value = std::strtol(text + end, &after, 10);
  if (after == text + end || value < 1 || value > 65535)
    return 0;
  return static_cast<int>(value);
}
