// The monitor's plot page at full rate: a page of 5 × 3 cells filled with
// every plot kind three times, in the operator program's window, fed with
// the sets of a 30,000 rpm rotor (500 sets/s) of 4 probes of 50 blades. One
// history plot shows its stage (a single probe) over one hour at one point
// per revolution (1.8 million points per curve); the other plots show
// their 60 s. Prints, as medians:
// - a full redraw of the page (every cell drawn, the X server done)
//   against the monitor's 50 ms redraw budget (goal: at most 20 ms);
// - the data sets' update per set (4 blade-pass and 4 revolution records
//   into the panel's data sets) against the 2 ms between two sets (goal:
//   at most 50 µs);
// - the whole update per set (the panel's dispatch: the data sets' update,
//   then every plot's dispatch) against the same 2 ms;
// with the machine's load. The hour takes about 2.5 GB.
// Needs an X display (run it under xvfb-run) and a network namespace of
// its own, which it makes (root, or user namespaces): the window sends a
// discovery broadcast.
#include "TQcontrolTestSupport.h"

#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "BenchRateReporter.h"
#include "TavaPlot.h"

namespace {

constexpr unsigned kProbes = 4, kBlades = 50;
constexpr uint64_t kSetMicros = 2000;  // 30,000 rpm: one revolution per set
constexpr unsigned kHourSets = unsigned(3600 * 1000000ull / kSetMicros);
constexpr double kBudgetSeconds = 0.050, kRedrawGoal = 0.020, kUpdateGoal = 50e-6;

// The panel's protected plot actions.
struct actions_t : TavaMonitor {
  static constexpr auto grid = &actions_t::_doPlotGrid;
};

// The cells, row by row: the kind's button and the line of the data
// browser (1 stage 0 with probe 0; 3 stage 1 with probes 1, 2, 3 on
// lines 4, 5, 6).
struct cell_t {
  const char* button;
  int line;
};
constexpr cell_t kCells[] = {
    {" Add History Plot", 1}, {" Add Bar Plot", 3},   {" Add Polar Plot", 3},   {" Add Scope Plot", 4},
    {" Add Vibe Plot", 4},    {" Add History Plot", 4}, {" Add Bar Plot", 4},  {" Add Polar Plot", 4},
    {" Add Scope Plot", 5},   {" Add Vibe Plot", 5},    {" Add History Plot", 3}, {" Add Bar Plot", 5},
    {" Add Polar Plot", 5},   {" Add Scope Plot", 6},   {" Add Vibe Plot", 6},
};

// Blade-pass and revolution records of one set, as a server sends them: a
// server hands every client a channel's revolution record with its
// blade-pass record, both merged over the client's data interval, whatever
// the configuration's revAveraging (which only the tip timing reads).
struct set_t {
  std::vector<TavaData> bps, rev;
  uint64_t time = 0;

