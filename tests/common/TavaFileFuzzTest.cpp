// Deterministic mutation tests of the data file reader: byte mutations,
// cuts at every record boundary and random header and index values over a
// small sound file. Every open either succeeds with records that pass
// TavaData::checkRecord or fails with an error text; under the address
// sanitizer an allocation above the limit below aborts the test, so no
// size read from a file can make the reader allocate past it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TavaFile.h"
#include "TavaFileTestSupport.h"
#include "UtilScanner.h"

// The largest allocation the reader may make is its read buffer or a
// record of the file (at most a few tens of kilobytes here).
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=4"; }

namespace {

namespace fs = std::filesystem;
using T = TavaData;
using Format = TavaFileFormat;

// Records of every stored form: single and multi bps, a compressed rev,
// times with repeats so that the index has fewer entries than records.
std::vector<T> makeRecords() {
  std::vector<T> out;
  for (unsigned i = 0; i < 6; ++i) {
    T b = i % 2 ? T::allocateMultiBps(i % 2, 1 + i) : T::allocateSingleBps(0, i);
    b->time = 100 + 10 * (i / 2);
    b->bps.channel = uint8_t(i % 4);
    out.push_back(b);
  }
  T r = T::allocateRev(1);
  r->time = 200;
  r->rev.channel = 2;
  for (unsigned i = 0; i < T::REV_BLOCKSIZE; ++i)
    r->rev.data[i] = {int16_t(i), int16_t(3 * i), int16_t(-int(i)), 0};
  out.push_back(r.compressRev());
  return out;
}

class TavaFileFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavafilefuzz.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    records = makeRecords();
    {
      std::unique_ptr<TavaFile> f(TavaFile::create(config, UtilString((dir + "/good.qrx").c_str())));
      ASSERT_TRUE(f);
      for (const T& r : records)
        ASSERT_TRUE(f->write(r));
    }
    good = readAll(dir + "/good.qrx");
    dataStart = get<uint64_t>(good, 24);
    uint64_t at = dataStart;
    for (const T& r : records) {
      ends.push_back(at + r->size - 4);
      at = ends.back();
    }
    ASSERT_EQ(get<uint64_t>(good, 32), at);
  }
  void TearDown() override { fs::remove_all(dir); }

  struct outcome_t {
    bool opened = false;
    std::vector<std::string> read;  // stored bytes of the records read
  };

  // Opens bytes as a file and reads every record, then every index entry's
  // records; checks what holds for any file whatever its bytes.
  outcome_t check(const std::string& bytes) {
    const std::string name = dir + "/f.qrx";
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    outcome_t out;
    UtilString error;
    std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(name.c_str()), &error));
    if (!f) {
      EXPECT_NE(error.len(), 0) << "refused without a reason";
      return out;
    }
    out.opened = true;
    EXPECT_GE(bytes.size(), Format::HEADER_SIZE);
    // Each record read takes at least the smallest stored record.
    const size_t bound = bytes.size() / (T::SINGLE_BPS_SIZE - 4) + 1;
    auto readOn = [&](std::vector<std::string>* keep) {
      uint64_t total = 0;
      for (size_t n = 0;; ++n) {
        if (n > bound) {
          ADD_FAILURE() << "more records than the file can hold";
          return;
        }
        const uint64_t before = f->position();
        const T d = f->read();
        if (!d)
          return;
        EXPECT_EQ(T::checkRecord(&*d, d->size), nullptr);
        EXPECT_LT(d->host, f->config().numDaqs());
        EXPECT_EQ(f->position(), before + d->size - 4);
        EXPECT_LE(f->position(), bytes.size());
        total += d->size - 4;
        EXPECT_LE(total, bytes.size());
        if (keep)
          keep->push_back(storedBytes(d));
      }
    };
    readOn(&out.read);
    // A reader that passes over scope samples meets as many records and
    // stops at the same one, for the same reason.
    std::unique_ptr<TavaFile> passing(TavaFile::open(UtilString(name.c_str())));
    if (passing) {
      T record;
      TavaFile::head_t head;
      size_t passed = 0;
      while (passed <= bound && passing->read(record, head, false))
        ++passed;
      EXPECT_EQ(passed, out.read.size());
      EXPECT_EQ(std::string(passing->error().text()), f->error().text());
    } else {
      ADD_FAILURE() << "opens once, not twice";
    }
    (void)f->timeRange();
    for (unsigned n = 0; n < f->timeStamps(); ++n) {
      EXPECT_LE(f->timeStamp(n).offset, bytes.size());
      (void)f->timeOffset(n);
      if (f->seek(n))
        readOn(nullptr);
    }
    return out;
  }

  std::string dir;
  TavaConfig config = makeFileConfig();
  std::vector<T> records;
  std::string good;
  uint64_t dataStart = 0;
  std::vector<uint64_t> ends;  // file offset after each record
};

