// The processing pipeline on a synthetic capture from tqsynth: 10 MS/s,
// four channels each facing a 50-blade stage at 12016 rpm (21 revolutions
// in 4 blocks exactly, so that the capture's 48 blocks repeat without a
// seam when the replay rewinds).
// - BM_Chain: the whole chain (raw reader unpaced and rewinding, peak,
//   speed, revolution and output threads) in blocks per second, against
//   real time at 10 MS/s (38.15 blocks per second). A long replay is
//   measured in steady state: the first kWarmBlocks blocks, while the
//   replay's block pool grows to its size (the reader runs far ahead and
//   pays the first touch of every buffer), are reported apart
//   (warmup_x_real_time) from the kSteadyBlocks after them; both with the
//   process's minor page faults per block (getrusage).
// - BM_ChainWarm: the same chain fed from four warm sample buffers in turn
//   (as a board's DMA ring), so that the consumers set the pace; the same
//   warm-up and steady-state split.
// - BM_PeakPass and BM_RevPass: one channel's peak pass and revolution pass
//   over a block, against a plain pass over the same samples (the
//   channel's column of a block, BM_StridedPass alone) timed in turn with
//   each pass, so that the share holds on a loaded machine.
// Prints the rates (medians over repetitions) and the ratios at the end.
// Figures for two cores: run the program under "taskset -c 0,1".
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchRateReporter.h"
#include "TavaCalibration.h"
#include "TavaConfig.h"
#include "TavaPeakFinder.h"
#include "TavaProcessor.h"
#include "TavaProcessorHost.h"
#include "TavaRawCapture.h"
#include "TavaRevProcessor.h"

namespace {

constexpr double kRate = 1e7;
constexpr double kRealTimeBlocks = kRate / double(TavaData::RAW_BLOCKSIZE);
constexpr unsigned kBlocks = 48;  // of the capture
// The replay's pool grows to 1024 blocks (16 s at 10 MS/s) while an
// unpaced reader runs ahead; the steady state begins after that.
constexpr unsigned kWarmBlocks = 1100;
constexpr unsigned kSteadyBlocks = 480;
constexpr double kSetsPerBlock = 21.0 / 4;  // one set per revolution
constexpr uint64_t kRevSamples = 49932;  // about 12016 rpm at 10 MS/s
constexpr uint64_t BLOCK = TavaData::RAW_BLOCKSIZE;

struct capture_t {
  std::string dir, path;
  TavaConfig config;
  std::vector<std::unique_ptr<TavaData::scan_t[]>> scans;  // the first four blocks

  capture_t() {
    char pattern[] = "/tmp/tqpipe-bench-XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    path = dir + "/bench.raw";
    std::string command = std::string(TQ_BINARY_DIR) + "/tools/tqsynth --rate 10000000 --blocks " +
                          std::to_string(kBlocks) +
                          " --speed 12016.29638671875 --no-tags --blades 0:50 --blades 1:50 --blades 2:50 --blades 3:50"
                          " --offset 1:0.2 --offset 2:0.45 --offset 3:0.7 --baseline 200 --noise 3 " +
                          path;
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "cannot run %s\n", command.c_str());
      std::exit(1);
    }
    config.sampleRate(kRate);
    config.insertDaq(0, UtilToken("bench"));
    config.insertRack(0);
    config.stageBlades(0, 50);
    TavaConfig::engine_t e = config.engine();
    e.maximumSpeed = 12000;
    e.minLockSpeed = 600;
    config.engine(e);
    const TavaConfig::probe_t::calpoint_t cal[] = {{0.5, 3.0, 3.0}, {3.5, 0.0, 0.0}};
    const double offsets[4] = {0, 0.2, 0.45, 0.7};
    for (unsigned c = 0; c < 4; ++c) {
      config.probeChannel(c, c);
      config.probePosition(c, offsets[c] * 2 * M_PI, 0, 0);
      config.probeCalData(c, cal, 2);
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    for (unsigned k = 0; k < 4 && f; ++k) {
      scans.emplace_back(new TavaData::scan_t[BLOCK]);
      std::fseek(f, long(k * TavaRawCapture::BLOCK_SIZE + TavaRawCapture::HEADER_SIZE), SEEK_SET);
      if (std::fread(scans.back().get(), TavaRawCapture::SAMPLE_BYTES, 1, f) != 1)
        std::exit(1);
    }
    if (f)
      std::fclose(f);
  }
  ~capture_t() { std::filesystem::remove_all(dir); }

