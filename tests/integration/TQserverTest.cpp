// labels: long
// The real TQserver as its own host "tqtest" (tests/sandbox): its greeting,
// adopting a client's configuration, data delivery at the asked interval,
// hostile peers, a clean end on SIGTERM, a recording folder removed mid-run,
// and file mode on a tqsynth capture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "FakeServerSupport.h"
#include "TQserverSupport.h"
#include "TavaConfig.h"
#include "TavaFile.h"
#include "TavaSimulator.h"
#include "UtilScanner.h"

namespace fs = std::filesystem;
using tqserver::Client;
using tqserver::Server;

namespace {

constexpr const char* kFlag = "TQ_SERVER_TEST";
using tqserver::configLine;
using tqserver::freshFolder;
using tqserver::kRoot;
using tqserver::kStartup;
using tqserver::simulatorStart;

// Latest record time of the next data block; 0 when none comes in time.
uint64_t nextBlock(Client& c, double seconds = 30) {
  const std::string l = c.expect("data ", seconds);
  if (l.empty())
    return 0;
  uint64_t latest = 0;
  for (const auto& r : tqserver::records(c.skipBlock(l)))
    latest = std::max(latest, r.first);
  return latest;
}

TEST(TQserver, RunsAsItsOwnHost) { fakeserver::runInSandbox(kFlag, 9); }

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQserver.RunsAsItsOwnHost";
  }
};

TEST_F(Inside, GreetsWithItsWholeStateInOrder) {
  freshFolder("");
  Server server;
  ASSERT_TRUE(server.start({"-s"}));
  Client c;
  ASSERT_TRUE(c.connect());
  EXPECT_EQ(c.line(), "simulated 1\r\n");
  EXPECT_EQ(c.line(), "hostname tqtest\r\n");
  const std::string config = c.line();
  int n = 0;
  ASSERT_EQ(std::sscanf(config.c_str(), "config %d\r\n", &n), 1) << config;
  EXPECT_NE(c.block(size_t(n)).find("Begin Configuration"), std::string::npos);
  EXPECT_EQ(c.line().rfind("storage ", 0), 0u);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(c.line(), "present " + std::to_string(i) + " 1\r\n");
  EXPECT_EQ(c.line(), "ready 1\r\n");
  EXPECT_EQ(c.line(), "running 0\r\n");
  c.send("echo delay 5\n");
  EXPECT_EQ(c.line(), "echo delay 5\n");
  EXPECT_EQ(c.line(), "\r\n");
  EXPECT_EQ(server.stop(), 0);
}

// Blocks announced beyond their limits are read and dropped, so none of
// their bytes is taken for a command; an echo is the line byte for byte,
// however long and whatever it holds, then "\r\n".
TEST_F(Inside, OversizedBlocksAndLongEchoesKeepTheStreamInStep) {
  freshFolder("");
  Server server;
  ASSERT_TRUE(server.start({"-s"}));
  Client c;
  ASSERT_TRUE(c.connect());
  ASSERT_NE(c.expect("running"), "");
  auto block = [](size_t n) {
    std::string b;
    while (b.size() < n)
      b += "echo from inside a block\n";
    return b.substr(0, n);
  };
  c.send("config " + std::to_string((1 << 20) + 1) + "\n" + block((1 << 20) + 1));
  c.send("simulator " + std::to_string((64 << 10) + 1) + "\n" + block((64 << 10) + 1));
  std::string odd = "echo " + std::string(400, 'x') + std::string(1, '\0') + "tail\t\x80\n";
  for (const std::string& line :
       {std::string("echo first\n"), odd, std::string("echo " + std::string(60000, 'y') + "\n")}) {
    c.send(line);
    EXPECT_EQ(c.block(line.size() + 2), line + "\r\n");
  }
  c.send("echo end\n");
  EXPECT_EQ(c.expect("echo"), "echo end\n");
  EXPECT_EQ(server.stop(), 0);
}

