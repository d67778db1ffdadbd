// Recording full-rate data sets (4 channels, 50 blades, a revolution trace
// per channel) into the three periodic folders with the factory settings,
// in sets per second against the rate a 30,000 rpm rotor produces
// (500 sets per second). The counter "x_realtime" is that ratio. Sets are
// made in batches with the clock stopped, so only the recorder is timed.
// "with_csv" also writes the CSV export (a row of four 50-blade probes per
// set), its rows handed to the file at least once a second.
// Folders go under $TQ_BENCH_DIR (default /tmp); a tmpfs such as /dev/shm
// leaves the disk's write-back out of the figures.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TavaStorage.h"

namespace {

constexpr unsigned kBlades = 50;
constexpr unsigned kBatch = 100;
constexpr double kSetsPerSecond = 500;  // 30,000 rpm
constexpr int64_t kSetInterval = 2000;  // us

struct BenchApp : TavaStorage::app_t {
  TavaConfig cfg;
  UtilTime64 clock;
  bool csv = false;
  BenchApp() {
    cfg.name(UtilString("bench"));
    cfg.insertDaq(0, UtilToken("Host1"));
    cfg.insertRack(0, UtilToken("RackHost"));
    cfg.stageBlades(0, kBlades);
    for (index_t p = 0; p < TavaData::NUM_CHANNELS; ++p) {
      cfg.probeStage(p, 0);
      cfg.probeChannel(p, p);
    }
  }
  const TavaConfig& config() const override { return cfg; }
  index_t configRole() const override { return 0; }
  bool recordProcessed() const override { return false; }
  bool recordCsv() const override { return csv; }
  UtilTime64 now() const override { return clock; }
  void onWarning(const char* text) override { std::fprintf(stderr, "%s\n", text); }
};

TavaData::set_t makeSet(UtilTime64 t, uint64_t rev) {
  TavaData::set_t s;
  const uint32_t sync = (1u << TavaData::SYNC_COUNT_SHIFT) | TavaData::SYNC_SOURCE_1_REV;
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
    TavaData r = TavaData::allocateRev(0);
    r->time = t;
    r->rev.channel = uint8_t(k);
    r->rev.valid = 1;
    r->rev.syncInfo = sync;
    r->rev.speed = 500;
    r->rev.revFirst = r->rev.revLast = rev;
    for (unsigned i = 0; i < TavaData::REV_BLOCKSIZE; ++i)
      r->rev.data[i] = {int16_t(i & 1023), int16_t((i & 1023) + 40), int16_t((i & 1023) - 30), 0};
    TavaData b = TavaData::allocateSingleBps(0, kBlades);
    b->time = t;
    b->bps.channel = uint8_t(k);
    b->bps.syncInfo = sync;
    b->bps.speed = 500;
    b->bps.single.revNum = rev;
    b->bps.info.valid = b->bps.info.stable = 1;
    for (unsigned i = 0; i < kBlades; ++i)
      b->bps.single.data[i] = {1.0f + 0.01f * float(i), 0.02f * float(i)};
    s.revData[k] = r;
    s.bpsData[k] = b;
  }
  return s;
}

void BM_StorageDispatch(benchmark::State& state, bool csv) {
  const char* dir = std::getenv("TQ_BENCH_DIR");
  const std::string root = std::string(dir && *dir ? dir : "/tmp") + "/tqstorage-" + std::to_string(getpid());
  BenchApp app;
  app.csv = csv;
  app.clock = UtilTime64(uint64_t(1700000000) * 1000000);
  uint64_t rev = 0;
  {
    TavaStorage storage(root.c_str());
    storage.setup(&app);
    std::vector<TavaData::set_t> batch(kBatch);
    for (auto _ : state) {
      state.PauseTiming();
      for (TavaData::set_t& s : batch) {
        s = makeSet(app.clock, rev++);
        app.clock += kSetInterval;
      }
      state.ResumeTiming();
      for (const TavaData::set_t& s : batch)
        storage.dispatch(s);
    }
    storage.close();
  }
  std::filesystem::remove_all(root);
  const double sets = double(state.iterations()) * kBatch;
  state.counters["sets_per_s"] = benchmark::Counter(sets, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(sets / kSetsPerSecond, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_StorageDispatch, periodic, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(BM_StorageDispatch, with_csv, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
