// The storage page's arithmetic: the disk-usage estimate per acquisition
// server, its size texts and the file-count rule of the recording terms.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "TavaDiskUsage.h"

#include <cmath>
#include <ctime>
#include <string>

namespace {

using editortest::fourProbeBoard;

std::string rowOf(const TavaConfig& cfg, double textLength, const double* freeSpace = nullptr) {
  auto hosts = TavaDiskUsage::estimate(cfg, textLength);
  EXPECT_EQ(hosts.size(), 1u);
  return hosts.empty() ? "" : TavaDiskUsage::row(cfg, hosts[0], freeSpace).text();
}

TEST(TavaDiskUsage, FourProbesOnSixtyBladesAtDefaultSettings) {
  TavaConfig cfg = fourProbeBoard();
  EXPECT_EQ(rowOf(cfg, 20000), "Daq1\tacq1\t4\t1.07MB/s\t45.0GB\t52.9GB\t12.6GB\t111GB\tN/A\tN/A");
}

TEST(TavaDiskUsage, EdgeRows) {
  struct row_t {
    const char* name;
    void (*edit)(TavaConfig::storage_t&);
    const char* expected;
  };
  const row_t rows[] = {
      {"all terms off", [](TavaConfig::storage_t& s) {
         s.fullRateNumFiles = -s.fullRateNumFiles;
         s.mediumTermNumFiles = 0;
         s.longTermNumFiles = -1;
       },
       "Daq1\tacq1\t4\tN/A\tOff\tOff\tOff\tOff\tN/A\tN/A"},
      {"all terms off, start/stop reserve", [](TavaConfig::storage_t& s) {
         s.fullRateNumFiles = s.mediumTermNumFiles = s.longTermNumFiles = 0;
         s.startStopEnable = true;
       },
       "Daq1\tacq1\t4\tN/A\tOff\tOff\tOff\t5.00GB\tN/A\tN/A"},
      {"zero durations", [](TavaConfig::storage_t& s) {
         s.fullRateDuration = s.mediumTermDuration = s.longTermDuration = 0;
       },
       "Daq1\tacq1\t4\tN/A\tOff\tOff\tOff\tOff\tN/A\tN/A"},
      {"zero record intervals", [](TavaConfig::storage_t& s) {
         s.fullRateScopeInterval = 0;
         s.mediumTermScopeInterval = s.mediumTermRevInterval = 0;
         s.longTermScopeInterval = s.longTermRevInterval = 0;
       },
       // Only the full-rate blade records and the file headers remain.
       "Daq1\tacq1\t4\t450kB/s\t18.5GB\t10.6MB\t28.6MB\t18.6GB\tN/A\tN/A"},
      {"a tiny duration", [](TavaConfig::storage_t& s) { s.fullRateDuration = 1e-310; },
       // The rate overflows; the size is the file headers.
       "Daq1\tacq1\t4\t1.63e+296TB/s\t9.39MB\t52.9GB\t12.6GB\t65.5GB\tN/A\tN/A"},
  };
  for (const row_t& r : rows) {
    TavaConfig cfg = fourProbeBoard();
    TavaConfig::storage_t s = cfg.storage();
    r.edit(s);
    cfg.storage(s);
    EXPECT_EQ(rowOf(cfg, 20000), r.expected) << r.name;
  }
}

TEST(TavaDiskUsage, OnlyBoardsWithWiredChannelsGetARow) {
  TavaConfig cfg;
  EXPECT_TRUE(TavaDiskUsage::estimate(cfg).empty()) << "no boards";
  cfg.insertDaq(0, "a");
  cfg.insertDaq(1, "b");
  cfg.insertRack(0, "r");
  EXPECT_TRUE(TavaDiskUsage::estimate(cfg).empty()) << "nothing wired";
  cfg.probeChannel(0, 5);
  auto hosts = TavaDiskUsage::estimate(cfg);
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].daq, 1u);
  EXPECT_EQ(hosts[0].channels, 1u);
}

TEST(TavaDiskUsage, FreeSpaceColumnsAndShortage) {
  TavaConfig cfg = fourProbeBoard();
  const double freeSpace[2] = {1.5 * 1024 * 1024 * 1024, 2048};
  EXPECT_EQ(rowOf(cfg, 20000, freeSpace), "Daq1\tacq1\t4\t1.07MB/s\t45.0GB\t52.9GB\t12.6GB\t111GB\t1.50GB\t2.00kB");
  const TavaDiskUsage::host_t host = TavaDiskUsage::estimate(cfg, 20000)[0];
  const double tenMinutes = 600 * host.diskRate();
  EXPECT_TRUE(host.shortOf(tenMinutes - 1));
  EXPECT_FALSE(host.shortOf(tenMinutes));
  TavaDiskUsage::host_t idle;  // nothing recorded: never short
  EXPECT_FALSE(idle.shortOf(0.001));
}

TEST(TavaDiskUsage, FormatSize) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "Off"},        {-1, "Off"},          {NAN, "Off"},           {5, "5.00Bytes"},
      {9.99, "9.99Bytes"}, {9.995, "10.0Bytes"}, {99.9, "99.9Bytes"},  {999, "999Bytes"},
      {1000, "0.98kB"},  {1536, "1.50kB"},     {5368709120.0, "5.00GB"}, {std::ldexp(1.0, 50), "1024TB"},
      {std::ldexp(1.0, 60), "1048576TB"}, {1e30, "9.09e+17TB"}, {INFINITY, "1.63e+296TB"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(TavaDiskUsage::formatSize(c.value).text(), c.text) << c.value;
}

TEST(TavaDiskUsage, FileCountRule) {
  // Each step starts from the count the previous one left.
  const struct {
    double tlen, plen;
    bool chnum;
    int32_t files;
  } steps[] = {
      {43200, 85, true, 509},  // up to the first file length at most the interval
      {43200, 90, true, 480},
      {43200, 95, true, 454},  // down to the first file length at least the interval
      {43200, 60, true, 720},    {43200, 100, true, 432}, {43200, 10000, true, 16},
      {43200, 0.2, true, 10000}, {86400, 1, false, 10000},  // a new length keeps the count
  };
  int32_t num = 480;
  double len = 0;
  for (const auto& s : steps) {
    TavaDiskUsage::setFiles(s.tlen, s.plen, len, num, s.chnum);
    EXPECT_EQ(num, s.files) << s.plen;
    EXPECT_EQ(len, s.tlen);
  }
  EXPECT_DOUBLE_EQ(86400.0 / num, 8.64);
  // A stored count of 2^31 - 1 lands where the walk down would end, without
  // walking (the CPU-time bound only guards against billions of steps).
  num = 2147483647;
  const std::clock_t start = std::clock();
  TavaDiskUsage::setFiles(43200, 90, len, num, true);
  EXPECT_EQ(num, 480);
  EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 1.0);
  num = 2147483647;
  TavaDiskUsage::setFiles(43200, 1e6, len, num, true);
  EXPECT_EQ(num, 16);
  num = -480;  // a term that is off keeps its count
  TavaDiskUsage::setFiles(43200, 60, len, num, true);
  EXPECT_EQ(num, -480);
}

}  // namespace
