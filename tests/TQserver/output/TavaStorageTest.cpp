#include "TavaStorage.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TavaServerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace tqtest;

struct TestApp : TavaStorage::app_t {
  TavaConfig cfg = makeServerConfig();
  bool processed = false;
  bool csv = false;
  UtilTime64 clock;
  std::vector<std::string> warnings;

  const TavaConfig& config() const override { return cfg; }
  index_t configRole() const override { return 0; }
  bool recordProcessed() const override { return processed; }
  bool recordCsv() const override { return csv; }
  UtilTime64 now() const override { return clock; }
  void onWarning(const char* text) override { warnings.push_back(text); }
};

const UtilTime64 t0 = utc(2024, 1, 2, 12, 0, 45);
constexpr int64_t kSecond = 1000000;

// The file name of configuration cfg, revision 3, board Daq1.
std::string fileName(UtilTime64 t, const char* ext = "qrx", const char* config = "cfg") {
  const UtilTime64::expanded_t e(t, 0);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s.0003.Daq1.%04d-%02d-%02d.%02d-%02d-%02d.%s", config, e.year, e.month, e.day,
                e.hour, e.minute, e.second, ext);
  return buf;
}

class TavaStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    char tmpl[] = "/tmp/tavastorage.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    storage = std::make_unique<TavaStorage>(root.c_str());
    app.clock = t0;
  }
  void TearDown() override {
    storage.reset();
    fs::remove_all(root);
  }

  void setup() { storage->setup(&app); }
  // One revolution at time t (speed in rpm), the clock following the data.
  void feed(UtilTime64 t, double rpm = 6000, uint64_t rev = 0) {
    app.clock = t;
    storage->dispatch(revolutionSet(t, rev, float(rpm / 60)));
  }
  std::string path(const std::string& folder, const std::string& name = "") const {
    return root + "/" + folder + (name.empty() ? "" : "/" + name);
  }
  // Names of the entries of a folder that are not folders, sorted.
  std::vector<std::string> entries(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path(folder), ec))
      if (!e.is_directory() || e.is_symlink())
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void makeFile(const std::string& folder, const std::string& name, size_t size = 10) {
    fs::create_directories(path(folder));
    std::ofstream(path(folder, name)).close();
    fs::resize_file(path(folder, name), size);
  }
  static ino_t inode(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // An empty root, a new storage and the application as it starts: the
  // next case of a table, before setup().
  void restart() {
    storage.reset();
    fs::remove_all(root);
    fs::create_directory(root);
    app.cfg = makeServerConfig();
    app.processed = app.csv = false;
    app.clock = t0;
    app.warnings.clear();
    storage = std::make_unique<TavaStorage>(root.c_str());
  }
  const TavaStorage::folder_t& folder(const std::string& name) const {
    return name == "fullrate"     ? storage->fullRate()
           : name == "mediumterm" ? storage->mediumTerm()
           : name == "longterm"   ? storage->longTerm()
           : name == "transient"  ? storage->transient()
                                  : storage->manual();
  }
  // What the storage reports of a file of the folder whose name no longer
  // leads to it; followed: a new file of the folder follows.
  std::string nameLost(const std::string& name, const std::string& folder, bool moved, bool followed = true) const {
    return "Recording folder " + path(folder) + ": cannot write " + path(folder, name) +
           (moved ? ": no longer under its name (moved away)" : ": removed while being written; its records are lost") +
           (!followed ? ""
            : moved   ? "; a new file follows"
                      : ", a new file follows");
  }
  // What the storage reports of processed recording refused for the manual
  // folder's space.
  std::string refused(uint64_t used, uint64_t limit) const {
    return "Recording folder " + path("manual") + ": processed recording refused: " + std::to_string(used) +
           " bytes used, over its limit of " + std::to_string(limit);
  }
  void limitManual(double bytes) {
    TavaConfig::storage_t s = app.cfg.storage();
    s.manualDiskUsage = bytes;
    app.cfg.storage(s);
  }
  // Moves the folder to "<folder>.moved", or removes it with all it holds.
  void takeAway(const std::string& folder, bool move) {
    if (move)
      fs::rename(path(folder), path(folder + ".moved"));
    else
      fs::remove_all(path(folder));
  }

  std::string root;
  TestApp app;
  std::unique_ptr<TavaStorage> storage;
};

// ---------------------------------------------------------------- periodic folders

TEST_F(TavaStorageTest, FullRateFilesEndOnMultiplesOfTheirLength) {
  setup();
  feed(t0);
  EXPECT_EQ(entries("fullrate"), std::vector<std::string>{fileName(t0) + ".temp"});
  EXPECT_EQ(uint64_t(storage->fullRate().nextFileStart), uint64_t(utc(2024, 1, 2, 12, 1, 30)));
  feed(utc(2024, 1, 2, 12, 1, 29, 999999));
  EXPECT_EQ(entries("fullrate").size(), 1u);
  feed(utc(2024, 1, 2, 12, 1, 30, 50000));
  const UtilTime64 t1 = utc(2024, 1, 2, 12, 1, 30);
  EXPECT_EQ(entries("fullrate"), (std::vector<std::string>{fileName(t0), fileName(t1) + ".temp"}));
  // The medium- and long-term folders keep their first file (4 h and 12 h).
  EXPECT_EQ(entries("mediumterm"), std::vector<std::string>{fileName(t0) + ".temp"});
  EXPECT_EQ(entries("longterm"), std::vector<std::string>{fileName(t0) + ".temp"});
  storage->close();
  EXPECT_EQ(entries("fullrate"), (std::vector<std::string>{fileName(t0), fileName(t1)}));
  EXPECT_EQ(entries("longterm"), std::vector<std::string>{fileName(t0)});
  EXPECT_TRUE(app.warnings.empty());
}

