// labels: long
// Replay and CSV export of recordings the real TQserver made in file mode
// from synthetic captures (in a sandbox of its own):
// - played to the end, the monitor shows every revolution the data-file
//   reader finds in the file once and in time order, and its time display
//   in the recorder's zone shows the server's local time;
// - the recordings of two boards (two server runs, one per board) play as
//   one set merged by record time: every revolution of both reaches the
//   monitor's dispatch once, in time order;
// - the File menu's CSV export of those files, chosen one by one or as a
//   folder, equals TQexport's CSV of the same files.
#include "TQcontrolTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TQserverSupport.h"
#include "TavaMonitor.h"
#include "TavaPlot.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFlag = "TQ_REPLAY_RECORDING_INSIDE";
// The server's zone: 5 h 30 min east of UTC, a POSIX zone text that needs
// no zone database.
constexpr const char* kServerZone = "TZ=XST-5:30";
constexpr int64_t kServerOffsetUs = int64_t(5 * 3600 + 30 * 60) * 1000000;
const std::string kFullRate = tqserver::kRoot + "/fullrate";

TEST(ReplayRecording, OfTheRealServerInItsOwnHost) { tqcontrol::runInSandbox(kFlag, 3); }

// One blade-pass record as the replay's checks compare it.
struct pass_t {
  uint64_t rev;
  uint32_t sync;
  uint64_t time;
  bool operator==(const pass_t&) const = default;
};
std::ostream& operator<<(std::ostream& out, const pass_t& p) {
  return out << "{rev " << p.rev << " sync " << p.sync << " t " << p.time << "}";
}
pass_t passOf(const TavaData& d) { return {d.revNum(), d.syncInfo(), uint64_t(d->time)}; }

// What the data-file reader finds in the files of a set: the blade-pass
// records per channel slot (board × 4 + channel) in file order, and the
// place of each in the set's records merged by record time (at each step
// the earliest of the files' next records, the earlier file on a tie).
struct recording_t {
  std::map<index_t, std::vector<pass_t>> passes;
  std::map<index_t, std::vector<size_t>> places;
  UtilTime64 zone = 0;  // of the first file
};
recording_t readSet(const std::vector<std::string>& names) {
  recording_t found;
  std::vector<std::unique_ptr<TavaFile>> files;
  for (const std::string& name : names) {
    files.emplace_back(TavaFile::open(UtilString(name.c_str())));
    EXPECT_TRUE(files.back()) << name;
    if (!files.back())
      return found;
  }
  found.zone = files[0]->timeZone();
  std::vector<TavaData> next(files.size());
  for (size_t place = 0;; ++place) {
    size_t earliest = files.size();
    for (size_t i = 0; i < files.size(); ++i) {
      if (!next[i])
        next[i] = files[i]->read();
      if (next[i] && (earliest == files.size() || next[i]->time < next[earliest]->time))
        earliest = i;
    }
    if (earliest == files.size())
      return found;
    const TavaData d = next[earliest];
    next[earliest] = TavaData();
    if (!d.isSingleBps())
      continue;
    const index_t slot = index_t(d->host) * TavaConfig::NUM_DAQ_CHANNELS + d.channel();
    found.passes[slot].push_back(passOf(d));
    found.places[slot].push_back(place);
  }
}

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  if (fs::is_directory(folder))
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file())
        names.insert(e.path().string());
  return names;
}

// A synthetic capture of four channels (24, 24, 36, 36 blades) in the data
// folder; `more` adds tqsynth options.
std::string capture(const std::string& name, const std::string& more = "") {
  const std::string path = tqserver::kRoot + "/" + name;
  const std::string synth = std::string(TQ_BINARY_DIR) + "/tools/tqsynth --blocks 4 --blades 0:24 --blades 1:24 " +
                            "--blades 2:36 --blades 3:36 --height 1500 " + more + " '" + path + "'";
  EXPECT_EQ(std::system(synth.c_str()), 0) << synth;
  return path;
}

