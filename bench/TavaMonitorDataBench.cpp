// Dispatch of full-rate data into the monitor's data sets: 4 probes of 50
// blades on two stages, one single-revolution blade-pass record and one
// revolution record per probe per set, each set 2 ms of data time after the
// last (a 30,000 rpm rotor: 500 sets/s). The histories hold their full
// 60 s, so trimming is included. Prints the rate against the 500 sets/s
// the monitor must keep up with (goal: 20 times). Also the values of every
// cell of the three tables, worked out as a redraw does (tip timing
// included) without drawing, against the 50 ms redraw budget. And the read
// of ten minutes of one probe's clearance series, as a history plot reads
// them anew, against a read of as many floats from one array. Rates are
// per CPU second of the benchmark's thread: the goal is for one core, and
// the machine is shared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "BenchRateReporter.h"
#include "TavaMonitorCells.h"
#include "TavaMonitorData.h"

namespace {

constexpr unsigned kProbes = 4, kBlades = 50;
constexpr uint64_t kSetMicros = 2000;  // 30,000 rpm
constexpr double kSetsPerSecond = 1e6 / kSetMicros;

TavaConfig benchConfig() {
  TavaConfig cfg;
  cfg.insertDaq(0, UtilToken("h0"));
  cfg.insertRack(0, UtilToken("r0"));
  cfg.insertStage(1);
  for (index_t s = 0; s < 2; ++s) {
    cfg.stageBlades(s, kBlades);
    cfg.stageDiameter(s, 800);
  }
  for (unsigned p = 0; p < kProbes; ++p) {
    cfg.probeStage(p, p / 2);
    cfg.probeChannel(p, p);
  }
  cfg.revAveraging(100);
  return cfg;
}

TavaData bpsRecord(unsigned channel) {
  TavaData r = TavaData::allocateSingleBps(0, kBlades);
  r->bps.channel = uint8_t(channel);
  r->bps.syncInfo = 1u << 5;
  r->bps.speed = 500;
  r->bps.rms = 2.0f;
  r->bps.info.valid = r->bps.info.stable = 1;
  for (unsigned j = 0; j < kBlades; ++j)
    r->bps.single.data[j] = {1.0f + 0.01f * float((j * 7 + channel) % 13), (j + 0.5f) / kBlades};
  return r;
}

// Every cell of the summary, clearance and displacement tables.
double cells(const std::vector<TavaData>& slots, const TavaMonitorData::list_t& probes, const TavaConfig& cfg) {
  double sum = 0, mm = 0;
  for (unsigned s = 0; s < slots.size(); ++s) {
    for (unsigned c = 0; c < TavaMonitorCells::SUMMARY_COLUMNS; ++c)
      sum += double(TavaMonitorCells::summaryText(slots[s], c).size());
    for (unsigned r = 0; r < TavaMonitorCells::CLEARANCE_ROWS + kBlades; ++r)
      if (TavaMonitorCells::clearance(slots[s], r, mm) == TavaMonitorCells::CELL_VALUE)
        sum += mm + int(TavaMonitorCells::alarm(cfg.channel(s).probe, mm));
  }
  for (index_t k = 0; k < probes.size(); ++k)
    for (unsigned r = 0; r < kBlades; ++r)
      for (bool dynamic : {false, true})
        if (TavaMonitorCells::displacement(probes[k], r, dynamic, mm) == TavaMonitorCells::CELL_VALUE)
          sum += mm;
  return sum;
}

// Data sets of the bench configuration fed with full histories.
struct monitor_t {
  TavaConfig cfg = benchConfig();
  TavaMonitorData::list_t probes, stages;
  std::vector<TavaData> bps, rev;
  uint64_t time = 0, revNum = 0;

