// Merging recordings by time: record by record, ties, record forms kept,
// inputs that fail, and more inputs than may be open at once.
#include "TavaExportMerge.h"

#include <cstring>

#include "TavaExportTestSupport.h"

namespace {

using namespace exporttest;

class Merge : public ExportTest {
 protected:
  TavaConfig config = makeConfig();
};

// What identifies a record here: its time, host, kind and channel.
std::string key(const T& r) {
  return std::to_string(r->time - t0()) + "/" + std::to_string(r->host) + "/" + std::to_string(r->type) + "/" +
         std::to_string(r.channel());
}

TEST_F(Merge, TwoHostsRecordingsInTimeOrderWithTiesToTheFirstGiven) {
  // Host 2's records fall between and onto host 1's; each is copied with
  // its own host, bytes unchanged, compressed rev records compressed.
  const std::vector<T> h1 = {rev(at(0), 0, 0, 1, 2, 0), bps(at(0), 0, 0, {1, 2, 3}), bps(at(1), 1, 1, {1, 2, 3}),
                             rev(at(2), 0, 2, 1, 2, 0).compressRev()};
  const std::vector<T> h2 = {bps(at(0.5), 0, 0, {4, 5, 6}, 1), bps(at(1), 0, 1, {4, 5, 6}, 1),
                             rev(at(1.5), 0, 1, 3, 4, 2, 1).compressRev(), bps(at(3), 0, 3, {4, 5, 6}, 1)};
  writeRecording(path("h1.qrx"), h1, config);
  writeRecording(path("h2.qrx"), h2, config);
  const result_t r = run({"-m", "-o", "m.qrx", "h2.qrx", "h1.qrx"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "TQexport: procesing 'h2.qrx' -- Done\nTQexport: procesing 'h1.qrx' -- Done\n");

  const std::vector<T> merged = readRecording(path("m.qrx"));
  const std::vector<T> expected = {h1[0], h1[1], h2[0], h2[1], h1[2], h2[2], h1[3], h2[3]};
  ASSERT_EQ(merged.size(), expected.size());
  for (size_t i = 0; i < merged.size(); ++i) {
    ASSERT_EQ(merged[i]->size, expected[i]->size) << i;
    EXPECT_EQ(std::memcmp(&merged[i]->size, &expected[i]->size, expected[i]->size - 4), 0) << key(expected[i]);
  }
  // h2.qrx came first on the command line: its record at 1 s goes first.
  EXPECT_EQ(merged[3]->host, 1);
  EXPECT_EQ(merged[4]->host, 0);
  EXPECT_TRUE(merged[0].isUncompressedRev());
  EXPECT_TRUE(merged[5].isCompressedRev());
}

TEST_F(Merge, GroupsMergedAheadKeepTheOrderOfTheDirectMerge) {
  // Seven inputs with records at equal and interleaved times, merged with
  // at most three open at once and with all open: the same records in the
  // same order, and no temporary file left behind.
  std::vector<std::string> names;
  for (unsigned i = 0; i < 7; ++i) {
    names.push_back(path("in" + std::to_string(i) + ".qrx"));
    std::vector<T> records;
    for (unsigned k = 0; k < 4; ++k)
      records.push_back(bps(at(k * (i % 3)), i % 4, k, {float(i + 1)}, i % 2));
    writeRecording(names.back(), records, config);
  }
  std::vector<std::vector<T>> results;
  for (unsigned maxOpen : {3u, 64u}) {
    const std::string out = path("m" + std::to_string(maxOpen) + ".qrx");
    {
      std::unique_ptr<TavaFile> output(TavaFile::create(config, UtilString(out.c_str())));
      TavaExportInputs inputs;
      TavaExportMerge merge(inputs, stderr, maxOpen);
      for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(merge.qrxmerge(TavaFile::open(UtilString(names[i].c_str())), output.get(), i + 1 == names.size()), 0);
    }
    results.push_back(readRecording(out));
  }
  ASSERT_EQ(results[0].size(), 28u);
  ASSERT_EQ(results[1].size(), 28u);
  for (size_t i = 0; i < 28; ++i)
    EXPECT_EQ(std::memcmp(&results[0][i]->size, &results[1][i]->size, results[1][i]->size - 4), 0) << i;
  for (size_t i = 1; i < 28; ++i)
    EXPECT_LE(results[1][i - 1]->time, results[1][i]->time);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    files += entry.path().filename().string().find(".merge") != std::string::npos;
  EXPECT_EQ(files, 0u);
}

TEST_F(Merge, TwoThousandInputs) {
  // Two hosts without probes: a short configuration text keeps the 4000
  // openings quick.
  TavaConfig hosts;
  hosts.insertDaq(0, UtilToken("Host1"));
  hosts.insertDaq(1, UtilToken("Host2"));
  std::vector<std::string> words = {"-m", "-o", "m.qrx"};
  for (unsigned i = 0; i < 2000; ++i) {
    words.push_back("in" + std::to_string(i) + ".qrx");
    writeRecording(path(words.back()), {bps(at(1999 - i), 0, i, {1, 1, 1}, i % 2)}, hosts);
  }
  const result_t r = run(words);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
  const std::vector<T> merged = readRecording(path("m.qrx"));
  ASSERT_EQ(merged.size(), 2000u);
  for (unsigned k = 0; k < 2000; ++k)
    EXPECT_EQ(merged[k]->time, at(k)) << k;
}

TEST_F(Merge, FailedInputsAreCountedAndTheRestMerged) {
  writeRecording(path("a.qrx"), {bps(at(1), 0, 1, {1, 1, 1})}, config);
  writeRecording(path("b.qrx"), {bps(at(0), 0, 0, {1, 1, 1}, 1)}, config);
  // c.qrx's last record names a host the configuration does not have: its
  // first record is merged, the file counts as failed.
  writeRecording(path("c.qrx"), {bps(at(0.5), 1, 0, {1, 1, 1}), bps(at(2), 1, 1, {1, 1, 1})}, config);
  std::string c = readText(path("c.qrx"));
  uint64_t dataEnd;
  std::memcpy(&dataEnd, c.data() + 32, 8);
  c[dataEnd - (96 + 8 * 3 - 4) + 6] = 7;  // host of the last record
  std::ofstream(path("c.qrx"), std::ios::binary | std::ios::trunc) << c;

  // The last input is missing: the merge still runs over the others.
  const result_t r = run({"-m", "-o", "m.qrx", "a.qrx", "gone.qrx", "c.qrx", "b.qrx", "last.qrx"});
  EXPECT_EQ(r.status, 3);
  const std::string gone = std::strerror(ENOENT);
  EXPECT_EQ(r.err.rfind("TQexport: Can not open input file 'gone.qrx'\nTQexport: gone.qrx: " + gone +
                            "\nTQexport: Can not open input file 'last.qrx'\nTQexport: last.qrx: " + gone +
                            "\nTQexport: c.qrx: record at offset ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("acquisition host the configuration does not have\n"), std::string::npos) << r.err;
  const std::vector<T> merged = readRecording(path("m.qrx"));
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0]->host, 1);
  EXPECT_EQ(merged[1]->time, at(0.5));
  EXPECT_FALSE(fs::exists(path("m.qrx.temp")));
}

}  // namespace