// Records a capture as board `board` of the configuration file with the
// real server in file mode; the full-rate file it wrote.
std::string recordAsBoard(const std::string& cfgFile, int board, const std::string& capturePath) {
  const std::set<std::string> before = filesIn(kFullRate);
  tqserver::Server server;
  EXPECT_TRUE(server.start({"-f", cfgFile, std::to_string(board), capturePath}, tqserver::kRoot + "/server.log",
                           {kServerZone}));
  EXPECT_EQ(server.stop(0), 0) << server.log();
  std::vector<std::string> made;
  for (const std::string& name : filesIn(kFullRate))
    if (!before.count(name))
      made.push_back(name);
  EXPECT_EQ(made.size(), 1u) << server.log();
  return made.empty() ? std::string() : made[0];
}

// The demonstration rig with a second board, "board1", on the same host:
// probes 5 to 8 on its channels, on the stages of probes 1 to 4.
std::string twoBoardConfig() {
  const std::string text = tqserver::demoConfig(tqcontrol::sandboxHost());
  TavaConfig cfg;
  UtilScanner scanner(text.data(), index_t(text.size()));
  EXPECT_TRUE(cfg.load(scanner));
  cfg.insertDaq(1, UtilToken(tqcontrol::sandboxHost()));
  cfg.daqName(1, UtilString("board1"));
  for (index_t p = 0; p < TavaConfig::NUM_DAQ_CHANNELS; ++p) {
    cfg.probeName(p + 4, UtilString(0, "P%u", unsigned(p + 5)));
    cfg.probeStage(p + 4, cfg.probe(p).stageIndex);
    cfg.probeChannel(p + 4, p + TavaConfig::NUM_DAQ_CHANNELS);
  }
  const UtilString saved = cfg.save(0);
  return std::string(saved.text(), saved.len());
}

// The length of a configuration's full-rate files, in whole seconds.
int64_t fullRatePartSeconds(const std::string& text) {
  TavaConfig cfg;
  UtilScanner scanner(text.data(), index_t(text.size()));
  EXPECT_TRUE(cfg.load(scanner));
  const TavaConfig::storage_t& s = cfg.storage();
  return s.fullRateNumFiles > 0 ? std::max<int64_t>(1, int64_t(s.fullRateDuration / s.fullRateNumFiles)) : 1;
}

// A plot that draws nothing and notes each blade-pass record its data set
// has taken, with the number of the monitor's dispatch that brought it:
// the monitor lets every plot take its data once per dispatch.
class DispatchLog : public TavaPlot {
 public:
  DispatchLog(const TavaMonitorData* set, index_t slot) : TavaPlot(set, "dispatch log"), slot(slot) {}
  void dispatch() override {
    ++_dispatches;
    const TavaData bps = _setupData->bpsData();
    if (bps && bps != _last)
      taken.push_back({passOf(bps), _dispatches});
    _last = bps;
  }
  void refresh(bool) override {}

  struct taken_t {
    pass_t pass;
    unsigned dispatch;
  };
  const index_t slot;  // board × 4 + channel of the data set
  std::vector<taken_t> taken;

 private:
  unsigned _dispatches = 0;
  TavaData _last;
};

// Every revolution of every channel reached the dispatch once, in file
// order; and in the order of the set's records merged by time: a dispatch
// brings what followed everything earlier dispatches brought. (Within one
// file the records of a revolution carry each channel's own start, so a
// file is not in time order from channel to channel.)
void expectEveryRevolutionOnceInOrder(const recording_t& found, const std::vector<DispatchLog*>& logs) {
  std::map<unsigned, std::vector<size_t>> placesOfDispatch;
  for (const DispatchLog* log : logs) {
    ASSERT_TRUE(found.passes.count(log->slot)) << "slot " << log->slot;
    const std::vector<size_t>& places = found.places.at(log->slot);
    std::vector<pass_t> taken;
    for (const DispatchLog::taken_t& t : log->taken) {
      if (taken.size() < places.size())
        placesOfDispatch[t.dispatch].push_back(places[taken.size()]);
      taken.push_back(t.pass);
    }
    EXPECT_EQ(taken, found.passes.at(log->slot)) << "slot " << log->slot;
  }
  int64_t last = -1;
  for (const auto& [dispatch, places] : placesOfDispatch) {
    EXPECT_GT(int64_t(*std::min_element(places.begin(), places.end())), last) << "dispatch " << dispatch;
    last = std::max(last, int64_t(*std::max_element(places.begin(), places.end())));
  }
}

