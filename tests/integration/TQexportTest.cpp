// The export program run as users run it, on a recording written the way
// the server's recorder writes one (the data file writer, the standard
// file name, rev records compressed), and on one the real TQserver made in
// file mode from a tqsynth capture (in tests/sandbox, as host "tqtest"):
// the CSV rows are the recorded sets.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeServerSupport.h"
#include "TQserverSupport.h"
#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaFile.h"

namespace {

namespace fs = std::filesystem;
constexpr unsigned kChannels = 4, kBlades = 5, kRevolutions = 120;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TQexport : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tqexport-run.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    config.name(UtilString("bench"));
    config.insertDaq(0, UtilToken("Host1"));
    config.insertDaq(1, UtilToken("Host2"));
    config.insertRack(0, UtilToken("Rack1"));
    config.stageBlades(0, kBlades);
    for (index_t p = 0; p < kChannels; ++p) {
      config.probeStage(p, 0);
      config.probeChannel(p, p);
    }
  }
  void TearDown() override { fs::remove_all(dir); }

  // Host's recording: revolutions 100 per second; every revolution a bps
  // record per channel, every tenth a compressed rev record per channel
  // first. Host 1 samples 5 ms after host 0.
  std::string record(unsigned host = 0) {
    const UtilTime64 start(UtilTime64::expanded_t(2024, 5, 6, 7, 8, 9, 0), 0);
    std::unique_ptr<TavaFile> f(TavaFile::create(UtilToken(dir.c_str()), config, host, start));
    EXPECT_TRUE(f);
    for (unsigned r = 0; r < kRevolutions; ++r) {
      const UtilTime64 time = start + int64_t(r) * 10000 + int64_t(host) * 5000;
      for (unsigned c = 0; r % 10 == 0 && c < kChannels; ++c) {
        TavaData s = TavaData::allocateRev(host);
        s->time = time;
        s->rev.channel = uint8_t(c);
        s->rev.valid = 1;
        s->rev.syncInfo = 0x30;
        s->rev.revFirst = s->rev.revLast = r;
        f->write(s.compressRev());
      }
      for (unsigned c = 0; c < kChannels; ++c) {
        TavaData b = TavaData::allocateSingleBps(host, kBlades);
        b->time = time;
        b->bps.channel = uint8_t(c);
        b->bps.syncInfo = 0x30;
        b->bps.speed = 100;
        b->bps.rms = 0.75f;
        b->bps.info.valid = b->bps.info.stable = 1;
        b->bps.single.revNum = r;
        for (unsigned i = 0; i < kBlades; ++i)
          b->bps.single.data[i] = {amplitude(r, c, i), 0.2f * float(i)};
        f->write(b);
      }
    }
    return f->name().text();
  }

  static float amplitude(unsigned r, unsigned c, unsigned i) { return 1.0f + 0.125f * float((r + c + i) % 8); }

  // Runs the program in the test's folder.
  int run(const std::string& words) {
    const std::string command = "cd '" + dir + "' && '" TQ_BINARY_DIR "/export/TQexport' " + words + " >out 2>err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir;
  TavaConfig config;
};

TEST_F(TQexport, CsvRowsAreTheRecordedSets) {
  const std::string name = fs::path(record()).filename();
  EXPECT_EQ(name, "bench.0000.Daq1.2024-05-06.07-08-09.qrx");
  ASSERT_EQ(run(name), 0) << readText(dir + "/err");
  EXPECT_EQ(readText(dir + "/out"), "TQexport: procesing '" + name + "' -- Done\n");

  std::istringstream csv(readText(dir + "/bench.0000.Daq1.2024-05-06.07-08-09.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line.rfind("Time,Speed,Sync,Start Rev,End Rev,Probe101 RMS,Probe101 DNS,", 0), 0u) << line;
  unsigned r = 0;
  for (; std::getline(csv, line); ++r) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');)
      fields.push_back(field);
    ASSERT_EQ(fields.size(), 5u + kChannels * (2 + kBlades)) << line;
    EXPECT_EQ(fields[3], std::to_string(r));
    for (unsigned c = 0; c < kChannels; ++c)
      for (unsigned i = 0; i < kBlades; ++i)
        EXPECT_EQ(std::stof(fields[5 + c * (2 + kBlades) + 2 + i]), amplitude(r, c, i)) << r << " " << c << " " << i;
  }
  EXPECT_EQ(r, kRevolutions);
}

TEST_F(TQexport, CoarserNativeFileAndMergeReadBack) {
  const std::string name = record();
  ASSERT_EQ(run("-i 0.1 -d 0.5 -o coarse.qrx -f qrx '" + name + "'"), 0) << readText(dir + "/err");
  std::unique_ptr<TavaFile> coarse(TavaFile::open(UtilString((dir + "/coarse.qrx").c_str())));
  ASSERT_TRUE(coarse);
  unsigned bps = 0, revs = 0;
  while (TavaData d = coarse->read()) {
    bps += d.isBps();
    revs += d.isCompressedRev();
  }
  // Revolutions 0, 1..10, 11..20, ... 101..110 (0.1 s apart) and the
  // last, shorter interval 111..119; scope records at 0 s, 0.5 s and 1 s
  // and the one of 1.1 s left at the end.
  EXPECT_EQ(bps, 13 * kChannels);
  EXPECT_EQ(revs, 4 * kChannels);

  const std::string second = record(1);
  ASSERT_EQ(run("-m -o merged.qrx '" + second + "' '" + name + "'"), 0) << readText(dir + "/err");
  std::unique_ptr<TavaFile> merged(TavaFile::open(UtilString((dir + "/merged.qrx").c_str())));
  ASSERT_TRUE(merged);
  unsigned n = 0, host1 = 0;
  UtilTime64 last = 0;
  while (TavaData d = merged->read()) {
    EXPECT_GE(d->time, last);
    last = d->time;
    host1 += d->host;
    ++n;
  }
  EXPECT_EQ(n, 2 * (kRevolutions + kRevolutions / 10) * kChannels);
  EXPECT_EQ(host1, n / 2);
}

constexpr const char* kFlag = "TQ_EXPORT_SERVER_TEST";

TEST(TQexportOfServer, RunsInItsOwnHost) { fakeserver::runInSandbox(kFlag, 1); }

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQexportOfServer.RunsInItsOwnHost";
  }
};

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream row(line + ",");  // a last empty field counts too
  for (std::string field; std::getline(row, field, ',');)
    fields.push_back(field);
  return fields;
}

