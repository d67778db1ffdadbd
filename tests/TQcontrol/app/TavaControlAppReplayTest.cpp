// Replay of recorded files in the monitor, and CSV export from the File
// menu, on recordings written by the data-file writer: the merge of a set's
// hosts by time, every revolution shown once in order, pause at the end,
// single step, position, the file sets, a fresh start after an earlier
// session, damaged files and what is said of them, and the export's names,
// choosers, progress, messages and failures.
#include "TQcontrolTestSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_draw.H>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "MonitorTestSupport.h"
#include "TavaExport.h"
#include "TavaMonitor.h"
#include "UnreadableFile.h"

namespace fs = std::filesystem;

namespace {

using tqcontrol::AppTest;
using namespace monitortest;

constexpr uint64_t kStart = 1700000000000000;  // a recording's start, us
constexpr uint64_t kRevUs = 20000;             // 50 rev/s

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two boards "h0" of one rack; probes 0 and 4 on channel 0 of each board,
// stage 0 of four blades.
TavaConfig twoBoards() {
  TavaConfig cfg = tqcontrol::configOf("h0", 1, 2, 0);
  cfg.stageBlades(0, 4);
  cfg.probeChannel(0, 0);
  cfg.probeChannel(4, 4);
  return cfg;
}

// A blade-pass record of revolution `rev` of one board, four even blades,
// all of one sync period.
TavaData revolution(unsigned host, uint64_t rev, uint64_t time) {
  return singleBps(time, rev, {{1.0f, 0.1f}, {1.0f, 0.3f}, {1.0f, 0.6f}, {1.0f, 0.8f}},
                   (1u << TavaData::SYNC_COUNT_SHIFT) | TavaData::SYNC_SOURCE_1_REV, host);
}

class Replay : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    folder = home.path() + "/data";
    fs::create_directories(folder);
    cfg = twoBoards();
  }

  // A finished recording of board `host` starting at `start` with one
  // record per given time (revolution numbers counting from `firstRev`),
  // in `in` or the test's folder.
  std::string record(unsigned host, uint64_t start, const std::vector<uint64_t>& times, uint64_t firstRev = 1,
                     const std::string& in = "") {
    const UtilString name = TavaFile::name(UtilToken((in.empty() ? folder : in).c_str()), cfg, host, start, "qrx");
    std::unique_ptr<TavaFile> file(TavaFile::create(cfg, name));
    EXPECT_TRUE(file);
    uint64_t rev = firstRev;
    for (uint64_t t : times)
      EXPECT_TRUE(file->write(revolution(host, rev++, t)));
    return name.text();
  }

  // The type field of record k (counted from 0) made unknown: the reader
  // refuses that record and everything after it.
  void damageRecord(const std::string& name, unsigned k) {
    uint64_t at = 0;
    {
      std::unique_ptr<TavaFile> file(TavaFile::open(UtilString(name.c_str())));
      ASSERT_TRUE(file);
      for (unsigned i = 0; i < k; ++i)
        ASSERT_TRUE(file->read());
      at = file->position();
    }
    std::fstream out(name, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(std::streamoff(at + 4));
    out.put(char(99));
  }
  // Times one second apart, one index entry per record.
  static std::vector<uint64_t> seconds(unsigned n) {
    std::vector<uint64_t> times;
    for (uint64_t k = 0; k < n; ++k)
      times.push_back(kStart + k * 1000000);
    return times;
  }

  // A left click in the middle of the widget, as the operator gives it.
  void click(Fl_Widget* widget) {
    ASSERT_TRUE(widget->visible_r());
    GuiTest::click(&app(), widget->x() + widget->w() / 2, widget->y() + widget->h() / 2);
  }
  // The tool bar's Replay button on the main page.
  void startReplay(const std::string& chosen) {
    dialogs.files.push_back({chosen});
    click(app()._buttonAccelDataPlay);
    ASSERT_EQ(app().pageIndex(), 3);
  }
  Fl_Widget* positionStart() { return app()._replayPosition->parent()->child(1); }
  Fl_Widget* lastSet() { return app()._replayFile->parent()->child(4); }
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[3]); }
  bool paused() { return app()._replayPlay->value() == app()._replayPlay->child(0); }
  // The time display shows the time at which the position slider stands
  // (in a recording of records one second apart from kStart, UTC shown).
  void expectTimeAndSliderTogether(const char* where) {
    const double range = double(app().file(0)->timeRange());
    const int64_t at = int64_t(std::llround(app()._replayPosition->value() * range / 1e6)) * 1000000;
    EXPECT_EQ(std::string(panel()._timeDisplay->label()), UtilTime64(kStart + at).format(0, 2).text()) << where;
  }
  const char* const damagedPrefix = "alert: Data file read up to its last whole record:\n";
  // Replay steps until it pauses (bounded: each step reads one record).
  void playToTheEnd() {
    for (int k = 0; k < 100000 && !paused(); ++k)
      app()._onIdle();
    ASSERT_TRUE(paused());
  }

  std::string folder;
  TavaConfig cfg;
};

