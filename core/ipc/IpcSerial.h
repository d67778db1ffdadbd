#pragma once

#include "Ipc.h"

// Serial ports. Static functions only.
class IpcSerial : public Ipc {
 public:
  // Opens the device (e.g. "/dev/ttyS0") for reading and writing, without
  // making it the controlling terminal and without waiting for carrier; sets
  // raw mode (8 data bits, no parity, no echo, no translation, no flow
  // control), 19200 baud both ways, modem lines ignored, receiver on, and
  // reads that return at once with what is there. The descriptor is
  // non-blocking. -1 when any step fails (the device is closed again).
  static fd_t openSerialPort(const char* port);
};
