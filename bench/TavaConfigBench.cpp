// Loading and saving configuration texts of 256, 1024 and 4095 stages,
// boards and racks (2.5 MB to 40 MB of text). The cost must grow linearly
// with the count: compare time per record across the three sizes (the 4095
// case holds 16 times the records of the 256 case). Build this file with
// the sanitizer flags to see the same under the address sanitizer's
// allocator, where moving blocks cost most.
#include <benchmark/benchmark.h>

#include <string>

#include "TavaConfig.h"

namespace {

void BM_ConfigLoadSave(benchmark::State& state) {
  const std::string n = std::to_string(state.range(0));
  const std::string text =
      "Begin Configuration\nnumStages = " + n + "\nnumHosts = " + n + "\nnumRacks = " + n + "\nEnd Configuration\n";
  for (auto _ : state) {
    TavaConfig c;
    UtilScanner scanner(text.data(), index_t(text.size()));
    c.load(scanner);
    const UtilString saved = c.save();
    TavaConfig back;
    UtilScanner again(saved.text(), saved.len());
    back.load(again);
    benchmark::DoNotOptimize(back.numProbes());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));  // records of each kind
}

BENCHMARK(BM_ConfigLoadSave)->Arg(256)->Arg(1024)->Arg(4095)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