TEST_F(Replay, MergesTheHostsOfASetByRecordTime) {
  const std::string h0 = record(0, kStart, {kStart + 10, kStart + 20});
  record(1, kStart, {kStart + 15, kStart + 20});
  startReplay(h0);
  ASSERT_EQ(app()._files.size(), 2u);
  std::vector<std::pair<unsigned, uint64_t>> order;
  for (TavaData r; (r = app()._readFiles());)
    order.emplace_back(r->host, r->time - kStart);
  const std::vector<std::pair<unsigned, uint64_t>> expected{{0, 10}, {1, 15}, {0, 20}, {1, 20}};
  EXPECT_EQ(order, expected);
}

TEST_F(Replay, PlaysEveryRevolutionOnceInOrderThenPauses) {
  std::vector<uint64_t> times;
  for (uint64_t k = 0; k < 40; ++k)
    times.push_back(kStart + k * kRevUs);
  const std::string h0 = record(0, kStart, times);
  startReplay(h0);
  EXPECT_FALSE(paused());
  for (int k = 0; k < 30; ++k)
    app()._onIdle();
  GuiTest::screenshot(&app(), "playing");
  playToTheEnd();
  GuiTest::screenshot(&app(), "paused-at-the-end");
  const TavaMonitorData& probe = panel().probes()[0];
  ASSERT_EQ(probe.points(), 40u);
  for (index_t i = 0; i < probe.points(); ++i)
    EXPECT_EQ(probe.startRev(i), i + 1) << i;
  // Play at the end pauses again at once, showing nothing twice.
  app()._doReplayPause(false);
  app()._onIdle();
  EXPECT_TRUE(paused());
  EXPECT_EQ(probe.points(), 40u);
}

TEST_F(Replay, ANewPositionShowsTheValuesThereAndAStepKeepsTimeAndSliderTogether) {
  startReplay(record(0, kStart, seconds(101)));  // revolutions 1..101, one per second
  panel()._timeZone->value(0);                   // UTC
  playToTheEnd();
  ASSERT_EQ(app().bpsData(0)->bps.single.revNum, 101u);
  // Back to the start: the tables show the first revolutions, not the end's.
  click(positionStart());
  EXPECT_LE(app().bpsData(0)->bps.single.revNum, 3u);
  expectTimeAndSliderTogether("at the start");
  // The middle of the slider: stamp 50 of 101 (the slider then follows
  // the revolution shown).
  click(app()._replayPosition);
  const uint64_t middle = app().bpsData(0)->bps.single.revNum;
  EXPECT_NEAR(double(middle), 52.0, 3.0);
  expectTimeAndSliderTogether("in the middle");
  GuiTest::screenshot(&app(), "middle");
  // Each step shows one revolution more, the slider beside its time.
  const TavaMonitorData& probe = panel().probes()[0];
  for (int step = 0; step < 3; ++step) {
    const index_t before = probe.points();
    click(app()._replayStep);
    for (int k = 0; k < 50; ++k)
      pump();
    EXPECT_EQ(probe.points(), before + 1) << step;
    expectTimeAndSliderTogether("after a step");
  }
  EXPECT_EQ(app().bpsData(0)->bps.single.revNum, middle + 3);
}

