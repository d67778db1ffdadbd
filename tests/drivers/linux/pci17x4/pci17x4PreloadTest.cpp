// The preloadable stand-in board: a process started with it reaches the board
// through the real system calls, and every other call passes through.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TavaRawCapture.h"
#include "pci17x4.h"

namespace {

const char* kInside = "TQ_PCI17X4_PRELOAD_INSIDE";
const char* kLibrary = TQ_BINARY_DIR "/tools/pci17x4sim/libtqpci17x4preload.so";

// Runs this test program's Inside tests with the stand-in preloaded and
// env added; returns the exit status.
int runInside(const std::vector<std::string>& env) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(kInside, "1", 1);
    ::setenv("LD_PRELOAD", kLibrary, 1);
    // The sanitizer runtime comes in as the program's own dependency, after
    // the preloaded library.
    std::string asan = std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "");
    ::setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    for (const std::string& e : env)
      ::putenv(const_cast<char*>(e.c_str()));
    ::execl("/proc/self/exe", "pci17x4PreloadTest", "--gtest_filter=Inside.*", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Pci17x4Preload, AnUnchangedProgramReadsTheStandInBoard) {
  ASSERT_EQ(::access(kLibrary, R_OK), 0) << kLibrary;
  EXPECT_EQ(runInside({"TQ_PCI17X4_NODE=/dev/pci1714ul0", "TQ_PCI17X4_PACE=1"}), 0);
}

TEST(Pci17x4Preload, AFaultFromTheEnvironmentEndsReading) {
  EXPECT_EQ(runInside({"TQ_PCI17X4_NODE=/dev/pci1714ul0", "TQ_PCI17X4_PACE=1", "TQ_PCI17X4_FAULT=fifo:8",
                       "TQ_PCI17X4_EXPECT_FIFO=1"}),
            0);
}

// A capture of two blocks: channel 0 at 1024 counts of 2^-12 V (0.25 V),
// one tag at scan 5000 of each block.
TEST(Pci17x4Preload, ARawCaptureIsPlayedBackAsTheBoardsSignal) {
  char path[] = "/tmp/tqcaptureXXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* file = ::fdopen(fd, "wb");
  std::vector<TavaData::scan_t> scans(TavaData::RAW_BLOCKSIZE);
  for (TavaData::scan_t& scan : scans)
    scan[0] = 1024, scan[1] = scan[2] = scan[3] = 0;
  TavaData block = TavaData::allocateRaw(0);
  block->raw.data = scans.data();
  block->raw.numTriggers = 1;
  block->raw.triggerSamples[0] = 5000;
  for (float& scale : block->raw.channelScale)
    scale = 1.0f / 4096;
  ASSERT_TRUE(TavaRawCapture::write(file, *block));
  ASSERT_TRUE(TavaRawCapture::write(file, *block));
  std::fclose(file);
  EXPECT_EQ(runInside({"TQ_PCI17X4_NODE=/dev/pci1714ul0", "TQ_PCI17X4_PACE=1", std::string("TQ_PCI17X4_SIGNAL=") + path,
                       "TQ_PCI17X4_EXPECT_CAPTURE=1"}),
            0);
  ::unlink(path);
}

class Inside : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv(kInside))
      GTEST_SKIP() << "runs in a process started by the Pci17x4Preload tests";
  }
};

// Paced in real time, the ring holds 262 ms ahead of this reader.
// The board's once-per-revolution tags: 100 revolutions per second at 1 MHz
// give a pulse of 20 scans on every channel's trigger bit every 10000 scans.
TEST_F(Inside, ReadsTheBoardThroughTheRealCalls) {
  bool expectFifo = std::getenv("TQ_PCI17X4_EXPECT_FIFO");
  bool expectCapture = std::getenv("TQ_PCI17X4_EXPECT_CAPTURE");
  std::unique_ptr<pci17x4> adc(pci17x4::open(0, true, false));
  ASSERT_TRUE(adc) << "the node is answered for";
  EXPECT_TRUE(adc->isUlBoard());
  EXPECT_EQ(pci17x4::open("/dev/pci1744e0"), nullptr) << "other nodes are the system's";
  ASSERT_TRUE(adc->configure(64 * 4096, 4096, 1000, true));
  ASSERT_TRUE(adc->sampleRate(1000000));
  EXPECT_EQ(adc->sampleRate(), 1000000.0);
  adc->start();
  unsigned tags = 0, tagScans = 0, quiet = 0;
  for (unsigned block = 0; block < 32; ++block) {
    const pci17x4::datascan_t* scans = adc->readScans(4096);
    if (!scans && expectFifo) {
      EXPECT_EQ(adc->status().errfifo, 1);
      EXPECT_LE(block, 8u) << "the fault strikes once 8 blocks are complete";
      return;
    }
    ASSERT_TRUE(scans) << block << " error " << adc->status().error;
    for (unsigned s = 0; s < 4096 && expectCapture; ++s) {
      unsigned scan = (block * 4096 + s) % 262144;
      ASSERT_EQ(uint16_t(scans[s].data[0]) & 0x7FFF, 2048 + 102) << scan << ": 0.25 V in +-5 V";
      ASSERT_EQ(uint16_t(scans[s].data[1]) & 0x7FFF, 2048);
      ASSERT_EQ(uint16_t(scans[s].data[3]) >> 15, scan >= 5000 && scan < 5016) << scan << ": a recorded tag";
    }
    for (unsigned s = 0; s < 4096 && !expectCapture; ++s) {
      unsigned bits = 0;
      for (unsigned c = 0; c < 4; ++c)
        bits |= (uint16_t(scans[s].data[c]) >> 15) << c;
      ASSERT_TRUE(bits == 0 || bits == 15);
      tags += bits && quiet > 100;
      tagScans += bits != 0;
      quiet = bits ? 0 : quiet + 1;
    }
    ASSERT_TRUE(adc->freeScans(scans, 4096));
  }
  EXPECT_FALSE(expectFifo);
  if (!expectCapture) {
    EXPECT_EQ(tags, 13u);  // 131072 scans
    EXPECT_NEAR(tagScans, 14 * 20, 14);
  }
  adc->stop();

  // Ordinary files, maps and requests are the system's.
  char name[] = "/tmp/tqpreloadXXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "board", 5), 5);
  void* map = ::mmap(nullptr, 5, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  EXPECT_EQ(std::string(static_cast<const char*>(map), 5), "board");
  ::munmap(map, 5);
  int pending = -1;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::ioctl(fds[0], FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(::close(fd), 0);
  ::close(fds[0]);
  ::close(fds[1]);
  ::unlink(name);
}

}  // namespace