// A client's configuration is saved as the start-up file and started;
// every client hears of it; data comes at most once per interval of record
// time until "data 0".
TEST_F(Inside, AdoptsAClientsConfigurationAndDeliversData) {
  freshFolder("");
  Server server;
  ASSERT_TRUE(server.start({"-s", "-v"}));
  Client sender, watcher;
  ASSERT_TRUE(sender.connect());
  ASSERT_TRUE(watcher.connect());
  ASSERT_EQ(watcher.expect("running"), "running 0\r\n");
  const std::string text = tqserver::demoConfig();
  sender.send(configLine(text));
  const std::string announced = watcher.expect("config");  // sent once the file is saved
  ASSERT_EQ(announced, "config " + std::to_string(tqserver::readFile(kStartup).size()) + "\r\n");
  EXPECT_EQ(watcher.expect("running 1", 60), "running 1\r\n") << server.log();
  EXPECT_NE(tqserver::readFile(kStartup).find("name = \"Demo rig\""), std::string::npos);

  watcher.send(simulatorStart(text));
  watcher.send("data 200\n");
  uint64_t last = nextBlock(watcher, 60);
  ASSERT_NE(last, 0u) << server.log();
  for (int k = 0; k < 3; ++k) {
    const uint64_t t = nextBlock(watcher);
    ASSERT_NE(t, 0u);
    EXPECT_GE(t, last + 200000) << "at most one block per 200 ms of record time";
    last = t;
  }
  watcher.send("data 0\n");
  watcher.send("echo end\n");
  ASSERT_NE(watcher.expect("echo end"), "");
  EXPECT_EQ(nextBlock(watcher, 1.5), 0u) << "no data after \"data 0\"";
  EXPECT_EQ(sender.expect("data", 0.5), "") << "a client that asked for nothing gets no data";
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(Inside, AConfigurationForAnotherHostStartsNothing) {
  freshFolder("");
  Server server;
  ASSERT_TRUE(server.start({"-s", "-v"}));
  Client c;
  ASSERT_TRUE(c.connect());
  ASSERT_NE(c.expect("running"), "");
  c.send(configLine(tqserver::demoConfig("elsewhere")));
  ASSERT_NE(c.expect("config"), "");
  EXPECT_EQ(c.expect("running"), "running 0\r\n");
  EXPECT_EQ(c.expect("running", 1), "") << "no retry";
  EXPECT_EQ(server.stop(), 0);
}

// Bad blocks, junk and a storm of connections, while another client keeps
// receiving data: the server serves on and adopts nothing from them.
TEST_F(Inside, HostilePeersLeaveTheServerServing) {
  const std::string text = tqserver::demoConfig();
  freshFolder(text);
  Server server;
  ASSERT_TRUE(server.start({"-s", "-v"}));
  Client data;
  ASSERT_TRUE(data.connect());
  ASSERT_EQ(data.expect("running 1", 60), "running 1\r\n") << server.log();
  data.send(simulatorStart(text));
  data.send("data 100\n");
  ASSERT_NE(nextBlock(data, 60), 0u);

  Client bad;
  ASSERT_TRUE(bad.connect());
  bad.send("config -5\nconfig 2147483647\nsimulator 99999999\nrelay 12 1\ninvert 4 1\nrecord 1 x 1\n");
  std::mt19937 rng(7);
  std::string junk(100000, '\0');
  for (char& ch : junk)
    ch = char(rng());
  bad.send(junk);
  Client longLine;
  ASSERT_TRUE(longLine.connect());
  longLine.send(std::string(10 << 20, 'x'));
  for (int i = 0; i < 200; ++i) {
    Client storm;
    ASSERT_TRUE(storm.connect());
  }
  Client fresh;
  ASSERT_TRUE(fresh.connect());
  EXPECT_EQ(fresh.line(), "simulated 1\r\n");
  EXPECT_EQ(fresh.expect("running"), "running 1\r\n");
  for (int k = 0; k < 3; ++k)
    EXPECT_NE(nextBlock(data), 0u) << "data keeps flowing";
  EXPECT_EQ(tqserver::readFile(kStartup), text) << "nothing adopted from a bad block";
  EXPECT_EQ(server.stop(), 0);
}

// The simulated server on the demonstration configuration, recording,
// with c receiving its data every 100 ms.
void startRecording(Server& server, Client& c, const std::string& text) {
  freshFolder(text);
  ASSERT_TRUE(server.start({"-s"}));
  ASSERT_TRUE(c.connect());
  ASSERT_EQ(c.expect("running 1", 60), "running 1\r\n");
  c.send(simulatorStart(text));
  c.send("data 100\n");
}

// SIGTERM mid-recording finishes every data file; none stays ".temp".
TEST_F(Inside, SigtermLeavesOnlyFinishedDataFiles) {
  Server server;
  Client c;
  ASSERT_NO_FATAL_FAILURE(startRecording(server, c, tqserver::demoConfig()));
  for (int k = 0; k < 5; ++k)
    ASSERT_NE(nextBlock(c, 60), 0u);
  EXPECT_EQ(server.stop(SIGTERM), 0);
  int finished = 0;
  for (const auto& e : fs::recursive_directory_iterator(kRoot)) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".temp"), std::string::npos) << name;
    if (e.path().extension() == ".qrx") {
      ++finished;
      UtilString error;
      std::unique_ptr<TavaFile> file(TavaFile::open(UtilString(e.path().c_str()), &error));
      EXPECT_TRUE(file) << name << ": " << error.text();
    }
  }
  EXPECT_GE(finished, 3) << "full rate, medium and long term";
}