TEST_F(Replay, ReplayStartShowsNothingOfAnEarlierSessionAndOpensOnTheFirstTab) {
  // An earlier session filled both boards' slots and sets, and the
  // operator left the monitor on its Simulator tab.
  const std::string h0 = record(0, kStart, {kStart, kStart + kRevUs, kStart + 2 * kRevUs});
  record(1, kStart, {kStart + 5, kStart + kRevUs + 5, kStart + 2 * kRevUs + 5});
  startReplay(h0);
  playToTheEnd();
  ASSERT_TRUE(app().bpsData(4));
  ASSERT_GT(panel().probes()[1].points(), 0u);
  panel()._tabs->value(panel().simulator());
  click(app()._replayStop);
  // Another recording, of board 0 only.
  const std::string other = home.path() + "/other";
  fs::create_directories(other);
  startReplay(record(0, kStart + 3600000000, {kStart + 3600000000, kStart + 3600000000 + kRevUs}, 1, other));
  EXPECT_EQ(panel()._tabs->value(), panel()._tabs->child(0)) << "the first data tab";
  playToTheEnd();
  GuiTest::screenshot(&app(), "board-0-only");
  EXPECT_FALSE(app().bpsData(4)) << "board 1 is not in this recording";
  EXPECT_EQ(panel().probes()[1].points(), 0u);
  EXPECT_EQ(panel().probes()[0].points(), 2u);
}

TEST_F(Replay, ASetThatCannotBeOpenedLeavesTheSetBeingPlayed) {
  const uint64_t hour = 3600000000;
  record(0, kStart, {kStart});
  const std::string newest = record(0, kStart + hour, seconds(30), 1);
  // The newest recording lost its end (a full disk): its configuration
  // text does not fit the file, so it cannot be read.
  const std::string broken = record(0, kStart + 2 * hour, {kStart + 2 * hour});
  fs::resize_file(broken, 200);
  startReplay(newest);
  click(app()._replayPlay);  // Pause: the file-set controls take input
  click(lastSet());
  EXPECT_EQ(app()._fileList.size(), 2u) << "the unreadable set left the list";
  EXPECT_EQ(app()._replayFile->maximum(), 1);
  ASSERT_EQ(app().files(), 1u) << "the set being played stays open";
  EXPECT_EQ(std::string(app().file(0)->name().text()), newest);
  click(app()._replayPlay);  // Play
  playToTheEnd();
  EXPECT_EQ(app().files(), 1u);
  EXPECT_EQ(panel().probes()[0].points(), 30u);
}

TEST_F(Replay, ADamagedRecordingPlaysUpToItsLastWholeRecordAndSaysWhy) {
  const std::string name = record(0, kStart, seconds(20));
  damageRecord(name, 11);
  startReplay(name);
  playToTheEnd();
  EXPECT_EQ(panel().probes()[0].points(), 11u);
  ASSERT_FALSE(dialogs.shown.empty());
  const std::string said = dialogs.shown.back();
  EXPECT_EQ(said.rfind(damagedPrefix + name + ": record at offset ", 0), 0u) << said;
  EXPECT_NE(said.find("unknown record type"), std::string::npos) << said;
  // Said once: playing again from the end says nothing more.
  const size_t messages = dialogs.shown.size();
  click(app()._replayPlay);
  pump();
  EXPECT_TRUE(paused());
  EXPECT_EQ(dialogs.shown.size(), messages);
}