// Every revolution of a run, read back from each periodic folder: the blade
// passes and traces cover revolutions 0 .. n-1 once each, in order, written
// at the folder's intervals.
TEST_F(TavaStorageTest, RecordingReadsBackEveryDispatchedSet) {
  setup();
  constexpr unsigned n = 600;  // 1.2 s at 500 revolutions per second
  for (unsigned i = 0; i < n; ++i)
    feed(t0 + int64_t(i) * 2000, 30000, i);
  storage->close();

  struct expected_t {
    const char* folder;
    unsigned bpsWrites, revWrites;  // per channel
  };
  // Full rate: every blade-pass record, a trace every 0.1 s (the first set,
  // then 50-set sums, then the rest at close). Medium term: blade passes
  // once a second, traces once a minute; long term: once a minute, once
  // every 10 minutes; pending sums are written at close.
  for (const expected_t& x : {expected_t{"fullrate", n, 13}, {"mediumterm", 3, 2}, {"longterm", 2, 2}}) {
    SCOPED_TRACE(x.folder);
    std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(path(x.folder, fileName(t0)).c_str())));
    ASSERT_TRUE(f);
    uint64_t nextBps[2] = {0, 0}, nextRev[2] = {0, 0};
    unsigned bpsWrites[2] = {0, 0}, revWrites[2] = {0, 0};
    while (TavaData d = f->read()) {
      const unsigned k = d.channel();
      ASSERT_LT(k, 2u);
      if (d.isBps()) {
        EXPECT_EQ(d.revNum(), nextBps[k]);
        nextBps[k] = (d.isMultiBps() ? d->bps.multi.revLast : d.revNum()) + 1;
        ++bpsWrites[k];
      } else {
        EXPECT_TRUE(d.isCompressedRev());
        EXPECT_EQ(d->rev.revFirst, nextRev[k]);
        nextRev[k] = d->rev.revLast + 1;
        ++revWrites[k];
      }
    }
    EXPECT_TRUE(f->error().len() == 0) << f->error().text();
    for (unsigned k = 0; k < 2; ++k) {
      EXPECT_EQ(nextBps[k], n);
      EXPECT_EQ(nextRev[k], n);
      EXPECT_EQ(bpsWrites[k], x.bpsWrites);
      EXPECT_EQ(revWrites[k], x.revWrites);
    }
  }
}

// A server killed at any set leaves in each folder's file every channel's
// records of every interval written: records read from the files being
// written after each set of a minute at 4 sets a second, four channels
// whose records come a few milliseconds apart and not in channel order.
TEST_F(TavaStorageTest, AKilledServerLosesNoWrittenIntervalOfAnyChannel) {
  app.cfg = makeServerConfig(4);
  setup();
  const UtilTime64 start = utc(2024, 1, 2, 12, 0, 0);  // no full-rate boundary within the minute
  constexpr int64_t kLate[4] = {3000, 0, 5000, 1000};  // us behind the set's time
  struct expected_t {
    const char* folder;
    // The last revolution of the last blade passes and traces written, for
    // the set of revolution i.
    uint64_t (*bps)(uint64_t i);
    uint64_t (*traces)(uint64_t i);
  };
  const expected_t folders[] = {
      // Every set; traces every 0.1 s.
      {"fullrate", [](uint64_t i) { return i; }, [](uint64_t i) { return i; }},
      // Once a second; once a minute.
      {"mediumterm", [](uint64_t i) { return i / 4 * 4; }, [](uint64_t i) { return i / 240 * 240; }},
      // Once a minute; every 10 minutes.
      {"longterm", [](uint64_t i) { return i / 240 * 240; }, [](uint64_t) { return uint64_t(0); }},
  };
  for (uint64_t i = 0; i <= 240; ++i) {
    const UtilTime64 t = start + int64_t(i) * 250000;
    TavaData::set_t set = revolutionSet(t, i, 100, 4);
    for (unsigned k = 0; k < 4; ++k)
      set.revData[k]->time = set.bpsData[k]->time = t + kLate[k];
    app.clock = t;
    storage->dispatch(set);
    for (const expected_t& x : folders) {
      std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(path(x.folder, fileName(start) + ".temp").c_str())));
      ASSERT_TRUE(f) << x.folder;
      int64_t bps[4] = {-1, -1, -1, -1}, traces[4] = {-1, -1, -1, -1};
      while (TavaData d = f->read()) {
        const unsigned k = d.channel();
        ASSERT_LT(k, 4u);
        if (d.isBps())
          bps[k] = int64_t(d.isMultiBps() ? d->bps.multi.revLast : d.revNum());
        else
          traces[k] = int64_t(d->rev.revLast);
      }
      for (unsigned k = 0; k < 4; ++k) {
        ASSERT_EQ(bps[k], int64_t(x.bps(i))) << x.folder << " channel " << k << " after revolution " << i;
        ASSERT_EQ(traces[k], int64_t(x.traces(i))) << x.folder << " channel " << k << " after revolution " << i;
      }
    }
  }
}

