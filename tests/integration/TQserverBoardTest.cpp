// The real TQserver on its A/D board path, unchanged, with the stand-in board
// preloaded (libtqpci17x4preload.so answers for the board's device node): it
// adopts a configuration, runs its pipeline from the board and delivers
// data; a board fault ends the run with its message and the server builds
// the pipeline again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FakeServerSupport.h"
#include "TQserverSupport.h"

using tqserver::Client;
using tqserver::Server;

namespace {

constexpr const char* kFlag = "TQ_SERVER_BOARD_TEST";
using tqserver::configLine;
using tqserver::kRoot;

// The server's environment: the stand-in board in real time, plus extra.
std::vector<std::string> boardEnvironment(const std::string& extra = "") {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> env = {
      std::string("LD_PRELOAD=") + TQ_BINARY_DIR + "/tools/pci17x4sim/libtqpci17x4preload.so",
      "TQ_PCI17X4_NODE=/dev/pci1714ul0",  // needs 1024 quiet scans before a tag: the rotor has 10000
      "TQ_PCI17X4_PACE=1",
      // The sanitizer runtime comes in as the program's own dependency,
      // after the preloaded library.
      std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
  };
  if (!extra.empty())
    env.push_back(extra);
  return env;
}

// Times of the records in the next data block; empty when none comes.
std::vector<uint64_t> nextBlockTimes(Client& c, double seconds = 30) {
  std::vector<uint64_t> times;
  const std::string l = c.expect("data ", seconds);
  if (l.empty())
    return times;
  for (const auto& r : tqserver::records(c.skipBlock(l)))
    times.push_back(r.first);
  return times;
}

bool logShows(const Server& server, const std::string& text, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (server.log().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(TQserverBoard, RunsOnThePreloadedStandInBoard) { fakeserver::runInSandbox(kFlag, 2); }

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQserverBoard.RunsOnThePreloadedStandInBoard";
    tqserver::freshFolder("");
  }
};

TEST_F(Inside, AcquiresFromTheBoardAndDeliversData) {
  Server server;
  ASSERT_TRUE(server.start({"-v"}, kRoot + "/server.log", boardEnvironment()));
  Client c;
  ASSERT_TRUE(c.connect());
  EXPECT_EQ(c.line(), "simulated 0\r\n");
  ASSERT_NE(c.expect("running"), "");
  c.send(configLine(tqserver::demoConfig()));
  ASSERT_EQ(c.expect("running 1", 60), "running 1\r\n") << server.log();
  c.send("data 200\n");
  std::vector<uint64_t> first = nextBlockTimes(c, 60);
  ASSERT_FALSE(first.empty()) << server.log();
  std::vector<uint64_t> later;
  for (int k = 0; k < 3; ++k)
    later = nextBlockTimes(c);
  ASSERT_FALSE(later.empty()) << server.log();
  EXPECT_GT(later.front(), first.front()) << "record times move on with the board's blocks";
  EXPECT_TRUE(logShows(server, "Rpm tag detected in A/D data at sample", 30)) << server.log();
  EXPECT_EQ(server.log().find("Acquisition error"), std::string::npos) << server.log();
  EXPECT_EQ(server.stop(), 0);
}

// The board overflows its FIFO once 400 DMA blocks (1.6 s) are complete.
TEST_F(Inside, ABoardFaultEndsTheRunAndThePipelineIsBuiltAgain) {
  Server server;
  ASSERT_TRUE(server.start({"-v"}, kRoot + "/server.log", boardEnvironment("TQ_PCI17X4_FAULT=fifo:400")));
  Client c;
  ASSERT_TRUE(c.connect());
  ASSERT_NE(c.expect("running"), "");
  c.send(configLine(tqserver::demoConfig()));
  ASSERT_EQ(c.expect("running 1", 60), "running 1\r\n") << server.log();
  EXPECT_TRUE(logShows(server, "Acquisition error: ADC error (fifo=1, tout=0, io=0, buf=0)", 120)) << server.log();
  // Built again: after a pause when the run failed soon after its start, at
  // once after a longer one (how long 400 blocks take depends on the
  // machine); either way the clients hear "running 1" once more.
  EXPECT_EQ(c.expect("running 1", 60), "running 1\r\n") << "built again on the board: " << server.log();
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
