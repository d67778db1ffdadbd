// The driver over many inputs: outputs that would overwrite an input,
// damaged inputs among good ones, CSV names, and the exit status.
#include <algorithm>
#include <cstring>

#include "TavaExportTestSupport.h"

namespace {

using namespace exporttest;

class Driver : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    writeRecording(path("rec.qrx"), records, config);
    original = readText(path("rec.qrx"));
  }
  TavaConfig config = makeConfig();
  std::vector<T> records = {bps(at(0), 0, 0, {1, 2, 3}), bps(at(1), 0, 1, {1, 2, 3}), bps(at(2), 0, 2, {1, 2, 3})};
  std::string original;
};

TEST_F(Driver, OutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  fs::create_directory(path("sub"));
  fs::create_hard_link(path("rec.qrx"), path("hard.qrx"));
  fs::create_symlink(path("rec.qrx"), path("soft.qrx"));
  const std::vector<std::vector<std::string>> cases = {
      {"-o", "rec.qrx", "rec.qrx"},
      {"-o", "./sub/../rec.qrx", "rec.qrx"},
      {"-f", "qrx", "-o", "hard.qrx", "rec.qrx"},
      {"-m", "-o", "soft.qrx", "other.qrx", "rec.qrx"},
      // The output is written under its name with ".temp" behind it.
      {"-f", "qrx", "-o", "x.qrx", "x.qrx.temp"},
  };
  fs::copy_file(path("rec.qrx"), path("x.qrx.temp"));
  for (const auto& words : cases) {
    const result_t r = run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("is one of the input files"), std::string::npos) << r.err;
    EXPECT_EQ(readText(path("rec.qrx")), original);
    EXPECT_EQ(readText(path("x.qrx.temp")), original);
  }
  EXPECT_FALSE(fs::exists(path("x.qrx")));
}

TEST_F(Driver, OwnCsvFileThatIsAnInputIsRefusedAndCounted) {
  // A data file named like the CSV file it would give.
  fs::copy_file(path("rec.qrx"), path("odd.csv"));
  const result_t r = run({"odd.csv", "rec.qrx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "TQexport: procesing 'odd.csv'\nTQexport: procesing 'rec.qrx' -- Done\n");
  EXPECT_EQ(r.err, " -- output file 'odd.csv' is one of the input files");
  EXPECT_EQ(readText(path("odd.csv")), original);
}

TEST_F(Driver, CsvFilesAreNamedAfterTheInputInTheWorkingFolder) {
  fs::create_directory(path("sub"));
  fs::copy_file(path("rec.qrx"), path("sub/run.v2.qrx"));
  fs::copy_file(path("rec.qrx"), path("sub/plain"));
  const result_t r = run({"sub/run.v2.qrx", "sub/plain"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(path("run.v2.csv")));
  EXPECT_TRUE(fs::exists(path("plain.csv")));
  EXPECT_EQ(readText(path("plain.csv")), readText(path("run.v2.csv")));
}

TEST_F(Driver, DamagedInputsAreReportedAndTheOthersConverted) {
  // The last record gets an unknown kind: the records before it are
  // converted, the file counts as failed. A file of other bytes does not
  // open.
  std::string damaged = original;
  uint64_t dataStart;
  std::memcpy(&dataStart, damaged.data() + 24, 8);
  const size_t third = size_t(dataStart + 2 * (records[0]->size - 4));
  damaged[third + 4] = 9;  // kind
  std::ofstream(path("damaged.qrx"), std::ios::binary) << damaged;
  std::ofstream(path("junk.qrx"), std::ios::binary) << "no data file here";

  const result_t r = run({"rec.qrx", "damaged.qrx", "junk.qrx", "missing.qrx"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "TQexport: procesing 'rec.qrx' -- Done\nTQexport: procesing 'damaged.qrx'\n");
  EXPECT_NE(r.err.find(" -- damaged.qrx: record at offset " + std::to_string(third) + " refused: unknown record type"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("TQexport: Can not open input file 'junk.qrx'\nTQexport: junk.qrx: "), std::string::npos);
  EXPECT_NE(r.err.find("TQexport: Can not open input file 'missing.qrx'\n"), std::string::npos);
  const std::string csv = readText(path("rec.csv"));
  EXPECT_EQ(readText(path("damaged.csv")), csv.substr(0, csv.rfind("2024-")));
}

// A small CSV file stays in the buffers until it is closed: a full disk
// shows only then, and the input (or, for the combined file, the run)
// still fails.
TEST_F(Driver, WriteErrorsShownOnlyAtClosingAreReportedAndCounted) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", path("rec.csv"));
  const result_t own = run({"rec.qrx"});
  EXPECT_EQ(own.status, 1);
  EXPECT_EQ(own.out, "TQexport: procesing 'rec.qrx'\n");
  EXPECT_EQ(own.err, " -- write error on 'rec.csv'");

  const result_t combined = run({"-o", "/dev/full", "rec.qrx"});
  EXPECT_EQ(combined.status, 1);
  EXPECT_EQ(combined.out, "TQexport: procesing 'rec.qrx' -- Done\n");
  EXPECT_EQ(combined.err, "TQexport: write error on '/dev/full'\n");
}

TEST_F(Driver, ExitStatusCountsFailedInputsUpTo255) {
  for (unsigned n : {1u, 255u, 256u, 300u}) {
    std::vector<std::string> words;
    for (unsigned i = 0; i < n; ++i)
      words.push_back("missing" + std::to_string(i));
    EXPECT_EQ(run(words).status, int(std::min(n, 255u))) << n;
  }
}

TEST_F(Driver, OutputThatCannotBeCreatedEndsTheRunAtOnce) {
  for (const char* format : {"csv", "qrx"}) {
    // A folder cannot be made below a file.
    const result_t r = run({"-f", format, "-o", "rec.qrx/out", "missing.qrx", "rec.qrx", "rec.qrx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string upper = format[0] == 'c' ? "CSV" : "QRX";
    EXPECT_EQ(r.err, "TQexport: Can not open input file 'missing.qrx'\nTQexport: Can not create output " + upper +
                         " file 'rec.qrx/out'\n");
  }
}

}  // namespace