class Inside : public tqcontrol::AppTest {
 protected:
  void SetUp() override {
    if (!tqcontrol::insideSandbox(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of ReplayRecording";
    AppTest::SetUp();
    tqserver::freshFolder("");
  }
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[3]); }
  bool paused() { return app()._replayPlay->value() == app()._replayPlay->child(0); }
  void startReplay(const std::string& chosen) {
    dialogs.files.push_back({chosen});
    app()._doReplayStart();
    ASSERT_EQ(app().pageIndex(), 3);
  }
  void playToTheEnd() {
    for (int k = 0; k < 1000000 && !paused(); ++k)
      app()._onIdle();
    ASSERT_TRUE(paused());
  }
  // The board × 4 + channel slot a probe's data set reads; none for a probe
  // without a channel.
  static bool slotOf(const TavaMonitorData& probe, index_t& slot) {
    if (probe.numProbes() == 0 || !probe.probe(0)->channel)
      return false;
    slot = probe.probe(0)->channel->index;
    return true;
  }
  // A dispatch log for every probe that reads a channel, in the monitor's
  // plot cells (a new replay takes them away).
  std::vector<DispatchLog*> logDispatches() {
    std::vector<DispatchLog*> logs;
    const TavaMonitorData::list_t& probes = panel().probes();
    for (index_t k = 0; k < probes.size(); ++k) {
      index_t slot;
      if (!slotOf(probes[k], slot))
        continue;
      logs.push_back(new DispatchLog(&probes[k], slot));
      panel()._plotArea->plot(index_t(logs.size() - 1), logs.back());
    }
    return logs;
  }
  // Two boards recorded together: each board's capture recorded by its own
  // server run; the two files.
  std::vector<std::string> recordTwoBoards() {
    const std::string cfg = tqserver::kRoot + "/rig.cfg";
    const std::string text = twoBoardConfig();
    std::ofstream(cfg) << text;
    // 0.1 s after the start of a full-rate part of a few minutes ago: the
    // server keeps full-rate files of the last hours only, starts a new
    // file at each part's end (which a recording begun just before it
    // would cross), and names both boards' files after the same second.
    // The second board's revolutions run at another speed and 7 ms later,
    // so the boards' records interleave.
    const int64_t part = fullRatePartSeconds(text);
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t start = (now / part - 2) * part * 1000000 + 100000;
    const std::string first = capture("board0.raw", "--speed 3000 --time " + std::to_string(start));
    const std::string second =
        capture("board1.raw", "--speed 3600 --host 1 --time " + std::to_string(start + 7000));
    return {recordAsBoard(cfg, 0, first), recordAsBoard(cfg, 1, second)};
  }
};

TEST_F(Inside, PlaysEveryRecordedRevolutionOnceInOrderInTheRecordersZone) {
  // A run-up from below the lock speed: the recording starts with
  // revolutions of no sync (pseudo revolutions of 50 ms), all numbered 0.
  std::string text = tqserver::demoConfig(tqcontrol::sandboxHost());
  tqserver::replaceAll(text, "lowSpeedUpdate = 2\n", "lowSpeedUpdate = 0.05\n");
  const std::string cfg = tqserver::kRoot + "/rig.cfg";
  std::ofstream(cfg) << text;
  const std::string recording =
      recordAsBoard(cfg, 0, capture("rotor.raw", "--blocks 8 --speed 100 --end-speed 3000"));
  ASSERT_FALSE(recording.empty());
  const recording_t found = readSet({recording});
  const auto& passes = found.passes;
  ASSERT_FALSE(passes.empty());
  EXPECT_EQ(found.zone, -kServerOffsetUs) << "the recorder's zone is stored";
  UtilTime64 newest = 0;
  for (const auto& [slot, list] : passes)
    for (const pass_t& p : list)
      newest = std::max(newest, UtilTime64(p.time));
  ASSERT_GT(std::count_if(passes.at(0).begin(), passes.at(0).end(), [](const pass_t& p) { return p.sync == 0; }), 2)
      << "several revolutions of no sync";

  startReplay(recording);
  panel()._timeZone->value(2);  // recorder
  const std::vector<DispatchLog*> logs = logDispatches();
  playToTheEnd();
  expectEveryRevolutionOnceInOrder(found, logs);
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "replay-of-a-server-recording");

  size_t checked = 0;
  const TavaMonitorData::list_t& probes = panel().probes();
  for (index_t k = 0; k < probes.size(); ++k) {
    const TavaMonitorData& probe = probes[k];
    index_t slot;
    if (!slotOf(probe, slot) || !passes.count(slot))
      continue;
    // The history holds the revolutions of the last sync period: a new
    // sync word starts it afresh.
    std::vector<uint64_t> lastPeriod;
    uint32_t sync = ~0u;
    for (const pass_t& p : passes.at(slot)) {
      if (p.sync != sync)
        lastPeriod.clear();
      sync = p.sync;
      lastPeriod.push_back(p.rev);
    }
    std::vector<uint64_t> shown;
    for (index_t i = 0; i < probe.points(); ++i)
      for (uint64_t r = probe.startRev(i); r <= probe.finalRev(i); ++r)
        shown.push_back(r);
    EXPECT_EQ(shown, lastPeriod) << probe.name().text();
    ++checked;
  }
  EXPECT_GT(checked, 0u) << "no probe reads a recorded channel";
  EXPECT_STREQ(panel()._timeDisplay->label(), (newest + kServerOffsetUs).format(0, 2).text());
}

