// labels: tsan
// Live mode through the C interface against the scripted fake server, in a
// network of the test's own (the program re-runs itself in tests/sandbox as
// host tqtest). The configuration's board is on tqtest; its rack on tqrack,
// which resolves nowhere, so the rack is reached through its alternative
// name tqalias, a second connection to the fake server. Only the connect
// time-out is shortened (an internal setting), so that a server that never
// sends its configuration costs seconds, not 15.
#include "../integration/FakeServerSupport.h"
#include "TavaClient.h"
#include "client_t.h"
#include "support/TavaClientRecording.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

const char* kInside = "TQ_CLIENT_LIVE_INSIDE";
bool inside() { return fakeserver::inside(kInside); }

// The rack server's part: it says who it is, sends the configuration and
// stays.
const char* kRackScript =
    "send hostname tqrack\n"
    "config config.txt\n"
    "sleep 600000\n";

// The acquisition server's greeting up to the running state.
const char* kGreeting =
    "send hostname tqtest\n"
    "config config.txt\n"
    "send running 1\n";

// One block with a blade-pass record for every probe and a trace.
const char* kBlock = "data bps:0:now:8 bps:1:now:8 bps:2:now:12 crev:0:now\n";

class Inside : public testing::Test {
 protected:
  void SetUp() override {
    if (!inside())
      GTEST_SKIP() << "runs inside tests/sandbox (started by ClientLive.InItsOwnNetwork)";
    ASSERT_TRUE(hosts.bound);
    char dir[] = "/tmp/tqclientlogXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    logFolder = dir;
    setenv("TEMP", dir, 1);
    // Long enough for any busy machine; the test of the time-out sets its own.
    client_t::connectTimeOut = 60000000;
  }
  void TearDown() override {
    if (!logFolder.empty())
      std::system(("rm -rf '" + logFolder + "'").c_str());
  }

  // Starts the fake server: acquisition script first, rack script second.
  void serve(const std::string& acquisition, const std::string& rack = kRackScript) {
    ASSERT_TRUE(server.start({acquisition, rack}, ""));
    UtilString text = clientrecording::config().save(0);
    server.file("config.txt", text.text());
  }

