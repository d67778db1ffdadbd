// The driver over many inputs: outputs that would overwrite an input or
// an output of the same run, damaged inputs among good ones, CSV names, and
// the exit status.
#include <algorithm>
#include <cstring>
#include <map>

#include "TavaExportTestSupport.h"
#include "UnreadableFile.h"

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

// A recording's full-rate, medium- and long-term files share their name in
// three folders, and so would their CSV files: within one run each output is
// written once, from the first input that names it or another name of it; a
// later input fails and says so on its line. An output left from an earlier
// run is replaced.
TEST_F(Driver, AnOutputIsWrittenOnlyOnceInARun) {
  const std::string F = "fullrate/X.qrx", M = "mediumterm/X.qrx", L = "longterm/X.qrx";
  const std::string H2 = "fullrate/two.Daq2.qrx";
  std::map<std::string, std::string> alone;  // each input's CSV in a run of its own
  for (const std::string& input : {F, M, L}) {
    fs::create_directories(path(input).substr(0, path(input).rfind('/')));
    const size_t n = input == F ? 3 : input == M ? 2 : 1;
    writeRecording(path(input), {records.begin(), records.begin() + long(n)}, config);
    ASSERT_EQ(run({input}).status, 0);
    alone[input] = readText(path("X.csv"));
  }
  // A recording of two hosts gives two.csv and two.Daq2.csv; another input
  // named two.Daq2.qrx gives the second name again.
  writeRecording(path("two.qrx"), {records[0], bps(at(0.5), 0, 0, {7, 8, 9}, 1), records[1]}, config);
  ASSERT_EQ(run({"two.qrx"}).status, 0);
  alone["two.qrx"] = readText(path("two.Daq2.csv"));
  fs::copy_file(path(L), path(H2));
  ASSERT_EQ(run({H2}).status, 0);
  alone[H2] = readText(path("two.Daq2.csv"));
  ASSERT_NE(alone[F], alone[M]);
  ASSERT_NE(alone[M], alone[L]);
  ASSERT_NE(alone["two.qrx"], alone[H2]);
  const std::string combined = alone[F] + alone[M].substr(alone[M].find('\n') + 1);

  auto done = [](const std::string& input) { return "TQexport: procesing '" + input + "' -- Done\n"; };
  auto failed = [](const std::string& input) { return "TQexport: procesing '" + input + "'\n"; };
  auto already = [](const std::string& output, const std::string& first) {
    return " -- output file '" + output + "' was already written from '" + first + "'";
  };
  const std::string earlier = "left from an earlier run\n";
  // H.csv is another name of X.csv, which only the file's identity tells.
  fs::copy_file(path(M), path("H.qrx"));
  fs::create_hard_link(path("X.csv"), path("H.csv"));
  struct case_t {
    std::vector<std::string> words;
    int status;
    std::string out, err;
    std::string file, content;  // a CSV file and what it holds after the run
  };
  const std::vector<case_t> cases = {
      {{F, M, L}, 2, done(F) + failed(M) + failed(L), already("X.csv", F) + already("X.csv", F), "X.csv", alone[F]},
      {{L, F}, 1, done(L) + failed(F), already("X.csv", L), "X.csv", alone[L]},
      {{M, M}, 1, done(M) + failed(M), already("X.csv", M), "X.csv", alone[M]},
      {{M, "rec.qrx"}, 0, done(M) + done("rec.qrx"), "", "X.csv", alone[M]},
      {{F, "H.qrx"}, 1, done(F) + failed("H.qrx"), already("H.csv", F), "X.csv", alone[F]},
      {{"-o", "X.csv", F, M}, 0, done(F) + done(M), "", "X.csv", combined},
      {{"-m", "-o", "merged.qrx", F, M}, 0, done(F) + done(M), "", "X.csv", earlier},
      // A merged recording's further host's file counts too: refused to a
      // later input, and refused when the host's records arrive.
      {{"two.qrx", H2},
       1,
       done("two.qrx") + failed(H2),
       already("two.Daq2.csv", "two.qrx"),
       "two.Daq2.csv",
       alone["two.qrx"]},
      {{H2, "two.qrx"}, 1, done(H2) + failed("two.qrx"), already("two.Daq2.csv", H2), "two.Daq2.csv", alone[H2]},
  };
  for (const case_t& c : cases) {
    std::string words;
    for (const std::string& w : c.words)
      words += w + " ";
    for (const char* csv : {"X.csv", "two.Daq2.csv"})
      std::ofstream(path(csv)) << earlier;
    const result_t r = run(c.words);
    EXPECT_EQ(r.status, c.status) << words;
    EXPECT_EQ(r.out, c.out) << words;
    EXPECT_EQ(r.err, c.err) << words;
    EXPECT_TRUE(readText(path(c.file)) == c.content) << words << ": " << c.file;
  }
  EXPECT_EQ(readText(path("rec.csv")), alone[F]);
  EXPECT_EQ(readRecording(path("merged.qrx")).size(), 5u);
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
  EXPECT_NE(r.err.find("TQexport: Can not open input file 'missing.qrx'\nTQexport: missing.qrx: "), std::string::npos);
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

// A data file that cannot take its finished name (a folder holds it here)
// stays readable under ".temp", and the run says so and fails.
TEST_F(Driver, OutputThatCannotBeFinishedIsReportedAndCounted) {
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "merge" : "convert");
    fs::create_directory(path("out.qrx"));
    std::vector<std::string> words = {"-f", "qrx", "-o", "out.qrx", "rec.qrx"};
    if (merge)
      words.insert(words.begin(), "-m");
    const result_t r = run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "TQexport: cannot finish 'out.qrx': " + std::string(std::strerror(EISDIR)) +
                         "; kept as 'out.qrx.temp'\n");
    std::unique_ptr<TavaFile> kept(TavaFile::open(UtilString(path("out.qrx.temp").c_str())));
    ASSERT_TRUE(kept);
    EXPECT_GT(kept->timeStamps(), 0u) << "its records and time index are stored";
    fs::remove_all(path("out.qrx"));
    fs::remove(path("out.qrx.temp"));
  }
}

// An input that does not open: the tool's line, then the reason it has
// from the system or from the reader; the input counts as failed.
TEST_F(Driver, InputsThatDoNotOpenSayWhy) {
  fs::create_directory(path("sub"));
  std::ofstream(path("short.qrx")) << "QRX";
  fs::permissions(dir, fs::perms(0755));  // open to "nobody" (see UnreadableFile)
  const struct {
    const char* name;
    std::string reason;
  } cases[] = {
      {"missing.qrx", std::strerror(ENOENT)},
      {"locked.qrx", std::strerror(EACCES)},
      {"sub", "is a directory"},
      {"short.qrx", "shorter than a data file header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    result_t r;
    if (std::string(c.name) == "locked.qrx") {
      UnreadableFile locked(path(c.name), original);
      r = run({c.name});
    } else {
      r = run({c.name});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "TQexport: Can not open input file '" + std::string(c.name) + "'\nTQexport: " + c.name + ": " +
                         c.reason + "\n");
  }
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
    EXPECT_EQ(r.err, "TQexport: Can not open input file 'missing.qrx'\nTQexport: missing.qrx: " +
                         std::string(std::strerror(ENOENT)) + "\nTQexport: Can not create output " + upper +
                         " file 'rec.qrx/out'\n");
  }
}

}  // namespace