// The server records every revolution of a capture at 3000 rpm on four
// channels (24, 24, 36 and 36 blades); each CSV row holds, per channel,
// the RMS and blade clearances of the channel's record of the row's
// revolution, and every recorded revolution has its row.
TEST_F(Inside, CsvRowsAreTheSetsTheServerRecorded) {
  const std::string& root = tqserver::kRoot;
  tqserver::freshFolder("");
  const std::string cfg = root + "/rig.cfg", capture = root + "/rotor.raw", csv = root + "/rotor.csv";
  std::ofstream(cfg) << tqserver::demoConfig();
  const std::string synth = std::string(TQ_BINARY_DIR) + "/tools/tqsynth --blocks 4 --speed 3000 --blades 0:24 " +
                            "--blades 1:24 --blades 2:36 --blades 3:36 --height 1500 '" + capture + "'";
  ASSERT_EQ(std::system(synth.c_str()), 0);
  tqserver::Server server;
  ASSERT_TRUE(server.start({"-f", cfg, "0", capture}));
  ASSERT_EQ(server.stop(0), 0) << server.log();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(root + "/fullrate"))
    files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);

  // The recorded sets: per revolution, each channel's bps record.
  std::unique_ptr<TavaFile> file(TavaFile::open(UtilString(files[0].c_str())));
  ASSERT_TRUE(file);
  std::map<uint64_t, std::array<TavaData, kChannels>> recorded;
  for (TavaData d = file->read(); d; d = file->read())
    if (d.isSingleBps())
      recorded[d.revNum()][d.channel()] = d;
  ASSERT_GT(recorded.size(), 40u) << "about a second of revolutions at 50 per second";

  const std::string command = "'" TQ_BINARY_DIR "/export/TQexport' -o '" + csv + "' '" + files[0].string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::istringstream rows(readText(csv));
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line.rfind("Time,Speed,Sync,Start Rev,End Rev,P1 RMS,P1 DNS,P1 Blade1 DNS,", 0), 0u) << line;
  const unsigned blades[kChannels] = {24, 24, 36, 36};
  size_t count = 0;
  for (; std::getline(rows, line); ++count) {
    const std::vector<std::string> fields = csvFields(line);
    ASSERT_EQ(fields.size(), 5u + 2 * kChannels + 24 + 24 + 36 + 36) << line;
    ASSERT_EQ(fields[3], fields[4]) << "one revolution per row";
    const auto set = recorded.find(std::stoull(fields[3]));
    ASSERT_NE(set, recorded.end()) << line;
    EXPECT_NEAR(std::stod(fields[1]) * 60, 3000, 1);
    size_t at = 5;
    for (unsigned c = 0; c < kChannels; at += 2 + blades[c], ++c) {
      const TavaData& bps = set->second[c];
      if (!bps || !bps->bps.info.measured()) {
        EXPECT_EQ(fields[at], "") << "channel " << c << " has no set or placeholders: " << line;
        continue;
      }
      EXPECT_FLOAT_EQ(std::stof(fields[at]), bps->bps.rms) << line;
      // The server's verdict on each blade stands: kept or rejected (negated).
      for (unsigned b = 0; b < blades[c]; ++b)
        EXPECT_FLOAT_EQ(std::stof(fields[at + 2 + b]), bps->bps.single.data[b].amplitude)
            << "channel " << c << " blade " << b << ": " << line;
    }
  }
  EXPECT_EQ(count, recorded.size()) << "one row per recorded revolution";
}

}  // namespace
