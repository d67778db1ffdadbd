// Blocks per second of the A/D board thread's work on one raw block (tag
// detection over the board words, then their conversion in place), against
// real time at 10 MS/s (38.1 blocks per second) and against a plain pass
// over the same bytes (one copy of the block's 2 MiB) in the same run.
// Prints both rates (medians over repetitions) and the ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchRateReporter.h"
#include "TavaPci17x4Samples.h"
#include "TavaPci17x4Tags.h"

namespace {

constexpr double kRealTimeBlocks = 10e6 / double(TavaData::RAW_BLOCKSIZE);

// Board words of a rotor: 20 blade pulses per revolution on a baseline, a
// tag of 20 scans every 10000 scans, range +-5 V on every channel.
std::vector<TavaData::scan_t> boardWords() {
  std::vector<TavaData::scan_t> words(TavaData::RAW_BLOCKSIZE);
  for (unsigned s = 0; s < words.size(); ++s)
    for (unsigned c = 0; c < 4; ++c) {
      double volts = -1 + 2 * std::exp(-std::pow(std::fmod(s * 0.002 + c * 0.25, 1.0) - 0.5, 2) * 50);
      unsigned value = unsigned(volts / 5 * 2048 + 2048) & 4095;
      words[s][c] = int16_t(value | (s % 10000 < 20 ? 0x8000 : 0));
    }
  return words;
}

struct block_t {
  std::vector<TavaData::scan_t> pristine = boardWords(), scans = std::vector<TavaData::scan_t>(pristine.size());
  TavaData record = TavaData::allocateRaw(0);
  block_t() { record->raw.data = scans.data(); }
};

void BM_ConvertAndTagBlock(benchmark::State& state) {
  block_t b;
  TavaTriggerLog log("/dev/null");
  TavaPci17x4Tags tags(1024, log);
  const bool invert[4] = {false, true, false, false};
  uint64_t start = TavaData::RAW_BLOCKSIZE;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(b.scans.data(), b.pristine.data(), b.scans.size() * sizeof(TavaData::scan_t));
    b.record->raw.startSample = start += TavaData::RAW_BLOCKSIZE;
    b.record->raw.numTriggers = 0;
    state.ResumeTiming();
    tags.detect(*b.record);
    TavaPci17x4Samples::convert(*b.record, invert);
    benchmark::DoNotOptimize(b.scans.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PlainPass(benchmark::State& state) {
  block_t b;
  for (auto _ : state) {
    std::memcpy(b.scans.data(), b.pristine.data(), b.scans.size() * sizeof(TavaData::scan_t));
    benchmark::DoNotOptimize(b.scans.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_ConvertAndTagBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double work = reporter.median("BM_ConvertAndTagBlock"), plain = reporter.median("BM_PlainPass");
  if (work > 0 && plain > 0)
    std::printf(
        "tags and conversion %.0f blocks/s = %.1f x real time at 10 MS/s; plain pass %.0f blocks/s; "
        "work / plain pass %.2f\n",
        work, work / kRealTimeBlocks, plain, work / plain);
  benchmark::Shutdown();
  return 0;
}
