// The operator program's window against the monitor's redraw budget of
// 50 ms: start-up to the first shown window with 20 configurations in the
// preferences (each the demonstration configuration, read from its file),
// and a page switch (main page to an editor page and back, each drawn).
// Each pass waits for the X server to finish drawing. Prints the medians
// against the goals (start-up 300 ms, page switch 20 ms) and the budget.
// Needs an X display (run it under xvfb-run) and a network namespace of
// its own, which it makes (root, or user namespaces): the window sends a
// discovery broadcast at start.
#include <benchmark/benchmark.h>

#include "BenchRateReporter.h"
#include "TavaControlApp.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kConfigs = 20;
constexpr double kBudgetSeconds = 0.050, kStartGoal = 0.300, kSwitchGoal = 0.020;

// Preferences in a fresh HOME listing kConfigs configuration files.
std::string prepareHome() {
  char folder[] = "/tmp/tqcontrolbenchXXXXXX";
  if (!mkdtemp(folder))
    return "";
  setenv("HOME", folder, 1);
  std::ifstream demo(std::string(TQ_SOURCE_DIR) + "/scripts/demo.cfg");
  const std::string text((std::istreambuf_iterator<char>(demo)), {});
  const std::string fullName = "fullName = \"";
  const size_t at = text.find(fullName), end = text.find('\n', at);
  Fl_Preferences prefs(Fl_Preferences::USER, "Orvo", "TQcontrol");
  for (int i = 0; i < kConfigs; ++i) {
    std::string own = text;
    own.replace(at, end - at, fullName + "TQ-bench-" + std::to_string(i) + "\"");
    // One host's names alike for its rack and its board: the registry
    // would otherwise merge them into the configuration, which then counts
    // as changed and is offered for saving at exit.
    own.replace(own.find("altNames = \"localhost\""), 22, "altNames = \"\"");
    const std::string path = std::string(folder) + "/rig" + std::to_string(i) + ".cfg";
    std::ofstream(path) << own;
    prefs.set(Fl_Preferences::Name("configfile[%d]", i), path.c_str());
  }
  prefs.set("numconfigs", kConfigs);
  return folder;
}

void drawn(Fl_Window* window) {
  while (!window->shown() || window->damage())
    Fl::wait(0);
  Fl::flush();
  XSync(fl_display, False);
}

std::unique_ptr<TavaControlApp> startWindow() {
  auto window = std::make_unique<TavaControlApp>(0, 0, 960, 720, "TQcontrol");
  char name[] = "TQcontrol";
  char* argv[] = {name, nullptr};
  window->start(1, argv);
  drawn(window.get());
  return window;
}

void startUp(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<TavaControlApp> window = startWindow();
    if (window->configs() != kConfigs)
      state.SkipWithError("the configurations were not read");
    state.PauseTiming();
    window.reset();
    Fl::wait(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

void pageSwitch(benchmark::State& state) {
  std::unique_ptr<TavaControlApp> window = startWindow();
  for (auto _ : state) {
    window->_doPage(1, 0);
    drawn(window.get());
    window->_doPage(0, 0);
    drawn(window.get());
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

BENCHMARK(startUp)->Name("startUp")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(pageSwitch)->Name("pageSwitch")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::printf("no X display: run under xvfb-run -a\n");
    return 0;
  }
  fl_open_display();  // before leaving the network: the display stays reachable
  if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
    std::printf("cannot make a network namespace of its own (needs root): not run\n");
    return 0;
  }
  const std::string home = prepareHome();
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double start = reporter.median("startUp"), turn = reporter.median("pageSwitch");
  if (start > 0 && turn > 0) {
    std::printf("start-up with %d configurations: %.1f ms, %.2f of the 300 ms goal, %.2f of the 50 ms budget\n",
                kConfigs, 1e3 / start, 1 / start / kStartGoal, 1 / start / kBudgetSeconds);
    std::printf("page switch: %.2f ms, %.3f of the 20 ms goal, %.3f of the 50 ms budget\n", 1e3 / turn,
                1 / turn / kSwitchGoal, 1 / turn / kBudgetSeconds);
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