TEST_F(Inside, TwoBoardsRecordedTogetherPlayAsOneSetMergedByRecordTime) {
  const std::vector<std::string> files = recordTwoBoards();
  ASSERT_EQ(files.size(), 2u);
  const recording_t found = readSet(files);
  const auto& passes = found.passes;
  ASSERT_EQ(passes.size(), 8u) << "four channels of each board";
  // The boards' records overlap in time.
  ASSERT_LT(passes.at(4).front().time, passes.at(0).back().time);
  ASSERT_LT(passes.at(0).front().time, passes.at(4).back().time);

  startReplay(files[1]);
  ASSERT_EQ(app()._fileList.size(), 1u);
  ASSERT_EQ(app().files(), 2u) << "both boards' files play";
  const std::vector<DispatchLog*> logs = logDispatches();
  ASSERT_EQ(logs.size(), 8u);
  playToTheEnd();
  // The first (not synchronised) revolution of each board included.
  expectEveryRevolutionOnceInOrder(found, logs);

  panel()._tabs->value(panel()._clearanceTable->parent());
  panel()._tabs->do_callback();
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "two-boards-clearances");
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Inside, MenuExportOfFilesAndOfTheirFolderEqualsTheExportToolsCsv) {
  const std::vector<std::string> files = recordTwoBoards();
  ASSERT_EQ(files.size(), 2u);
  // TQexport's CSV files, one per input, in its working folder.
  const std::string tool = tqserver::kRoot + "/tool", chosen = tqserver::kRoot + "/chosen",
                    folder = tqserver::kRoot + "/folder";
  for (const std::string& d : {tool, chosen, folder})
    fs::create_directories(d);
  const std::string run = "cd '" + tool + "' && " + TQ_BINARY_DIR + "/export/TQexport '" + files[0] + "' '" +
                          files[1] + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  const std::set<std::string> expected = filesIn(tool);
  ASSERT_EQ(expected.size(), 2u);

  dialogs.files.push_back({files[1], files[0]});
  dialogs.files.push_back({chosen});
  app()._doExport(false);
  dialogs.files.push_back({kFullRate});
  dialogs.files.push_back({folder});
  app()._doExport(true);
  for (const std::string& shown : dialogs.shown)
    EXPECT_EQ(shown.rfind("alert:", 0), std::string::npos) << shown;

  for (const std::string& out : {chosen, folder}) {
    std::set<std::string> names;
    for (const std::string& name : filesIn(out))
      names.insert(fs::path(name).filename().string());
    for (const std::string& reference : expected) {
      const std::string name = fs::path(reference).filename().string();
      ASSERT_TRUE(names.count(name)) << out << "/" << name;
      const std::string csv = slurp(out + "/" + name);
      EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 40) << name;
      EXPECT_TRUE(csv == slurp(reference)) << out << "/" << name << " differs from TQexport's";
    }
    EXPECT_EQ(names.size(), expected.size()) << out;
  }
  char last[FL_PATH_MAX] = "";
  app().prefs().get("lastoutdir", last, "", sizeof last);
  EXPECT_EQ(std::string(last), folder);
}

}  // namespace
