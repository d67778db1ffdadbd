// The outputs of one export run: one file reached by any spelling of its
// path, before and after it exists, or by another name of it (a hard link,
// a symbolic link to that), is one output, noted with the first input that
// wrote it; other files are not.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "TavaExportOutputs.h"

namespace {

namespace fs = std::filesystem;

class TavaExportOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavaexportoutputs.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    previous = fs::current_path();
    fs::current_path(dir);
    fs::create_directories("out/sub");
    fs::create_directory_symlink("out", "link");
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(dir);
  }
  std::string dir;
  fs::path previous;
};

TEST_F(TavaExportOutputsTest, OneFileByAnySpellingIsOneOutputOfItsFirstInput) {
  const std::string spellings[] = {"out/X.csv",        "./out/X.csv", "out/sub/../X.csv", "out//X.csv",
                                   dir + "/out/X.csv", "link/X.csv",  "link/sub/../X.csv"};
  for (bool exists : {false, true}) {
    if (exists)
      std::ofstream("out/X.csv") << "written\n";
    for (const std::string& noted : spellings) {
      TavaExportOutputs outputs;
      outputs.written(noted.c_str(), "fullrate/X.qrx");
      outputs.written(noted.c_str(), "longterm/X.qrx");
      for (const std::string& asked : spellings) {
        const char* first = outputs.writtenFrom(asked.c_str());
        ASSERT_NE(first, nullptr) << noted << " / " << asked << (exists ? " (exists)" : "");
        EXPECT_STREQ(first, "fullrate/X.qrx");
      }
      for (const char* other : {"X.csv", "out/X.csv.temp", "out/sub/X.csv", "out/Y.csv", "out"})
        EXPECT_EQ(outputs.writtenFrom(other), nullptr) << noted << " / " << other;
    }
  }
}

// A hard link shows in no spelling of the path: only the file's identity
// tells. Noted before the file is written, the output is caught by its
// other names once it has been.
TEST_F(TavaExportOutputsTest, EveryNameOfTheFileIsOneOutputWrittenBeforeOrAfterItWasNoted) {
  // alias.csv leads to hard.csv, a hard link of out/X.csv.
  fs::create_symlink("hard.csv", "alias.csv");
  const std::string names[] = {"out/X.csv", "hard.csv", "alias.csv"};
  std::ofstream("other.csv") << "another file\n";
  for (bool existed : {false, true}) {
    for (const std::string& noted : names) {
      const std::string what = noted + (existed ? " (existed)" : " (written after)");
      fs::remove("out/X.csv");
      fs::remove("hard.csv");
      auto write = [&] {
        std::ofstream(noted) << "written\n";
        if (fs::exists("hard.csv"))
          fs::create_hard_link("hard.csv", "out/X.csv");
        else
          fs::create_hard_link("out/X.csv", "hard.csv");
      };
      TavaExportOutputs outputs;
      if (existed)
        write();
      outputs.written(noted.c_str(), "fullrate/X.qrx");
      outputs.written(noted.c_str(), "longterm/X.qrx");
      if (!existed)
        write();
      for (const std::string& asked : names) {
        const char* first = outputs.writtenFrom(asked.c_str());
        ASSERT_NE(first, nullptr) << what << " / " << asked;
        EXPECT_STREQ(first, "fullrate/X.qrx") << what << " / " << asked;
      }
      for (const char* other : {"other.csv", "out/Y.csv", "out"})
        EXPECT_EQ(outputs.writtenFrom(other), nullptr) << what << " / " << other;
    }
  }
}

}  // namespace
