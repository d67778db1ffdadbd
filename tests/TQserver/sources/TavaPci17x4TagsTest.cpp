// Once-per-revolution tags from the trigger bits of board words, and the
// trigger log they are written to.
#include "TavaPci17x4Tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "TavaRawBlockSupport.h"

namespace {

// Used as a block's start sample, this makes it the second block of a run; in-block positions
// appear in the log with it added, so scan 5000 is logged as 262144 + 5000 = 267144.
constexpr uint64_t kBlock = TavaData::RAW_BLOCKSIZE;

class TavaPci17x4TagsTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tqtagsXXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    folder = dir;
    path = folder + "/triggers.log";
  }
  void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
  // A file that cannot be opened also reads as "", so an empty result alone does not show that a
  // log exists.
  std::string logText() const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder, path;
};

// needsOff 1024: a 20-scan pulse after a quiet stretch is one tag; a pulse
// 500 scans after it ends is none and restarts the count; one 2000 scans
// after that ends is the next tag.
TEST_F(TavaPci17x4TagsTest, APulseCountsOnlyAfterEnoughQuietScans) {
  TavaTriggerLog log(path);
  TavaPci17x4Tags tags(1024, log);
  TavaRawBlock quiet(0), b(kBlock);
  tags.detect(*quiet.record);
  b.pulse(5000, 5020, 1);
  b.pulse(5520, 5540, 1);
  b.pulse(7540, 7560, 1);
  tags.detect(*b.record);
  EXPECT_EQ(b.tags(), (std::vector<uint32_t>{5000, 7540}));
  // The pulse that came too soon is logged beside the tag before it.
  EXPECT_EQ(logText(), "\n267144 267144:0___ (267664:0___)\n2540 269684:0___");
}

TEST_F(TavaPci17x4TagsTest, TheCountOfQuietScansCarriesAcrossBlocks) {
  TavaTriggerLog log(path);
  TavaPci17x4Tags tags(1024, log);
  TavaRawBlock first(0), second(kBlock), third(2 * kBlock);
  first.pulse(kBlock - 600, kBlock, 2);  // a pulse running to the block's end
  tags.detect(*first.record);
  second.pulse(0, 10, 2);       // still the same pulse
  // The earlier pulse ends at 10, so exactly needsOff scans are quiet here: the limit is
  // inclusive.
  second.pulse(1034, 1040, 2);  // 1024 quiet scans after it
  tags.detect(*second.record);
  third.pulse(0, 5, 8);  // quiet since 1040 of the last block
  tags.detect(*third.record);
  EXPECT_TRUE(first.tags().empty()) << "a tag in a run's first block is logged, not recorded";
  EXPECT_EQ(second.tags(), (std::vector<uint32_t>{1034}));
  EXPECT_EQ(third.tags(), (std::vector<uint32_t>{0}));
  // The first block's tag is no reference for distances, so the second line still counts from 0;
  // the third gives 524288 - 263178 = 261110.
  EXPECT_EQ(logText(), "\n261544 261544:_1__\n263178 263178:_1__\n261110 524288:___3");
}

TEST_F(TavaPci17x4TagsTest, BitsRisingInsideAPulseAreLoggedAfterIt) {
  // No block comes before this one, yet its tag is recorded: what counts as a run's first block
  // follows from the start sample, not from the first call of detect().
  TavaRawBlock b(kBlock);
  b.pulse(100, 110, 1);
  b.pulse(102, 108, 4);
  b.pulse(104, 106, 2);
  {
    TavaTriggerLog log(path);
    TavaPci17x4Tags tags(64, log);
    tags.detect(*b.record);
  }
  EXPECT_EQ(b.tags(), (std::vector<uint32_t>{100}));
  // An entry shows all bits set at that scan, each as its number in its own column. Only rises add
  // entries; the falls at 106 and 108 add none.
  EXPECT_EQ(logText(), "\n262244 262244:0___ (262246:0_2_) (262248:012_)");
}

TEST_F(TavaPci17x4TagsTest, ABlockRecordsAtMost1072TagsAndLogsThemAll) {
  TavaTriggerLog log(path);
  TavaPci17x4Tags tags(64, log);
  TavaRawBlock b(kBlock);
  // Pulses start at 64 + 128k for k = 0 to 2047, each after at least 64 quiet scans, which makes
  // 2048 tags, well over the 1072 a block can hold.
  for (unsigned s = 64; s + 1 < kBlock; s += 128)
    b.pulse(s, s + 1, 1);
  testing::internal::CaptureStdout();
  tags.detect(*b.record);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(b.record->raw.numTriggers, 1072u);
  EXPECT_EQ(b.tags().back(), 64u + 1071 * 128);
  std::string text = logText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2048);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 10) << "the first ten tags of the process";
  EXPECT_EQ(printed.substr(0, printed.find('\n')), "Rpm tag detected in A/D data at sample 262208");
}

TEST_F(TavaPci17x4TagsTest, TheLogEndsAfterTwoToTheThirtySamples) {
  TavaTriggerLog log(path);
  TavaPci17x4Tags tags(64, log);
  // 2^30 samples are 4096 blocks, so both blocks lie past the limit. The first still gets its line
  // before the log closes, the second gets none.
  TavaRawBlock late(4097 * kBlock), later(4098 * kBlock);
  late.pulse(100, 101, 1);
  tags.detect(*late.record);
  EXPECT_EQ(log.file(), nullptr);
  later.pulse(100, 101, 1);
  tags.detect(*later.record);
  EXPECT_EQ(later.tags().size(), 1u) << "tags are still found";
  std::string text = logText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  log.begin();
  EXPECT_EQ(log.file(), nullptr) << "never opened again";
}

TEST_F(TavaPci17x4TagsTest, TheLogReplacesOnlyARegularFileOfThisUser) {
  {
    std::ofstream(path) << "older log";
    TavaTriggerLog log(path);
    log.begin();
    ASSERT_TRUE(log.file());
  }
  EXPECT_EQ(logText(), "") << "an older log is replaced";
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The umask may clear further bits, so only bits beyond 0644 are ruled out.
  EXPECT_EQ(st.st_mode & 0777 & ~0644, 0u);

  std::string target = folder + "/target";
  std::ofstream(target) << "keep";
  ::unlink(path.c_str());
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  TavaTriggerLog linked(path);
  TavaPci17x4Tags tags(64, linked);
  TavaRawBlock b(kBlock);
  b.pulse(100, 101, 1);
  tags.detect(*b.record);
  EXPECT_EQ(linked.file(), nullptr) << "a symbolic link is not followed";
  EXPECT_EQ(b.tags().size(), 1u) << "tags are found without the log";
  // Reading the target back shows that it was not truncated through the link either.
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");

  ::unlink(path.c_str());
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  TavaTriggerLog folderLog(path);
  folderLog.begin();
  EXPECT_EQ(folderLog.file(), nullptr);
}

}  // namespace