TEST_F(Replay, FreezeKeepsDispatchingWithoutRedrawsAndPauseHandsTheSlidersBack) {
  std::vector<uint64_t> times;
  for (uint64_t k = 0; k < 100; ++k)
    times.push_back(kStart + k * kRevUs);  // 2 s of data
  startReplay(record(0, kStart, times));
  Fl_Widget* position = app()._replayPosition->parent();
  Fl_Widget* sets = app()._replayFile->parent();
  // Playing: the sliders only show progress; redraws come every 0.2 s of
  // data time.
  EXPECT_TRUE(position->output());
  EXPECT_TRUE(sets->output());
  std::vector<UtilTime64> redraws;
  for (int k = 0; k < 40; ++k) {
    app()._onIdle();
    if (redraws.empty() || app().lastRedraw() != redraws.back())
      redraws.push_back(app().lastRedraw());
  }
  ASSERT_GE(redraws.size(), 3u);
  for (size_t i = 2; i < redraws.size(); ++i)
    EXPECT_GT(redraws[i] - redraws[i - 1], 200000) << i;

  app()._replayStep->child(1)->do_callback();  // Freeze
  EXPECT_EQ(app()._replayStep->value(), app()._replayStep->child(2)) << "Refresh offered";
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "frozen");
  const TavaMonitorData& probe = panel().probes()[0];
  const index_t before = probe.points();
  const UtilTime64 frozenAt = app().lastRedraw();
  for (int k = 0; k < 30; ++k)
    app()._onIdle();
  EXPECT_EQ(probe.points(), before + 30) << "dispatching goes on";
  EXPECT_EQ(app().lastRedraw(), frozenAt);

  app()._replayStep->child(2)->do_callback();  // Refresh
  EXPECT_EQ(app()._replayStep->value(), app()._replayStep->child(1));
  app()._onIdle();
  EXPECT_GT(app().lastRedraw(), frozenAt);

  app()._replayPlay->child(1)->do_callback();  // Pause
  EXPECT_TRUE(paused());
  EXPECT_EQ(app()._replayStep->value(), app()._replayStep->child(0)) << "Step offered";
  EXPECT_FALSE(position->output());
  EXPECT_FALSE(sets->output());
  EXPECT_TRUE(panel().plotMode()) << "every dispatch shows at once";
  app()._replayPlay->child(0)->do_callback();  // Play
  EXPECT_TRUE(position->output());
  EXPECT_FALSE(panel().plotMode());
}

TEST_F(Replay, ADamagedFileAmongGoodOnesIsLeftOutAndTheRestPlays) {
  // Set 0: board 0 damaged, board 1 good; set 1: only a damaged file;
  // set 2: board 1 good.
  const auto damaged = [&](unsigned host, uint64_t start) {
    std::ofstream(TavaFile::name(UtilToken(folder.c_str()), cfg, host, start, "qrx").text()) << "not a recording";
  };
  const uint64_t hour = 3600000000;
  damaged(0, kStart);
  const std::string first = record(1, kStart, {kStart, kStart + kRevUs, kStart + 2 * kRevUs});
  damaged(1, kStart + hour);
  const std::string last =
      record(1, kStart + 2 * hour, {kStart + 2 * hour, kStart + 2 * hour + kRevUs}, 101);
  startReplay(first);
  ASSERT_EQ(app()._fileList.size(), 3u);
  EXPECT_EQ(app().files(), 1u) << "the damaged file of the set is skipped";
  playToTheEnd();
  EXPECT_EQ(app()._fileList.size(), 2u) << "the set whose file cannot be read is left out";
  EXPECT_EQ(app()._replayFile->maximum(), 1);
  EXPECT_EQ(app()._currentFile, 1u);
  EXPECT_EQ(std::string(app().file(0)->name().text()), last);
  const TavaMonitorData& probe = panel().probes()[1];  // board 1
  std::vector<uint64_t> shown;
  for (index_t i = 0; i < probe.points(); ++i)
    shown.push_back(probe.startRev(i));
  EXPECT_EQ(shown, (std::vector<uint64_t>{1, 2, 3, 101, 102}));
  EXPECT_EQ(panel().probes()[0].points(), 0u) << "nothing of the damaged board";
}

TEST_F(Replay, FileSetsAreChosenBySliderAndButtonsAndAFileOfNoSetPlaysAlone) {
  const std::string first = record(0, kStart, {kStart, kStart + kRevUs});
  record(0, kStart + 3600000000, {kStart + 3600000000});
  const std::string last = record(0, kStart + 7200000000, {kStart + 7200000000});
  startReplay(first);
  ASSERT_EQ(app()._fileList.size(), 3u);
  EXPECT_EQ(app()._replayFile->maximum(), 2);
  EXPECT_EQ(app()._currentFile, 0u);
  // The tool bar's buttons, left to right: first, back, (slider), forward,
  // last.
  Fl_Group& buttons = *app()._replayFile->parent();
  buttons.child(4)->do_callback();
  EXPECT_EQ(app()._currentFile, 2u);
  EXPECT_EQ(std::string(app().file(0)->name().text()), last);
  EXPECT_EQ(app()._replayFile->value(), 2);
  ASSERT_TRUE(app().bpsData(0)) << "the set chosen shows its values at once";
  EXPECT_EQ(app().bpsData(0)->time, kStart + 7200000000);
  buttons.child(1)->do_callback();
  EXPECT_EQ(app()._currentFile, 1u);
  buttons.child(3)->do_callback();
  buttons.child(3)->do_callback();  // beyond the last set: stays there
  EXPECT_EQ(app()._currentFile, 2u);
  buttons.child(0)->do_callback();
  EXPECT_EQ(app()._currentFile, 0u);
  app()._replayFile->value(1);
  app()._replayFile->do_callback();
  EXPECT_EQ(app()._currentFile, 1u);
  app()._doReplayFile(-5);
  EXPECT_EQ(app()._currentFile, 0u);
  // A set whose file is gone leaves the list; the slider never names it.
  fs::remove(last);
  app()._doReplayFile(2);
  EXPECT_EQ(app()._fileList.size(), 2u);
  EXPECT_EQ(app()._replayFile->maximum(), 1);
  app()._doReplayStop();
  EXPECT_EQ(app().pageIndex(), 0);

  // A recording under another name than the configuration's plays alone.
  const std::string renamed = folder + "/copy.qrx";
  fs::copy_file(first, renamed);
  startReplay(renamed);
  EXPECT_EQ(std::string(app().file(0)->name().text()), renamed);
}