  // A raw record of block k (k mod 4 of the samples held), valid and stable.
  TavaData block(uint64_t k) const {
    TavaData d = TavaData::allocateRaw(0);
    d->raw.startSample = k * BLOCK;
    d->raw.data = scans[k % 4].get();
    for (unsigned c = 0; c < 4; ++c) {
      d->raw.channelInfo[c].valid = d->raw.channelInfo[c].stable = 1;
      d->raw.channelScale[c] = 10.0f / 4096;
    }
    return d;
  }
};

capture_t& capture() {
  static capture_t c;
  return c;
}

long minorFaults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

int64_t nowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Hands out time as if every block were long due: an unpaced replay.
// Notes time and minor page faults when the sets of the warm-up and of the
// whole run are in.
class BenchHost : public TavaProcessorHost {
 public:
  struct mark_t {
    std::atomic<int64_t> ns{0};
    std::atomic<long> faults{0};
  };
  static constexpr int kWarmSets = int(kWarmBlocks * kSetsPerBlock);
  static constexpr int kEndSets = int((kWarmBlocks + kSteadyBlocks) * kSetsPerBlock);

  explicit BenchHost(const TavaConfig& config) : _config(config) {}
  const TavaConfig& config() const override { return _config; }
  UtilTime64 now() const override { return UtilTime64(_clock.fetch_add(uint64_t(1) << 40)); }
  void onData(const TavaData::set_t&) override {
    const int n = ++sets;
    if (n == kWarmSets || n == kEndSets) {
      mark_t& m = n == kWarmSets ? warm : end;
      m.faults = minorFaults();
      m.ns = nowNs();
    }
  }
  void onError() override {}
  void onWarning(const char*) override {}

  // Runs the pipeline until the whole run's sets are in (or it ends) and
  // reports the steady state as the iteration's time.
  void run(benchmark::State& state, TavaProcessor& proc) {
    const int64_t start = nowNs();
    const long startFaults = minorFaults();
    proc.start();
    while (end.ns == 0 && !proc.error())
      UtilTime64::timeOut(2000);
    proc.stop();
    if (end.ns == 0) {
      state.SkipWithError(proc.error() ? proc.error() : "the pipeline stopped");
      return;
    }
    const double steadyBlocks = (kEndSets - kWarmSets) / kSetsPerBlock;
    state.SetIterationTime(double(end.ns - warm.ns) * 1e-9 * kBlocks / steadyBlocks);
    const double warmSeconds = double(warm.ns - start) * 1e-9;
    state.counters["warmup_x_real_time"] = kWarmSets / kSetsPerBlock / warmSeconds / kRealTimeBlocks;
    state.counters["warmup_faults_per_block"] = double(warm.faults - startFaults) / (kWarmSets / kSetsPerBlock);
    state.counters["steady_faults_per_block"] = double(end.faults - warm.faults) / steadyBlocks;
  }

  std::atomic<int> sets{0};
  mark_t warm, end;

 private:
  const TavaConfig& _config;
  mutable std::atomic<uint64_t> _clock{0};
};