  std::string log() const {
    std::ifstream in(logFolder + "/clientconnect.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Revolutions until one comes (true) or the call reports an error.
  static bool nextRev(unsigned long h, int& error) { return TavaClientGetNextRev(h, 30.0, &error) == h; }

  fakeserver::Hosts hosts{inside() ? "127.0.0.1 localhost tqtest tqalias\n" : ""};
  fakeserver::Process server;
  std::string logFolder;
};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

TEST_F(Inside, ConnectsThroughTheRacksAlternativeNameAndDeliversRevolutions) {
  serve(std::string(kGreeting) + "expect data 50\n" + repeated(std::string(kBlock) + "sleep 20\n", 3000));
  unsigned long h = TavaClientConnect("tqtest", 0.05);
  ASSERT_NE(h, 0ul) << log();
  EXPECT_TRUE(std::regex_match(log(), std::regex("\n-------\nOpened link: 0x[0-9a-f]+\nConfig update wait done.\n"
                                                 "Update successful, starting background thread.\n\n-------\n")))
      << log();
  EXPECT_EQ(TavaClientNumStageProbes(h, 0), 2u);
  for (int i = 0; i < 3; ++i) {
    int error = -1;
    ASSERT_TRUE(nextRev(h, error)) << "error " << error;
    EXPECT_EQ(error, 0);
    double speed = 0;
    TavaClientRevSpeed(h, &speed);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(TavaClientRevRmsClearance(h, 1, 0), 1.0);
    int osc, gain, ac, filter, status, range;
    EXPECT_EQ(TavaClientRevProbeStatus(h, 0, 1, &osc, &gain, &ac, &filter, &status, &range), 1);
    float trace[TAVA_CLIENT_SCOPE_SIZE];
    EXPECT_EQ(TavaClientRevScopeData(h, 0, 0, trace), 1);
    EXPECT_EQ(TavaClientRevScopeData(h, 0, 1, trace), 0) << "no trace on channel 1";
  }
  TavaClientClose(h);  // while data flows
  std::string transcript;
  server.finish(transcript, true);
  EXPECT_NE(transcript.find("< data 50"), std::string::npos) << transcript;
}

// Channel 2 has a probe but its board's server sends nothing for it; the
// rack server does, but the rack is no A/D board.
TEST_F(Inside, RevolutionWaitsForEveryProbeAndIgnoresHostsWithoutABoard) {
  serve(
      std::string(kGreeting) + "expect data 50\n" + repeated("data bps:0:now:8 bps:1:now:8\nsleep 20\n", 200),
      "send hostname tqrack\nconfig config.txt\n" + repeated("data bps:2:now:12\nsleep 20\n", 200) + "sleep 600000\n");
  unsigned long h = TavaClientConnect("tqtest", 0.05);
  ASSERT_NE(h, 0ul) << log();
  int error = -1;
  EXPECT_EQ(TavaClientGetNextRev(h, 0.5, &error), 0ul);
  EXPECT_EQ(error, 0);
  TavaClientClose(h);
}

TEST_F(Inside, ServerThatClosesStopsTheHandleWithError1) {
  serve(std::string(kGreeting) + "expect data 100\n" + kBlock + "sleep 600000\n");
  unsigned long h = TavaClientConnect("tqtest", 0.1);
  ASSERT_NE(h, 0ul) << log();
  int error = -1;
  ASSERT_TRUE(nextRev(h, error));
  // Nothing new yet: the revolution values go, the probe values stay.
  EXPECT_EQ(TavaClientGetNextRev(h, 0, &error), 0ul);
  EXPECT_EQ(error, 0);
  double speed = -1;
  EXPECT_EQ(TavaClientRevSpeed(h, &speed), 0u);
  EXPECT_EQ(speed, 0.0);
  EXPECT_EQ(TavaClientRevRmsClearance(h, 0, 0), 1.0);
  std::string transcript;
  server.finish(transcript, true);  // the server goes away only now
  EXPECT_FALSE(nextRev(h, error));
  EXPECT_EQ(error, 1);
  EXPECT_EQ(TavaClientGetNextRev(h, 0, &error), 0ul);
  EXPECT_EQ(error, 1) << "a stopped system is final";
  TavaClientClose(h);
}

TEST_F(Inside, IntervalZeroAsksForNoDataAndCloseEndsASilentLoop) {
  serve(std::string(kGreeting) + "expect data 0\nsleep 600000\n");
  unsigned long h = TavaClientConnect("tqtest", 0);
  ASSERT_NE(h, 0ul) << log();
  int error = -1;
  EXPECT_EQ(TavaClientGetNextRev(h, 0.3, &error), 0ul);
  EXPECT_EQ(error, 0);
  TavaClientClose(h);  // while the server is silent
  std::string transcript;
  server.finish(transcript, true);
  EXPECT_NE(transcript.find("< data 0"), std::string::npos) << transcript;
}

TEST_F(Inside, ServerThatNeverSendsItsConfigurationIsGivenUp) {
  serve("send hostname tqtest\nsleep 600000\n");
  client_t::connectTimeOut = 1000000;
  EXPECT_EQ(TavaClientConnect("tqtest", 1), 0ul);
  EXPECT_TRUE(std::regex_match(log(), std::regex("\n-------\nOpened link: 0x[0-9a-f]+\nConfig update wait done.\n"
                                                 "Update failed or config not running.\n\n-------\n")))
      << log();
}

TEST_F(Inside, NoServerGivesNoHandle) {
  EXPECT_EQ(TavaClientConnect("tqtest", 1), 0ul);
  EXPECT_EQ(TavaClientConnect("tqnowhere", 1), 0ul);
  EXPECT_EQ(log(), "\n-------\n\n-------\n\n-------\n\n-------\n");
}

TEST(ClientLive, InItsOwnNetwork) {
  if (std::getenv(kInside))
    GTEST_SKIP();
  fakeserver::runInSandbox(kInside, 6);
}

}  // namespace
