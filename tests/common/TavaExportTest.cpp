#include "TavaExport.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using T = TavaData;

UtilTime64 utc(int y, int mo, int d, int h, int mi, int s, int us = 0) {
  return UtilTime64(UtilTime64::expanded_t(y, mo, d, h, mi, s, us), 0);
}

// One board whose channels 0, 1 and 2 hold the probes P1, P2 and P3 of a
// 3-blade stage; channel 3 has no probe.
TavaConfig makeConfig() {
  TavaConfig c;
  c.insertDaq(0, UtilToken("Host1"));
  c.insertRack(0, UtilToken("Rack1"));
  c.stageBlades(0, 3);
  for (index_t p = 0; p < 3; ++p) {
    c.probeName(p, UtilString(0, "P%u", unsigned(p + 1)));
    c.probeStage(p, 0);
    c.probeChannel(p, p);
  }
  return c;
}

T single(UtilTime64 time, unsigned channel, uint64_t rev, std::vector<float> amps, float rms = 0.25f,
         float speed = 123.456f, uint32_t sync = 0x30) {
  T b = T::allocateSingleBps(0, index_t(amps.size()));
  b->time = time;
  b->bps.channel = uint8_t(channel);
  b->bps.syncInfo = sync;
  b->bps.speed = speed;
  b->bps.rms = rms;
  b->bps.info.valid = b->bps.info.stable = 1;
  b->bps.single.revNum = rev;
  for (size_t i = 0; i < amps.size(); ++i)
    b->bps.single.data[i] = {amps[i], 0.125f * float(i + 1)};
  return b;
}

T multi(UtilTime64 time, unsigned channel, uint64_t first, uint64_t last, std::vector<float> amps) {
  T b = T::allocateMultiBps(0, index_t(amps.size()));
  b->time = time;
  b->bps.channel = uint8_t(channel);
  b->bps.syncInfo = 0;
  b->bps.speed = 50.5f;
  b->bps.rms = 1.5f;
  b->bps.info.valid = b->bps.info.stable = 1;
  b->bps.multi.revFirst = first;
  b->bps.multi.revLast = last;
  for (size_t i = 0; i < amps.size(); ++i) {
    b->bps.multi.data[i].amplitude = amps[i];
    b->bps.multi.data[i].position = 0.25f * float(i);
  }
  return b;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string fixture(const char* name) { return readAll(std::string(TQ_SOURCE_DIR "/tests/fixtures/") + name); }

class TavaExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavaexport.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    out = dir + "/out.csv";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Exports the records and returns the file's text.
  std::string exportRecords(const std::vector<T>& records, bool all) {
    std::unique_ptr<TavaExport> e(TavaExport::create(config, out.c_str(), all));
    EXPECT_TRUE(e);
    for (const T& r : records)
      EXPECT_TRUE(e->write(r));
    e.reset();
    return readAll(out);
  }

  std::string dir, out;
  TavaConfig config = makeConfig();
};

const UtilTime64 t0 = utc(2024, 1, 2, 3, 4, 5, 123456);

// ---------------------------------------------------------------- golden files

TEST_F(TavaExportTest, ScansOfTwoChannels) {
  // Channels 0, 1, 0, 1: the header and the first row when the third
  // record arrives, the second row from the destructor. P3 has no record:
  // ",," and one comma per blade.
  const std::string text = exportRecords(
      {single(t0, 0, 100, {0.5f, -0.75f, 1.25f}), single(t0, 1, 100, {1, 2, 3}, 0.375f),
       single(t0 + 10000, 0, 101, {0.5f, 0.5f, 0.5f}, 0.5f, 124, 0), single(t0 + 10000, 1, 101, {-1, -2, -3})},
      false);
  EXPECT_EQ(text, fixture("export_scans.csv"));
}

TEST_F(TavaExportTest, AllColumnsWithMultiRecord) {
  // A multi record first: its revFirst and revLast; time-of-arrival
  // columns after the blade values; eight commas for the empty P3.
  const std::string text = exportRecords({multi(t0, 0, 200, 209, {0.25f, 0.5f, 0.0f}), single(t0, 1, 205, {1, 2, 3}),
                                          single(t0 + 1000000, 0, 210, {4, 5, 6})},
                                         true);
  EXPECT_EQ(text, fixture("export_all.csv"));
}

TEST_F(TavaExportTest, TimesRoundToCentisecondsWithCarry) {
  const std::string text = exportRecords({single(utc(2024, 1, 2, 3, 4, 59, 994999), 0, 1, {1, 1, 1}),
                                          single(utc(2024, 1, 2, 3, 4, 59, 995000), 0, 2, {1, 1, 1}),
                                          single(utc(2024, 12, 31, 23, 59, 59, 999999), 0, 3, {1, 1, 1})},
                                         false);
  EXPECT_EQ(text, fixture("export_rounding.csv"));
}