// P1 settles during revolutions 0..49 and then reads 1 + r / 1000 at
// revolution r; P2 never settles (its range keeps changing). Placeholders
// (2.15, the middle of the warning band) stay out of the long-term
// averages and are written as empty fields in the live CSV.
TEST_F(TavaStorageTest, PlaceholdersStayOutOfLongTermAveragesAndTheCsv) {
  setup();
  app.csv = true;
  constexpr unsigned n = 200, settled = 50;
  auto settling = [](TavaData& b, uint8_t valid, uint8_t stable) {
    b->bps.info.valid = valid;
    b->bps.info.stable = stable;
    b->bps.rms = 2.15f;
    for (unsigned i = 0; i < b->bps.numBlades; ++i)
      b->bps.single.data[i].amplitude = 2.15f;
  };
  double sum = 0;
  for (unsigned r = 0; r < n; ++r) {
    const UtilTime64 t = t0 + int64_t(r) * 10000;
    TavaData::set_t set = revolutionSet(t, r, 100);
    const float a = 1 + float(r) / 1000;
    set.bpsData[0] = bpsRecord(t, 0, r, 100, a, {a, a, a});
    if (r < settled)
      settling(set.bpsData[0], 0, 1);
    else
      sum += a;
    settling(set.bpsData[1], 1, 0);
    app.clock = t;
    storage->dispatch(set);
  }
  storage->close();

  // Long term: the first set at once, the rest when the file closes.
  std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(path("longterm", fileName(t0)).c_str())));
  ASSERT_TRUE(f);
  std::vector<TavaData> p1, p2;
  while (TavaData d = f->read())
    if (d.isBps())
      (d.channel() == 0 ? p1 : p2).push_back(d);
  ASSERT_EQ(p1.size(), 2u);
  const TavaData& last = p1.back();
  ASSERT_TRUE(last.isMultiBps());
  EXPECT_EQ(last->bps.multi.revFirst, settled);
  EXPECT_EQ(last->bps.multi.revLast, n - 1);
  EXPECT_TRUE(last->bps.info.measured());
  const double mean = sum / (n - settled);
  EXPECT_NEAR(last->bps.rms, mean, 1e-5);
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_NEAR(last->bps.multi.data[i].amplitude, mean, 1e-5) << i;
  for (const TavaData& d : p2)
    EXPECT_FALSE(d->bps.info.measured());

  // The live CSV: time, speed and revolution of every set; P1's fields
  // from revolution 50 on, P2's never.
  std::ifstream csv(path("manual", fileName(t0, "csv")));
  std::string line;
  std::getline(csv, line);
  unsigned r = 0;
  for (; std::getline(csv, line); ++r) {
    const std::string revs = std::to_string(r) + "," + std::to_string(r);
    const size_t at = line.find(",Yes," + revs + ",");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string fields = line.substr(at + 6 + revs.size());
    if (r < settled)
      EXPECT_EQ(fields, std::string(9, ',')) << line;
    else
      EXPECT_EQ(fields.find(",,,,,"), fields.size() - 5) << line;
    EXPECT_EQ(fields.find("2.15"), std::string::npos) << line;
  }
  EXPECT_EQ(r, n);
}

// ---------------------------------------------------------------- event folders

TEST_F(TavaStorageTest, ProcessedRecordingHardLinksItsFullRateFiles) {
  setup();
  feed(t0);
  app.processed = true;
  const UtilTime64 on = t0 + 5 * kSecond, off = t0 + 15 * kSecond;
  feed(on);  // closes the file of t0, not linked
  feed(on + 5 * kSecond);
  app.processed = false;
  feed(off);  // closes the file of `on` and links it
  EXPECT_EQ(entries("fullrate"), (std::vector<std::string>{fileName(t0), fileName(on), fileName(off) + ".temp"}));
  EXPECT_EQ(entries("manual"), std::vector<std::string>{fileName(on)});
  EXPECT_EQ(inode(path("manual", fileName(on))), inode(path("fullrate", fileName(on))));
  EXPECT_EQ(storage->manual().usedSpace, fs::file_size(path("manual", fileName(on))));
}

TEST_F(TavaStorageTest, ManualRecordingStopsWhenItsSpaceIsUsed) {
  limitManual(1000);
  makeFile("manual", "old.csv", 1001);
  setup();
  app.processed = true;
  feed(t0);
  EXPECT_FALSE(storage->manual().enabled);
}

// The first event fills the manual folder; every later one is refused and
// says so once, however long its switch stays on.
TEST_F(TavaStorageTest, AnEventRefusedForSpaceIsReportedOnceWithTheFolderItsLimitAndItsUse) {
  limitManual(1000);
  setup();
  UtilTime64 t = t0;
  auto event = [&] {
    app.processed = true;
    for (int i = 0; i < 4; ++i, t += kSecond)
      feed(t);
    app.processed = false;
    feed(t);
    t += kSecond;
  };
  event();
  ASSERT_EQ(entries("manual"), std::vector<std::string>{fileName(t0)});
  const uint64_t used = fs::file_size(path("manual", fileName(t0)));
  ASSERT_GT(used, 1000u);
  EXPECT_TRUE(app.warnings.empty());
  for (size_t refusals = 1; refusals <= 3; ++refusals) {
    event();
    EXPECT_EQ(app.warnings, std::vector<std::string>(refusals, refused(used, 1000)));
  }
  EXPECT_EQ(entries("manual"), std::vector<std::string>{fileName(t0)}) << "nothing recorded";
}

