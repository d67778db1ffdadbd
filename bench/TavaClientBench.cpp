// The client library's file mode over a 15-minute recording of one board
// at 3000 rpm (45,000 revolutions; four probes of a 30-blade stage, a
// blade-pass record each per revolution, and a compressed trace every
// 100 ms: 180,000 blade-pass and 9,000 trace records, about 210 MB): each
// revolution is fetched with TavaClientGetNextRev and every probe's blades,
// RMS and status read through the C interface. The reference, in the same
// run, is the data-file reader alone reading the same file. Both report
// revolutions per second; the program ends with the client's rate as a
// share of the reader's, from the best runs of each and from passes of
// the two in turn (the steadier on a shared machine), and in turn with a
// client that fetches the revolutions only, which shows what the calls
// for the values cost. The recording goes to $TQ_BENCH_DIR (default
// /tmp). Compare the shares, not absolute rates.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchInTurn.h"
#include "BenchRateReporter.h"
#include "TavaClient.h"
#include "TavaFile.h"

namespace {

constexpr unsigned kRevs = 45000;
constexpr unsigned kProbes = 4;
constexpr unsigned kBlades = 30;
constexpr unsigned kRevsPerTrace = 5;  // 50 revolutions per second
constexpr uint64_t kRevUs = 20000;

TavaConfig benchConfig() {
  TavaConfig c;
  c.name(UtilString("Bench"));
  c.insertDaq(0, UtilToken("host1"));
  c.insertRack(0, UtilToken("host1"));
  c.stageBlades(0, kBlades);
  for (index_t p = 0; p < kProbes; ++p)
    c.probeChannel(p, p);
  return c;
}

struct Recording {
  std::string folder;
  std::string path;

  Recording() {
    const char* dir = std::getenv("TQ_BENCH_DIR");
    folder = std::string(dir && *dir ? dir : "/tmp") + "/tqclientbench-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    TavaConfig config = benchConfig();
    const UtilTime64 t0 = UtilTime64(uint64_t(1700000000) * 1000000);
    path = TavaFile::name(UtilToken(folder.c_str()), config, 0, t0, "qrx").text();
    std::unique_ptr<TavaFile> f(TavaFile::create(UtilToken(folder.c_str()), config, 0, t0));
    for (unsigned r = 0; f && r < kRevs; ++r) {
      const UtilTime64 t = t0 + int64_t(r * kRevUs);
      for (unsigned ch = 0; ch < kProbes; ++ch) {
        TavaData b = TavaData::allocateSingleBps(0, kBlades);
        b->time = t;
        b->bps.channel = uint8_t(ch);
        b->bps.speed = 50;
        b->bps.rms = 1.5f;
        b->bps.info.valid = 1;
        b->bps.single.revNum = r;
        for (unsigned i = 0; i < kBlades; ++i)
          b->bps.single.data[i] = {1.0f + 0.01f * float(i), 0.03f * float(i)};
        f->write(b);
      }
      if (r % kRevsPerTrace == 0) {
        TavaData v = TavaData::allocateRev(0);
        v->time = t;
        v->rev.channel = uint8_t(r % kProbes);
        v->rev.revFirst = v->rev.revLast = r;
        for (unsigned i = 0; i < TavaData::REV_BLOCKSIZE; ++i)
          v->rev.data[i] = {int16_t(i), int16_t(i + 40), int16_t(i - 30), 0};
        f->write(v.compressRev());
      }
    }
  }
  ~Recording() { std::filesystem::remove_all(folder); }
};

Recording& recording() {
  static Recording r;
  return r;
}

double readerRate = 0, clientRate = 0;

// Revolutions per second over the state's iterations, as a counter; the
// best of the repetitions goes into rate for the closing comparison, which
// keeps the figure clear of other load on the machine.
template <class body_t>
void measure(benchmark::State& state, double& rate, body_t body) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!body())
      return;
  std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  double revsPerSecond = double(state.iterations()) * kRevs / seconds.count();
  state.counters["revs/s"] = revsPerSecond;
  rate = std::max(rate, revsPerSecond);
}

// The reader alone: every record, grouped by nothing.
bool readerPass(benchmark::State& state, const Recording& rec) {
  std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(rec.path.c_str())));
  if (!f) {
    state.SkipWithError("cannot open the recording");
    return false;
  }
  size_t n = 0;
  while (TavaData d = f->read())
    ++n;
  benchmark::DoNotOptimize(n);
  return true;
}

// With values false only the revolutions are fetched, none of their values.
bool clientPass(benchmark::State& state, const Recording& rec, double& sum, bool values = true) {
  double blades[kBlades];
  unsigned long h = TavaClientOpen(rec.folder.c_str());
  unsigned revs = 0;
  int error = 0, osc, gain, ac, filter, status, range;
  while (TavaClientGetNextRev(h, 0, &error)) {
    ++revs;
    for (unsigned p = 0; values && p < kProbes; ++p) {
      TavaClientRevDnsClearance(h, 0, p, kBlades, blades);
      sum += blades[kBlades - 1] + TavaClientRevRmsClearance(h, 0, p);
      sum += TavaClientRevProbeStatus(h, 0, p, &osc, &gain, &ac, &filter, &status, &range);
    }
  }
  TavaClientClose(h);
  if (revs != kRevs) {
    state.SkipWithError("revolutions lost");
    return false;
  }
  return true;
}

void BM_Reader(benchmark::State& state) {
  Recording& rec = recording();
  measure(state, readerRate, [&] { return readerPass(state, rec); });
}

void BM_Client(benchmark::State& state) {
  Recording& rec = recording();
  double sum = 0;
  measure(state, clientRate, [&] { return clientPass(state, rec, sum); });
  benchmark::DoNotOptimize(sum);
}

// The reader and the client in turn, each timed on its own; with values
// false the client fetches revolutions only, which shows what the calls
// for the values add.
void inTurn(benchmark::State& state, bool values) {
  Recording& rec = recording();
  double sum = 0;
  in_turn_t turns;
  for (auto _ : state)
    turns.run([&] { readerPass(state, rec); }, [&] { clientPass(state, rec, sum, values); });
  turns.report(state, "client");
  benchmark::DoNotOptimize(sum);
}

void BM_InTurn(benchmark::State& state) { inTurn(state, true); }
void BM_InTurnRevsOnly(benchmark::State& state) { inTurn(state, false); }

BENCHMARK(BM_Reader)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Client)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_InTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->MinTime(2);
BENCHMARK(BM_InTurnRevsOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (readerRate > 0 && clientRate > 0)
    std::printf("client / reader (best of each): %.1f %% of the reader's revolutions per second\n",
                100 * clientRate / readerRate);
  if (reporter.counter("BM_InTurn", "client_rate_share") > 0)
    std::printf("client / reader, in turn: %.1f %% of the reader's revolutions per second (%.1f %% in CPU time)\n",
                100 * reporter.counter("BM_InTurn", "client_rate_share"),
                100 * reporter.counter("BM_InTurn", "client_cpu_share"));
  if (reporter.counter("BM_InTurnRevsOnly", "client_rate_share") > 0)
    std::printf("client fetching revolutions only / reader, in turn: %.1f %% (%.1f %% in CPU time)\n",
                100 * reporter.counter("BM_InTurnRevsOnly", "client_rate_share"),
                100 * reporter.counter("BM_InTurnRevsOnly", "client_cpu_share"));
  return 0;
}
