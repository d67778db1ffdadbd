/*
 * Writes data files with the real writer, then reads, spoils, cuts, renames or scans them and
 * compares the results byte for byte. Most tests use a fixture that gives each one its own
 * temporary folder, where a writer is created, fed records and destroyed or finished before a
 * reader opens the result. Records are built by small helpers whose sizes and times are known, so
 * header offsets, index entries and error texts can be checked against fixed numbers. The table of
 * spoiled files serves two tests, one for plain reading and one for reading that passes over scope
 * samples, so both must refuse the same input. The later tests cover what a failed or killed
 * writer leaves behind and how folders are scanned by file name.
 */
#include "TavaFile.h"
#include "TavaFileTestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using T = TavaData;
using Format = TavaFileFormat;

UtilTime64 utc(int y, int mo, int d, int h, int mi, int s, int us = 0) {
  return UtilTime64(UtilTime64::expanded_t(y, mo, d, h, mi, s, us), 0);
}

// Values that depend on the time, channel and blade number make records differ in content, so a
// byte comparison notices a record returned in the wrong place. Blades may be 0; the default host
// 0 is valid for the test configuration, while the writer test passes 2 to get a refusal.
T makeSingle(UtilTime64 time, unsigned channel, unsigned blades, unsigned host = 0) {
  T b = T::allocateSingleBps(host, blades);
  b->time = time;
  b->bps.channel = uint8_t(channel);
  b->bps.syncInfo = 0x30;
  b->bps.single.revNum = uint64_t(time);
  for (unsigned i = 0; i < blades; ++i)
    b->bps.single.data[i] = {0.5f + float(i), 0.125f * float(i)};
  return b;
}

// Uses host 1, unlike the rev helper's fixed host 0, so a sample file holds records of both
// configured hosts.
T makeMulti(UtilTime64 time, unsigned channel, unsigned blades) {
  T b = T::allocateMultiBps(1, blades);
  b->time = time;
  b->bps.channel = uint8_t(channel);
  b->bps.multi.revFirst = 7;
  b->bps.multi.revLast = 9;
  for (unsigned i = 0; i < blades; ++i)
    b->bps.multi.data[i].amplitude = float(i);
  return b;
}

// The three sample columns differ by constant offsets (0, +300, -7), so columns swapped or shifted
// while compressing or reading back would show in the bytes. The result is uncompressed; callers
// that need the other stored form call compressRev() on it.
T makeRev(UtilTime64 time, unsigned channel) {
  T r = T::allocateRev(0);
  r->time = time;
  r->rev.channel = uint8_t(channel);
  for (unsigned i = 0; i < T::REV_BLOCKSIZE; ++i)
    r->rev.data[i] = {int16_t(i), int16_t(i + 300), int16_t(i - 7), 0};
  return r;
}

// Copies the texts into standard strings so that a whole list can be compared with one expected
// vector, in order.
std::vector<std::string> names(const TavaFile::namelist_t& list) {
  std::vector<std::string> out;
  for (index_t i = 0; i < list.size(); ++i)
    out.emplace_back(list[i].text());
  return out;
}

// Gives each test a fresh folder and a configuration named "cfg", revision 3, with two hosts,
// indexed 0 and 1. Tests use host index 2 when they need one that does not exist.
class TavaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, not a string literal, because mkdtemp replaces the six X characters in
    // place. A fatal failure here skips the test body.
    char tmpl[] = "/tmp/tavafile.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  // Makes parent folders too, since the scan tests place files under "Host1/" and "Host2/". The
  // single byte "x" is no valid data file, which shows that scanning goes by names and does not
  // need readable contents.
  void touch(const std::string& name) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name)) << "x";
  }

  // A finished file of records with times 10, 10, 20, 30: bps, rev,
  // compressed rev, multi bps.
  std::vector<T> writeSample(const std::string& name) {
    // The order, times and blade count are relied on elsewhere: the first record takes 116 stored
    // bytes, and the spoiled file table addresses the second and third records by fixed distances
    // from it. The repeated time 10 makes three index entries for four records. Changing this line
    // means recomputing those numbers.
    std::vector<T> records = {makeSingle(10, 0, 3), makeRev(10, 1), makeRev(20, 2).compressRev(), makeMulti(30, 3, 5)};
    std::unique_ptr<TavaFile> f(TavaFile::create(config, UtilString(path(name).c_str())));
    // EXPECT rather than ASSERT, because the fatal form needs a function returning void.
    EXPECT_TRUE(f);
    for (const T& r : records)
      EXPECT_TRUE(f->write(r));
    // The writer is destroyed as the function returns, which finishes the file and gives it its
    // final name; callers can open it at once.
    return records;
  }

  // The caller owns the reader, and gets an empty pointer when the file is refused. Passing no
  // error string is allowed; the reader's own error() then still tells about what happened after
  // opening.
  std::unique_ptr<TavaFile> open(const std::string& name, UtilString* error = nullptr) {
    return std::unique_ptr<TavaFile>(TavaFile::open(UtilString(path(name).c_str()), error));
  }

  std::string dir;
  TavaConfig config = makeFileConfig();
};

// ---------------------------------------------------------------- names

TEST(TavaFileNames, NameOfConfigurationHostAndStart) {
  const TavaConfig c = makeFileConfig();
  // The 700000 microseconds are dropped from the name, not rounded: 03:04:05.7 gives "03-04-05".
  const UtilTime64 start = utc(2024, 1, 2, 3, 4, 5, 700000);
  EXPECT_STREQ(TavaFile::name(c, 0, start, "qrx").text(), "cfg.0003.Daq1.2024-01-02.03-04-05.qrx");
  EXPECT_STREQ(TavaFile::name(c, 1, start, "csv").text(), "cfg.0003.Daq2.2024-01-02.03-04-05.csv");
  // A folder that already ends in a slash gets no second one; the test below passes "/data" and
  // expects the slash to be added.
  EXPECT_STREQ(TavaFile::name(UtilToken("/data/x/"), c, 0, start, "qrx").text(),
               "/data/x/cfg.0003.Daq1.2024-01-02.03-04-05.qrx");
  EXPECT_EQ(TavaFile::name(c, 2, start, "qrx").len(), 0u) << "a host the configuration does not have";
}