// Room made by hand in the manual folder is found: files removed before an
// event (the folder is read before it is refused), the folder removed with
// no file open (read again within a second, before any event), or files
// removed while an event is refused (read once a second meanwhile).
TEST_F(TavaStorageTest, TheManualFoldersUsedSpaceFollowsTheDisk) {
  enum room_t { FILES_BEFORE, FOLDER_BEFORE, FILES_WHILE_REFUSED };
  constexpr int64_t kStep = kSecond / 4;
  for (room_t room : {FILES_BEFORE, FOLDER_BEFORE, FILES_WHILE_REFUSED}) {
    SCOPED_TRACE(room);
    restart();
    limitManual(1000);
    makeFile("manual", fileName(t0 - 3600 * kSecond), 1001);
    setup();
    UtilTime64 t = t0;
    if (room == FILES_WHILE_REFUSED) {
      app.processed = true;
      feed(t);
      ASSERT_EQ(app.warnings, std::vector<std::string>{refused(1001, 1000)});
    } else {
      feed(t);
    }
    // Just after the last check: only the reading before a refusal, or
    // the next check, can see it.
    t += kStep;
    if (room == FOLDER_BEFORE)
      fs::remove_all(path("manual"));
    else
      fs::remove(path("manual", fileName(t0 - 3600 * kSecond)));
    if (room == FOLDER_BEFORE) {
      for (; t <= t0 + kSecond; t += kStep)
        feed(t);
      EXPECT_EQ(storage->manual().usedSpace, 0u) << "read again without an event";
      EXPECT_TRUE(storage->manual().filesPresent.empty());
    }
    app.processed = true;
    feed(t);
    if (room == FILES_WHILE_REFUSED) {
      for (t += kStep; t <= t0 + kSecond; t += kStep)
        feed(t);
    }
    EXPECT_TRUE(storage->manual().enabled);
    EXPECT_EQ(app.warnings.size(), room == FILES_WHILE_REFUSED ? 1u : 0u);
  }
}

// Removing the CSV export alone reads the manual folder again while its
// own data file (full-rate folder off) is open: that file is counted once,
// when it is finished, and listed under its finished name only.
TEST_F(TavaStorageTest, AnOpenFileIsCountedOnceWhenItsFolderIsReadAgain) {
  TavaConfig::storage_t s = app.cfg.storage();
  s.fullRateNumFiles = 0;
  app.cfg.storage(s);
  setup();
  app.processed = app.csv = true;
  constexpr int64_t kStep = kSecond / 4;
  UtilTime64 t = t0;
  for (; t < t0 + 2 * kSecond; t += kStep)
    feed(t);
  fs::remove(path("manual", fileName(t0, "csv")));
  for (; app.warnings.empty() && t < t0 + 4 * kSecond; t += kStep)
    feed(t);
  ASSERT_EQ(app.warnings, std::vector<std::string>{nameLost(fileName(t0, "csv"), "manual", false)});
  app.processed = false;
  feed(t);
  const std::string finished = path("manual", fileName(t0));
  ASSERT_TRUE(fs::exists(finished));
  ASSERT_EQ(storage->manual().filesPresent.size(), 1u);
  EXPECT_EQ(std::string(storage->manual().filesPresent[0].name.text()), finished);
  EXPECT_EQ(storage->manual().usedSpace, fs::file_size(finished));
}

// The start/stop window at the default bands (start 200..2800 rpm, stop
// 150..2900 rpm, 10 s).
TEST_F(TavaStorageTest, StartStopWindowArmsOnceAndDisarmsOutsideTheStopBand) {
  TavaConfig::storage_t s = app.cfg.storage();
  s.startStopEnable = true;
  app.cfg.storage(s);
  setup();
  struct step_t {
    int64_t at;  // seconds after t0
    double rpm;
    bool recording, armed;
  };
  const step_t steps[] = {
      {0, 100, false, false},    // below both bands: nothing
      {1, 250, true, true},      // enters the start band: window to 11 s
      {6, 1000, true, true},     // inside the window
      {11, 1000, true, true},    // at its last instant
      {12, 1000, false, true},   // over; stays armed in the stop band
      {13, 250, false, true},    // the start band does not arm it again
      {14, 3000, false, false},  // above the stop band: disarmed
      {15, 250, true, true},     // armed again
  };
  for (const step_t& step : steps) {
    SCOPED_TRACE(step.at);
    feed(t0 + step.at * kSecond, step.rpm);
    EXPECT_EQ(storage->transient().enabled, step.recording);
    EXPECT_EQ(storage->transientStop() != 0, step.armed);
  }
  storage->close();
  // The full-rate file of the first window went into the transient folder;
  // the second window's file is linked when it closes.
  const UtilTime64 w1 = t0 + 1 * kSecond, w2 = t0 + 15 * kSecond;
  EXPECT_EQ(entries("transient"), (std::vector<std::string>{fileName(w1), fileName(w2)}));
  EXPECT_EQ(inode(path("transient", fileName(w1))), inode(path("fullrate", fileName(w1))));
}

TEST_F(TavaStorageTest, EventFoldersKeepFilesOfTheirOwnWhenFullRateIsOff) {
  TavaConfig::storage_t s = app.cfg.storage();
  s.startStopEnable = true;
  s.fullRateNumFiles = 0;
  app.cfg.storage(s);
  setup();
  feed(t0, 100);  // no window: nothing recorded
  EXPECT_TRUE(entries("transient").empty());
  feed(t0 + 1 * kSecond, 250);
  feed(t0 + 2 * kSecond, 1000);
  EXPECT_EQ(entries("transient"), std::vector<std::string>{fileName(t0 + 1 * kSecond) + ".temp"});
  feed(t0 + 12 * kSecond, 1000);  // the window is over: its file is finished
  EXPECT_EQ(entries("transient"), std::vector<std::string>{fileName(t0 + 1 * kSecond)});

  app.processed = true;
  feed(t0 + 20 * kSecond);
  feed(t0 + 21 * kSecond);
  app.processed = false;
  feed(t0 + 22 * kSecond);  // switched off: finished
  app.processed = true;
  feed(t0 + 30 * kSecond);
  storage->close();  // finishes the second manual file
  EXPECT_EQ(entries("manual"), (std::vector<std::string>{fileName(t0 + 20 * kSecond), fileName(t0 + 30 * kSecond)}));
  std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(path("manual", fileName(t0 + 20 * kSecond)).c_str())));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->timeStamps(), 2u);  // the sets of 20 s and 21 s
  EXPECT_TRUE(entries("fullrate").empty());
}

