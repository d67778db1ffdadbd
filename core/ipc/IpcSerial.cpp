/*
 * Opens a serial device and applies raw mode, speed and read behaviour in three steps, skipping
 * the rest once one fails.
 */
#include "IpcSerial.h"

#include <fcntl.h>
#include <termios.h>

IpcSerial::fd_t IpcSerial::openSerialPort(const char* port) {
  fd_t fd = ::open(port, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return -1;
  termios tio{};
  bool ok = tcgetattr(fd, &tio) == 0;
  if (ok) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ok = tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  if (ok)
    ok = cfsetispeed(&tio, B19200) == 0 && cfsetospeed(&tio, B19200) == 0 && tcsetattr(fd, TCSANOW, &tio) == 0;
  if (ok) {
    // Must follow cfmakeraw, which sets VMIN to 1.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ok = tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  if (!ok)
    close(fd);
  return fd;
}