// The seconds are printf's rounding of second + microseconds / 10^6 (the
// nearest double, ties to even); only "60.00" carries into the minute.
TEST_F(TavaExportTest, TimeFieldSecondsAsPrintfRoundsThem) {
  struct {
    int second, usecond;
    const char* stamp;
  } const rows[] = {
      {5, 123456, "2024-01-02 03:04:05.12"},                                        // a plain value
      {0, 125000, "2024-01-02 03:04:00.12"},                                        // 0.125 is exact: ties to even
      {0, 625000, "2024-01-02 03:04:00.62"},  {1, 5000, "2024-01-02 03:04:01.00"},  // 1.005 is stored below 1.005
      {59, 995000, "2024-01-02 03:04:59.99"},                                       // so is 59.995
      {59, 996000, "2024-01-02 03:05:00.00"},                                       // "60.00" carries
      {59, 999999, "2024-01-02 03:05:00.00"},
  };
  for (const auto& r : rows) {
    const UtilTime64 t = utc(2024, 1, 2, 3, 4, r.second, r.usecond);
    // A second scan makes the exporter write the first one's row.
    const std::string text = exportRecords({single(t, 0, 1, {1, 1, 1}), single(t + 1000000, 0, 2, {1, 1, 1})}, false);
    const size_t row = text.find('\n') + 1;
    EXPECT_EQ(text.substr(row, text.find(',', row) - row), r.stamp);
  }
}

// Times all over the calendar, the last hundredth of a minute and the
// ties among them, against printf's own "%05.2f" of the seconds.
TEST_F(TavaExportTest, TimeFieldsAsPrintfWritesThem) {
  std::mt19937 random(46);
  std::vector<T> records;
  std::vector<std::string> want;
  for (int i = 0; i < 3000; ++i) {
    const int usecond = i % 3 ? int(random() % 1000000) : int(random() % 100) * 10000 + (i % 2 ? 5000 : 4999);
    const int second = i % 5 ? int(random() % 60) : 59;
    const int year = 1970 + int(random() % 9000);
    const UtilTime64 t = utc(year, 1 + int(random() % 12), 1 + int(random() % 28), int(random() % 24),
                             int(random() % 60), second, usecond);
    records.push_back(single(t, 0, uint64_t(i), {1, 1, 1}));
    UtilTime64::expanded_t e(t, 0);
    char seconds[16], text[64];
    std::snprintf(seconds, sizeof(seconds), "%05.2f", e.second + e.usecond / 1e6);
    if (std::string(seconds) == "60.00") {
      e = UtilTime64::expanded_t(UtilTime64(uint64_t(t) - e.second * 1000000ull - e.usecond + 60000000ull), 0);
      std::snprintf(seconds, sizeof(seconds), "00.00");
    }
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%s", int(e.year), int(e.month), int(e.day),
                  int(e.hour), int(e.minute), seconds);
    want.push_back(text);
  }
  const std::string text = exportRecords(records, false);
  size_t row = text.find('\n') + 1;
  for (size_t i = 0; i < want.size(); ++i, row = text.find('\n', row) + 1)
    ASSERT_EQ(text.substr(row, text.find(',', row) - row), want[i]) << "row " << i;
}

TEST_F(TavaExportTest, RecordsWithOtherBladeCountsThanTheStage) {
  // Two blades of three: the third field stays empty; four blades: the
  // fourth is not written (the mean takes every blade the record has).
  const std::string text =
      exportRecords({single(t0, 0, 1, {1, 2}), single(t0, 1, 1, {1, 2, 3, 6}), single(t0, 0, 2, {})}, true);
  EXPECT_EQ(text, fixture("export_blades.csv"));
}

// ---------------------------------------------------------------- behaviour

TEST_F(TavaExportTest, ASingleScanGetsItsHeaderAndRowAtTheEnd) {
  // The first scan of the golden file, alone: its header and first row.
  const std::string scans = fixture("export_scans.csv");
  const std::string firstScan = scans.substr(0, scans.find('\n', scans.find('\n') + 1) + 1);
  EXPECT_EQ(exportRecords({single(t0, 0, 100, {0.5f, -0.75f, 1.25f}), single(t0, 1, 100, {1, 2, 3}, 0.375f)}, false),
            firstScan);
  EXPECT_EQ(exportRecords({}, true), "");
}