// kill -9 mid-recording: every folder's newest file opens with its
// configuration and holds every channel's blade passes and traces of every
// interval written: the first set's at once in each folder, and the full-
// rate and medium-term folders' (every set and once a second) up to about
// a second before the newest set seen (record time, which load cannot
// stretch).
TEST_F(Inside, SigkillLosesAtMostASecondOfAnyFolder) {
  const std::string text = tqserver::demoConfig();
  Server server;
  Client c;
  ASSERT_NO_FATAL_FAILURE(startRecording(server, c, text));
  const uint64_t first = nextBlock(c, 60);
  ASSERT_NE(first, 0u);
  uint64_t latest = first;
  while (latest < first + 3000000) {
    const uint64_t t = nextBlock(c, 60);
    ASSERT_NE(t, 0u);
    latest = std::max(latest, t);
  }
  // The server hands each set to its clients before its recording folders.
  EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
  TavaConfig config;
  UtilScanner scanner(text.data(), index_t(text.size()));
  config.load(scanner);
  for (const auto& [folder, lag] : {std::pair{"fullrate", 2000000}, {"mediumterm", 3000000}, {"longterm", -1}}) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kRoot + "/" + folder))
      if (e.is_regular_file())
        names.push_back(e.path().string());
    ASSERT_FALSE(names.empty()) << folder;
    const std::string newest = *std::max_element(names.begin(), names.end());
    UtilString error;
    std::unique_ptr<TavaFile> file(TavaFile::open(UtilString(newest.c_str()), &error));
    ASSERT_TRUE(file) << newest << ": " << error.text();
    EXPECT_EQ(file->config().name(), config.name()) << newest;
    uint64_t lastBps[TavaData::NUM_CHANNELS] = {}, lastTrace[TavaData::NUM_CHANNELS] = {};
    for (TavaData d = file->read(); d; d = file->read()) {
      ASSERT_LT(d.channel(), TavaData::NUM_CHANNELS) << newest;
      uint64_t& last = d.isBps() ? lastBps[d.channel()] : lastTrace[d.channel()];
      last = std::max<uint64_t>(last, d->time);
    }
    for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
      EXPECT_NE(lastBps[k], 0u) << newest << " holds blade passes of channel " << k;
      EXPECT_NE(lastTrace[k], 0u) << newest << " holds traces of channel " << k;
      if (lag > 0) {
        EXPECT_GE(lastBps[k] + lag, latest) << newest << " channel " << k;
      }
    }
  }
}

// The folder's data files, ".temp" ones included.
std::vector<std::string> dataFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file())
      names.push_back(e.path().filename().string());
  return names;
}

// True once pred holds, polled for up to a minute.
template <class F>
bool eventually(F pred) {
  for (int i = 0; i < 600; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    if (pred())
      return true;
  return false;
}

// The medium-term folder removed mid-run (its file then takes records to
// no one): the server says so once and records into the folder made anew.
TEST_F(Inside, ARecordingFolderRemovedMidRunIsReportedAndMadeAnew) {
  const std::string folder = kRoot + "/mediumterm";
  Server server;
  Client c;
  ASSERT_NO_FATAL_FAILURE(startRecording(server, c, tqserver::demoConfig()));
  ASSERT_TRUE(eventually([&] { return !dataFiles(folder).empty(); })) << server.log();
  fs::remove_all(folder);
  ASSERT_TRUE(eventually([&] { return !dataFiles(folder).empty(); })) << server.log();
  EXPECT_EQ(server.stop(SIGTERM), 0);
  const std::string log = server.log();
  const size_t at = log.find("removed while being written");
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("removed while being written", at + 1), std::string::npos) << "reported once: " << log;
  const std::vector<std::string> names = dataFiles(folder);
  ASSERT_EQ(names.size(), 1u);
  UtilString error;
  std::unique_ptr<TavaFile> file(TavaFile::open(UtilString((folder + "/" + names[0]).c_str()), &error));
  ASSERT_TRUE(file) << names[0] << ": " << error.text();
  EXPECT_EQ(fs::path(names[0]).extension(), ".qrx") << "finished";
  EXPECT_TRUE(file->read()) << "holds the records after the removal";
}

// File mode without rewind: one pass over a synthetic capture records its
// sets into the full-rate folder, and the program ends by itself.
TEST_F(Inside, FileModeRecordsACaptureInOnePass) {
  freshFolder("");
  const std::string cfg = kRoot + "/rig.cfg", capture = kRoot + "/rotor.raw";
  std::ofstream(cfg) << tqserver::demoConfig();
  const std::string synth = std::string(TQ_BINARY_DIR) + "/tools/tqsynth --blocks 8 --speed 3000 --blades 0:24 " +
                            "--blades 1:24 --blades 2:36 --blades 3:36 --height 1500 '" + capture + "'";
  ASSERT_EQ(std::system(synth.c_str()), 0);
  Server server;
  ASSERT_TRUE(server.start({"-v", "-f", cfg, "0", capture}));
  EXPECT_EQ(server.stop(0), 0) << server.log();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kRoot + "/fullrate"))
    files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u) << server.log();
  EXPECT_EQ(files[0].extension(), ".qrx") << "finished, not .temp";
  UtilString error;
  std::unique_ptr<TavaFile> file(TavaFile::open(UtilString(files[0].c_str()), &error));
  ASSERT_TRUE(file) << error.text();
  int blades = 0;
  for (TavaData d = file->read(); d; d = file->read())
    if (d.isBps()) {
      ++blades;
      EXPECT_NEAR(d.speed() * 60, 3000, 1);
    }
  EXPECT_GT(blades, 4 * 50) << "about 2 s of revolutions at 50 per second on four channels";
}

}  // namespace
