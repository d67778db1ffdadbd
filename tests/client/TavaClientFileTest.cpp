// File mode through the C interface: which recording of a folder a handle
// opens, and what its accessors report from a recorded record.
#include "TavaClient.h"
#include "support/TavaClientRecording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace clientrecording;

class ClientFile : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tqclientfileXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    folder = dir;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The revolution numbers (low 32 bits) the handle delivers, to the end.
  static std::vector<unsigned> revolutions(unsigned long h) {
    std::vector<unsigned> revs;
    int error = 0;
    while (TavaClientGetNextRev(h, 0, &error))
      revs.push_back(TavaClientRevNumber(h));
    return revs;
  }

  // A recording of revolutions first..first + count - 1 still being
  // written (its ".temp" name), with a torn record behind them; the
  // writer object stays open, as a running recorder's does.
  std::unique_ptr<TavaFile> writing(UtilTime64 start, unsigned first, unsigned count) {
    UtilString name = TavaFile::name(UtilToken(folder.c_str()), config(), 0, start, "qrx");
    std::unique_ptr<TavaFile> f(TavaFile::create(config(), name));
    for (unsigned r = first; r < first + count; ++r) {
      TavaData d = bps(r, 0, FAN_BLADES, false);
      d->time = start + r * 1000;
      EXPECT_TRUE(f->write(d));
    }
    EXPECT_GT(f->size(), 0);  // the buffered records go out
    std::ofstream(std::string(name.text()) + ".temp", std::ios::app) << "torn";
    return f;
  }

  std::string folder;
  const UtilTime64 start = UtilTime64(uint64_t(1767323045) * 1000000);
  const int64_t hour = int64_t(3600) * 1000000;
};

TEST_F(ClientFile, TheLatestRecordingIsOpenedWhileItIsStillBeingWritten) {
  ASSERT_FALSE(write(folder, start, {bps(0, 0, FAN_BLADES, false), bps(1, 0, FAN_BLADES, false)}).empty());
  auto recorder = writing(start + hour, 5, 3);
  const unsigned long h = TavaClientOpen(folder.c_str());
  ASSERT_NE(h, 0u);
  const unsigned first = unsigned(FIRST_REV);
  EXPECT_EQ(revolutions(h), (std::vector<unsigned>{first + 5, first + 6, first + 7}));
  TavaClientClose(h);
}

TEST_F(ClientFile, ARecordingWithoutAWholeRecordYetGivesWayToTheOneBefore) {
  ASSERT_FALSE(write(folder, start, {bps(0, 0, FAN_BLADES, false), bps(1, 0, FAN_BLADES, false)}).empty());
  auto recorder = writing(start + hour, 5, 0);
  const unsigned long h = TavaClientOpen(folder.c_str());
  ASSERT_NE(h, 0u);
  const unsigned first = unsigned(FIRST_REV);
  EXPECT_EQ(revolutions(h), (std::vector<unsigned>{first, first + 1}));
  TavaClientClose(h);
}

TEST_F(ClientFile, ARecordingThatCannotBeReadGivesWayToTheNewestThatCan) {
  ASSERT_FALSE(write(folder, start, {bps(0, 0, FAN_BLADES, false), bps(1, 0, FAN_BLADES, false)}).empty());
  // A finished name over a file cut short in its configuration text, as a
  // full disk left them.
  const std::string good = write(folder, start + hour, {bps(2, 0, FAN_BLADES, false)});
  ASSERT_FALSE(good.empty());
  const UtilString cut = TavaFile::name(UtilToken(folder.c_str()), config(), 0, start + 2 * hour, "qrx");
  std::filesystem::copy_file(good, cut.text());
  std::filesystem::resize_file(cut.text(), 1000);
  const unsigned long h = TavaClientOpen(folder.c_str());
  ASSERT_NE(h, 0u);
  EXPECT_EQ(revolutions(h), (std::vector<unsigned>{unsigned(FIRST_REV) + 2}));
  TavaClientClose(h);
}

TEST_F(ClientFile, ProbeStatusGivesTheValidFlagAsZeroOrOne) {
  for (uint8_t valid : {0, 1, 2, 255}) {
    SCOPED_TRACE(int(valid));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    TavaData d = bps(0, 0, FAN_BLADES, false);
    d->bps.info.valid = valid;
    ASSERT_FALSE(write(folder, start, {d}).empty());
    const unsigned long h = TavaClientOpen(folder.c_str());
    ASSERT_NE(h, 0u);
    int error = 0, osc = -1, gain = -1, ac = -1, filter = -1, status = -1, range = -1;
    ASSERT_NE(TavaClientGetNextRev(h, 0, &error), 0u);
    EXPECT_EQ(TavaClientRevProbeStatus(h, 0, 0, &osc, &gain, &ac, &filter, &status, &range), valid ? 1 : 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(range, 2500);
    TavaClientClose(h);
  }
}

// A record may carry more blades than its probe's stage has (a stage
// changed in the configuration); the caller's array gets only the
// stage's blades, each probe from its own channel, zeros after them.
TEST_F(ClientFile, BladeValuesStopAtTheStagesBladeCount) {
  ASSERT_FALSE(write(folder, start, {bps(0, 0, FAN_BLADES + 4, false), bps(0, 1, FAN_BLADES + 4, true)}).empty());
  const unsigned long h = TavaClientOpen(folder.c_str());
  ASSERT_NE(h, 0u);
  int error = 0;
  ASSERT_NE(TavaClientGetNextRev(h, 0, &error), 0u);
  for (unsigned ch : {0u, 1u}) {
    SCOPED_TRACE(ch);
    std::vector<double> values(16, -1.0), expected(16, 0.0);
    for (unsigned b = 0; b < FAN_BLADES; ++b)
      expected[b] = amplitude(0, ch, b);
    TavaClientRevDnsClearance(h, 0, ch, 16, values.data());
    EXPECT_EQ(values, expected);
  }
  TavaClientClose(h);
}

}  // namespace