void BM_Chain(benchmark::State& state) {
  capture_t& cap = capture();
  for (auto _ : state) {
    BenchHost host(cap.config);
    host._configRole = 0;
    host._dataFile = cap.path.c_str();
    host._rewindFile = true;
    UtilString errors;
    std::unique_ptr<TavaProcessor> proc(TavaProcessor::create(&host, errors));
    if (!proc) {
      state.SkipWithError(errors.str());
      return;
    }
    host.run(state, *proc);
  }
  // Items: the capture's blocks per iteration, timed at the steady rate.
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

// Dispatches the run's blocks on the four held sample buffers, then idles.
class WarmSource : public TavaProcessor::acqthread_t {
 public:
  WarmSource(TavaProcessor& proc, const capture_t& cap) : acqthread_t(proc, "warm"), _cap(cap) {}
  ~WarmSource() override { kill(TavaProcessor::ACQ_KILL_US); }

 protected:
  void _run() override {
    for (uint64_t k = 0; k < kWarmBlocks + kSteadyBlocks + 8 && _active(); ++k)
      proc.dispatch(_cap.block(k));
    while (_active())
      UtilTime64::timeOut(1000);
  }

 private:
  const capture_t& _cap;
};

void BM_ChainWarm(benchmark::State& state) {
  capture_t& cap = capture();
  for (auto _ : state) {
    BenchHost host(cap.config);
    host._configRole = 0;
    UtilString errors;
    TavaProcessor::threads_t threads = TavaProcessor::standardThreads();
    threads.board = [&](TavaProcessor& p, index_t, UtilString&) { return new WarmSource(p, cap); };
    std::unique_ptr<TavaProcessor> proc(TavaProcessor::create(&host, errors, threads));
    if (!proc) {
      state.SkipWithError(errors.str());
      return;
    }
    host.run(state, *proc);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

// A plain pass over channel 0's column of a block: the passes' reference.
int64_t stridedPass(const TavaData::scan_t* s) {
  int64_t sum = 0;
  for (uint32_t i = 0; i < BLOCK; ++i)
    sum += s[i][0];
  return sum;
}

// Times pass(k) on block k, then the plain pass over a block neither has
// touched last, in turn, so that both see the same load on a shared
// machine; the iteration's time is the pass's, and the plain pass's time
// over the pass's (the pass's rate as a share of the plain one's) is kept.
template <class pass_t>
void againstPlainPass(benchmark::State& state, pass_t pass) {
  capture_t& cap = capture();
  double passSeconds = 0, plainSeconds = 0;
  uint64_t k = 0;
  for (auto _ : state) {
    const int64_t t0 = nowNs();
    pass(k);
    const int64_t t1 = nowNs();
    benchmark::DoNotOptimize(stridedPass(cap.scans[(k + 2) % 4].get()));
    const int64_t t2 = nowNs();
    ++k;
    passSeconds += double(t1 - t0) * 1e-9;
    plainSeconds += double(t2 - t1) * 1e-9;
    state.SetIterationTime(double(t1 - t0) * 1e-9);
  }
  state.counters["share_of_plain"] = passSeconds > 0 ? plainSeconds / passSeconds : 0;
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PeakPass(benchmark::State& state) {
  capture_t& cap = capture();
  TavaPeakFinder finder(0, TavaPeakFinder::smoothingFactor(kRate, 50, 12000), 1, 1, 0);
  againstPlainPass(state, [&](uint64_t k) { benchmark::DoNotOptimize(finder.process(cap.block(k))); });
}

void BM_RevPass(benchmark::State& state) {
  capture_t& cap = capture();
  TavaConfig::probe_t probe;
  probe.calData.append({0.5, 3.0, 3.0});
  probe.calData.append({3.5, 0.0, 0.0});
  TavaCalibration cal(probe);
  TavaRevProcessor::probe_t p;
  p.blades = 50;
  TavaRevProcessor rp(p);
  uint64_t revStart = 0;
  againstPlainPass(state, [&](uint64_t k) {
    rp.addBlock(cap.block(k));
    // Every revolution that ends inside the blocks held.
    while (revStart + kRevSamples <= (k + 1) * BLOCK) {
      TavaData rev = TavaData::allocateRev(0), bps = TavaData::allocateSingleBps(0, 50);
      rev->rev.startSample = revStart;
      rev->rev.numSamples = kRevSamples;
      rev->rev.syncInfo = 1 << 5 | 16;
      for (unsigned b = 0; b < 50; ++b)
        bps->bps.single.data[b] = {1000, float(b) / 50};
      rp.complete(rev, bps, cal);
      benchmark::DoNotOptimize(bps->bps.rms);
      revStart += kRevSamples;
    }
  });
}

void BM_StridedPass(benchmark::State& state) {
  capture_t& cap = capture();
  uint64_t k = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(stridedPass(cap.scans[k++ % 4].get()));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_Chain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ChainWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PeakPass)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(3);
BENCHMARK(BM_RevPass)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(3);
BENCHMARK(BM_StridedPass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double peak = reporter.median("BM_PeakPass"), rev = reporter.median("BM_RevPass"),
         plain = reporter.median("BM_StridedPass");
  for (const char* name : {"BM_Chain", "BM_ChainWarm"}) {
    const double rate = reporter.median(name);
    if (rate > 0)
      std::printf(
          "%s: steady state %.1f blocks/s = %.1f x real time at 10 MS/s, %.1f minor faults per block; "
          "warm-up (first %u blocks) %.1f x real time, %.1f minor faults per block\n",
          std::strcmp(name, "BM_Chain") == 0 ? "whole chain from a capture" : "whole chain from warm buffers", rate,
          rate / kRealTimeBlocks, reporter.counter(name, "steady_faults_per_block"), kWarmBlocks,
          reporter.counter(name, "warmup_x_real_time"), reporter.counter(name, "warmup_faults_per_block"));
  }
  if (plain > 0)
    std::printf(
        "strided pass %.0f blocks/s; peak pass %.0f blocks/s, %.0f %% of the plain pass timed in turn with it; "
        "revolution pass %.0f blocks/s, %.0f %%\n",
        plain, peak, 100 * reporter.counter("BM_PeakPass", "share_of_plain"), rev,
        100 * reporter.counter("BM_RevPass", "share_of_plain"));
  benchmark::Shutdown();
  return 0;
}
