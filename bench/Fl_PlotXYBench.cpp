// Redraw of an XY plot into an 800 x 600 offscreen, frame, axes, grid,
// legend and curves, with automatic axes as the monitor's plots have them:
// 4 curves of 10^5 points, 4 of 1.8 million (an hour at one point per
// revolution at 30,000 rpm), 64 curves of 100 points, and 4 curves of 2000
// points as the reference a long curve should cost about as much as. Each
// redraw waits for the X server to finish it. Prints each redraw time
// (median over repetitions) as a share of the monitor's refresh budget of
// 50 ms, and the long curves' time against the short ones'.
// Needs an X display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include "BenchRateReporter.h"
#include "Fl_PlotCurveDataXY.h"
#include "Fl_PlotXY.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr double kBudgetSeconds = 0.050;

// A plot of `curves` curves of `points` points each: a slow wave with
// noise, like a clearance history.
std::unique_ptr<Fl_PlotXY> makePlot(int curves, int points) {
  Fl_Group::current(nullptr);
  auto plot = std::make_unique<Fl_PlotXY>(0, 0, kWidth, kHeight);
  plot->title("Clearance history");
  plot->xAxis()->title("revolution");
  plot->yAxis()->title("clearance / mm");
  plot->xAxis()->autoRange(true);
  plot->yAxis()->autoRange(true);
  std::vector<double> x(points), y(points);
  unsigned seed = 1;
  for (int c = 0; c < curves; ++c) {
    for (int i = 0; i < points; ++i) {
      seed = seed * 1103515245u + 12345u;
      x[i] = i;
      y[i] = c + std::sin(i * 20.0 / points) + ((seed >> 16) & 0xff) / 1024.0;
    }
    char title[32];
    std::snprintf(title, sizeof title, "probe %d", c + 1);
    plot->add(new Fl_PlotCurveDataXY(title, points, x.data(), y.data()));
  }
  return plot;
}

void redraw(benchmark::State& state) {
  const int curves = static_cast<int>(state.range(0)), points = static_cast<int>(state.range(1));
  std::unique_ptr<Fl_PlotXY> plot = makePlot(curves, points);
  Fl_Offscreen offscreen = fl_create_offscreen(kWidth, kHeight);
  for (auto _ : state) {
    fl_begin_offscreen(offscreen);
    plot->damage(FL_DAMAGE_ALL);
    plot->draw();
    plot->clear_damage();
    fl_end_offscreen();
    XSync(fl_display, False);
  }
  fl_delete_offscreen(offscreen);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(redraw)->Name("curves4x100000")->Args({4, 100000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(redraw)->Name("curves4x1800000")->Args({4, 1800000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(redraw)->Name("curves64x100")->Args({64, 100})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(redraw)->Name("curves4x2000")->Args({4, 2000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::printf("no X display: run under xvfb-run -a\n");
    return 0;
  }
  fl_open_display();
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double longCurves = reporter.median("curves4x100000"), manyCurves = reporter.median("curves64x100"),
               shortCurves = reporter.median("curves4x2000"), hourCurves = reporter.median("curves4x1800000");
  if (longCurves > 0 && manyCurves > 0 && shortCurves > 0) {
    const double budgetRate = 1 / kBudgetSeconds;
    std::printf("redraw of 4 x 10^5 points: %.2f ms, %.3f of the 50 ms budget\n", 1e3 / longCurves,
                budgetRate / longCurves);
    std::printf("redraw of 64 x 100 points: %.2f ms, %.3f of the 50 ms budget\n", 1e3 / manyCurves,
                budgetRate / manyCurves);
    std::printf("4 x 10^5 points against 4 x 2000: %.2f times the time\n", shortCurves / longCurves);
    if (hourCurves > 0)
      std::printf("4 x 1.8 million points: %.2f ms, %.2f times the time of 4 x 2000\n", 1e3 / hourCurves,
                  shortCurves / hourCurves);
  }
  return 0;
}
