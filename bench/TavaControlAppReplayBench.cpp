// Replay and CSV export in the operator program, on a 15-minute full-rate
// recording of one host (four probes of 50 blades at 100 revolutions per
// second):
// - replay as fast as it goes: the window's replay step, record by record,
//   with the monitor's slots filled and dispatched but nothing drawn,
//   against the recording's length. Goal: at least 20 times real time.
// - the File menu's CSV export of the file, against the export tool's CSV
//   conversion of the same file in the same run. Goal: within 1.5 times.
// Needs an X display: run it under xvfb-run. The window broadcasts
// discovery, so the benchmark runs in a network namespace of its own, with
// a temporary HOME for the preferences. Files go to $TQ_BENCH_DIR (default
// /tmp). One run of each by default (a pass over 15 minutes takes a while);
// --benchmark_repetitions=3 gives medians. Compare the ratios, not absolute
// times: the machine is shared.
#include "TQcontrolTestSupport.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchRateReporter.h"
#include "BenchRecording.h"
#include "TavaExportDriver.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSeconds = 900;
constexpr unsigned kRevolutions = kSeconds * bench::kRevsPerSecond;

class bench_t : public tqcontrol::AppTest {
 public:
  void TestBody() override {}
  bool start() {
    SetUp();
    if (!_app)
      return false;
    const char* dir = std::getenv("TQ_BENCH_DIR");
    folder = std::string(dir && *dir ? dir : "/tmp") + "/tqcontrol-replay-bench-" + std::to_string(getpid());
    fs::create_directories(folder + "/menu");
    fs::create_directories(folder + "/tool");
    recording = bench::record(folder, bench::recordingConfig(1), 0, kSeconds);
    return true;
  }
  void stop() {
    TearDown();
    fs::remove_all(folder);
  }
  bool paused() { return app()._replayPlay->value() == app()._replayPlay->child(0); }

  // Plays the recording from its start to the end; false when it did not
  // start.
  bool replay() {
    dialogs.files.push_back({recording});
    app()._doReplayStart();
    if (app().pageIndex() != 3)
      return false;
    while (!paused())
      app()._onIdle();
    app()._doReplayStop();
    return true;
  }
  // The File menu's export of the recording; false when it reported an
  // error.
  bool menuExport() {
    dialogs.shown.clear();
    dialogs.files.push_back({recording});
    dialogs.files.push_back({folder + "/menu"});
    app()._doExport(false);
    for (const std::string& shown : dialogs.shown)
      if (shown.rfind("alert:", 0) == 0)
        return false;
    return true;
  }
  bool toolExport() {
    std::vector<std::string> words{"TQexport", "-o", folder + "/tool/out.csv", recording};
    std::vector<char*> argv;
    for (std::string& w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    std::FILE* devnull = std::fopen("/dev/null", "w");
    const int status = TavaExportDriver::main(int(argv.size() - 1), argv.data(), devnull, stderr);
    std::fclose(devnull);
    return status == 0;
  }

  std::string folder, recording;
};

bench_t* gBench = nullptr;

void BM_Replay(benchmark::State& state) {
  for (auto _ : state)
    if (!gBench->replay())
      state.SkipWithError("replay did not start");
  state.SetItemsProcessed(int64_t(state.iterations() * kRevolutions));
}

void BM_MenuExport(benchmark::State& state) {
  for (auto _ : state)
    if (!gBench->menuExport())
      state.SkipWithError("export failed");
  state.SetItemsProcessed(int64_t(state.iterations() * kRevolutions));
}

void BM_ToolExport(benchmark::State& state) {
  for (auto _ : state)
    if (!gBench->toolExport())
      state.SkipWithError("TQexport failed");
  state.SetItemsProcessed(int64_t(state.iterations() * kRevolutions));
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::printf("no X display: run under xvfb-run -a\n");
    return 0;
  }
  bench_t bench;
  if (!bench.start()) {
    std::printf("the window could not be started (no network namespace of its own?)\n");
    return 1;
  }
  gBench = &bench;
  for (auto* b : {benchmark::RegisterBenchmark("replay", BM_Replay),
                  benchmark::RegisterBenchmark("menuExport", BM_MenuExport),
                  benchmark::RegisterBenchmark("toolExport", BM_ToolExport)})
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double replay = reporter.median("replay");
  const double menu = reporter.median("menuExport"), tool = reporter.median("toolExport");
  if (replay > 0)
    std::printf("replay runs at %.1f times real time (goal: at least 20)\n", replay / bench::kRevsPerSecond);
  if (menu > 0 && tool > 0)
    std::printf("the menu's CSV export takes %.2f times TQexport's (goal: at most 1.5)\n", tool / menu);
  bench.stop();
  return 0;
}
