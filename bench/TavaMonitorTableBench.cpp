// Redraw of the monitor's clearance table (every visible cell with its
// alarm colour) and of its tip-timing table, with blade-pass records of 200
// blades in four slots, in the operator program's window under an X
// display: the records come from a scripted server as live data does.
// Prints each redraw time (median) against the monitor's 50 ms refresh
// budget (goal: at most 10 ms). Needs an X display: run it under xvfb-run.
// The window broadcasts discovery, so the benchmark runs in a network
// namespace of its own, with a temporary HOME for the preferences.
#include "TQcontrolTestSupport.h"

#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <cstdio>
#include <cstdlib>

#include "BenchRateReporter.h"

namespace {

constexpr unsigned kBlades = 200, kProbes = 4;
constexpr double kBudgetSeconds = 0.050;

// A window monitoring a server "h0" of one board with four probes on a
// stage of 200 blades, with one data block in its slots.
class bench_t : public tqcontrol::AppTest {
 public:
  void TestBody() override {}
  bool start() {
    SetUp();
    if (!_app)
      return false;
    TavaConfig cfg = tqcontrol::configOf("h0", 1, 1, kProbes);
    cfg.stageBlades(0, kBlades);
    cfg.stageDiameter(0, 800);
    cfg.revAveraging(1);
    tqcontrol::Peer* peer = new tqcontrol::Peer(app());  // the window's loop owns its link
    peer->greet("h0", &cfg, 1);
    if (!waitFor([&] { return app().configs() == 1 && app()._config(0)->running(); }))
      return false;
    app()._configBrowser->select(1);
    app()._doMonitorStart();
    std::string bytes;
    for (unsigned p = 0; p < kProbes; ++p) {
      TavaData r = TavaData::allocateSingleBps(0, kBlades);
      r->time = 1000000;
      r->bps.channel = uint8_t(p);
      r->bps.syncInfo = 1u << 5;
      r->bps.rms = 2.0f;
      r->bps.info.valid = r->bps.info.stable = 1;
      for (unsigned j = 0; j < kBlades; ++j)  // every band of alarm colours
        r->bps.single.data[j] = {0.3f + 0.025f * float(j % 180), (j + 0.5f) / kBlades};
      bytes.append(reinterpret_cast<const char*>(&*r), r->size);
    }
    peer->send("data " + std::to_string(bytes.size()) + "\r\n" + bytes);
    return waitFor([&] { return bool(app().bpsData(kProbes - 1)); });
  }
  void stop() { TearDown(); }
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[2]); }
  void show(Fl_Widget* table) {
    panel()._tabs->value(table->parent());
    app().redraw();
    Fl::flush();
  }
};

bench_t* gBench = nullptr;

void redraw(benchmark::State& state, TavaMonitor::table_t* (*which)(TavaMonitor&)) {
  TavaMonitor::table_t* table = which(gBench->panel());
  gBench->show(table);
  for (auto _ : state) {
    table->damage(FL_DAMAGE_ALL);
    Fl::flush();
    XSync(fl_display, False);
  }
  state.SetItemsProcessed(state.iterations());
}

TavaMonitor::table_t* clearanceTable(TavaMonitor& p) { return p._clearanceTable; }
TavaMonitor::table_t* displacementTable(TavaMonitor& p) { return p._displacementTable; }

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::printf("no X display: run under xvfb-run -a\n");
    return 0;
  }
  bench_t bench;
  if (!bench.start()) {
    std::printf("the monitor could not be started (no network namespace of its own?)\n");
    return 1;
  }
  gBench = &bench;
  benchmark::RegisterBenchmark("clearance200", redraw, clearanceTable)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("tiptiming200", redraw, displacementTable)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"clearance200", "tiptiming200"})
    if (const double rate = reporter.median(name); rate > 0)
      std::printf("%s: redraw %.2f ms, %.3f of the 50 ms budget (goal: 10 ms)\n", name, 1e3 / rate,
                  1 / kBudgetSeconds / rate);
  bench.stop();
  return 0;
}
