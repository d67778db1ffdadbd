// labels: long
// The demonstration as scripts/demo runs it: the demo's configuration on the
// real TQserver with its simulator, the stand-in rack bound over the
// sandbox's /dev/ttyS0 with the server as its rack server, and the
// simulator at the demo's pulse levels. Once the rack has settled, every
// probe shows calibrated clearances, the marker blade stands apart and the
// sync word keeps its source; tqwatch shows the same. Needs root (a sandbox
// of its own) and takes the rack's real settling time, about 75 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "FakeServerSupport.h"
#include "IpcManager.h"
#include "IpcNetTcp.h"
#include "TQserverSupport.h"
#include "TavaServerLink.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFlag = "TQ_SERVER_DEMO_TEST";
const std::string kBin = TQ_BINARY_DIR;

// A program of the build as a child, its output to a file.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::fopen(log.c_str(), "w");
    if (out) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

bool waitForText(const std::string& path, const std::string& text, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (tqserver::readFile(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// One settled set: per channel the blades' clearances (negative: rejected)
// and the sync word.
struct sample_t {
  std::map<unsigned, std::vector<double>> blades;
  std::map<unsigned, double> rms;
  std::map<unsigned, uint32_t> sync;
  double speed = 0;
};

// Starts the simulator at the given levels once the server runs, then
// keeps the sets in which every probe of the board has a calibrated value.
class Watch : public TavaServerLink {
 public:
  Watch(const IpcNet::linkdata_t& data, IpcManager* loop, std::vector<int> levels, size_t wanted)
      : TavaServerLink(data, loop), _levels(std::move(levels)), _wanted(wanted) {}

  std::vector<sample_t> samples;
  bool closed = false;

 private:
  void _onRunning() override {
    if (!running() || _asked)
      return;
    _asked = true;
    TavaSimulator sim(config());
    for (unsigned c = 0; c < 4; ++c)
      sim.pulseValue[c] = _levels[std::min<size_t>(c, _levels.size() - 1)];
    sim.start = true;
    simulator(sim);
    data(0.5);  // the demo's update interval
  }
  void _onData() override {
    const TavaData::set_t& set = data();
    sample_t s;
    for (unsigned ch = 0; ch < TavaData::NUM_CHANNELS; ++ch) {
      const TavaData& d = set.bpsData[ch];
      if (!d || !d->bps.info.valid || !d->bps.info.stable)
        return;
      // Several revolutions merged into one update interval come as one
      // multi-revolution record.
      for (unsigned b = 0; b < d->bps.numBlades; ++b)
        s.blades[ch].push_back(d->bps.isMulti ? d->bps.multi.data[b].amplitude : d->bps.single.data[b].amplitude);
      s.rms[ch] = d->bps.rms;
      s.sync[ch] = d->bps.syncInfo;
      s.speed = d->bps.speed;
    }
    samples.push_back(s);
    if (samples.size() >= _wanted)
      manager()->stop();
  }
  void _onClose() override {
    closed = true;
    manager()->stop();
  }

  std::vector<int> _levels;
  size_t _wanted;
  bool _asked = false;
};

void stopLoop(void* loop) { static_cast<IpcManager*>(loop)->stop(); }

TEST(TQserverDemo, ShowsCalibratedClearancesOnTheStandInRack) {
  if (geteuid() != 0)
    GTEST_SKIP() << "a sandbox of its own needs root";
  if (!fs::exists("/dev/ttyS0"))
    GTEST_SKIP() << "no /dev/ttyS0 to bind the stand-in rack over";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a minute and a half of real settling time: run in the Release build only";
#endif
  ASSERT_FALSE(tqserver::demoPulseLevels().empty()) << "scripts/demo-rig has no pulse_levels line";
  fakeserver::runInSandbox(kFlag, 1);
}

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQserverDemo.ShowsCalibratedClearancesOnTheStandInRack";
  }
};

TEST_F(Inside, DemoShowsWhatTheRigMeasures) {
  const std::string config = tqserver::demoConfig();
  tqserver::freshFolder(config);
  const std::string rackLog = tqserver::kRoot + "/rack.log";
  const pid_t rack = spawn({kBin + "/tools/tqfakerack", "-b", "/dev/ttyS0"}, rackLog);
  ASSERT_TRUE(waitForText(rackLog, "port", 30)) << tqserver::readFile(rackLog);
  tqserver::Server server;
  ASSERT_TRUE(server.start({"-s", "0"}));

  const std::vector<int> levels = tqserver::demoPulseLevels();

  IpcManager loop("demo test", false);
  IpcNet::linkdata_t data;
  tqserver::Client probe;  // waits for the listener
  ASSERT_TRUE(probe.connect(30));
  ASSERT_TRUE(IpcNetTcp::openTcpConnection("127.0.0.1", TavaServerLink::LISTEN_PORT, data));
  auto* watch = new Watch(data, &loop, levels, 40);  // owned by the loop
  // The rack settles its oscillators for about 75 s before the server runs;
  // the bound is for a server that never does.
  loop.addTimeOut(int64_t(240e6), stopLoop, &loop);
  loop.run();
  ASSERT_FALSE(watch->closed) << server.log();
  ASSERT_EQ(watch->samples.size(), 40u) << "no settled data in time:\n" << server.log();

  TavaConfig cfg;
  UtilScanner scanner(config.data(), index_t(config.size()));
  cfg.load(scanner);
  const TavaConfig::daq_t& daq = cfg.daq(0);
  std::vector<double> means;
  for (unsigned ch = 0; ch < 4; ++ch) {
    const TavaConfig::probe_t& p = *daq.channels[ch].probe;
    const double lo = p.calData[0].clearance, hi = p.calData[p.calData.size() - 1].clearance;
    const double warningMid = (p.lowWarning + p.highWarning) / 2;
    double sum = 0;
    unsigned n = 0;
    // The marker blade (drawn 10 % higher: nearer the probe) is the lowest
    // clearance of its probe in nearly every update and stands well apart
    // from the other blades on average.
    std::vector<double> bladeSum(watch->samples[0].blades.at(ch).size());
    for (const sample_t& s : watch->samples) {
      const std::vector<double>& b = s.blades.at(ch);
      ASSERT_EQ(b.size(), bladeSum.size());
      for (size_t k = 0; k < b.size(); ++k) {
        EXPECT_GE(std::fabs(b[k]), lo) << p.name.text() << " blade " << k;
        EXPECT_LE(std::fabs(b[k]), hi) << p.name.text() << " blade " << k;
        bladeSum[k] += std::fabs(b[k]);
      }
      EXPECT_EQ(s.sync.at(ch) & TavaData::SYNC_SOURCE_MASK, watch->samples[0].sync.at(ch) & TavaData::SYNC_SOURCE_MASK)
          << p.name.text();
      EXPECT_NEAR(s.speed * 60, 3000, 1);
    }
    const size_t marker = size_t(std::min_element(bladeSum.begin(), bladeSum.end()) - bladeSum.begin());
    unsigned lowest = 0;
    for (const sample_t& s : watch->samples) {
      const std::vector<double>& b = s.blades.at(ch);
      lowest += std::all_of(b.begin(), b.end(), [&](double v) { return std::fabs(v) >= std::fabs(b[marker]); });
    }
    EXPECT_GE(lowest, watch->samples.size() * 9 / 10) << p.name.text();
    // As the README says: the outlier test rejects the marker in nearly
    // every update (at least 3 out of 4 here), but on the probe with the
    // weakest pulses, where the noise hides it in about one out of 4.
    unsigned rejected = 0;
    for (const sample_t& s : watch->samples)
      rejected += s.blades.at(ch)[marker] < 0;
    std::fprintf(stderr, "%s marker rejected in %u of %zu\n", p.name.text(), rejected, watch->samples.size());
    if (levels[ch] != *std::min_element(levels.begin(), levels.end())) {
      EXPECT_GE(rejected * 4, watch->samples.size() * 3) << p.name.text();
    }
    for (size_t k = 0; k < bladeSum.size(); ++k) {
      if (k == marker)
        continue;
      EXPECT_GT((bladeSum[k] - bladeSum[marker]) / double(watch->samples.size()), 0.1)
          << p.name.text() << " blade " << k;
      sum += bladeSum[k];
      n += unsigned(watch->samples.size());
    }
    const double mean = sum / n;
    EXPECT_GT(std::fabs(mean - warningMid), 0.05) << p.name.text() << " sits at the warning-band middle";
    // The RMS clearance is calibrated as the blades' are: near their mean,
    // and like them inside the warning band on a healthy rotor.
    double rms = 0;
    for (const sample_t& s : watch->samples) {
      EXPECT_GT(s.rms.at(ch), p.lowWarning) << p.name.text();
      EXPECT_LT(s.rms.at(ch), p.highWarning) << p.name.text();
      rms += s.rms.at(ch) / double(watch->samples.size());
    }
    std::fprintf(stderr, "%s rms %.3f dns %.3f\n", p.name.text(), rms, mean);
    EXPECT_NEAR(rms, mean, 0.25) << p.name.text();
    means.push_back(mean);
  }
  // The four probes show visibly different clearances.
  std::sort(means.begin(), means.end());
  for (size_t k = 1; k < means.size(); ++k)
    EXPECT_GT(means[k] - means[k - 1], 0.1);

  // tqwatch shows the same: calibrated values and the rejected marker.
  const std::string watchLog = tqserver::kRoot + "/tqwatch.log";
  const pid_t watcher = spawn({kBin + "/tools/tqwatch", "-i", "500", "-t", "3", "127.0.0.1"}, watchLog);
  int status = 0;
  waitpid(watcher, &status, 0);
  const std::string shown = tqserver::readFile(watchLog);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find(" blades: ("), std::string::npos) << shown;
  EXPECT_NE(shown.find("rejected)"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("settling"), std::string::npos) << shown;

  EXPECT_EQ(server.stop(), 0);
  kill(rack, SIGTERM);
  waitpid(rack, nullptr, 0);
}

}  // namespace
