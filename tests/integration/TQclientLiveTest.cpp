// The client library's live mode against the real TQserver as its own host
// "tqtest" (tests/sandbox), through the C interface only: a raw client
// gives the server the demonstration configuration and starts its
// simulator; the library then delivers the simulator's revolutions with
// clearances from every configured probe, and error 1 once the server has
// been stopped. A replayed capture with a marker blade delivers its
// revolutions unmerged, as a busy machine may: the outlier test's rejection
// of the marker reaches the client as a negated clearance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "FakeServerSupport.h"
#include "TQserverSupport.h"
#include "TavaClient.h"

using tqserver::Client;
using tqserver::Server;

namespace {

constexpr const char* kFlag = "TQ_CLIENT_SERVER_TEST";
constexpr int kBlades[] = {24, 36};       // per stage of the demonstration configuration
constexpr double kCalibrated[] = {0, 5};  // mm: its calibration tables' range

TEST(TQclientLive, AgainstTheRealServerInItsOwnHost) { fakeserver::runInSandbox(kFlag, 2); }

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQclientLive.AgainstTheRealServerInItsOwnHost";
    ASSERT_TRUE(hosts.bound);
    tqserver::freshFolder("");
    setenv("TEMP", tqserver::kRoot.c_str(), 1);  // the library's connect report
  }
  // The client finds the host by name.
  fakeserver::Hosts hosts{fakeserver::inside(kFlag) ? "127.0.0.1 localhost tqtest\n" : ""};
};

// What the system promises for the revolution h is at: per probe an RMS
// clearance and blade clearances within the calibration range, every
// blade's positive but the marker's (drawn nearer the probe: the smallest
// clearance), which the outlier test may reject (negated). Returns the
// probes whose marker came rejected.
unsigned expectPromisedClearances(unsigned long h) {
  unsigned rejected = 0;
  for (unsigned stage = 0; stage < 2; ++stage)
    for (unsigned probe = 0; probe < 2; ++probe) {
      const std::string where = "stage " + std::to_string(stage) + " probe " + std::to_string(probe);
      const double rms = TavaClientRevRmsClearance(h, stage, probe);
      EXPECT_GT(rms, kCalibrated[0]) << where;
      EXPECT_LT(rms, kCalibrated[1]) << where;
      std::vector<double> clearance(size_t(kBlades[stage]), -1.0);
      TavaClientRevDnsClearance(h, stage, probe, unsigned(clearance.size()), clearance.data());
      const auto marker = std::min_element(clearance.begin(), clearance.end(),
                                           [](double a, double b) { return std::fabs(a) < std::fabs(b); });
      rejected += *marker < 0;
      for (auto c = clearance.begin(); c != clearance.end(); ++c) {
        const std::string blade = where + " blade " + std::to_string(c - clearance.begin());
        if (c != marker) {
          EXPECT_GT(*c, kCalibrated[0]) << blade;
        }
        EXPECT_GT(std::fabs(*c), kCalibrated[0]) << blade;
        EXPECT_LT(std::fabs(*c), kCalibrated[1]) << blade;
      }
    }
  return rejected;
}

// Moves h to its next revolution and checks its speed; false when none
// came in time.
bool nextRevolution(unsigned long h, double perSecond, double tolerance) {
  int error = -1;
  if (TavaClientGetNextRev(h, 30, &error) != h) {
    ADD_FAILURE() << "no revolution, error " << error;
    return false;
  }
  double speed = 0;
  TavaClientRevSpeed(h, &speed);
  EXPECT_NEAR(speed, perSecond, tolerance) << "revolutions per second";
  return true;
}

void expectDemoStages(unsigned long h) {
  ASSERT_EQ(TavaClientNumStages(h), 2u);
  for (unsigned stage = 0; stage < 2; ++stage) {
    EXPECT_EQ(TavaClientNumStageBlades(h, stage), kBlades[stage]);
    EXPECT_EQ(TavaClientNumStageProbes(h, stage), 2u) << "stage " << stage;
  }
}

TEST_F(Inside, DeliversSimulatedRevolutionsUntilTheServerStops) {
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
  expectDemoStages(h);
  for (int rev = 0; rev < 5; ++rev) {
    ASSERT_TRUE(nextRevolution(h, 50, 0.5));
    expectPromisedClearances(h);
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

// A clean synthetic rotor at 600 rpm, replayed in a loop at its own pace:
// one revolution in each 50-ms update at most, so revolutions come
// unmerged. Blade 0 of every channel is 10 % higher, and every
// revolution's outlier test rejects it.
TEST_F(Inside, DeliversTheRejectedMarkerOfUnmergedRevolutions) {
  const std::string cfg = tqserver::kRoot + "/rig.cfg", capture = tqserver::kRoot + "/rotor.raw";
  std::ofstream(cfg) << tqserver::demoConfig();
  const std::string synth = std::string(TQ_BINARY_DIR) +
                            "/tools/tqsynth --blocks 12 --speed 600 --blades 0:24 --blades 1:24 --blades 2:36 "
                            "--blades 3:36 --height 1000 --pulse 0:0:1100 --pulse 1:0:1100 --pulse 2:0:1100 "
                            "--pulse 3:0:1100 '" +
                            capture + "'";
  ASSERT_EQ(std::system(synth.c_str()), 0);
  Server server;
  ASSERT_TRUE(server.start({"-f", cfg, "1000", capture}));
  Client raw;  // waits for the listener
  ASSERT_TRUE(raw.connect(30));
  ASSERT_EQ(raw.expect("running", 30), "running 1\r\n") << server.log();
  const unsigned long h = TavaClientConnect("tqtest", 0.05);
  ASSERT_NE(h, 0ul) << tqserver::readFile(tqserver::kRoot + "/clientconnect.log") << server.log();
  expectDemoStages(h);
  // A late update (a busy machine) may still merge two revolutions, whose
  // marker then comes positive: the rejected one comes in most others.
  unsigned rejected = 0;
  for (int rev = 0; rev < 50 && rejected < 3 * 4; ++rev) {
    ASSERT_TRUE(nextRevolution(h, 10, 0.1));
    rejected += expectPromisedClearances(h);
  }
  EXPECT_EQ(rejected, 3u * 4) << "the markers of three revolutions in 50";
  TavaClientClose(h);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