TEST_F(TavaExportTest, PlaceholdersAreWrittenAsEmptyFields) {
  // A channel not valid or not stable holds placeholder clearances (the
  // middle of the warning band): its fields are those of a channel without
  // a record, while the row's time, speed and revolutions stay.
  T notValid = single(t0, 0, 7, {2.15f, 2.15f, 2.15f}, 2.15f);
  notValid->bps.info.valid = 0;
  T notStable = multi(t0, 1, 7, 9, {2.15f, 2.15f, 2.15f});
  notStable->bps.info.stable = 0;
  T both = single(t0 + 10000, 0, 10, {2.15f, 2.15f, 2.15f}, 2.15f);
  both->bps.info = {};
  const std::vector<T> records{notValid, notStable, both, single(t0 + 10000, 1, 10, {1, 2, 3})};
  const char* header = "Time,Speed,Sync,Start Rev,End Rev,P1 RMS,P1 DNS,P1 Blade1 DNS,P1 Blade2 DNS,P1 Blade3 DNS,"
                       "P2 RMS,P2 DNS,P2 Blade1 DNS,P2 Blade2 DNS,P2 Blade3 DNS,"
                       "P3 RMS,P3 DNS,P3 Blade1 DNS,P3 Blade2 DNS,P3 Blade3 DNS\n";
  EXPECT_EQ(exportRecords(records, false), std::string(header) +
                                               "2024-01-02 03:04:05.12,123.456,Yes,7,7,,,,,,,,,,,,,,,\n"
                                               "2024-01-02 03:04:05.13,123.456,Yes,10,10,,,,,,0.25,2,1,2,3,,,,,\n");
  const std::string all = exportRecords(records, true);
  const std::string firstRow = all.substr(all.find('\n') + 1, all.find('\n', all.find('\n') + 1) - all.find('\n'));
  EXPECT_EQ(firstRow, "2024-01-02 03:04:05.12,123.456,Yes,7,7" + std::string(3 * 8, ',') + "\n");
}

TEST_F(TavaExportTest, OtherRecordsAreIgnored) {
  T rev = T::allocateRev(0);
  rev->rev.channel = 0;
  T odd = single(t0, 0, 9, {1, 2, 3});
  odd->bps.channel = 7;
  // If the rev, raw or odd records took a slot, the second bps of
  // channel 0 would not be the one that completes the scan.
  const std::string text = exportRecords({single(t0, 0, 1, {1, 2, 3}), rev, T::allocateRaw(0), T(), odd,
                                          single(t0, 1, 1, {1, 2, 3}), single(t0, 0, 2, {1, 2, 3})},
                                         false);
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> l;
    size_t at = 0, nl;
    while ((nl = text.find('\n', at)) != std::string::npos) {
      l.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return l;
  }();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "2024-01-02 03:04:05.12,123.456,Yes,1,1,0.25,2,1,2,3,0.25,2,1,2,3,,,,,");
  EXPECT_EQ(lines[2].substr(0, 36), "2024-01-02 03:04:05.12,123.456,Yes,2");
}

TEST_F(TavaExportTest, NumbersIgnoreTheProcessLocale) {
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "no decimal-comma locale installed";
  const std::string text = exportRecords(
      {single(t0, 0, 100, {0.5f, -0.75f, 1.25f}), single(t0, 1, 100, {1, 2, 3}, 0.375f),
       single(t0 + 10000, 0, 101, {0.5f, 0.5f, 0.5f}, 0.5f, 124, 0), single(t0 + 10000, 1, 101, {-1, -2, -3})},
      false);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(text, fixture("export_scans.csv"));
}

TEST_F(TavaExportTest, HostWithoutBoardGivesNoChannelColumns) {
  T a = single(t0, 0, 1, {1, 2, 3});
  a->host = 5;
  EXPECT_EQ(exportRecords({a, single(t0, 0, 2, {1, 2, 3})}, false),
            "Time,Speed,Sync,Start Rev,End Rev\n"
            "2024-01-02 03:04:05.12,123.456,Yes,1,1\n"
            "2024-01-02 03:04:05.12,123.456,Yes,2,2\n");
}

TEST_F(TavaExportTest, CreateFailsForUnwritablePath) {
  EXPECT_EQ(TavaExport::create(config, (dir + "/no/such/folder/x.csv").c_str(), false), nullptr);
  EXPECT_EQ(TavaExport::create(config, nullptr, false), nullptr);
  EXPECT_EQ(TavaExport::create(config, "", false), nullptr);
}

TEST_F(TavaExportTest, StreamErrorIsReported) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  std::unique_ptr<TavaExport> e(TavaExport::create(config, "/dev/full", false));
  ASSERT_TRUE(e);
  bool ok = true;
  // The stream's buffer (256 KiB) fills before the device reports that
  // it is full.
  for (uint64_t i = 0; i < 50000 && ok; ++i)
    ok = e->write(single(t0 + i, 0, i, {1, 2, 3}));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(e->close());
}

// A short export on a full device: every row is still in the buffers when
// the records end, and only closing shows the loss.
TEST_F(TavaExportTest, LossAtCloseIsReported) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  std::unique_ptr<TavaExport> e(TavaExport::create(config, "/dev/full", false));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->write(single(t0, 0, 1, {1, 2, 3})));
  EXPECT_TRUE(e->write(single(t0 + 1, 0, 2, {1, 2, 3})));
  EXPECT_FALSE(e->close());
}

}  // namespace
