// Pieces shared by the export tool's tests: a two-host configuration,
// record makers, recordings written with the data file writer, and a run of
// the whole program in a temporary working folder with its output, errors
// and exit status.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaExportDriver.h"
#include "TavaFile.h"

namespace exporttest {

namespace fs = std::filesystem;
using T = TavaData;

// 2024-01-02 03:04:05 UTC.
inline UtilTime64 t0() { return UtilTime64(UtilTime64::expanded_t(2024, 1, 2, 3, 4, 5, 0), 0); }
inline UtilTime64 at(double seconds) { return t0() + int64_t(seconds * 1e6); }

// Configuration "cfg" with hosts Daq1 and Daq2; P1 and P2 on channels 0
// and 1 of Daq1, P3 on channel 0 of Daq2, all of a stage of `blades`.
inline TavaConfig makeConfig(int blades = 3) {
  TavaConfig c;
  c.name(UtilString("cfg"));
  c.insertDaq(0, UtilToken("Host1"));
  c.insertDaq(1, UtilToken("Host2"));
  c.insertRack(0, UtilToken("Rack1"));
  c.stageBlades(0, blades);
  const index_t channels[] = {0, 1, 4};
  for (index_t p = 0; p < 3; ++p) {
    c.probeName(p, UtilString(0, "P%u", unsigned(p + 1)));
    c.probeStage(p, 0);
    c.probeChannel(p, channels[p]);
  }
  return c;
}

constexpr uint32_t kSync = 1 << TavaData::SYNC_COUNT_SHIFT | TavaData::SYNC_SOURCE_1_REV;

// A single bps record whose info is valid and stable.
inline T bps(UtilTime64 time, unsigned channel, uint64_t rev, std::vector<float> amps, unsigned host = 0,
             uint32_t sync = kSync) {
  T b = T::allocateSingleBps(host, index_t(amps.size()));
  b->time = time;
  b->bps.channel = uint8_t(channel);
  b->bps.syncInfo = sync;
  b->bps.speed = 100;
  b->bps.rms = 0.5f;
  b->bps.info.valid = 1;
  b->bps.info.stable = 1;
  b->bps.single.revNum = rev;
  for (size_t i = 0; i < amps.size(); ++i)
    b->bps.single.data[i] = {amps[i], 0.25f * float(i)};
  return b;
}

// An uncompressed, valid rev record whose bins all hold {avg, max, min}.
inline T rev(UtilTime64 time, unsigned channel, uint64_t revNum, int16_t avg, int16_t max, int16_t min,
             unsigned host = 0, uint32_t sync = kSync) {
  T r = T::allocateRev(host);
  r->time = time;
  r->rev.channel = uint8_t(channel);
  r->rev.valid = 1;
  r->rev.syncInfo = sync;
  r->rev.speed = 100;
  r->rev.length = 0.01f;
  r->rev.scale = 0.001f;
  r->rev.range = 5;
  r->rev.revFirst = r->rev.revLast = revNum;
  r->rev.numSamples = 1000;
  for (auto& bin : r->rev.data)
    bin = {avg, max, min, 0};
  return r;
}

inline void writeRecording(const std::string& path, const std::vector<T>& records, const TavaConfig& config) {
  std::unique_ptr<TavaFile> f(TavaFile::create(config, UtilString(path.c_str())));
  ASSERT_TRUE(f) << path;
  for (const T& r : records)
    ASSERT_TRUE(f->write(r));
}

inline std::vector<T> readRecording(const std::string& path) {
  std::vector<T> records;
  std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(path.c_str())));
  EXPECT_TRUE(f) << path;
  if (f)
    while (T r = f->read())
      records.push_back(r);
  return records;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string fixture(const char* name) {
  return readText(std::string(TQ_SOURCE_DIR "/tests/fixtures/export/") + name);
}

struct result_t {
  int status;
  std::string out, err;
};

// Runs the tool in a fresh temporary folder, which is the working folder
// during each run.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tqexport.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    previous = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(dir);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  result_t run(std::vector<std::string> words) {
    std::vector<char*> argv{const_cast<char*>("TQexport")};
    for (std::string& w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    fs::current_path(dir);
    result_t r;
    r.status = TavaExportDriver::main(int(argv.size() - 1), argv.data(), out, err);
    fs::current_path(previous);
    r.out = contents(out);
    r.err = contents(err);
    return r;
  }

  std::string dir;
  fs::path previous;

 private:
  static std::string contents(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;)
      s.append(buf, n);
    std::fclose(f);
    return s;
  }
};

}  // namespace exporttest
