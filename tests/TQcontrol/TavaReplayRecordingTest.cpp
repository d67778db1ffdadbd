// Replay of a recording the real TQserver made in file mode from a
// synthetic capture (in a sandbox of its own): played to the end, the
// monitor shows every revolution the data-file reader finds in the file
// once and in time order, and its time display in the recorder's zone
// shows the server's local time.
#include "TQcontrolTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TQserverSupport.h"
#include "TavaMonitor.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFlag = "TQ_REPLAY_RECORDING_INSIDE";
// The server's zone: 5 h 30 min east of UTC, a POSIX zone text that needs
// no zone database.
constexpr const char* kServerZone = "TZ=XST-5:30";
constexpr int64_t kServerOffsetUs = int64_t(5 * 3600 + 30 * 60) * 1000000;

TEST(ReplayRecording, OfTheRealServerInItsOwnHost) { tqcontrol::runInSandbox(kFlag, 1); }

class Inside : public tqcontrol::AppTest {
 protected:
  void SetUp() override {
    if (!tqcontrol::insideSandbox(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of ReplayRecording";
    AppTest::SetUp();
  }
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[3]); }
  bool paused() { return app()._replayPlay->value() == app()._replayPlay->child(0); }
};

TEST_F(Inside, PlaysEveryRecordedRevolutionOnceInOrderInTheRecordersZone) {
  const std::string& root = tqserver::kRoot;
  tqserver::freshFolder("");
  const std::string cfg = root + "/rig.cfg", capture = root + "/rotor.raw";
  std::ofstream(cfg) << tqserver::demoConfig(tqcontrol::sandboxHost());
  const std::string synth = std::string(TQ_BINARY_DIR) + "/tools/tqsynth --blocks 4 --speed 3000 --blades 0:24 " +
                            "--blades 1:24 --blades 2:36 --blades 3:36 --height 1500 '" + capture + "'";
  ASSERT_EQ(std::system(synth.c_str()), 0);
  tqserver::Server server;
  ASSERT_TRUE(server.start({"-f", cfg, "0", capture}, "/var/lib/qhx/server.log", {kServerZone}));
  ASSERT_EQ(server.stop(0), 0) << server.log();
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(root + "/fullrate"))
    files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);

  // What the data-file reader finds: each slot's revolutions of its last
  // sync period in file order, and the newest blade-pass record.
  std::map<index_t, std::vector<uint64_t>> revs;
  std::map<index_t, unsigned> syncOf;
  UtilTime64 newest = 0;
  {
    std::unique_ptr<TavaFile> file(TavaFile::open(UtilString(files[0].c_str())));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->timeZone(), -kServerOffsetUs) << "the recorder's zone is stored";
    for (TavaData d = file->read(); d; d = file->read())
      if (d.isSingleBps()) {
        const index_t slot = index_t(d->host) * TavaConfig::NUM_DAQ_CHANNELS + d.channel();
        // A new sync period starts the monitor's history afresh.
        if (syncOf.count(slot) && syncOf[slot] != d.syncInfo())
          revs[slot].clear();
        syncOf[slot] = d.syncInfo();
        revs[slot].push_back(d.revNum());
        if (d->time > newest)
          newest = d->time;
      }
  }
  ASSERT_FALSE(revs.empty());

  dialogs.files.push_back({files[0]});
  app()._doReplayStart();
  ASSERT_EQ(app().pageIndex(), 3);
  panel()._timeZone->value(2);  // recorder
  for (int k = 0; k < 1000000 && !paused(); ++k)
    app()._onIdle();
  ASSERT_TRUE(paused());
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "replay-of-a-server-recording");

  size_t checked = 0;
  const TavaMonitorData::list_t& probes = panel().probes();
  for (index_t k = 0; k < probes.size(); ++k) {
    const TavaMonitorData& probe = probes[k];
    if (probe.numProbes() == 0 || !probe.probe(0)->channel)
      continue;
    const auto slot = revs.find(probe.probe(0)->channel->index);
    if (slot == revs.end())
      continue;
    // The probe's points, revolution by revolution, are the file's.
    std::vector<uint64_t> shown;
    for (index_t i = 0; i < probe.points(); ++i)
      for (uint64_t r = probe.startRev(i); r <= probe.finalRev(i); ++r)
        shown.push_back(r);
    EXPECT_EQ(shown, slot->second) << probe.name().text();
    ++checked;
  }
  EXPECT_GT(checked, 0u) << "no probe reads a recorded channel";
  EXPECT_STREQ(panel()._timeDisplay->label(), (newest + kServerOffsetUs).format(0, 2).text());
}

}  // namespace
