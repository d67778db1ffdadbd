/*
 * Checks File64 and its path helpers against a real file system. The File64Path tests are tables
 * of inputs and expected strings for the static name functions, while the File64Test fixture gives
 * each test its own temporary folder and works on files in it. Results are read back by a second
 * route where possible: modes through stat, existence through std::filesystem, sizes through the
 * static fsize by name, which sees only what has reached the disk. Two tests change state of the
 * whole process, the umask and the current folder, and put it back before they end.
 */
#include "File64.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Turns a null text pointer into "", so that an empty token compares equal to the empty strings in
// the tables instead of handing null to std::string.
std::string str(const UtilToken& t) { return std::string(t.str() ? t.str() : "", t.len()); }
std::string str(const UtilString& s) { return std::string(s.text(), s.len()); }

// A fresh folder per test, removed afterwards.
class File64Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/File64Test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(_dir, ec);
  }
  std::string path(const std::string& name) const { return _dir + "/" + name; }
  // Gives the permission bits without the file type. A missing path gives 0, so comparing with
  // 0775 also proves that the folder exists.
  static mode_t modeOf(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::string _dir;
};

// Sets the umask for one scope.
struct umask_t {
  // umask returns the mask it replaces, and that is kept for the destructor. The mask belongs to
  // the process, not to a thread.
  explicit umask_t(mode_t m) : old(::umask(m)) {}
  ~umask_t() { ::umask(old); }
  mode_t old;
};

// Slash, backslash and colon all end the folder part. One trailing slash is not a separator:
// "dir/" has no folder and the base "dir". Only a dot in the base counts, so "/data/run.d/file"
// has no extension, and one dot at the very end is skipped: "name.ext." gives "ext", but "file."
// gives nothing. Blanks around the base are dropped.
TEST(File64Path, NameTable) {
  struct {
    const char* fname;
    const char* dir;
    const char* base;
    const char* ext;
  } const cases[] = {
      {"/data/run/file.dat", "/data/run/", "file.dat", "dat"},
      {"file.dat", "", "file.dat", "dat"},
      {"dir/", "", "dir", ""},
      {"a\\b:c.x", "a\\b:", "c.x", "x"},
      {"/data/run.d/file", "/data/run.d/", "file", ""},
      {"archive.tar.gz", "", "archive.tar.gz", "gz"},
      {"name.ext.", "", "name.ext.", "ext"},
      {"file.", "", "file.", ""},
      {".hidden", "", ".hidden", "hidden"},
      {"a/ b.c ", "a/", "b.c", "c"},
      {"/", "", "/", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fname);
    EXPECT_EQ(str(File64::dirName(c.fname)), c.dir);
    // The empty second argument asks for no ending to be removed, so the whole base name comes
    // back.
    EXPECT_EQ(str(File64::baseName(c.fname, "")), c.base);
    EXPECT_EQ(str(File64::extension(c.fname)), c.ext);
  }
}

// The ending is compared with the base name alone and need not start with a dot. "file.dat"
// removes the entire name, while "xfile.dat" is longer than the base and so leaves it whole.
TEST(File64Path, BaseNameDropsOnlyAMatchingEnd) {
  struct {
    const char* fname;
    const char* ext;
    const char* base;
  } const cases[] = {
      {"/data/run/file.dat", ".dat", "file"},      {"/data/run/file.dat", ".csv", "file.dat"},
      {"/data/run/file.dat", "file.dat", ""},      {"/data/run/file.dat", "xfile.dat", "file.dat"},
      {"/data/run/file.dat", nullptr, "file.dat"},
  };
  for (const auto& c : cases) {
    // A std::string cannot be built from null, so the null case is spelled out for the trace.
    SCOPED_TRACE(std::string(c.fname) + " " + (c.ext ? c.ext : "null"));
    EXPECT_EQ(str(File64::baseName(c.fname, c.ext)), c.base);
  }
}

