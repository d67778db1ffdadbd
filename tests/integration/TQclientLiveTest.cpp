// The client library's live mode against the real TQserver as its own host
// "tqtest" (tests/sandbox), through the C interface only: a raw client
// gives the server the demonstration configuration and starts its
// simulator; the library then delivers the simulator's revolutions with
// clearances from every configured probe, and error 1 once the server has
// been stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "FakeServerSupport.h"
#include "TQserverSupport.h"
#include "TavaClient.h"

using tqserver::Client;
using tqserver::Server;

namespace {

constexpr const char* kFlag = "TQ_CLIENT_SERVER_TEST";

TEST(TQclientLive, AgainstTheRealServerInItsOwnHost) { fakeserver::runInSandbox(kFlag, 1); }

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQclientLive.AgainstTheRealServerInItsOwnHost";
    ASSERT_TRUE(hosts.bound);
  }
  // The client finds the host by name.
  fakeserver::Hosts hosts{fakeserver::inside(kFlag) ? "127.0.0.1 localhost tqtest\n" : ""};
};

TEST_F(Inside, DeliversSimulatedRevolutionsUntilTheServerStops) {
  tqserver::freshFolder("");
  setenv("TEMP", tqserver::kRoot.c_str(), 1);  // the library's connect report
  Server server;
  ASSERT_TRUE(server.start({"-s"}));
  Client raw;
  ASSERT_TRUE(raw.connect());
  ASSERT_EQ(raw.expect("running"), "running 0\r\n");
  const std::string text = tqserver::demoConfig();
  raw.send(tqserver::configLine(text));
  ASSERT_EQ(raw.expect("running 1", 60), "running 1\r\n") << server.log();
  raw.send(tqserver::simulatorStart(text));  // 3000 rpm: half the engine's maximum

  const unsigned long h = TavaClientConnect("tqtest", 0.05);
  ASSERT_NE(h, 0ul) << tqserver::readFile(tqserver::kRoot + "/clientconnect.log") << server.log();
  ASSERT_EQ(TavaClientNumStages(h), 2u);
  const int blades[] = {24, 36};
  for (unsigned stage = 0; stage < 2; ++stage) {
    EXPECT_EQ(TavaClientNumStageBlades(h, stage), blades[stage]);
    EXPECT_EQ(TavaClientNumStageProbes(h, stage), 2u) << "stage " << stage;
  }
  for (int rev = 0; rev < 5; ++rev) {
    int error = -1;
    ASSERT_EQ(TavaClientGetNextRev(h, 30, &error), h) << "error " << error;
    double speed = 0;
    TavaClientRevSpeed(h, &speed);
    EXPECT_NEAR(speed, 50, 0.5) << "revolutions per second";
    for (unsigned stage = 0; stage < 2; ++stage)
      for (unsigned probe = 0; probe < 2; ++probe) {
        const std::string where = "stage " + std::to_string(stage) + " probe " + std::to_string(probe);
        const double rms = TavaClientRevRmsClearance(h, stage, probe);
        EXPECT_GT(rms, 0) << where;
        EXPECT_LT(rms, 5) << where << ": within the calibrated range";
        std::vector<double> clearance(size_t(blades[stage]), -1.0);
        TavaClientRevDnsClearance(h, stage, probe, unsigned(clearance.size()), clearance.data());
        for (size_t blade = 0; blade < clearance.size(); ++blade) {
          EXPECT_GT(clearance[blade], 0) << where << " blade " << blade;
          EXPECT_LT(clearance[blade], 5) << where << " blade " << blade;
        }
      }
  }

  EXPECT_EQ(server.stop(SIGTERM), 0);
  // What arrived before the end may still be delivered; then the handle
  // reports the stopped system.
  int error = 0, delivered = 0;
  while (TavaClientGetNextRev(h, 30, &error) == h && delivered < 1000)
    ++delivered;
  EXPECT_EQ(error, 1) << "after " << delivered << " revolutions";
  TavaClientClose(h);
}

}  // namespace