TEST_F(Replay, DamagedAndUnfinishedFilesPlayUpToTheirLastWholeRecordOrAreRefused) {
  // An unfinished recording cut in the middle of a record: the reader
  // keeps what is whole.
  const UtilString name = TavaFile::name(UtilToken(folder.c_str()), cfg, 0, kStart, "qrx");
  const std::string cut = std::string(name.text()) + ".temp";
  {
    std::unique_ptr<TavaFile> file(TavaFile::create(cfg, name));
    for (uint64_t k = 0; k < 20; ++k)
      file->write(revolution(0, k + 1, kStart + k * kRevUs));
    ASSERT_GT(file->size(), 0);  // written out
    fs::copy_file(cut, folder + "/cut.qrx.temp");
  }
  fs::remove(name.text());
  fs::rename(folder + "/cut.qrx.temp", cut);
  fs::resize_file(cut, fs::file_size(cut) - 150);
  startReplay(cut);
  playToTheEnd();
  EXPECT_GT(panel().probes()[0].points(), 10u);
  EXPECT_LT(panel().probes()[0].points(), 20u);
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().rfind(damagedPrefix + cut + ": unfinished file read up to offset ", 0), 0u)
      << dialogs.shown.back();
  app()._doReplayStop();

  for (const char* bad : {"/garbage.qrx", "/empty.qrx"}) {
    std::ofstream(folder + bad) << (bad[1] == 'g' ? "not a recording" : "");
    dialogs.files.push_back({folder + bad});
    app()._doReplayStart();
    EXPECT_EQ(app().pageIndex(), 0);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back(), "alert: Can not open Vantrel data file '" + folder + bad + "'\n" + folder + bad +
                                        ": shorter than a data file header");
  }
}

class Export : public Replay {
 protected:
  // Data rows of a CSV file (lines after the header), counted apart from
  // the program.
  static size_t csvRows(const std::string& path) {
    const std::string text = slurp(path);
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
    return lines ? lines - 1 : 0;
  }
  // The CSV the writer gives for the first `records` records of input.
  std::string reference(const std::string& input, unsigned records) {
    const std::string path = home.path() + "/ref.csv";
    std::unique_ptr<TavaFile> in(TavaFile::open(UtilString(input.c_str())));
    std::unique_ptr<TavaExport> csv(TavaExport::create(in->config(), path.c_str(), false));
    for (TavaData r; records-- && (r = in->read());)
      csv->write(r);
    csv.reset();
    return slurp(path);
  }
};

// The window's label after every turn of the loop while the export runs.
std::vector<std::string>* labelsSeen = nullptr;
void seeLabel(void* window) { labelsSeen->push_back(static_cast<Fl_Window*>(window)->label()); }