TEST_F(TavaFileFuzz, SoundFileReadsBackWhole) {
  const outcome_t o = check(good);
  ASSERT_TRUE(o.opened);
  ASSERT_EQ(o.read.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(o.read[i], storedBytes(records[i])) << i;
}

TEST_F(TavaFileFuzz, ByteMutations) {
  std::mt19937 rng(20261217);
  for (int c = 0; c < 1500; ++c) {
    std::string bytes = good;
    const int flips = 1 + int(rng() % 8);
    for (int k = 0; k < flips; ++k) {
      // Half of the flips land in the header, the index or a record head,
      // where a change matters most.
      size_t at;
      switch (rng() % 4) {
        case 0:
          at = rng() % Format::HEADER_SIZE;
          break;
        case 1:
          at = get<uint64_t>(good, 32) + rng() % (good.size() - get<uint64_t>(good, 32));
          break;
        case 2: {
          const size_t r = rng() % ends.size();
          at = (r ? ends[r - 1] : dataStart) + rng() % Format::RECORD_HEAD + 0;
          break;
        }
        default:
          at = rng() % bytes.size();
      }
      bytes[at] = rng() % 3 ? char(bytes[at] ^ (1u << (rng() % 8))) : char(rng());
    }
    SCOPED_TRACE(c);
    check(bytes);
    if (HasFailure())
      return;
  }
}

TEST_F(TavaFileFuzz, CutsAtEveryRecordBoundary) {
  std::vector<uint64_t> cuts = {0, 8, Format::HEADER_SIZE, dataStart};
  cuts.insert(cuts.end(), ends.begin(), ends.end());
  cuts.push_back(good.size());
  for (const uint64_t cut : cuts) {
    for (int64_t delta = -1; delta <= 1; ++delta) {
      if (int64_t(cut) + delta < 0 || cut + delta > good.size())
        continue;
      const size_t keep = size_t(int64_t(cut) + delta);
      SCOPED_TRACE(keep);
      // A finished file cut short is refused (its header does not fit).
      const outcome_t finished = check(good.substr(0, keep));
      EXPECT_EQ(finished.opened, keep == good.size());
      // An unfinished one gives exactly its whole records.
      if (keep < Format::HEADER_SIZE + 40)
        continue;
      std::string bytes = good.substr(0, std::min<size_t>(keep, ends.back()));
      put<uint64_t>(bytes, 32, 0);
      put<uint64_t>(bytes, 40, 0);
      const outcome_t o = check(bytes);
      ASSERT_EQ(o.opened, bytes.size() >= dataStart);
      size_t whole = 0;
      while (whole < ends.size() && ends[whole] <= bytes.size())
        ++whole;
      ASSERT_EQ(o.read.size(), whole);
      for (size_t i = 0; i < whole; ++i)
        EXPECT_EQ(o.read[i], storedBytes(records[i]));
    }
  }
}

TEST_F(TavaFileFuzz, RandomHeaderAndIndexValues) {
  std::mt19937_64 rng(17);
  const uint64_t size = good.size();
  const uint64_t dataEnd = get<uint64_t>(good, 32);
  const uint64_t entries = (size - dataEnd) / sizeof(Format::timestamp_t);
  auto value = [&]() -> uint64_t {
    switch (rng() % 7) {
      case 0:
        return 0;
      case 1:
        return rng();  // anything, huge ones included
      case 2:
        return size + rng() % 33 - 16;  // around the end of the file
      case 3:
        return dataEnd + rng() % 33 - 16;
      case 4:
        return ends[rng() % ends.size()] + rng() % 5 - 2;  // around a record
      case 5:
        return uint64_t(1) << (rng() % 64);
      default:
        return rng() % size;
    }
  };
  for (int c = 0; c < 1500; ++c) {
    std::string bytes = good;
    const int changes = 1 + int(rng() % 3);
    for (int k = 0; k < changes; ++k) {
      if (rng() % 3) {
        // setupStart .. fileEnd
        put<uint64_t>(bytes, 8 * (1 + rng() % 5), value());
      } else {
        // An index entry's time or offset.
        put<uint64_t>(bytes, dataEnd + 16 * (rng() % entries) + 8 * (rng() % 2), value());
      }
    }
    SCOPED_TRACE(c);
    check(bytes);
    if (HasFailure())
      return;
  }
}

}  // namespace