// ---------------------------------------------------------------- names and links

TEST_F(TavaStorageTest, FilesOfTheSameSecondGetASuffix) {
  setup();
  feed(t0 + 100000);
  app.processed = true;
  feed(t0 + 500000);  // a new full-rate file, named by the same second
  app.processed = false;
  feed(t0 + 900000);  // and a third; the second goes to manual under its own name
  storage->close();
  const std::string first = fileName(t0), second = "cfg.0003.Daq1-1." + fileName(t0).substr(14),
                    third = "cfg.0003.Daq1-2." + fileName(t0).substr(14);
  EXPECT_EQ(entries("fullrate"), (std::vector<std::string>{second, third, first}));
  EXPECT_EQ(entries("manual"), std::vector<std::string>{second});
  EXPECT_EQ(uint64_t(TavaFile::time(UtilToken(second.c_str()))), uint64_t(t0));
  for (const std::string& name : {first, second, third}) {
    std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(path("fullrate", name).c_str())));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->timeStamps(), 1u) << name;
  }
}

TEST_F(TavaStorageTest, LocalTimeLinksPointIntoTheirFolder) {
  setenv("TZ", "XST-2", 1);  // two hours east of Greenwich
  tzset();
  fs::create_directories(path("fullrate/localtime"));
  const std::string outside = root + "/outside";
  fs::create_directories(outside);
  fs::create_directories(path("mediumterm"));
  fs::create_directory_symlink(outside, path("mediumterm/localtime"));
  setup();
  feed(t0);
  feed(utc(2024, 1, 2, 12, 1, 30));
  storage->close();
  const std::string link = path("fullrate/localtime", fileName(utc(2024, 1, 2, 14, 0, 45)));
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link).string(), "../" + fileName(t0));
  EXPECT_TRUE(fs::exists(link));
  EXPECT_EQ(entries("fullrate/localtime").size(), 2u);
  // A "localtime" that leads elsewhere gets no links.
  EXPECT_TRUE(fs::is_empty(outside));
}

// ---------------------------------------------------------------- pruning

TEST_F(TavaStorageTest, PeriodicFoldersPruneByStartTimeAcrossConfigurations) {
  // Alphabetical order aaa, mmm, zzz; time order zzz, mmm, aaa.
  const UtilTime64 old = t0 - 13 * 3600 * kSecond, older = t0 - 20 * 3600 * kSecond, recent = t0 - 3600 * kSecond;
  makeFile("fullrate", fileName(recent, "qrx", "aaa"));
  makeFile("fullrate", fileName(old, "qrx", "mmm"));
  makeFile("fullrate", fileName(older, "qrx", "zzz") + ".temp");
  makeFile("fullrate", "notes.txt");
  fs::create_directories(path("fullrate/localtime"));
  fs::create_symlink("../" + fileName(old, "qrx", "mmm"), path("fullrate/localtime", fileName(old, "qrx", "mmm")));
  fs::create_symlink("../" + fileName(recent, "qrx", "aaa"),
                     path("fullrate/localtime", fileName(recent, "qrx", "aaa")));
  setup();  // keeps 12 hours
  EXPECT_EQ(entries("fullrate"), (std::vector<std::string>{fileName(recent, "qrx", "aaa"), "notes.txt"}));
  // The link of the deleted file went with it; the first readable one ends the pass.
  EXPECT_EQ(entries("fullrate/localtime"), std::vector<std::string>{fileName(recent, "qrx", "aaa")});
  EXPECT_EQ(storage->fullRate().filesPresent.size(), 1u);
  EXPECT_EQ(storage->fullRate().usedSpace, 20u);

  app.clock = t0 + 24 * 3600 * kSecond;  // everything is old now
  feed(t0 + 24 * 3600 * kSecond);
  storage->close();  // pruning at the close deletes the last old file
  EXPECT_EQ(entries("fullrate"), (std::vector<std::string>{fileName(t0 + 24 * 3600 * kSecond), "notes.txt"}));
}

TEST_F(TavaStorageTest, EventFoldersPruneOldestFirstByUsedSpace) {
  TavaConfig::storage_t s = app.cfg.storage();
  s.startStopEnable = true;
  s.startStopDiskUsage = 250000;
  app.cfg.storage(s);
  // Alphabetical order a, b, c; time order b, a, c.
  makeFile("transient", fileName(t0 - 3 * kSecond, "qrx", "b"), 100000);
  makeFile("transient", fileName(t0 - 2 * kSecond, "qrx", "a"), 100000);
  makeFile("transient", fileName(t0 - 1 * kSecond, "qrx", "c"), 100000);
  setup();  // event folders are pruned only when they receive a file
  EXPECT_EQ(entries("transient").size(), 3u);
  feed(t0, 250);
  feed(t0 + 11 * kSecond, 1000);  // the window's file goes to the transient folder
  EXPECT_EQ(entries("transient"), (std::vector<std::string>{fileName(t0 - 2 * kSecond, "qrx", "a"),
                                                            fileName(t0 - 1 * kSecond, "qrx", "c"), fileName(t0)}));
  EXPECT_LT(storage->transient().usedSpace, 250000u);
}