// Only the last extension is replaced, "a.b.c" becoming "a.b.csv", and a name without one gains
// it. The dot in "dir.d/run" belongs to the folder and is left alone. In "name.ext." the final dot
// goes together with the old extension.
TEST(File64Path, SetExtensionAndMakeNameTable) {
  struct {
    const char* fname;
    const char* ext;
    const char* result;
  } const extensions[] = {
      {"a.b.c", "csv", "a.b.csv"},           {"run", "csv", "run.csv"},        {"dir.d/run", "csv", "dir.d/run.csv"},
      {"dir/run.dat", "csv", "dir/run.csv"}, {"name.ext.", "csv", "name.csv"},
  };
  for (const auto& c : extensions)
    EXPECT_EQ(str(File64::setExtension(c.fname, c.ext)), c.result) << c.fname;

  // Slashes and backslashes on both sides of the joint shrink to one slash, and a missing one is
  // added. An empty folder adds nothing, so "/file" stays as it is.
  struct {
    const char* dir;
    const char* name;
    const char* result;
  } const joins[] = {
      {"/data/", "/file", "/data/file"},
      {"/data\\//", "\\/file", "/data/file"},
      {"", "/file", "/file"},
      {"/", "file", "/file"},
      {"data", "sub/file", "data/sub/file"},
  };
  for (const auto& c : joins)
    EXPECT_EQ(str(File64::makeName(c.dir, c.name)), c.result) << c.dir << " + " << c.name;
}

