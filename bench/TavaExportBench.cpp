// CSV export of blade-pass records in rows per second: four probes of 30
// blades, 15,000 scans (a 15-minute recording at full rate has about that
// many), with and without the time-of-arrival columns, against a minimal
// reference loop that prints the same numbers of each row with fprintf
// ("%.8g"), in the same run. Compare the ratio, not absolute rates.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TavaExport.h"

namespace {

constexpr unsigned kScans = 15000;
constexpr unsigned kBlades = 30;

struct Recording {
  TavaConfig config;
  std::vector<TavaData> records;
  std::string path = "/tmp/tqbench-" + std::to_string(getpid()) + ".csv";

  Recording() {
    config.insertDaq(0, UtilToken("Host1"));
    config.insertRack(0, UtilToken("Rack1"));
    config.stageBlades(0, kBlades);
    for (index_t p = 0; p < TavaData::NUM_CHANNELS; ++p) {
      config.probeStage(p, 0);
      config.probeChannel(p, p);
    }
    const UtilTime64 t0 = UtilTime64(uint64_t(1700000000) * 1000000);
    for (unsigned s = 0; s < kScans; ++s)
      for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
        TavaData b = TavaData::allocateSingleBps(0, kBlades);
        b->time = t0 + int64_t(s) * 60000;
        b->bps.channel = uint8_t(c);
        b->bps.speed = 150.25f;
        b->bps.syncInfo = 0x30;
        b->bps.rms = 1.2345678f;
        b->bps.info.valid = b->bps.info.stable = 1;
        b->bps.single.revNum = s;
        for (unsigned i = 0; i < kBlades; ++i)
          b->bps.single.data[i] = {1.0f + 0.0137f * float(i + s % 7), 0.0311f * float(i)};
        records.push_back(b);
      }
  }
  ~Recording() { std::remove(path.c_str()); }
};

Recording& recording() {
  static Recording r;
  return r;
}

void BM_Export(benchmark::State& state) {
  Recording& rec = recording();
  const bool all = state.range(0) != 0;
  for (auto _ : state) {
    std::unique_ptr<TavaExport> e(TavaExport::create(rec.config, rec.path.c_str(), all));
    for (const TavaData& r : rec.records)
      e->write(r);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kScans);
}

// The same numbers per row, printed with the C library's formatting.
void BM_ReferenceFprintf(benchmark::State& state) {
  Recording& rec = recording();
  const bool all = state.range(0) != 0;
  for (auto _ : state) {
    std::FILE* fp = std::fopen(rec.path.c_str(), "w");
    for (size_t k = 0; k < rec.records.size(); k += TavaData::NUM_CHANNELS) {
      const TavaData::data_t& f = *rec.records[k];
      std::fprintf(fp, "2024-01-02 03:04:%05.2f,%.6g,%s,%llu,%llu", double(k % 6000) / 100.0, f.bps.speed,
                   f.bps.syncInfo ? "Yes" : "No", (unsigned long long)f.bps.single.revNum,
                   (unsigned long long)f.bps.single.revNum);
      for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
        const TavaData::data_t& d = *rec.records[k + c];
        std::fprintf(fp, ",%.8g,%.8g", d.bps.rms, 1.0);
        for (unsigned i = 0; i < kBlades; ++i)
          std::fprintf(fp, ",%.8g", d.bps.single.data[i].amplitude);
        if (all)
          for (unsigned i = 0; i < kBlades; ++i)
            std::fprintf(fp, ",%.8g", d.bps.single.data[i].position);
      }
      std::fputc('\n', fp);
    }
    std::fclose(fp);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kScans);
}

BENCHMARK(BM_ReferenceFprintf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
