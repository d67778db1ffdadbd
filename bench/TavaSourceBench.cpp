// Blocks per second of the two software acquisition sources, unpaced, at
// 10 MS/s: the simulator (four channels of pulses, noise and tags) and the
// raw file replay (a capture in the page cache, rewound for ever). Each
// runs on its own thread into a pipeline whose only consumer is the
// benchmark loop, which takes and releases one block per iteration. The
// references: real time at 10 MS/s (38.15 blocks per second) and a plain
// memcpy of one block's 2 MiB of samples in the same run. Prints the rates
// (medians over repetitions) and the ratios at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRateReporter.h"
#include "TavaProcessor.h"
#include "TavaProcessorHost.h"
#include "TavaRawCapture.h"

namespace {

constexpr double kRate = 10e6;
constexpr double kRealTimeBlocks = kRate / double(TavaData::RAW_BLOCKSIZE);

// A host whose clock runs a thousand times faster than real time, so the
// sources never wait for their blocks to be due.
class FastHost : public TavaProcessorHost {
 public:
  FastHost() {
    _config.name("bench");
    _config.sampleRate(kRate);
    _config.insertDaq(0);
    _config.insertRack(0);
    _config.probeChannel(0, 0);
    _configRole = 0;
    _base = UtilTime64::systemTime();
  }
  const TavaConfig& config() const override { return _config; }
  UtilTime64 now() const override { return _base + (UtilTime64::systemTime() - _base) * 1000; }
  void onData(const TavaData::set_t&) override {}
  void onError() override {}
  void onWarning(const char* text) override { std::fprintf(stderr, "%s\n", text); }

 private:
  TavaConfig _config;
  UtilTime64 _base;
};

double processCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void consume(benchmark::State& state, FastHost& host) {
  UtilString errors;
  std::unique_ptr<TavaProcessor> proc(TavaProcessor::create(&host, errors, TavaProcessor::threads_t()));
  if (!proc) {
    state.SkipWithError(errors.str());
    return;
  }
  if (host._simulated) {
    TavaSimulator settings(host.config());
    settings.start = true;
    proc->simulator(settings);
  }
  proc->start();
  TavaProcessor::datafifo_t& queue = proc->channel(0)->rawData;
  double cpuFrom = processCpuSeconds();
  for (auto _ : state) {
    TavaData block = queue.get();
    benchmark::DoNotOptimize(block->raw.data);
  }
  // On a shared machine the source's thread may wait for a core: blocks
  // per second of the whole process's processor time tell what one core
  // does (the source's thread and this loop's small share).
  double cpu = processCpuSeconds() - cpuFrom;
  state.counters["cpu_blocks_per_s"] = cpu > 0 ? double(state.iterations()) / cpu : 0;
  state.SetItemsProcessed(int64_t(state.iterations()));
  if (const char* e = proc->error())
    state.SkipWithError(e);
}

void BM_Simulator(benchmark::State& state) {
  FastHost host;
  host._simulated = true;
  consume(state, host);
}

// A capture of 8 blocks of a rotor, written once.
std::string captureFile() {
  static std::string path;
  if (!path.empty())
    return path;
  char name[] = "/tmp/tqsource-bench-XXXXXX";
  int fd = mkstemp(name);
  FILE* file = fdopen(fd, "wb");
  std::vector<TavaData::scan_t> scans(TavaData::RAW_BLOCKSIZE);
  for (unsigned s = 0; s < scans.size(); ++s)
    for (unsigned c = 0; c < 4; ++c)
      scans[s][c] = int16_t((s * 7 + c * 1000) % 4000 - 2000);
  TavaData raw = TavaData::allocateRaw(0);
  raw->raw.data = scans.data();
  for (unsigned k = 0; k < 8; ++k) {
    raw->raw.startSample = k * uint64_t(TavaData::RAW_BLOCKSIZE);
    TavaRawCapture::write(file, *raw);
  }
  std::fclose(file);
  return path = name;
}

void BM_RawFileReplay(benchmark::State& state) {
  FastHost host;
  std::string path = captureFile();
  host._dataFile = path.c_str();
  host._rewindFile = true;
  consume(state, host);
}

void BM_PlainMemcpy(benchmark::State& state) {
  std::vector<TavaData::scan_t> from(TavaData::RAW_BLOCKSIZE), to(TavaData::RAW_BLOCKSIZE);
  std::memset(from.data(), 1, from.size() * sizeof(TavaData::scan_t));
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size() * sizeof(TavaData::scan_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_Simulator)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_RawFileReplay)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMicrosecond);

// Also keeps the last blocks per processor-second of each source.
class source_reporter_t : public rate_reporter_t {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    rate_reporter_t::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("cpu_blocks_per_s");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
        cpuRates[run.run_name.function_name] = it->second;
    }
  }
  std::map<std::string, double> cpuRates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  source_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double memcpyRate = reporter.median("BM_PlainMemcpy");
  for (const char* name : {"BM_Simulator", "BM_RawFileReplay"}) {
    double rate = reporter.median(name), cpuRate = reporter.cpuRates[name];
    if (rate > 0 && memcpyRate > 0)
      std::printf(
          "%s: %.0f blocks/s = %.1f x real time at 10 MS/s (%.0f blocks per processor-second = %.1f x); "
          "memcpy of a block %.0f blocks/s; source / memcpy %.3f\n",
          name, rate, rate / kRealTimeBlocks, cpuRate, cpuRate / kRealTimeBlocks, memcpyRate, rate / memcpyRate);
  }
  std::remove(captureFile().c_str());
  benchmark::Shutdown();
  return 0;
}