// ---------------------------------------------------------------- CSV

TEST_F(TavaStorageTest, CsvOnOffOnGivesTwoFinishedExports) {
  setup();
  app.csv = true;
  for (int i = 0; i < 3; ++i)
    feed(t0 + i * kSecond, 6000, uint64_t(i));
  app.csv = false;
  feed(t0 + 3 * kSecond);  // finishes the first export
  app.csv = true;
  for (int i = 4; i < 6; ++i)
    feed(t0 + i * kSecond, 6000, uint64_t(i));
  storage->close();  // finishes the second
  const std::string first = fileName(t0, "csv"), second = fileName(t0 + 4 * kSecond, "csv");
  std::vector<std::string> csvs;
  for (const std::string& e : entries("manual"))
    csvs.push_back(e);
  ASSERT_EQ(csvs, (std::vector<std::string>{first, second}));
  auto lines = [&](const std::string& name) {
    std::ifstream in(path("manual", name));
    std::vector<std::string> l;
    for (std::string line; std::getline(in, line);)
      l.push_back(line);
    return l;
  };
  const std::vector<std::string> a = lines(first), b = lines(second);
  ASSERT_EQ(a.size(), 4u);  // header and the three revolutions
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(a[0].rfind("Time,Speed,Sync,Start Rev,End Rev,Probe101 RMS,Probe101 DNS,", 0), 0u) << a[0];
  EXPECT_EQ(a[3].rfind("2024-01-02 12:00:47.00,100,Yes,2,2,1,1.5,1,1.5,2,1,1.5,1,1.5,2", 0), 0u) << a[3];
  EXPECT_EQ(b[2].rfind("2024-01-02 12:00:50.00,100,Yes,5,5,", 0), 0u) << b[2];
}

// A server killed at any set leaves in its CSV export every row up to a
// second before the last record of its full-rate file (which gets every
// set's records at once): what is on disk after each set of a few seconds,
// the export's rows gathered in memory and its file a new one.
TEST_F(TavaStorageTest, AKilledServersCsvHoldsEveryRowUpToASecondBeforeItsDataFilesLastRecord) {
  setup();
  app.csv = true;
  constexpr int64_t kStep = kSecond / 10;
  std::vector<UtilTime64> sets;
  for (UtilTime64 t = t0; t < t0 + 5 * kSecond; t += kStep) {
    feed(t, 6000, sets.size());
    sets.push_back(t);
    std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(path("fullrate", fileName(t0) + ".temp").c_str())));
    ASSERT_TRUE(f);
    UtilTime64 last;
    while (TavaData d = f->read())
      last = d->time;
    ASSERT_EQ(uint64_t(last), uint64_t(t));
    size_t due = 0;  // rows of the sets up to a second before it
    while (due < sets.size() && sets[due] + kSecond <= last)
      ++due;
    std::ifstream csv(path("manual", fileName(t0, "csv")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);)
      lines.push_back(line);
    if (due == 0)
      continue;
    ASSERT_GE(lines.size(), 1 + due) << "after the set of revolution " << sets.size() - 1;
    EXPECT_EQ(lines[0].rfind("Time,Speed,", 0), 0u) << lines[0];
    const std::string revs = ",Yes," + std::to_string(due - 1) + "," + std::to_string(due - 1) + ",";
    EXPECT_NE(lines[due].find(revs), std::string::npos) << "the row of revolution " << due - 1 << ": " << lines[due];
  }
}

// ---------------------------------------------------------------- failures

TEST_F(TavaStorageTest, AFolderThatCannotBeWrittenIsReportedOnceAndRetried) {
  makeFile("", "fullrate");  // a file where the folder should be
  setup();
  for (int i = 0; i < 3; ++i)
    feed(t0 + i * kSecond);
  ASSERT_EQ(app.warnings.size(), 1u);
  EXPECT_NE(app.warnings[0].find(path("fullrate")), std::string::npos) << app.warnings[0];
  EXPECT_EQ(entries("mediumterm"), std::vector<std::string>{fileName(t0) + ".temp"});
  fs::remove(path("fullrate"));
  feed(t0 + 3 * kSecond);
  EXPECT_EQ(entries("fullrate"), std::vector<std::string>{fileName(t0 + 3 * kSecond) + ".temp"});
}

TEST_F(TavaStorageTest, FilesThatRefuseRecordsKeepTheirWholeRecordsUnfinishedAndEachIsReported) {
  // Files may not grow past 600 kB, as on a disk that fills: every
  // full-rate file's writes fail after a little more than a second of
  // data, so each file starts in a second of its own.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 600000;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  setup();
  std::vector<UtilTime64> lost;  // the set after which each file was given up
  for (int i = 0; i < 20000 && app.warnings.size() < 2; ++i) {
    const size_t before = app.warnings.size();
    feed(t0 + i * 2000, 30000, uint64_t(i));
    if (app.warnings.size() > before)
      lost.push_back(t0 + i * 2000);
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_EQ(app.warnings.size(), 2u) << "the second lost file is reported too";
  for (const std::string& w : app.warnings) {
    EXPECT_NE(w.find("cannot write"), std::string::npos) << w;
    EXPECT_NE(w.find("kept unfinished"), std::string::npos) << w;
  }
  // No lost file carries a finished name; the one being written follows.
  EXPECT_EQ(entries("fullrate"), (std::vector<std::string>{fileName(t0) + ".temp", fileName(lost[0]) + ".temp",
                                                           fileName(lost[1]) + ".temp"}));
  // What reached the first file reads back.
  std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(path("fullrate", fileName(t0) + ".temp").c_str())));
  ASSERT_TRUE(f);
  unsigned n = 0;
  while (f->read())
    ++n;
  EXPECT_GT(n, 500u);
}