// Sizes show three significant digits, and the unit changes at 1000 although the divisor is 1024:
// 1000 / 1024 = 0.977 prints as 0.98kB. TB is the largest unit, so 2^60 prints as 2^20 =
// 1048576TB. The second argument replaces the text for size 0 only.
TEST(File64Path, FormatSizeTable) {
  struct {
    uint64_t size;
    const char* zero;
    const char* text;
  } const cases[] = {
      {0, nullptr, "0"},
      {0, "-", "-"},
      {5, nullptr, "5.00Bytes"},
      {10, nullptr, "10.0Bytes"},
      {999, nullptr, "999Bytes"},
      {1000, nullptr, "0.98kB"},
      {1023, nullptr, "1.00kB"},
      {1048576, nullptr, "1.00MB"},
      {150ull << 30, nullptr, "150GB"},
      {1ull << 60, nullptr, "1048576TB"},
      {~0ull, nullptr, "16777216TB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(File64::formatSize(c.size, c.zero)), c.text) << c.size;
}

TEST_F(File64Test, MkdirCreatesMissingParentsWithMode0775) {
  // With an empty umask the modes on disk are exactly the ones File64 asked for.
  umask_t mask(0);
  const std::string deep = path("a/b/c");
  EXPECT_TRUE(File64::mkdir(deep.c_str()));
  for (const char* p : {"a", "a/b", "a/b/c"})
    EXPECT_EQ(modeOf(path(p)), 0775u) << p;
  EXPECT_TRUE(File64::mkdir(deep.c_str())) << "an existing folder is success";
  EXPECT_TRUE(File64::mkdir((path("x/y") + "/").c_str())) << "a trailing slash";
  EXPECT_TRUE(File64::isDir(path("x/y").c_str()));
}

TEST_F(File64Test, MkdirHonoursTheUmaskAndRefusesFiles) {
  // 0775 with the bits of 022 taken away leaves the 0755 expected below.
  umask_t mask(022);
  EXPECT_TRUE(File64::mkdir(path("m").c_str()));
  EXPECT_EQ(modeOf(path("m")), 0755u);

  // A plain file blocks the call both as the last part of the path and as a parent.
  File64 file(path("plain").c_str(), "w");
  ASSERT_TRUE(file.opened());
  EXPECT_FALSE(File64::mkdir(path("plain").c_str()));
  EXPECT_FALSE(File64::mkdir(path("plain/sub").c_str()));
  EXPECT_FALSE(File64::mkdir(""));
  EXPECT_FALSE(File64::mkdir(nullptr));
}

TEST_F(File64Test, MkdirOfARelativeNameWithoutParent) {
  umask_t mask(0);
  const std::string cwd = fs::current_path();
  ASSERT_EQ(::chdir(_dir.c_str()), 0);
  // The results are kept and checked only after the change back, so that no failing check can
  // leave the process in the temporary folder.
  const bool made = File64::mkdir("single");
  const bool nested = File64::mkdir("one/two");
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_TRUE(made);
  EXPECT_TRUE(nested);
  EXPECT_EQ(modeOf(path("single")), 0775u);
  EXPECT_EQ(modeOf(path("one/two")), 0775u);
}

TEST_F(File64Test, WritingCreatesFoldersReadingCreatesNothing) {
  umask_t mask(0);
  // Opening for reading must fail without leaving even the first missing folder behind.
  File64 reader(path("r1/r2/f.txt").c_str(), "r");
  EXPECT_FALSE(reader.opened());
  EXPECT_FALSE(fs::exists(path("r1")));

  File64 writer(path("w1/w2/f.txt").c_str(), "w");
  ASSERT_TRUE(writer.opened());
  EXPECT_EQ(modeOf(path("w1")), 0775u);
  EXPECT_EQ(modeOf(path("w1/w2")), 0775u);

  File64 appender;
  EXPECT_TRUE(appender.fopen(path("a1/f.txt").c_str(), "a"));

  File64 noFolder;
  ASSERT_TRUE(File64(path("plain.txt").c_str(), "w").opened());
  EXPECT_FALSE(noFolder.fopen(path("plain.txt/f").c_str(), "w")) << "a file where the folder should be";
}

TEST_F(File64Test, ReadWriteSeekBeyond32Bits) {
  // The offset is 5368709123. Cut to 32 bits it would become 1073741827, so a narrowed seek or
  // tell shows up as a wrong position.
  const uint64_t far = (5ull << 30) + 3;  // 5 GiB: a sparse file
  File64 file(path("big.bin").c_str(), "w+b");
  ASSERT_TRUE(file.opened());
  ASSERT_TRUE(file.fseek(far));
  ASSERT_EQ(file.fwrite("tail", 1, 4), 4u);
  EXPECT_EQ(file.ftell(), static_cast<int64_t>(far + 4));
  EXPECT_EQ(file.fsize(), static_cast<int64_t>(far + 4)) << "buffered bytes count";

  // A stream open for both reading and writing needs a seek between a write and the next read.
  ASSERT_TRUE(file.fseek(far));
  char buf[8] = {};
  // Eight bytes are asked for and four are there, which is what sets the end-of-file flag checked
  // below. The zeroed buffer ends the string.
  EXPECT_EQ(file.fread(buf, 1, sizeof buf), 4u);
  EXPECT_STREQ(buf, "tail");
  EXPECT_TRUE(file.feof());

  char at[8] = {};
  EXPECT_EQ(file.pread(at, sizeof at, far + 1), 3u) << "short at the end of the file";
  EXPECT_STREQ(at, "ail");
  EXPECT_EQ(file.ftell(), static_cast<int64_t>(far + 4)) << "pread leaves the stream's position";
  // This offset does not fit a signed 64-bit position. The read has to give 0 bytes, not wrap
  // round to some valid place.
  EXPECT_EQ(file.pread(at, 1, ~0ull), 0u);

  ASSERT_TRUE(file.fseek(1ull << 32));
  EXPECT_EQ(file.fgetc(), 0) << "the hole reads as zeros";
  EXPECT_EQ(file.ftell(), static_cast<int64_t>((1ull << 32) + 1));
  // Taken as signed, this value would be -1, so the seek must be refused.
  EXPECT_FALSE(file.fseek(~0ull));
  EXPECT_TRUE(file.fclose());
  EXPECT_EQ(File64::fsize(path("big.bin").c_str()), far + 4);
}

TEST_F(File64Test, TextOperations) {
  File64 file(path("t.txt").c_str(), "w+");
  ASSERT_TRUE(file.opened());
  EXPECT_TRUE(file.fputs("one\n"));
  EXPECT_TRUE(file.fprintf("%d %s\n", 2, "two"));
  EXPECT_EQ(file.fputc('3'), '3');
  // Goes back to the start and also allows the change from writing to reading.
  file.rewind();
  char line[16];
  EXPECT_STREQ(file.fgets(line, sizeof line), "one\n");
  EXPECT_EQ(file.fgetc(), '2');
  // The '2' was already read, so the pushed back 'X' takes its place in the next line, giving "X
  // two".
  EXPECT_TRUE(file.ungetc('X'));
  EXPECT_STREQ(file.fgets(line, sizeof line), "X two\n");
  // A size of 1 has room for the terminator alone and yields an empty string. A size of 0 has no
  // room even for that and yields null.
  EXPECT_STREQ(file.fgets(line, 1), "");
  EXPECT_EQ(file.fgets(line, 0), nullptr);
  EXPECT_FALSE(file.ferror());

  const uint64_t now = UtilTime64::systemTime();
  const uint64_t mtime = file.ftime();
  // Times are in microseconds, but the file time holds whole seconds. Being rounded down, it
  // cannot lie after now, and the check below allows it to be up to 60 seconds old.
  EXPECT_EQ(mtime % 1000000, 0u);
  EXPECT_LE(mtime, now);
  EXPECT_GT(mtime + 60000000u, now);
}

TEST_F(File64Test, ClosedFileReportsFailureAndTouchesNothing) {
  File64 file;
  // The 'k' is a marker: if a failing read or fgets wrote to the buffer, the check on buf[0] would
  // catch it.
  char buf[4] = {'k', 0};
  EXPECT_FALSE(file.opened());
  EXPECT_FALSE(file.fopen()) << "no name, no mode";
  EXPECT_EQ(file.fread(buf, 1, 4), 0u);
  EXPECT_EQ(file.pread(buf, 4, 0), 0u);
  EXPECT_EQ(file.fwrite(buf, 1, 4), 0u);
  EXPECT_FALSE(file.fputs("x"));
  EXPECT_FALSE(file.fprintf("%d", 1));
  EXPECT_EQ(file.fgets(buf, sizeof buf), nullptr);
  EXPECT_EQ(buf[0], 'k');
  EXPECT_EQ(file.fgetc(), -1);
  EXPECT_EQ(file.fputc('x'), -1);
  EXPECT_FALSE(file.ungetc('x'));
  EXPECT_FALSE(file.fseek(0));
  EXPECT_EQ(file.ftell(), -1);
  EXPECT_EQ(file.fsize(), -1);
  EXPECT_EQ(static_cast<uint64_t>(file.ftime()), 0u);
  EXPECT_FALSE(file.feof());
  EXPECT_FALSE(file.ferror());
  file.rewind();
  file.clearerr();
  // Closing a file that is not open counts as success.
  EXPECT_TRUE(file.fclose());
}

TEST_F(File64Test, NameAndModeChangeOnlyWhileClosed) {
  File64 file;
  // The text has eight characters, so the last one is dropped without the call failing.
  EXPECT_TRUE(file.mode("rb+extra"));
  EXPECT_STREQ(file.mode(), "rb+extr") << "at most 7 characters";
  EXPECT_TRUE(file.mode(nullptr));
  EXPECT_STREQ(file.mode(), "");
  ASSERT_TRUE(file.fopen(path("n.txt").c_str(), "w"));
  EXPECT_FALSE(file.name("other"));
  EXPECT_FALSE(file.mode("r"));
  EXPECT_EQ(str(file.name()), path("n.txt"));
  EXPECT_STREQ(file.mode(), "w");
  EXPECT_TRUE(file.fclose());
  EXPECT_TRUE(file.mode("r"));
  EXPECT_TRUE(file.fopen()) << "name and mode survive closing";
}

TEST_F(File64Test, AssignmentClosesTheTargetAndMovesTheFile) {
  File64 target(path("target.txt").c_str(), "w");
  ASSERT_TRUE(target.fputs("kept"));  // still in the stream buffer
  File64 source(path("source.txt").c_str(), "w");
  ASSERT_TRUE(source.opened());

  // The source is an ordinary variable, yet the assignment takes its open file away: afterwards
  // only the target may be used for writing.
  target = source;
  EXPECT_FALSE(source.opened());
  EXPECT_TRUE(target.opened());
  EXPECT_EQ(str(target.name()), path("source.txt"));
  // Four bytes on disk prove that "kept" was flushed, as the size is looked up by name and not
  // through the stream.
  EXPECT_EQ(File64::fsize(path("target.txt").c_str()), 4u) << "the old file was closed and flushed";
  EXPECT_TRUE(target.fputs("moved"));

  // "moved" may still be buffered here, so the five bytes found at the end show that the buffer
  // travelled with the file.
  File64 moved(std::move(target));
  EXPECT_FALSE(target.opened());
  EXPECT_TRUE(moved.fclose());
  EXPECT_EQ(File64::fsize(path("source.txt").c_str()), 5u);
}

// A file being written counts as named only while its name leads to it,
// and as linked while it has any name at all.
TEST_F(File64Test, NamedWhileItsNameLeadsToTheOpenFile) {
  File64 file(path("d/f").c_str(), "w");
  ASSERT_TRUE(file.opened());
  EXPECT_TRUE(file.named());
  EXPECT_TRUE(file.linked());
  fs::rename(path("d/f"), path("d/g"));
  EXPECT_FALSE(file.named()) << "moved away";
  EXPECT_TRUE(file.linked()) << "moved away";
  fs::rename(path("d/g"), path("d/f"));
  EXPECT_TRUE(file.named());
  fs::remove_all(path("d"));
  EXPECT_FALSE(file.named()) << "removed with its folder";
  EXPECT_FALSE(file.linked()) << "removed with its folder";
  // Creates the folder and the name anew while the first file is still open. That the name exists
  // is therefore not enough: it must lead to the same file.
  File64(path("d/f").c_str(), "w").fputs("another");
  EXPECT_FALSE(file.named()) << "its name now leads to another file";
  EXPECT_TRUE(file.fclose());
  EXPECT_FALSE(file.named()) << "closed";
  EXPECT_FALSE(file.linked()) << "closed";
}

TEST_F(File64Test, FolderQueries) {
  ASSERT_TRUE(File64::mkdir(path("d/sub").c_str()));
  File64(path("d/ten").c_str(), "w").fwrite("0123456789", 1, 10);
  File64(path("d/twenty").c_str(), "w").fwrite("01234567890123456789", 1, 20);
  File64(path("d/sub/thirty").c_str(), "w").fwrite("012345678901234567890123456789", 1, 30);
  fs::create_directory_symlink("..", path("d/sub/up"));  // a loop for the recursive walk

  // Starts at 1 so that adding to the old value instead of replacing it would give 31.
  uint64_t used = 1;
  EXPECT_TRUE(File64::getUsedSpace(path("d").c_str(), used, false));
  // Only the 10 and 20 bytes directly in the folder count. The recursive call adds the 30 from
  // sub, and following the link "up" would count files twice.
  EXPECT_EQ(used, 30u);
  EXPECT_TRUE(File64::getUsedSpace(path("d").c_str(), used, true));
  EXPECT_EQ(used, 60u);
  EXPECT_FALSE(File64::getUsedSpace(path("missing").c_str(), used, true));
  // A failed query resets the result, so the 60 from the call before does not linger.
  EXPECT_EQ(used, 0u);

  EXPECT_TRUE(File64::isDir(path("d").c_str()));
  EXPECT_FALSE(File64::isDir(path("d/ten").c_str()));
  EXPECT_TRUE(File64::readable(path("d/ten").c_str()));
  EXPECT_FALSE(File64::readable(path("d/none").c_str()));
  EXPECT_EQ(File64::fsize(path("d/none").c_str()), 0u);

  uint64_t total = 0, usedSpace = 0, free = 0;
  EXPECT_TRUE(File64::fileSystemInfo(_dir.c_str(), total, usedSpace, free));
  EXPECT_GT(total, 0u);
  EXPECT_EQ(usedSpace + free, total);
  EXPECT_FALSE(File64::fileSystemInfo(path("missing").c_str(), total, usedSpace, free));
  EXPECT_EQ(total + usedSpace + free, 0u);
}

TEST(File64Path, ExecutablePath) {
  char buf[4096];
  File64::getExecutablePath(buf, sizeof buf);
  // On Linux this link names the running program, so its parent is the expected folder, without a
  // trailing slash.
  EXPECT_EQ(std::string(buf), fs::read_symlink("/proc/self/exe").parent_path().string());
  // Filled beforehand, so the empty result shows that the buffer is cleared when the path does not
  // fit.
  char small[4] = "xyz";
  File64::getExecutablePath(small, sizeof small);
  EXPECT_STREQ(small, "") << "a folder that does not fit is not cut short";
}

}  // namespace