// Slashes, backslashes and control characters become "_", and so does a dot in first place; later
// dots stay. For "../up" the first dot turns into "_", the second is kept and the slash turns into
// "_", giving "_._up". The length does not change and an empty part stays empty.
TEST(TavaFileNames, NamePartsCannotLeaveTheFolder) {
  struct {
    const char* part;
    const char* safe;
  } cases[] = {
      {"../up", "_._up"},           {"a/b\\c", "a_b_c"},          {".hidden", "_hidden"},
      {"tab\there\n", "tab_here_"}, {"plain.name", "plain.name"}, {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(TavaFile::safeName(UtilToken(c.part)).text(), c.safe) << c.part;

  // The configuration name and the host name both carry path steps here. Each is cleaned as a part
  // of its own, while the folder "/data" is left as given, so the result has no slash after the
  // one behind the folder.
  TavaConfig c = makeFileConfig("../../etc");
  c.daqName(0, UtilString("x/../../y"));
  const UtilString n = TavaFile::name(UtilToken("/data"), c, 0, utc(2024, 1, 2, 3, 4, 5), "qrx");
  EXPECT_STREQ(n.text(), "/data/_._.._etc.0003.x_.._.._y.2024-01-02.03-04-05.qrx");
}

// Pins which names yield a start time; 0 means none. The date and time must stand right before the
// extension, with a part ahead of them: "2024-01-02.03-04-05.qrx" alone gives 0. Dots in folder
// names do not disturb the search. Extensions ".qrx", ".qrx.temp" and ".qrxz" are accepted, ".csv"
// or none is not, and month 13 is refused rather than carried into the next year.
TEST(TavaFileNames, StartTimeOfName) {
  const UtilTime64 t = utc(2024, 1, 2, 3, 4, 5);
  struct {
    const char* name;
    UtilTime64 time;
  } cases[] = {
      {"cfg.0003.Daq1.2024-01-02.03-04-05.qrx", t},
      {"cfg.0003.Daq1.2024-01-02.03-04-05.qrx.temp", t},
      {"/a.b/c.d/cfg.0003.Daq1.2024-01-02.03-04-05.qrx", t},
      {"x.2024-01-02.03-04-05.qrxz", t},
      {"cfg.0003.Daq1.2024-01-02.03-04-05.csv", 0},
      {"2024-01-02.03-04-05.qrx", 0},
      {"cfg.0003.Daq1.2024-13-02.03-04-05.qrx", 0},
      {"cfg.0003.Daq1.2024-01-02.03-04.qrx", 0},
      {"cfg.0003.Daq1.2024-01-02.03-04-05", 0},
      {"", 0},
      {"....", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uint64_t(TavaFile::time(UtilToken(c.name))), uint64_t(c.time)) << c.name;
}

// Only the first occurrence is replaced, so the second ".Daq1." in the first row stays. An empty
// search text matches nothing and leaves the input as it is, instead of inserting at the front.
TEST(TavaFileNames, Replace) {
  struct {
    const char* in;
    const char* from;
    const char* to;
    const char* out;
  } cases[] = {
      {"a.Daq1.b.Daq1.", ".Daq1.", ".Daq2.", "a.Daq2.b.Daq1."},
      {"abc", "x", "y", "abc"},
      {"abc", "abc", "", ""},
      {"abc", "", "y", "abc"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(replace(UtilString(c.in), c.from, c.to).text(), c.out) << c.in;
}

// ---------------------------------------------------------------- layout

TEST_F(TavaFileTest, HeaderTextPaddingAndIndexLayout) {
  const std::vector<T> records = writeSample("f.qrx");
  EXPECT_FALSE(fs::exists(path("f.qrx.temp")));
  const std::string bytes = readAll(path("f.qrx"));
  // The same text that the writer stores behind the header. Its length sets where the records
  // begin, so the offsets below are derived from it and not written as constants.
  const UtilString text = config.save(0);

  EXPECT_EQ(get<uint64_t>(bytes, 0), Format::MAGIC);
  EXPECT_EQ(get<uint64_t>(bytes, 8), 56u);
  EXPECT_EQ(get<uint64_t>(bytes, 16), text.len());
  const uint64_t dataStart = get<uint64_t>(bytes, 24);
  // The records start at the next multiple of 8 after the text. With a text of 100 bytes, 56 + 100
  // + 7 = 163, and 163 / 8 * 8 = 160; the 4 bytes from 156 to 160 are padding, which must be zero.
  // A text that already ends on a multiple of 8 gets no padding.
  EXPECT_EQ(dataStart, (56u + text.len() + 7) / 8 * 8);
  EXPECT_EQ(bytes.substr(56, text.len()), std::string(text.text()));
  EXPECT_EQ(bytes.substr(56 + text.len(), dataStart - 56 - text.len()), std::string(dataStart - 56 - text.len(), '\0'));
  EXPECT_EQ(get<int64_t>(bytes, 48), UtilTime64::systemTimeZone());

  uint64_t at = dataStart;
  std::vector<uint64_t> after;
  for (const T& r : records) {
    // A stored record is 4 bytes shorter than r->size, the size the record itself carries.
    // Stepping by that amount finds each record without help from the index, so the writer may
    // leave no gap between them.
    EXPECT_EQ(bytes.substr(at, r->size - 4), storedBytes(r));
    at += r->size - 4;
    after.push_back(at);
  }
  EXPECT_EQ(get<uint64_t>(bytes, 32), at) << "dataEnd";
  EXPECT_EQ(get<uint64_t>(bytes, 40), bytes.size()) << "fileEnd";
  // Times 10, 10, 20, 30: one entry per strictly increasing time, each
  // pointing just after the record that opened it.
  ASSERT_EQ(bytes.size() - at, 3 * 16u);
  // The second record repeats time 10 and adds no entry, so after[1] does not occur. Entry 20
  // comes from the third record and points to after[2]; entry 30 comes from the last and points to
  // the end of the data.
  const uint64_t expected[3][2] = {{10, after[0]}, {20, after[2]}, {30, after[3]}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(get<uint64_t>(bytes, at + 16 * i), expected[i][0]);
    EXPECT_EQ(get<uint64_t>(bytes, at + 16 * i + 8), expected[i][1]);
  }
}

// While the writer lives, the data sits under the name plus ".temp" although name() already gives
// the final one. Destroying the writer does the rename, so a file without ".temp" is a finished
// one.
TEST_F(TavaFileTest, FileIsWrittenUnderTempNameUntilDestroyed) {
  std::unique_ptr<TavaFile> f(TavaFile::create(UtilToken(dir.c_str()), config, 1, utc(2024, 1, 2, 3, 4, 5)));
  ASSERT_TRUE(f);
  const std::string final = path("cfg.0003.Daq2.2024-01-02.03-04-05.qrx");
  EXPECT_STREQ(f->name().text(), final.c_str());
  EXPECT_TRUE(fs::exists(final + ".temp"));
  EXPECT_FALSE(fs::exists(final));
  f.reset();
  EXPECT_FALSE(fs::exists(final + ".temp"));
  EXPECT_TRUE(fs::exists(final));

  // Creation fails with a null pointer both for a host index outside the configuration and for a
  // folder that cannot be made; nothing needs to be deleted then.
  EXPECT_EQ(TavaFile::create(UtilToken(dir.c_str()), config, 2, 0), nullptr) << "no such host";
  EXPECT_EQ(TavaFile::create(config, UtilString("/proc/no/such/place/f.qrx")), nullptr);
}

// finish() says under which name the file is left, and a file is renamed
// only while its ".temp" name still leads to it.
TEST_F(TavaFileTest, FinishSaysWhatBecameOfTheFile) {
  const std::string final = path("f.qrx"), temp = final + ".temp";
  // Two records at different times give two index entries, which the blocks below look for after
  // reopening. The writer is returned unfinished and still named, so each block can disturb the
  // name before calling finish().
  auto create = [&] {
    std::unique_ptr<TavaFile> f(TavaFile::create(config, UtilString(final.c_str())));
    EXPECT_TRUE(f);
    EXPECT_TRUE(f->write(makeSingle(10, 0, 3)));
    EXPECT_TRUE(f->write(makeSingle(20, 1, 3)));
    EXPECT_TRUE(f->named());
    return f;
  };
  {
    auto f = create();
    const TavaFile::finished_t left = f->finish();
    EXPECT_STREQ(left.name.text(), final.c_str());
    EXPECT_EQ(left.error, 0);
    EXPECT_TRUE(left.complete);
    EXPECT_FALSE(left.nameLost);
    // finish() may be called again and gives the same answer, which matters because the destructor
    // runs after an explicit call as well.
    EXPECT_STREQ(f->finish().name.text(), final.c_str()) << "the same once more";
    EXPECT_FALSE(f->named()) << "no longer written";
    fs::remove(final);
  }
  {
    // The rename fails: a folder is in the way of the finished name.
    auto f = create();
    // A file cannot be renamed onto a folder, so the rename gives EISDIR. The data and index are
    // already complete at that point, hence complete is true although the file keeps its ".temp"
    // name.
    fs::create_directory(final);
    const TavaFile::finished_t left = f->finish();
    EXPECT_STREQ(left.name.text(), temp.c_str());
    EXPECT_EQ(left.error, EISDIR);
    EXPECT_TRUE(left.complete);
    UtilString error;
    auto r = open("f.qrx.temp", &error);
    ASSERT_TRUE(r) << error.text();
    EXPECT_EQ(error.len(), 0u) << "finished but for its name: " << error.text();
    EXPECT_EQ(r->timeStamps(), 2u);
    EXPECT_TRUE(r->read());
    EXPECT_TRUE(r->read());
    fs::remove(final);
    fs::remove(temp);
  }
  {
    // The ".temp" name is removed, and another file takes it: that file
    // is neither renamed nor removed.
    auto f = create();
    // The writer's open file stays writable after its name is gone. The new file takes the same
    // name but is a different file, so checking that the name exists would not be enough; named()
    // must compare what it leads to.
    fs::remove(temp);
    EXPECT_FALSE(f->named());
    std::ofstream(temp) << "another";
    const TavaFile::finished_t left = f->finish();
    EXPECT_EQ(left.name.len(), 0u);
    EXPECT_EQ(left.error, ENOENT);
    EXPECT_FALSE(left.complete);
    EXPECT_TRUE(left.nameLost);
    EXPECT_FALSE(left.moved) << "no name of it is left";
    EXPECT_FALSE(fs::exists(final));
    // The 7 bytes of "another" are still there, so finishing wrote nothing into the stranger's
    // file.
    EXPECT_EQ(fs::file_size(temp), 7u);
    fs::remove(temp);
  }
  {
    // The ".temp" file is moved away: finished where it is now, not renamed.
    auto f = create();
    fs::rename(temp, path("moved"));
    const TavaFile::finished_t left = f->finish();
    EXPECT_EQ(left.name.len(), 0u);
    EXPECT_TRUE(left.nameLost);
    // The open file still has a name somewhere, in contrast to the case above where the last one
    // was removed. Its header and index are written all the same, which the two index entries
    // below confirm.
    EXPECT_TRUE(left.moved);
    EXPECT_FALSE(fs::exists(final));
    UtilString error;
    auto r = open("moved", &error);
    ASSERT_TRUE(r) << error.text();
    EXPECT_EQ(error.len(), 0u) << "finished but for its name: " << error.text();
    EXPECT_EQ(r->timeStamps(), 2u);
  }
}

// ---------------------------------------------------------------- round trips

TEST_F(TavaFileTest, RecordsReadBackByteForByte) {
  const std::vector<T> records = writeSample("f.qrx");
  UtilString error;
  auto f = open("f.qrx", &error);
  ASSERT_TRUE(f) << error.text();
  EXPECT_EQ(f->config().name(), UtilString("cfg"));
  EXPECT_EQ(f->config().revision(), 3);
  EXPECT_EQ(f->config().numDaqs(), 2u);
  EXPECT_EQ(f->timeZone(), UtilTime64::systemTimeZone());
  EXPECT_EQ(f->size(), int64_t(fs::file_size(path("f.qrx"))));
  for (const T& r : records) {
    const T d = f->read();
    ASSERT_TRUE(d);
    // The handles must refer to different records, or the byte comparison below would compare a
    // record with itself.
    EXPECT_NE(d, r);
    // The field counts holders beyond the first, so 0 stands for one. It is a plain int, which is
    // why it is read through atomic_ref.
    EXPECT_EQ(std::atomic_ref<int>(d->_atomic).load(), 0) << "a new record with one holder";
    EXPECT_EQ(storedBytes(d), storedBytes(r));
  }
  EXPECT_FALSE(f->read());
  // Reading again at the end stays at the end. The empty error text is what tells a regular end
  // from a refused record, since read() gives an empty handle for both.
  EXPECT_FALSE(f->read());
  EXPECT_EQ(f->error().len(), 0u) << f->error().text();
}

TEST_F(TavaFileTest, ReadingInPlaceRefillsOnlyARecordNoOneElseHolds) {
  // Three records of equal size come first so that reuse of the memory can be observed; the multi
  // bps at the end then forces a change of type and size.
  const std::vector<T> records = {makeSingle(10, 0, 3), makeSingle(20, 1, 3), makeSingle(30, 2, 3), makeMulti(40, 3, 5)};
  {
    std::unique_ptr<TavaFile> w(TavaFile::create(config, UtilString(path("f.qrx").c_str())));
    for (const T& r : records)
      ASSERT_TRUE(w->write(r));
  }
  auto f = open("f.qrx");
  ASSERT_TRUE(f);
  T record;
  TavaFile::head_t head;
  ASSERT_TRUE(f->read(record, head, true));
  // A second handle to the first record. The next read must not refill that memory, or kept would
  // silently turn into the second record.
  T kept = record;
  ASSERT_TRUE(f->read(record, head, true));
  EXPECT_NE(record, kept) << "a record held elsewhere is never written over";
  EXPECT_EQ(storedBytes(kept), storedBytes(records[0]));
  EXPECT_EQ(storedBytes(record), storedBytes(records[1]));

  // A raw pointer, because another handle would count as a holder and keep the record from being
  // reused. By now kept holds only the first record, so record is the sole holder of the second.
  const TavaData::data_t* memory = &*record;
  ASSERT_TRUE(f->read(record, head, true));
  EXPECT_EQ(&*record, memory) << "the only handle's record of the same size takes the next one";
  EXPECT_EQ(storedBytes(record), storedBytes(records[2]));
  EXPECT_EQ(std::atomic_ref<int>(record->_atomic).load(), 0);
  ASSERT_TRUE(f->read(record, head, true));
  EXPECT_EQ(storedBytes(record), storedBytes(records[3]));
  EXPECT_FALSE(f->read(record, head, true));
  // At the end the handle is emptied, so a caller does not mistake the last record for a new one.
  EXPECT_FALSE(record);
}

TEST_F(TavaFileTest, IndexSeekAndTimes) {
  writeSample("f.qrx");
  auto f = open("f.qrx");
  ASSERT_TRUE(f);
  ASSERT_EQ(f->timeStamps(), 3u);
  // Last time minus first: 30 - 10 = 20. Offsets of entries and records are also counted from the
  // first time, so a record at 25 gives 15, though no entry has that time. An empty handle gives
  // 0.
  EXPECT_EQ(f->timeRange(), 20);
  EXPECT_EQ(f->timeOffset(2u), 20);
  EXPECT_EQ(f->timeOffset(makeSingle(25, 0, 1)), 15);
  EXPECT_EQ(f->timeOffset(T()), 0);

  // Entry 1 opened with the compressed rev at time 20: reading goes on
  // with the record after it.
  ASSERT_TRUE(f->seek(1));
  T d = f->read();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->time == 30 && d.isMultiBps());
  EXPECT_FALSE(f->read());
  // Seeking works again after the end was reached. Entry 0 points behind the first record, so the
  // next one read is the rev that shares time 10; the first record is met only by reading from the
  // start.
  ASSERT_TRUE(f->seek(0));
  EXPECT_TRUE(f->read().isUncompressedRev());
  EXPECT_FALSE(f->seek(3)) << "n equal to the number of entries";

  // A file object either writes or reads. A writer has an index to count but refuses seek() and
  // read(), and a reader refuses write().
  std::unique_ptr<TavaFile> w(TavaFile::create(config, UtilString(path("w.qrx").c_str())));
  EXPECT_TRUE(w->write(makeSingle(5, 0, 1)));
  EXPECT_EQ(w->timeStamps(), 1u);
  EXPECT_FALSE(w->seek(0)) << "a written file";
  EXPECT_FALSE(w->read());
  EXPECT_FALSE(f->write(makeSingle(40, 0, 1))) << "a read file";
}

// A file many times the reader's read-ahead, with records across its
// fills and multi bps records larger than it: every record comes back
// whole from the start and after seeks to entries far into the file and
// back, and a file cut short under its reader ends at the torn record.
TEST_F(TavaFileTest, LargeFileReadsWholeAcrossReadAheadAndSeeks) {
  std::vector<T> records;
  for (unsigned i = 0; i < 120; ++i) {
    // Each record gets a later time than the one before, so there is one index entry per record
    // and entry n points to ends[n]. The seek checks below rest on this. Record 0 has no blades at
    // all, which covers the smallest single bps.
    const UtilTime64 t = 10 * (i + 1);
    if (i == 50 || i == 119)
      records.push_back(makeMulti(t, i % 4, 30000 + i));  // 720 KB
    else if (i % 3 == 0)
      records.push_back(makeSingle(t, i % 4, i % 40));
    else
      records.push_back(makeRev(t, i % 4).compressRev());
  }
  {
    std::unique_ptr<TavaFile> w(TavaFile::create(config, UtilString(path("big.qrx").c_str())));
    for (const T& r : records)
      ASSERT_TRUE(w->write(r));
  }
  std::vector<uint64_t> ends;  // file offset after each record
  auto f = open("big.qrx");
  ASSERT_TRUE(f);
  ASSERT_EQ(f->timeStamps(), records.size());
  for (const T& r : records) {
    const T d = f->read();
    ASSERT_TRUE(d);
    ASSERT_EQ(storedBytes(d), storedBytes(r));
    ends.push_back(f->position());
  }
  EXPECT_FALSE(f->read());
  EXPECT_EQ(f->error().len(), 0u) << f->error().text();

  // The order mixes long jumps forward and back with neighbours. Entry 49 is followed by the large
  // record 50, and entry 118 by the large last record, so a buffer kept from the previous position
  // or filled too short would show. Up to four records are read after each seek; after 118 only
  // one is left.
  for (const unsigned n : {100u, 3u, 49u, 50u, 118u, 0u, 77u}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(f->seek(n));
    EXPECT_EQ(f->position(), ends[n]);
    for (unsigned i = n + 1; i < records.size() && i < n + 5; ++i) {
      const T d = f->read();
      ASSERT_TRUE(d) << i;
      EXPECT_EQ(storedBytes(d), storedBytes(records[i]));
    }
  }

  // Cut within a rev record, after the reader opened the file.
  const unsigned torn = 91;
  // 91 leaves remainder 1 when divided by 3, so it is a compressed rev, long enough for a cut 1000
  // bytes into it.
  ASSERT_TRUE(records[torn].isCompressedRev());
  auto cut = open("big.qrx");
  ASSERT_TRUE(cut);
  // The reader has already accepted the header, which still describes the full length. It must
  // therefore notice the missing bytes while reading and not rely on the size seen at opening.
  fs::resize_file(path("big.qrx"), ends[torn - 1] + 1000);
  for (unsigned i = 0; i < torn; ++i)
    ASSERT_TRUE(cut->read()) << i;
  EXPECT_FALSE(cut->read());
  // The offset is where the torn record begins, the end of record 90. The cast matches %llu
  // whatever type uint64_t is.
  const UtilString why(0, "record at offset %llu refused: record cut short", (unsigned long long)ends[torn - 1]);
  EXPECT_NE(std::string(cut->error().text()).find(why.text()), std::string::npos) << cut->error().text();
}

TEST_F(TavaFileTest, EmptyFileHasNoRecordsAndNoIndex) {
  // Deleting the writer at once finishes a file without records. It is kept under its final name,
  // unlike a failed file without a whole record, which is removed.
  delete TavaFile::create(config, UtilString(path("e.qrx").c_str()));
  auto f = open("e.qrx");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->read());
  EXPECT_EQ(f->timeStamps(), 0u);
  EXPECT_EQ(f->timeRange(), 0);
  EXPECT_FALSE(f->seek(0));
}

// Each refusal leaves the writer usable: the good record is accepted after six refused ones. Raw
// and peak records are not stored at all, host 2 lies outside the two configured ones, and
// channels go from 0 to 3.
TEST_F(TavaFileTest, WriterRefusesRecordsReadersWouldRefuse) {
  std::unique_ptr<TavaFile> f(TavaFile::create(config, UtilString(path("w.qrx").c_str())));
  EXPECT_FALSE(f->write(T()));
  EXPECT_FALSE(f->write(T::allocateRaw(0)));
  EXPECT_FALSE(f->write(T::allocatePeak(0, 2)));
  T bad = makeSingle(1, 0, 3);
  bad->bps.numBlades = 4;  // claims more blades than it holds
  EXPECT_FALSE(f->write(bad));
  EXPECT_FALSE(f->write(makeSingle(1, 0, 3, 2))) << "a host the configuration does not have";
  T channel = makeSingle(1, 0, 3);
  channel->bps.channel = 4;
  EXPECT_FALSE(f->write(channel));
  const T good = makeSingle(2, 0, 3, 1);
  EXPECT_TRUE(f->write(good));
  EXPECT_EQ(f->timeStamps(), 1u) << "refused records add no entry";
  f.reset();

  // Nothing refused reached the file, so the reader gets the good record.
  auto r = open("w.qrx");
  ASSERT_TRUE(r);
  const T d = r->read();
  ASSERT_TRUE(d) << r->error().text();
  EXPECT_EQ(storedBytes(d), storedBytes(good));
  EXPECT_FALSE(r->read());
  EXPECT_EQ(r->error().len(), 0u) << r->error().text();
}

// ---------------------------------------------------------------- bad files

struct BadCase {
  // Printed as the trace of a failing case. The function below it is a plain pointer, so the
  // table's lambdas cannot capture anything and must work from the offsets they are given.
  const char* what;
  // Changes a good file (records as writeSample writes them, dataStart
  // and dataEnd given) into a bad one.
  void (*spoil)(std::string& bytes, uint64_t dataStart, uint64_t dataEnd);
  bool opens;            // open succeeds and reading stops early instead
  unsigned recordsRead;  // good records before the refused one
  const char* error;     // part of the message
};

// Each row breaks one rule and should leave the checks before it satisfied, so that the named
// message appears. With s as the data start, the first record has its size at s, type at s + 4,
// host at s + 6, channel at s + 20 and blade count at s + 22. The rev begins at s + 116 and takes
// 32844 bytes, so the compressed rev begins at s + 116 + 32844. Both have their shift at byte 22,
// and a shift of 0 is already wrong for uncompressed samples.
const BadCase badCases[] = {
    {"wrong magic", [](std::string& b, uint64_t, uint64_t) { b[0] ^= 1; }, false, 0, "magic"},
    {"shorter than a header", [](std::string& b, uint64_t, uint64_t) { b.resize(40); }, false, 0, "header"},
    {"huge configuration size", [](std::string& b, uint64_t, uint64_t) { put<uint64_t>(b, 16, uint64_t(1) << 40); },
     false, 0, "configuration text"},
    {"configuration size just past the file",
     [](std::string& b, uint64_t, uint64_t) { put<uint64_t>(b, 16, b.size() - 55); }, false, 0, "configuration text"},
    {"empty configuration", [](std::string& b, uint64_t, uint64_t) { put<uint64_t>(b, 16, 0); }, false, 0, "empty"},
    {"huge data start", [](std::string& b, uint64_t, uint64_t) { put<uint64_t>(b, 24, ~uint64_t(0)); }, false, 0,
     "data start"},
    {"data start inside the text", [](std::string& b, uint64_t, uint64_t) { put<uint64_t>(b, 24, 60); }, false, 0,
     "data start"},
    {"file end below data end", [](std::string& b, uint64_t, uint64_t e) { put<uint64_t>(b, 40, e - 16); }, false, 0,
     "before data end"},
    {"huge file end", [](std::string& b, uint64_t, uint64_t) { put<uint64_t>(b, 40, uint64_t(1) << 62); }, false, 0,
     "beyond the end"},
    {"data end beyond the file",
     [](std::string& b, uint64_t, uint64_t) {
       // The file end is moved as well, 16 bytes further, so that it stays behind the data end and
       // leaves room for one whole entry.
       put<uint64_t>(b, 32, b.size() + 16);
       put<uint64_t>(b, 40, b.size() + 32);
     },
     false, 0, "data end"},
    {"index not a whole number of entries",
     [](std::string& b, uint64_t, uint64_t) { put<uint64_t>(b, 40, b.size() - 8); }, false, 0, "whole number"},
    {"index entry outside the records",
     [](std::string& b, uint64_t, uint64_t e) { put<uint64_t>(b, e + 8, ~uint64_t(0)); }, false, 0,
     "outside the records"},
    {"more index entries than records",
     [](std::string& b, uint64_t s, uint64_t) {
       // All the records given up to the index: thousands of entries in
       // a file that has room for a handful of records.
       put<uint64_t>(b, 32, s + 116);
       // Rounding the rest of the file down to a multiple of 16 keeps the whole-number check
       // satisfied. The rev alone gives 32844 / 16 = 2052 entries, while the data before them has
       // shrunk to one record of 116 bytes.
       put<uint64_t>(b, 40, s + 116 + (b.size() - s - 116) / 16 * 16);
     },
     false, 0, "more entries"},
    {"raw record type", [](std::string& b, uint64_t s, uint64_t) { put<uint16_t>(b, s + 4, 0); }, true, 0,
     "raw or peak"},
    {"unknown record type", [](std::string& b, uint64_t s, uint64_t) { put<uint16_t>(b, s + 4, 9); }, true, 0,
     "unknown"},
    {"blade count overruns its record", [](std::string& b, uint64_t s, uint64_t) { put<uint16_t>(b, s + 22, 60000); },
     true, 0, "blade count"},
    {"huge record size", [](std::string& b, uint64_t s, uint64_t) { put<uint32_t>(b, s, 0xFFFFFFF0u); }, true, 0,
     "impossible"},
    {"record size not a multiple of 4", [](std::string& b, uint64_t s, uint64_t) { put<uint32_t>(b, s, 122); }, true, 0,
     "impossible"},
    {"second record size past data end",
     [](std::string& b, uint64_t s, uint64_t) { put<uint32_t>(b, s + 116, 1500000); }, true, 1, "past the end"},
    {"host the configuration does not have", [](std::string& b, uint64_t s, uint64_t) { put<uint16_t>(b, s + 6, 2); },
     true, 0, "host"},
    {"channel out of range", [](std::string& b, uint64_t s, uint64_t) { b[s + 20] = 4; }, true, 0, "channel"},
    {"compressed rev with a bad shift",
     [](std::string& b, uint64_t s, uint64_t) { put<int16_t>(b, s + 116 + 32844 + 22, 9); }, true, 2, "shift"},
    {"uncompressed rev with a shift", [](std::string& b, uint64_t s, uint64_t) { put<int16_t>(b, s + 116 + 22, 0); },
     true, 1, "compression shift"},
    {"rev channel out of range", [](std::string& b, uint64_t s, uint64_t) { b[s + 116 + 20] = 4; }, true, 1, "channel"},
    {"rev of a wrong size", [](std::string& b, uint64_t s, uint64_t) { put<uint32_t>(b, s + 116, 100); }, true, 1,
     "wrong size"},
};

TEST_F(TavaFileTest, BadFilesAreRefusedCleanly) {
  writeSample("good.qrx");
  const std::string good = readAll(path("good.qrx"));
  const uint64_t dataStart = get<uint64_t>(good, 24), dataEnd = get<uint64_t>(good, 32);
  // The sample's first record is a single bps of 3 blades (116 bytes stored).
  ASSERT_EQ(get<uint32_t>(good, dataStart), 120u);
  for (const BadCase& c : badCases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.spoil(bytes, dataStart, dataEnd);
    writeAll(path("bad.qrx"), bytes);
    UtilString error;
    auto f = open("bad.qrx", &error);
    // Damage to the header or index is found when opening, so there is no reader and the text
    // comes through the argument. Damage inside a record shows only when reading gets there, so
    // those files open and the text comes from the reader.
    if (!c.opens) {
      EXPECT_FALSE(f);
      EXPECT_NE(std::string(error.text()).find(c.error), std::string::npos) << error.text();
      continue;
    }
    ASSERT_TRUE(f) << error.text();
    unsigned n = 0;
    while (f->read())
      ++n;
    // Records ahead of the damaged one are still delivered: 2 for the bad shift in the third
    // record, 0 for damage in the first.
    EXPECT_EQ(n, c.recordsRead);
    EXPECT_NE(std::string(f->error().text()).find(c.error), std::string::npos) << f->error().text();
    EXPECT_FALSE(f->read()) << "reading stays stopped after a refused record";
  }
}

// A reader that passes over scope samples meets the same records and
// refuses the same ones, with the same reason, as one that reads them.
TEST_F(TavaFileTest, PassingOverScopeSamplesChecksAsReading) {
  const std::vector<T> records = writeSample("good.qrx");
  const std::string good = readAll(path("good.qrx"));
  const uint64_t dataStart = get<uint64_t>(good, 24), dataEnd = get<uint64_t>(good, 32);
  auto f = open("good.qrx");
  ASSERT_TRUE(f);
  T record;
  TavaFile::head_t head;
  for (const T& r : records) {
    ASSERT_TRUE(f->read(record, head, false)) << f->error().text();
    // For a rev the handle comes back empty although read() succeeds, so callers must test the
    // return value and not the handle to find the end. The head is filled in either way, which the
    // comparisons below check for both kinds.
    EXPECT_EQ(bool(record), !r.isRev());
    if (record) {
      EXPECT_EQ(storedBytes(record), storedBytes(r));
    }
    EXPECT_EQ(head.type, r->type);
    EXPECT_EQ(head.host, r->host);
    EXPECT_EQ(head.channel, r.channel());
    EXPECT_EQ(head.syncInfo, r.syncInfo());
  }
  EXPECT_FALSE(f->read(record, head, false));
  EXPECT_EQ(f->error().len(), 0u) << f->error().text();

  for (const BadCase& c : badCases) {
    if (!c.opens)
      continue;
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.spoil(bytes, dataStart, dataEnd);
    writeAll(path("bad.qrx"), bytes);
    // Two readers on the same bytes, each with its own position. The texts must be equal in full,
    // including any offset they name, so passing over samples may not skip a check or make it
    // later.
    auto reading = open("bad.qrx"), passing = open("bad.qrx");
    ASSERT_TRUE(reading && passing);
    unsigned read = 0, passed = 0;
    while (reading->read())
      ++read;
    while (passing->read(record, head, false))
      ++passed;
    EXPECT_EQ(passed, read);
    EXPECT_EQ(std::string(passing->error().text()), reading->error().text());
  }
}

TEST_F(TavaFileTest, FilesThatAreNoDataFiles) {
  UtilString error;
  EXPECT_FALSE(open("missing.qrx", &error));
  // The text is the path followed by the system's reason. One error string is used for each open
  // in this test, and the exact comparisons show that a new failure replaces the old text.
  EXPECT_EQ(std::string(error.text()), path("missing.qrx") + ": " + std::strerror(ENOENT));
  writeAll(path("empty.qrx"), "");
  EXPECT_FALSE(open("empty.qrx", &error));
  EXPECT_EQ(std::string(error.text()), path("empty.qrx") + ": shorter than a data file header");
  // An empty name makes the fixture's path end in a slash, which leads to the folder itself.
  EXPECT_FALSE(open("", &error));
  EXPECT_FALSE(TavaFile::open(UtilString(dir.c_str()), &error)) << "a folder";
  EXPECT_EQ(std::string(error.text()), dir + ": is a directory");
}

// ---------------------------------------------------------------- recovery

TEST_F(TavaFileTest, UnfinishedFileKeepsItsWholeRecords) {
  const std::vector<T> records = writeSample("f.qrx");
  const std::string good = readAll(path("f.qrx"));
  const uint64_t dataEnd = get<uint64_t>(good, 32);
  // The stored length of the last record, used to cut within it: once in its middle and once 10
  // bytes after its start.
  const uint32_t lastStored = records.back()->size - 4;

  struct {
    const char* what;
    uint64_t keep;       // bytes of the file kept
    unsigned recovered;  // records read back
    unsigned stamps;
    const char* error;
  } cases[] = {
      {"writer died between records", dataEnd, 4, 3, ""},
      {"torn last record", dataEnd - lastStored / 2, 3, 2, "torn"},
      {"torn record header", dataEnd - lastStored + 10, 3, 2, "torn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good.substr(0, c.keep);
    // Zero in data end and file end marks a file whose writer never finished. The reader then has
    // to find the records and rebuild the index by itself. Losing the last record, the only one at
    // time 30, lowers the entries from 3 to 2.
    put<uint64_t>(bytes, 32, 0);
    put<uint64_t>(bytes, 40, 0);
    writeAll(path("u.qrx.temp"), bytes);
    auto f = open("u.qrx.temp");
    ASSERT_TRUE(f);
    EXPECT_NE(std::string(f->error().text()).find(c.error), std::string::npos) << f->error().text();
    EXPECT_EQ(f->timeStamps(), c.stamps);
    for (unsigned i = 0; i < c.recovered; ++i) {
      const T d = f->read();
      ASSERT_TRUE(d) << i;
      EXPECT_EQ(storedBytes(d), storedBytes(records[i]));
    }
    EXPECT_FALSE(f->read());
    // The last rebuilt entry points behind the last whole record, so nothing follows. In the torn
    // cases this also shows that the incomplete multi bps is not handed out.
    ASSERT_TRUE(f->seek(c.stamps - 1));
    EXPECT_FALSE(f->read().isMultiBps());
  }
}

TEST_F(TavaFileTest, FileOfALiveWriterReadsUpToWhatIsWritten) {
  std::unique_ptr<TavaFile> w(TavaFile::create(config, UtilString(path("live.qrx").c_str())));
  ASSERT_TRUE(w->write(makeSingle(1, 0, 2)));
  ASSERT_TRUE(w->write(makeSingle(2, 1, 2)));
  ASSERT_GT(w->size(), 0);  // flushes what is written
  auto r = open("live.qrx.temp");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->read());
  // The second record must be visible before the writer is finished. The following read ends
  // without data, since the index is written only on finishing and cannot be taken for records.
  EXPECT_TRUE(r->read());
  EXPECT_FALSE(r->read());
  EXPECT_EQ(r->timeStamps(), 2u);
}

// A file-size limit makes the writes fail part-way, as a full disk would.
class FileSizeLimit {
 public:
  // Exceeding the limit raises SIGXFSZ, which by default ends the process; ignored, the write
  // fails with an error instead. The signal is therefore handled before the limit is set. Only the
  // soft limit is lowered, so the destructor can raise it again without special rights.
  explicit FileSizeLimit(rlim_t bytes) : _handler(std::signal(SIGXFSZ, SIG_IGN)) {
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &_old), 0);
    struct rlimit limit = _old;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  // Undoes the two steps in reverse order, so the signal is still ignored for as long as the limit
  // applies. The limit holds for the whole process, so an object of this class should live no
  // longer than the writes it is meant to stop.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &_old);
    std::signal(SIGXFSZ, _handler);
  }

 private:
  struct rlimit _old;
  void (*_handler)(int);
};

TEST_F(TavaFileTest, WriteErrorLeavesUnfinishedFileThatReadersRecover) {
  std::vector<T> written;
  {
    // Declared before the writer, so it outlives it, and finishing happens under the limit too.
    // The 66 revs among 199 records would alone take 66 * 32844 = 2167704 bytes, more than twice
    // the limit, so the loop must stop early.
    FileSizeLimit limit(1000000);
    std::unique_ptr<TavaFile> f(TavaFile::create(config, UtilString(path("full.qrx").c_str())));
    ASSERT_TRUE(f);
    for (uint64_t t = 1; t < 200; ++t) {
      T r = t % 3 ? makeSingle(t, t % 4, 30) : makeRev(t, t % 4);
      if (!f->write(r))
        break;
      written.push_back(r);
    }
    // A tiny record might still fit, but accepting it behind a torn one would put it where readers
    // cannot reach it. The failure is therefore permanent for this writer.
    EXPECT_FALSE(f->write(makeSingle(500, 0, 1))) << "no record after a failed one";
    EXPECT_FALSE(f->flush());
    const TavaFile::finished_t left = f->finish();
    EXPECT_STREQ(left.name.text(), path("full.qrx.temp").c_str());
    EXPECT_FALSE(left.complete);
  }
  ASSERT_LT(written.size(), 199u);

  EXPECT_FALSE(fs::exists(path("full.qrx"))) << "a failed file never gets its finished name";
  auto f = open("full.qrx.temp");
  ASSERT_TRUE(f);
  EXPECT_NE(std::string(f->error().text()).find("unfinished"), std::string::npos);
  size_t n = 0;
  // The count is not compared with written.size(): a record accepted by write() may not have
  // reached the file when the limit was hit. What is read must be an unbroken run from the first
  // record.
  while (T d = f->read()) {
    ASSERT_LT(n, written.size());
    EXPECT_EQ(storedBytes(d), storedBytes(written[n]));
    ++n;
  }
  EXPECT_GT(n, 0u);
  EXPECT_LE(f->position(), 1000000u);
}

TEST_F(TavaFileTest, FailedFileWithoutAWholeRecordIsRemoved) {
  const UtilString name(path("short.qrx").c_str());
  const T record = makeSingle(1, 0, 30);
  {
    // Room for the header and configuration text, not for a record.
    FileSizeLimit limit(TavaFileFormat::dataStart(config.save(0).len()) + 16);
    std::unique_ptr<TavaFile> f(TavaFile::create(config, name));
    ASSERT_TRUE(f) << "header and configuration text fit";
    // Either call may report the failure, because write() can accept a record that reaches the
    // file only on flush().
    EXPECT_FALSE(f->write(record) && f->flush());
  }
  EXPECT_FALSE(fs::exists(path("short.qrx")));
  EXPECT_FALSE(fs::exists(path("short.qrx.temp")));
  {
    FileSizeLimit limit(1000);  // not even the configuration text fits
    EXPECT_FALSE(TavaFile::create(config, name));
  }
  EXPECT_TRUE(fs::is_empty(dir)) << "nothing half-made is left";
}

// What survives a writer that dies: its configuration at once, and every
// record written before its last flush, whatever the records' times.
TEST_F(TavaFileTest, DeadWriterLeavesItsConfigurationAndEveryFlushedRecord) {
  std::unique_ptr<TavaFile> w(TavaFile::create(config, UtilString(path("dead.qrx").c_str())));
  ASSERT_TRUE(w);
  {
    // Opened before the first write and without a flush, so the header and text must have been
    // written out by create().
    auto r = open("dead.qrx.temp");
    ASSERT_TRUE(r) << "header and configuration text are in the file at once";
    EXPECT_FALSE(r->read());
  }
  // A group of one record per channel a minute, their times a few
  // milliseconds apart and not in channel order, read back through a
  // second file object after each flush.
  std::vector<T> written;
  for (uint64_t minute = 1; minute <= 3; ++minute) {
    // Times within a minute run 2000, 0, 3000, 1000 microseconds after its start, so some records
    // are older than the one before them. They must survive although they open no index entry.
    for (unsigned k : {2u, 0u, 3u, 1u}) {
      written.push_back(makeSingle(minute * 60000000 + k * 1000, k, 30));
      ASSERT_TRUE(w->write(written.back()));
    }
    ASSERT_TRUE(w->flush());
    // A new reader each time, opened while the writer goes on. After the third flush it must find
    // all 12 records, those of the earlier minutes included.
    auto r = open("dead.qrx.temp");
    ASSERT_TRUE(r);
    size_t n = 0;
    for (T d = r->read(); d; d = r->read(), ++n) {
      ASSERT_LT(n, written.size());
      EXPECT_EQ(storedBytes(d), storedBytes(written[n]));
    }
    EXPECT_EQ(n, written.size()) << "minute " << minute;
  }
}

// ---------------------------------------------------------------- scanning

TEST_F(TavaFileTest, ScanListsDataFilesAlphabetically) {
  // Created out of order, so a sorted list cannot come from the order of creation.
  touch("cfg.0003.Daq2.2024-01-02.03-04-05.qrx");
  touch("cfg.0003.Daq1.2024-01-02.03-04-05.qrx");
  touch("cfg.0003.Daq1.2024-01-03.00-00-00.qrx.temp");
  touch("cfg.0004.Daq1.2024-01-02.03-04-05.qrx");
  touch("cfgx.0003.Daq1.2024-01-02.03-04-05.qrx");
  touch("cfg.0003.Daq1.2024-01-02.03-04-05.csv");
  touch("notes.txt");
  fs::create_directory(path("localtime"));

  TavaFile::namelist_t list;
  // Of the eight names, three match: Daq1 twice, once as ".temp", and Daq2. Revision 0004 and the
  // name "cfgx", which merely starts with "cfg", belong to other configurations. Without a
  // configuration those two count as well, giving 5; the csv file, the text file and the folder
  // stay out.
  EXPECT_EQ(TavaFile::scan(UtilToken(dir.c_str()), list, &config), 3);
  EXPECT_EQ(names(list), (std::vector<std::string>{path("cfg.0003.Daq1.2024-01-02.03-04-05.qrx"),
                                                   path("cfg.0003.Daq1.2024-01-03.00-00-00.qrx.temp"),
                                                   path("cfg.0003.Daq2.2024-01-02.03-04-05.qrx")}));
  EXPECT_EQ(TavaFile::scan(UtilToken(dir.c_str()), list, nullptr), 5);
  EXPECT_EQ(TavaFile::scan(UtilToken(path("nowhere").c_str()), list, nullptr), 0);
  // A scan that finds nothing empties the list, so the five names from the call before are not
  // left in it.
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(TavaFile::scan(UtilToken(), list, nullptr), 0);

  const TavaConfig other = makeFileConfig("cfg", 5);
  TavaFile::namesetlist_t sets;
  EXPECT_EQ(TavaFile::scan(UtilToken(dir.c_str()), list, &other), 0);
  EXPECT_EQ(TavaFile::scan(UtilToken(dir.c_str()), sets, other), 0);
}

// Files with the same start time form one set, with a slot per configured host in the
// configuration's order. A host without a file leaves its slot empty. Sets are sorted by start
// time, not by file name: the Daq2 file of January 1 comes before those of Daq1. Daq3 is not
// configured, so its file makes no set.
TEST_F(TavaFileTest, ScanGroupsHostsOfOneRecordingIntoSets) {
  touch("cfg.0003.Daq2.2024-01-02.03-04-05.qrx");
  touch("cfg.0003.Daq1.2024-01-02.03-04-05.qrx");
  touch("cfg.0003.Daq2.2024-01-01.00-00-00.qrx");
  touch("cfg.0003.Daq1.2024-01-03.00-00-00.qrx.temp");
  touch("cfg.0003.Daq3.2024-01-04.00-00-00.qrx");  // no such host

  TavaFile::namesetlist_t sets;
  ASSERT_EQ(TavaFile::scan(UtilToken(dir.c_str()), sets, config), 3);
  const std::string expected[3][2] = {
      {"", path("cfg.0003.Daq2.2024-01-01.00-00-00.qrx")},
      {path("cfg.0003.Daq1.2024-01-02.03-04-05.qrx"), path("cfg.0003.Daq2.2024-01-02.03-04-05.qrx")},
      {path("cfg.0003.Daq1.2024-01-03.00-00-00.qrx.temp"), ""},
  };
  for (index_t s = 0; s < 3; ++s) {
    ASSERT_EQ(sets[s].size(), 2u);
    for (index_t k = 0; k < 2; ++k)
      EXPECT_STREQ(sets[s][k].text(), expected[s][k].c_str()) << s << "," << k;
  }
}

TEST_F(TavaFileTest, ScanFindsSiblingInOtherHostsFolder) {
  touch("Host1/cfg.0003.Daq1.2024-01-02.03-04-05.qrx");
  touch("Host2/cfg.0003.Daq2.2024-01-02.03-04-05.qrx");
  TavaFile::namesetlist_t sets;
  // Only the Host1 folder is scanned. The second file is found through the other host's folder
  // name, beside the scanned one, and the file name with its own host part.
  ASSERT_EQ(TavaFile::scan(UtilToken(path("Host1").c_str()), sets, config), 1);
  EXPECT_STREQ(sets[0][0].text(), path("Host1/cfg.0003.Daq1.2024-01-02.03-04-05.qrx").c_str());
  EXPECT_STREQ(sets[0][1].text(), path("Host2/cfg.0003.Daq2.2024-01-02.03-04-05.qrx").c_str());

  // A host name that is no plain folder name is not followed.
  TavaConfig odd = config;
  // Used as a folder name, ".." would lead up and out of the recording's folders. The set is still
  // reported with the file that was scanned, and the other slot stays empty.
  odd.daqHostName(1, UtilString(".."));
  ASSERT_EQ(TavaFile::scan(UtilToken(path("Host1").c_str()), sets, odd), 1);
  EXPECT_EQ(sets[0][1].len(), 0u);
}

}  // namespace