TEST_F(TavaStorageTest, AFileLostBeforeItsFirstRecordIsRemovedAndReported) {
  // Room for a file's header and configuration text, not for a record.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = TavaFileFormat::dataStart(app.cfg.save(0).len()) + 16;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  setup();
  feed(t0);
  feed(t0 + kSecond);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(app.warnings.empty());
  EXPECT_NE(app.warnings[0].find("removed"), std::string::npos) << app.warnings[0];
  for (const char* folder : {"fullrate", "mediumterm", "longterm"})
    EXPECT_EQ(entries(folder), std::vector<std::string>{fileName(t0 + kSecond) + ".temp"}) << folder;
}

// The rename that finishes a file fails (a folder is in the way of its
// finished name): reported, and the file is kept, counted and pruned under
// the name it has.
TEST_F(TavaStorageTest, AFileThatCannotBeRenamedIsReportedAndKeptUnderItsTempName) {
  setup();
  feed(t0);
  feed(t0 + kSecond);
  fs::create_directory(path("fullrate", fileName(t0)));
  const UtilTime64 t1 = utc(2024, 1, 2, 12, 1, 30);
  feed(t1);
  const std::string temp = path("fullrate", fileName(t0) + ".temp");
  ASSERT_EQ(app.warnings.size(), 1u);
  EXPECT_EQ(app.warnings[0], "Recording folder " + path("fullrate") + ": cannot finish " +
                                 path("fullrate", fileName(t0)) + ": Is a directory; kept as " + temp);
  ASSERT_EQ(storage->fullRate().filesPresent.size(), 1u);
  EXPECT_EQ(std::string(storage->fullRate().filesPresent[0].name.text()), temp);
  EXPECT_EQ(storage->fullRate().usedSpace, fs::file_size(temp));
  UtilString error;
  std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(temp.c_str()), &error));
  ASSERT_TRUE(f) << error.text();
  EXPECT_EQ(f->timeStamps(), 2u) << "both sets, with the time index of a finished file";
  f.reset();

  // 12 hours on, the file is as old as the full-rate folder keeps.
  feed(t0 + 12 * 3600 * kSecond + 30 * kSecond);
  EXPECT_FALSE(fs::exists(temp));
  ASSERT_EQ(storage->fullRate().filesPresent.size(), 1u);
  EXPECT_EQ(std::string(storage->fullRate().filesPresent[0].name.text()), path("fullrate", fileName(t1)));
  EXPECT_EQ(storage->fullRate().usedSpace, fs::file_size(path("fullrate", fileName(t1))));
}

// A folder removed while its file is written (an unlinked file takes
// records to no one): noticed within a second, whatever the folder's
// intervals (the long-term one writes once a minute), reported once, and
// the next set starts a file in the folder made anew.
TEST_F(TavaStorageTest, AFileRemovedWithItsFolderIsGivenUpAndANewOneStarts) {
  setup();
  constexpr int64_t kStep = kSecond / 4;
  UtilTime64 t = t0;
  for (; t < t0 + 2 * kSecond; t += kStep)
    feed(t);
  fs::remove_all(path("mediumterm"));
  fs::remove_all(path("longterm"));
  const UtilTime64 removed = t;
  std::vector<UtilTime64> noticed;
  for (; t < t0 + 6 * kSecond; t += kStep) {
    const size_t before = app.warnings.size();
    feed(t);
    if (app.warnings.size() > before)
      noticed.push_back(t);
  }
  ASSERT_EQ(app.warnings.size(), 2u);
  ASSERT_EQ(noticed.size(), 1u) << "both at the same check";
  EXPECT_LE(noticed[0] - removed, kSecond);
  for (const char* folder : {"mediumterm", "longterm"}) {
    SCOPED_TRACE(folder);
    const std::string& w = app.warnings[folder[0] == 'm' ? 0 : 1];
    EXPECT_EQ(w, "Recording folder " + path(folder) + ": cannot write " + path(folder, fileName(t0)) +
                     ": removed while being written; its records are lost, a new file follows");
    EXPECT_EQ(entries(folder), std::vector<std::string>{fileName(noticed[0]) + ".temp"});
  }
  EXPECT_EQ(entries("fullrate"), std::vector<std::string>{fileName(t0) + ".temp"});

  storage->close();
  for (const char* folder : {"mediumterm", "longterm"}) {
    SCOPED_TRACE(folder);
    std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(path(folder, fileName(noticed[0])).c_str())));
    ASSERT_TRUE(f);
    const TavaData first = f->read();
    ASSERT_TRUE(first);
    EXPECT_EQ(uint64_t(first->time), uint64_t(noticed[0])) << "the set that found the file gone is its first";
  }
}

