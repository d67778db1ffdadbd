#pragma once

#include "UtilString.h"

#include <cstdint>

// The discovery datagram: "IpcManager Connect <port>" with its terminating
// zero, broadcast by an explorer to 255.255.255.255 and the discovery port;
// <port> is the explorer's TCP listening port in decimal. Hearers connect
// back to it.
class IpcDiscovery {
 public:
  static constexpr int port = 10755;  // this system's discovery port
  static constexpr const char* format = "IpcManager Connect %d";
  static constexpr int maxDatagram = 1023;           // longest datagram read
  static constexpr int quickRepeats = 10;            // once a second after the first
  static constexpr int64_t quickInterval = 1000000;  // microseconds
  static constexpr int64_t slowInterval = 60000000;  // then once a minute

  // The datagram text for a listening port (send len() + 1 bytes).
  static UtilString message(int tcpPort);
  // The announced port of a zero-terminated datagram, matched like the
  // formatted scan of format (white space matches any run of white space);
  // 0 when the text does not match or the port is outside 1..65535.
  static int parse(const char* text);
};

static_assert(sizeof("IpcManager Connect 40000") == 25, "datagram for port 40000 is 25 bytes");