  set_t() {
    for (unsigned p = 0; p < kProbes; ++p) {
      TavaData b = TavaData::allocateSingleBps(0, kBlades);
      b->bps.channel = uint8_t(p);
      b->bps.syncInfo = 1u << 5;
      b->bps.speed = 500;
      b->bps.rms = 2.0f;
      b->bps.info.valid = b->bps.info.stable = 1;
      for (unsigned j = 0; j < kBlades; ++j)
        b->bps.single.data[j] = {1.0f + 0.01f * float((j * 7 + p) % 13), (j + 0.5f) / kBlades};
      bps.push_back(b);
      TavaData r = TavaData::allocateRev(0);
      r->rev.channel = uint8_t(p);
      r->rev.valid = 1;
      r->rev.syncInfo = 1u << 5;
      r->rev.speed = 500;
      r->rev.scale = 0.001f;
      // A pulse per blade.
      for (int k = 0; k < TavaData::REV_BLOCKSIZE; ++k) {
        const double phase = std::fmod(double(k) * kBlades / int(TavaData::REV_BLOCKSIZE), 1.0);
        const auto v = int16_t(4000 * std::exp(-40 * (phase - 0.5) * (phase - 0.5)));
        r->rev.data[k] = {v, int16_t(v + 100), int16_t(v - 100), 0};
      }
      rev.push_back(r);
    }
  }
  // The next revolution: fresh records, as a server link hands them over.
  void next() {
    time += kSetMicros;
    for (unsigned p = 0; p < kProbes; ++p) {
      bps[p]._makeUnique();
      bps[p]->time = time;
      bps[p]->bps.single.revNum = time / kSetMicros;
      rev[p]._makeUnique();
      rev[p]->time = time;
    }
  }
};

// The window monitoring a scripted server "h0" of one board with four
// probes: probe 0 alone on stage 0, probes 1 to 3 on stage 1.
class bench_t : public tqcontrol::AppTest {
 public:
  void TestBody() override {}
  bool start() {
    SetUp();
    if (!_app)
      return false;
    TavaConfig cfg = tqcontrol::configOf("h0", 1, 1, kProbes);
    cfg.insertStage(1);
    for (index_t s = 0; s < 2; ++s) {
      cfg.stageBlades(s, kBlades);
      cfg.stageDiameter(s, 800);
    }
    for (unsigned p = 0; p < kProbes; ++p)
      cfg.probeStage(p, p == 0 ? 0 : 1);
    cfg.revAveraging(100);
    tqcontrol::Peer* peer = new tqcontrol::Peer(app());  // the window's loop owns its link
    peer->greet("h0", &cfg, 1);
    if (!waitFor([&] { return app().configs() == 1 && app()._config(0)->running(); }))
      return false;
    app()._configBrowser->select(1);
    app()._doMonitorStart();
    panel().plotMode(false);
    Fl_Widget* plots = panel()._plotArea->parent()->parent();
    panel()._tabs->value(plots);
    (panel().*actions_t::grid)(5, 3, false);
    for (index_t i = 0; i < std::size(kCells); ++i)
      if (!add(i))
        std::printf("no %s: cell %u stays empty\n", kCells[i].button + 5, unsigned(i));
    history()->xAxis()->range(-3600, 0);
    return true;
  }
  void stop() { TearDown(); }
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[2]); }
  TavaPlot* history() { return panel()._plotArea->plot(0); }
  // Puts a plot of cell i's kind into it, as a user does.
  bool add(index_t i) {
    panel()._plotArea->selected(i);
    panel()._plotDataBrowser->value(kCells[i].line);
    Fl_Group* create = panel()._plotDataBrowser->parent()->parent();
    for (int c = 0; c < create->children(); ++c)
      if (create->child(c)->label() && std::string(create->child(c)->label()) == kCells[i].button)
        create->child(c)->do_callback();
    return panel()._plotArea->plot(i) != nullptr;
  }
  // One set in the window's slots, then the panel's dispatch.
  void dispatch(set_t& set) {
    set.next();
    for (unsigned p = 0; p < kProbes; ++p) {
      app()._bpsData[p] = set.bps[p];
      app()._revData[p] = set.rev[p];
    }
    panel().dispatch();
  }
  // One set straight into the panel's data sets; the plots take it at the
  // next dispatch.
  void update(set_t& set) {
    set.next();
    for (unsigned p = 0; p < kProbes; ++p) {
      auto& probe = const_cast<TavaMonitorData&>(panel().probes()[p]);
      probe.dispatch(set.bps[p]);
      probe.dispatch(set.rev[p]);
    }
  }
  // An hour of sets into the data sets, then a full refresh.
  void fill(set_t& set) {
    dispatch(set);  // the history plot makes its stage keep an hour
    for (unsigned n = 1; n < kHourSets; ++n)
      update(set);
    dispatch(set);
    panel().plotMode(true);
    panel().refresh();
    panel().plotMode(false);
    drawn();
  }
  void drawn() {
    Fl::flush();
    XSync(fl_display, False);
  }
};

bench_t* gBench = nullptr;
set_t* gSet = nullptr;

void pageRedraw(benchmark::State& state) {
  Fl_Widget* area = gBench->panel()._plotArea;
  for (auto _ : state) {
    area->damage(FL_DAMAGE_ALL);
    gBench->drawn();
  }
  state.SetItemsProcessed(state.iterations());
}

void dataUpdate(benchmark::State& state) {
  for (auto _ : state)
    gBench->update(*gSet);
  state.SetItemsProcessed(state.iterations());
}

void setUpdate(benchmark::State& state) {
  for (auto _ : state)
    gBench->dispatch(*gSet);
  state.SetItemsProcessed(state.iterations());
}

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
  set_t set;
  bench.fill(set);
  gBench = &bench;
  gSet = &set;
  std::printf("history of stage 0: %u points per curve\n", bench.panel().probes()[0].points());
  benchmark::RegisterBenchmark("pageRedraw", pageRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("setUpdate", setUpdate)->Unit(benchmark::kMicrosecond);
  // Last: the sets it adds wait for the plots' next dispatch.
  benchmark::RegisterBenchmark("dataUpdate", dataUpdate)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  if (const double rate = reporter.median("pageRedraw"); rate > 0)
    std::printf("page of 15 plots: redraw %.2f ms, %.3f of the 50 ms budget (goal %.0f ms: %.2f of it)\n", 1e3 / rate,
                1 / kBudgetSeconds / rate, kRedrawGoal * 1e3, 1 / kRedrawGoal / rate);
  if (const double rate = reporter.median("dataUpdate"); rate > 0)
    std::printf("data sets' update per set: %.1f us, %.4f of the 2 ms between sets (goal %.0f us: %.2f of it)\n",
                1e6 / rate, 1e6 / kSetMicros / rate, kUpdateGoal * 1e6, 1 / kUpdateGoal / rate);
  if (const double rate = reporter.median("setUpdate"); rate > 0)
    std::printf("whole update per set (every plot's dispatch too): %.1f us, %.4f of the 2 ms between sets\n",
                1e6 / rate, 1e6 / kSetMicros / rate);
  std::printf("machine load (1, 5, 15 min): %.1f %.1f %.1f on %ld cores\n", load[0], load[1], load[2],
              sysconf(_SC_NPROCESSORS_ONLN));
  bench.stop();
  return 0;
}