// A file whose folder went less than a second before the file ends
// (before the next check of the names): finishing it finds its name gone,
// and it is reported, and the folder read again from disk, as when the
// check finds it, wherever the file ends. The report promises a new file
// only where one follows: at a boundary, not at the end of an event, of
// CSV recording or at a stop.
TEST_F(TavaStorageTest, AFileFinishedJustAfterItsFolderWentIsReportedAsTheCheckWould) {
  enum ending_t { BOUNDARY, EVENT, CSV_OFF, STOP };
  struct case_t {
    ending_t ending;
    std::string folder;
    const char* ext;
    bool moved;
  };
  const UtilTime64 end = utc(2024, 1, 2, 12, 1, 30);  // a full-rate boundary
  for (const case_t& c : {case_t{BOUNDARY, "fullrate", "qrx", false},
                          {EVENT, "manual", "qrx", false},
                          {STOP, "longterm", "qrx", false},
                          {STOP, "longterm", "qrx", true},
                          {CSV_OFF, "manual", "csv", false},
                          {CSV_OFF, "manual", "csv", true},
                          {STOP, "manual", "csv", false},
                          {STOP, "fullrate", "qrx", false}}) {
    SCOPED_TRACE(c.folder + "." + c.ext + (c.moved ? " moved" : " removed") + " ending " + std::to_string(c.ending));
    restart();
    const bool event = c.ending == EVENT, csv = std::string(c.ext) == "csv";
    TavaConfig::storage_t s = app.cfg.storage();
    s.fullRateNumFiles = event ? 0 : s.fullRateNumFiles;  // the manual folder's own files
    app.cfg.storage(s);
    const std::string old = fileName(t0 - 3600 * kSecond);
    makeFile(c.folder, old);
    setup();
    ASSERT_EQ(folder(c.folder).usedSpace, 10u);
    app.processed = event;
    app.csv = csv;
    feed(t0);
    feed(end - kSecond / 2);  // the last check before the end
    takeAway(c.folder, c.moved);
    app.processed = app.csv = false;
    app.clock = end;
    if (c.ending == STOP)
      storage->close();
    else
      feed(end);
    EXPECT_EQ(app.warnings,
              std::vector<std::string>{nameLost(fileName(t0, c.ext), c.folder, c.moved, c.ending == BOUNDARY)});
    EXPECT_TRUE(folder(c.folder).filesPresent.empty()) << "read again: " << old << " is gone";
    EXPECT_EQ(folder(c.folder).usedSpace, 0u);
    if (c.ending == BOUNDARY) {
      EXPECT_EQ(entries(c.folder), std::vector<std::string>{fileName(end) + ".temp"}) << "the next file";
    }
    if (c.moved && csv) {
      std::ifstream in(path(c.folder + ".moved", fileName(t0, "csv")));
      std::string header;
      EXPECT_TRUE(std::getline(in, header) && header.rfind("Time,", 0) == 0) << "finished where it went";
    } else if (c.moved) {
      UtilString error;
      std::unique_ptr<TavaFile> f(
          TavaFile::open(UtilString(path(c.folder + ".moved", fileName(t0) + ".temp").c_str()), &error));
      ASSERT_TRUE(f) << error.text();
      EXPECT_EQ(error.len(), 0u) << "finished but for its name: " << error.text();
      EXPECT_TRUE(f->read());
    }
  }
}

// A folder moved away while its file is written keeps the file, finished
// under its ".temp" name there: given up within a second, without a word
// of lost records. The CSV export in the manual folder is checked as the
// data files are, removed or moved, and a new one starts in the folder
// made anew.
TEST_F(TavaStorageTest, FilesWhoseFolderIsMovedOrRemovedAreGivenUpAndNewOnesStart) {
  struct case_t {
    std::string folder;
    const char* ext;
    bool moved;
  };
  constexpr int64_t kStep = kSecond / 4;
  // Lines of a CSV export, header included; 0 when it cannot be read.
  auto lines = [](const std::string& name) {
    std::ifstream in(name);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
      ++n;
    return n;
  };
  for (const case_t& c : {case_t{"longterm", "qrx", true}, {"manual", "csv", false}, {"manual", "csv", true}}) {
    SCOPED_TRACE(c.folder + (c.moved ? " moved" : " removed"));
    const bool csv = std::string(c.ext) == "csv";
    restart();
    setup();
    app.csv = csv;
    UtilTime64 t = t0;
    for (; t < t0 + 2 * kSecond; t += kStep)
      feed(t);
    takeAway(c.folder, c.moved);
    const UtilTime64 gone = t;
    for (; t < t0 + 6 * kSecond && app.warnings.empty(); t += kStep)
      feed(t);
    const UtilTime64 noticed = t - kStep;
    ASSERT_EQ(app.warnings.size(), 1u);
    EXPECT_LE(noticed - gone, kSecond);
    EXPECT_EQ(app.warnings[0], nameLost(fileName(t0, c.ext), c.folder, c.moved));
    const std::string next = fileName(noticed, c.ext);
    EXPECT_EQ(entries(c.folder), std::vector<std::string>{csv ? next : next + ".temp"});
    for (; t < noticed + 2 * kSecond; t += kStep)
      feed(t);
    storage->close();
    EXPECT_EQ(app.warnings.size(), 1u);
    const std::string before = path(c.folder + ".moved", fileName(t0, c.ext) + (csv ? "" : ".temp"));
    if (csv) {
      // A row per set: those up to the one that found the name gone, and
      // the rest in the new export.
      EXPECT_EQ(lines(path("manual", next)), 1 + size_t((t - noticed) / kStep));
      EXPECT_EQ(lines(before), c.moved ? 1 + size_t((noticed - t0) / kStep) : 0u);
    } else {
      UtilString error;
      std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(before.c_str()), &error));
      ASSERT_TRUE(f) << error.text();
      EXPECT_EQ(error.len(), 0u) << "finished but for its name: " << error.text();
      EXPECT_TRUE(f->read());
      f.reset(TavaFile::open(UtilString(path(c.folder, next).c_str())));
      ASSERT_TRUE(f);
      const TavaData first = f->read();
      ASSERT_TRUE(first);
      EXPECT_EQ(uint64_t(first->time), uint64_t(noticed)) << "the set that found the file gone is its first";
    }
  }
}

}  // namespace