TEST_F(Export, ChoosesAnExistingFolderSaysWhichFileAndEndsWithWhatItWrote) {
  const std::string a = record(0, kStart, seconds(30));
  const std::string b = record(0, kStart + 7200000000, {kStart + 7200000000, kStart + 7200000000 + kRevUs});
  const std::string out = home.path() + "/out";
  fs::create_directories(out);
  dialogs.files = {{a, b}, {out}};
  std::vector<std::string> labels;
  labelsSeen = &labels;
  Fl::add_check(seeLabel, &app());
  app()._doExport(false);
  Fl::remove_check(seeLabel, &app());
  ASSERT_EQ(dialogs.types.size(), 2u);
  EXPECT_EQ(dialogs.types[1], Fl_Native_File_Chooser::BROWSE_DIRECTORY) << "a chooser of existing folders";
  const std::string csvA = out + "/" + fs::path(a).stem().string() + ".csv";
  const std::string csvB = out + "/" + fs::path(b).stem().string() + ".csv";
  for (const std::string& expected : {"TQcontrol - Exporting '" + csvA + "' (file 1 of 2)",
                                      "TQcontrol - Exporting '" + csvB + "' (file 2 of 2)"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
  // At the end the window says what it wrote.
  EXPECT_EQ(std::string(app().label()), "TQcontrol - Exported 2 file(s) with " +
                                            std::to_string(csvRows(csvA) + csvRows(csvB)) + " rows into '" + out + "'");
  EXPECT_GT(csvRows(csvA), 20u);
  for (const std::string& shown : dialogs.shown)
    EXPECT_EQ(shown.rfind("alert:", 0), std::string::npos) << shown;
}

// A recording's full-rate, medium- and long-term files share their name in
// three folders, and so would their CSV files: the first input chosen is
// exported (over a file left from an earlier export), the others are passed
// over and named at the end. A folder can hold two inputs of one CSV name
// too (a copy kept beside a recording).
TEST_F(Export, AnInputWhoseCsvWasAlreadyWrittenIsPassedOverAndNamed) {
  std::vector<std::string> inputs;
  for (const char* sub : {"fullrate", "mediumterm", "longterm"}) {
    fs::create_directories(folder + "/" + sub);
    inputs.push_back(record(0, kStart, seconds(unsigned(30 / (inputs.size() + 1))), 1, folder + "/" + sub));
  }
  const std::string& full = inputs[0];
  const std::string kept = inputs[2] + "~";
  fs::copy_file(inputs[2], kept);
  const std::string out = home.path() + "/out";
  fs::create_directories(out);
  const std::string csv = out + "/" + fs::path(full).stem().string() + ".csv";
  auto passedOver = [&](const std::vector<std::string>& later, const std::string& first) {
    std::string text = "alert: Not exported, as their output file was already written in this export:\n";
    for (const std::string& input : later)
      text += "'" + input + "': output file '" + csv + "' was already written from '" + first + "'\n";
    return text;
  };
  auto exported = [&](size_t passed) {
    return "TQcontrol - Exported 1 file(s) with " + std::to_string(csvRows(csv)) + " rows into '" + out + "', " +
           std::to_string(passed) + " input(s) passed over";
  };

  std::ofstream(csv) << "left from an earlier export\n";
  dialogs.files = {{full, inputs[1], inputs[2]}, {out}};
  app()._doExport(false);
  EXPECT_TRUE(slurp(csv) == reference(full, 1000)) << "the full-rate file's CSV";
  EXPECT_EQ(std::string(app().label()), exported(2));
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back(), passedOver({inputs[1], inputs[2]}, full));

  dialogs.files = {{folder + "/longterm"}, {out}};
  app()._doExport(true);
  EXPECT_TRUE(slurp(csv) == reference(inputs[2], 1000)) << "the long-term file's CSV";
  EXPECT_EQ(std::string(app().label()), exported(1));
  EXPECT_EQ(dialogs.shown.back(), passedOver({kept}, inputs[2]));
}

TEST_F(Export, ADamagedInputIsExportedUpToItsLastWholeRecordAndSaysSo) {
  const std::string a = record(0, kStart, seconds(20));
  damageRecord(a, 11);
  const std::string out = home.path() + "/out";
  fs::create_directories(out);
  dialogs.files = {{a}, {out}};
  app()._doExport(false);
  const std::string csv = out + "/" + fs::path(a).stem().string() + ".csv";
  EXPECT_EQ(slurp(csv), reference(a, 11));
  ASSERT_FALSE(dialogs.shown.empty());
  const std::string said = dialogs.shown.back();
  EXPECT_EQ(said.rfind(damagedPrefix + a + ": record at offset ", 0), 0u) << said;
  EXPECT_NE(said.find("unknown record type"), std::string::npos) << said;
  EXPECT_EQ(std::string(app().label()),
            "TQcontrol - Exported 1 file(s) with " + std::to_string(csvRows(csv)) + " rows into '" + out + "'");
}

TEST_F(Export, ChoosersWithNothingRememberedGetNoPreset) {
  // Nothing remembered: each chooser opens in the working folder.
  const std::string a = record(0, kStart, {kStart});
  dialogs.files = {{}, {}, {}, {a}, {}};
  click(app()._buttonAccelDataPlay);  // replay, cancelled
  app()._doExport(true);              // folder, cancelled
  app()._doExport(false);             // files, cancelled
  app()._doExport(false);             // files, then the output folder, cancelled
  ASSERT_EQ(dialogs.presets.size(), 5u);
  for (size_t i = 0; i < dialogs.presets.size(); ++i)
    EXPECT_FALSE(dialogs.presets[i]) << i << ": " << *dialogs.presets[i];
  // Once remembered, they start from there.
  app().prefs().set("lastfile", a.c_str());
  app().prefs().set("lastoutdir", home.path().c_str());
  dialogs.files = {{}, {a}, {}};
  app()._doExport(true);
  app()._doExport(false);
  ASSERT_EQ(dialogs.presets.size(), 8u);
  EXPECT_EQ(dialogs.presets[5], folder + "/");
  EXPECT_EQ(dialogs.presets[6], a);
  EXPECT_EQ(dialogs.presets[7], home.path());
}

TEST_F(Replay, TheSpeedSourceFieldsShowTheirWholeText) {
  for (Fl_Output* source : app()._speedSource) {
    fl_font(source->textfont(), source->textsize());
    for (const char* text : {"1/rev", "1/Rev", "CH15", "N/A"})
      EXPECT_LE(int(fl_width(text) + 0.5) + Fl::box_dw(source->box()) + 6, source->w()) << text;
  }
}

TEST_F(Export, WritesOneCsvPerInputAsTheWriterDoes) {
  std::vector<uint64_t> times;
  for (uint64_t k = 0; k < 30; ++k)
    times.push_back(kStart + k * kRevUs);
  const std::string h0 = record(0, kStart, times);
  const std::string out = home.path() + "/out";
  fs::create_directories(out);
  dialogs.files.push_back({h0});
  dialogs.files.push_back({out});
  app()._doExport(false);
  const std::string csv = out + "/" + fs::path(h0).stem().string() + ".csv";
  ASSERT_TRUE(fs::exists(csv)) << csv;
  // The same as the writer gives for the same records.
  {
    std::unique_ptr<TavaFile> in(TavaFile::open(UtilString(h0.c_str())));
    std::unique_ptr<TavaExport> reference(TavaExport::create(in->config(), (home.path() + "/ref.csv").c_str(), false));
    for (TavaData r; (r = in->read());)
      reference->write(r);
  }
  EXPECT_EQ(slurp(csv), slurp(home.path() + "/ref.csv"));
  for (const std::string& shown : dialogs.shown)
    EXPECT_EQ(shown.rfind("alert:", 0), std::string::npos) << shown;
}

TEST_F(Export, StopsAtAnInputThatCannotBeOpened) {
  const std::string a = record(0, kStart, {kStart, kStart + kRevUs});
  const std::string c = record(0, kStart + 7200000000, {kStart + 7200000000});
  const std::string out = home.path() + "/out";
  fs::create_directories(out);
  dialogs.files.push_back({a, folder + "/missing.qrx", c});
  dialogs.files.push_back({out});
  app()._doExport(false);
  EXPECT_TRUE(fs::exists(out + "/" + fs::path(a).stem().string() + ".csv"));
  EXPECT_FALSE(fs::exists(out + "/" + fs::path(c).stem().string() + ".csv"));
  EXPECT_EQ(dialogs.shown.back(), "alert: Can not open input file '" + folder + "/missing.qrx'\n" + folder +
                                      "/missing.qrx: " + std::strerror(ENOENT));
  EXPECT_EQ(std::string(app().label()),
            "TQcontrol - Export stopped at '" + folder + "/missing.qrx' after 1 file(s) with " +
                std::to_string(csvRows(out + "/" + fs::path(a).stem().string() + ".csv")) + " rows");
  char last[FL_PATH_MAX] = "";
  app().prefs().get("lastfile", last, "", sizeof last);
  EXPECT_EQ(std::string(last), a) << "the last input converted";
}

// A data file chosen for a replay or an export that does not open: the
// alert's line, then the reason from the system or from the reader; the
// main page stays.
TEST_F(Export, AlertsSayWhyAnInputDoesNotOpen) {
  const std::string out = home.path() + "/out";
  fs::create_directories(out);
  fs::create_directories(folder + "/sub.qrx");
  std::ofstream(folder + "/short.qrx") << "QRX";
  for (const std::string& way : {home.path(), folder})
    fs::permissions(way, fs::perms(0755));  // open to "nobody" (see UnreadableFile)
  const struct {
    const char* name;
    std::string reason;
  } cases[] = {
      {"/missing.qrx", std::strerror(ENOENT)},
      {"/locked.qrx", std::strerror(EACCES)},
      {"/sub.qrx", "is a directory"},
      {"/short.qrx", "shorter than a data file header"},
  };
  const std::string good = record(0, kStart, {kStart});
  for (const bool replay : {true, false}) {
    for (const auto& c : cases) {
      const std::string name = folder + c.name;
      SCOPED_TRACE(name + (replay ? " replayed" : " exported"));
      std::unique_ptr<UnreadableFile> locked;
      if (std::string(c.name) == "/locked.qrx")
        locked = std::make_unique<UnreadableFile>(name, slurp(good));
      dialogs.files.push_back({name});
      if (replay) {
        click(app()._buttonAccelDataPlay);
      } else {
        dialogs.files.push_back({out});
        app()._doExport(false);
      }
      locked.reset();
      EXPECT_EQ(app().pageIndex(), 0);
      ASSERT_FALSE(dialogs.shown.empty());
      EXPECT_EQ(dialogs.shown.back(), "alert: Can not open " +
                                          std::string(replay ? "Vantrel data file '" : "input file '") + name + "'\n" +
                                          name + ": " + c.reason);
      EXPECT_TRUE(fs::is_empty(out));
    }
  }
}

TEST_F(Export, ACancelledOutputFolderExportsNothingAndKeepsTheLastOne) {
  const std::string a = record(0, kStart, {kStart, kStart + kRevUs});
  app().prefs().set("lastoutdir", "/earlier");
  dialogs.files.push_back({a});
  dialogs.files.push_back({});
  app()._doExport(false);
  char last[FL_PATH_MAX] = "";
  app().prefs().get("lastoutdir", last, "", sizeof last);
  EXPECT_EQ(std::string(last), "/earlier");
  EXPECT_EQ(std::string(app().label()), "TQcontrol");
  EXPECT_TRUE(dialogs.files.empty());
  for (const auto& e : fs::recursive_directory_iterator(home.path()))
    EXPECT_NE(e.path().extension(), ".csv") << e.path();
}

TEST_F(Export, AFullDiskIsReportedAndLeavesNoCsvThatLooksFinished) {
  if (geteuid() != 0)
    GTEST_SKIP() << "a small file system of its own needs root";
  // A mount namespace of this test process's own, so the small file
  // system is seen by nobody else.
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  const std::string out = home.path() + "/small";
  fs::create_directories(out);
  ASSERT_EQ(mount("tmpfs", out.c_str(), "tmpfs", 0, "size=16k"), 0);
  std::vector<uint64_t> times;
  for (uint64_t k = 0; k < 2000; ++k)
    times.push_back(kStart + k * kRevUs);
  const std::string a = record(0, kStart, times);
  const std::string b = record(0, kStart + 7200000000, {kStart + 7200000000, kStart + 7200020000});
  dialogs.files.push_back({a, b});
  dialogs.files.push_back({out});
  app()._doExport(false);
  const std::string csv = out + "/" + fs::path(a).stem().string() + ".csv";
  EXPECT_FALSE(fs::exists(csv));
  EXPECT_FALSE(fs::exists(out + "/" + fs::path(b).stem().string() + ".csv"));
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().rfind("alert: Can not write output file '" + csv + "': No space left on device", 0),
            0u)
      << dialogs.shown.back();
  umount(out.c_str());
}

}  // namespace
