/*
 * Checks a serial port opener against a pseudo-terminal. The fixture creates the leader end, opens
 * the follower by name as the port, and closes both after the test. One test reads the line
 * settings back, one passes text in both directions through a link run by the event loop, and the
 * last gives names that have no usable terminal behind them.
 */
#include "IpcSerial.h"
#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>

namespace {

// A pseudo-terminal pair is a real termios peer: the port under test is
// the follower end, the test talks on the leader end.
class SerialTest : public testing::Test {
 protected:
  void SetUp() override {
    leader = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(leader, 0);
    // The follower cannot be opened until access is granted and the lock is released, so both
    // steps come before the port is opened by name.
    ASSERT_EQ(::grantpt(leader), 0);
    ASSERT_EQ(::unlockpt(leader), 0);
    port = ::ptsname(leader);
    fd = IpcSerial::openSerialPort(port.c_str());
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    Ipc::close(fd);
    Ipc::close(leader);
  }
  int leader = -1;
  int fd = -1;
  std::string port;
};

TEST_F(SerialTest, OpensRawAt19200WithReadsThatReturnAtOnce) {
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & PARENB, 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  char byte;
  // An end-of-data 0 and a -1 from the non-blocking descriptor both pass; what matters is that the
  // call returns without a byte.
  EXPECT_LE(::read(fd, &byte, 1), 0);  // nothing there: at once
}

// Reads and writes the serial descriptor directly (a rack controller's link).
class SerialLink : public RecordingLink {
 public:
  using RecordingLink::RecordingLink;
  int _read(void* buffer, int nbytes) override { return Ipc::read(fd(), buffer, nbytes); }
  int _write(const void* buffer, int nbytes) override { return Ipc::write(fd(), buffer, nbytes); }
};

TEST_F(SerialTest, CarriesBytesUntranslatedBothWays) {
  TestManager mgr;
  std::vector<std::string> log;
  auto* link = new SerialLink(fd, &mgr, log);
  // TearDown closes whatever fd holds, so keeping the number here would give the descriptor two
  // owners.
  fd = -1;  // the link owns it now
  ASSERT_EQ(::write(leader, "OK\r\n", 4), 4);
  ASSERT_TRUE(runUntil(mgr, [&] { return !log.empty(); }));
  EXPECT_EQ(log, std::vector<std::string>{"OK\r\n"});
  EXPECT_EQ(link->write("R1\r"), 3);
  char reply[8] = {};
  int got = 0;
  for (int tries = 0; tries < 100 && got < 3; ++tries) {
    // A read may deliver part of the reply, so pieces are appended at got; the last byte of the
    // buffer stays zero.
    ssize_t n = ::read(leader, reply + got, sizeof reply - 1 - static_cast<size_t>(got));
    if (n > 0)
      got += static_cast<int>(n);
    else
      runUntil(
          mgr, [] { return false; }, 0.01);
  }
  EXPECT_EQ(std::string(reply, static_cast<size_t>(got)), "R1\r");
}

TEST(IpcSerial, MissingDeviceFails) {
  EXPECT_EQ(IpcSerial::openSerialPort("/dev/no-such-tty"), -1);
  EXPECT_EQ(IpcSerial::openSerialPort("/dev/null"), -1);  // no terminal settings to read
}

}  // namespace