  monitor_t();
  void feed();
};

monitor_t::monitor_t() {
  probes.size(kProbes);
  for (unsigned p = 0; p < kProbes; ++p)
    probes[p].setup(&cfg, cfg.probe(p).stage, &cfg.probe(p), probes);
  stages.size(2);
  for (unsigned s = 0; s < 2; ++s)
    stages[s].setup(&cfg, &cfg.stage(s), nullptr, probes);
  bps.resize(kProbes);
  rev.resize(kProbes);
  for (unsigned p = 0; p < kProbes; ++p) {
    bps[p] = bpsRecord(p);
    rev[p] = TavaData::allocateRev(0);
    rev[p]->rev.channel = uint8_t(p);
  }
  // Full 60 s histories: the steady state trims.
  for (unsigned i = 0; i < 60 * unsigned(kSetsPerSecond); ++i)
    feed();
}

void monitor_t::feed() {
  time += kSetMicros;
  ++revNum;
  for (unsigned p = 0; p < kProbes; ++p) {
    // A fresh record per set, as a server link hands them over.
    TavaData r = bps[p];
    r._makeUnique();
    r->time = time;
    r->bps.single.revNum = revNum;
    bps[p] = r;
    probes[p].dispatch(r);
    probes[p].dispatch(rev[p]);
  }
}

void dispatchSets(benchmark::State& state) {
  monitor_t monitor;
  for (auto _ : state)
    monitor.feed();
  state.SetItemsProcessed(state.iterations());
}

// One set, then every cell of the tables, as each paced redraw does.
void tableCells(benchmark::State& state) {
  monitor_t monitor;
  double sink = 0;
  for (auto _ : state) {
    monitor.feed();
    sink += cells(monitor.bps, monitor.probes, monitor.cfg);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
}

constexpr unsigned kReadSets = 600 * unsigned(kSetsPerSecond);

// The minima and maxima of the RMS, the DNS and every blade's DNS, sample
// by sample as the history plot reads them.
double readClearances(const TavaMonitorData& probe) {
  double sum = 0;
  const auto read = [&](const TavaMonitorData::stat_t& stat) {
    for (index_t i = 0; i < stat.minimum.size(); ++i)
      sum += stat.minimum[i] + stat.maximum[i];
  };
  read(probe.rms());
  read(probe.dns());
  for (index_t j = 0; j < probe.numBlades(); ++j)
    read(probe.bladeHistory(j).dns);
  return sum;
}

void historyRead(benchmark::State& state) {
  monitor_t monitor;
  monitor.probes[0].maxLength(600);
  while (monitor.probes[0].points() < kReadSets)
    monitor.feed();
  double sink = 0;
  for (auto _ : state)
    sink += readClearances(monitor.probes[0]);
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
}

// The same count of floats from one array.
void arrayRead(benchmark::State& state) {
  const std::vector<float> values(size_t(2 + kBlades) * 2 * kReadSets, 1.0f);
  double sink = 0;
  for (auto _ : state)
    for (size_t i = 0; i < values.size(); i += 2)
      sink += values[i] + values[i + 1];
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(dispatchSets)->Name("dispatch4x50")->Unit(benchmark::kMicrosecond);
BENCHMARK(tableCells)->Name("cells4x50")->Unit(benchmark::kMicrosecond);
BENCHMARK(historyRead)->Name("historyRead")->Unit(benchmark::kMillisecond);
BENCHMARK(arrayRead)->Name("arrayRead")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double rate = reporter.median("dispatch4x50"), cellRate = reporter.median("cells4x50");
  if (rate > 0)
    std::printf("sets of 4 probes x 50 blades into the data sets: %.0f sets/s, %.1f times the %.0f sets/s of a "
                "30,000 rpm rotor (goal 20)\n",
                rate, rate / kSetsPerSecond, kSetsPerSecond);
  if (cellRate > 0)
    std::printf("one set and every table cell: %.3f ms, %.4f of the 50 ms redraw budget\n", 1e3 / cellRate,
                20.0 / cellRate);
  const double readRate = reporter.median("historyRead"), arrayRate = reporter.median("arrayRead");
  if (readRate > 0 && arrayRate > 0)
    std::printf("ten minutes of a probe's clearance series read: %.1f ms, %.2f times a read of one array\n",
                1e3 / readRate, arrayRate / readRate);
  return 0;
}
