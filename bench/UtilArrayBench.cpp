// Appending one item at a time: 10^6 items of 16 bytes to a UtilArray and
// 10^7 characters to a UtilString, against std::vector and std::string doing
// the same in the same run. Compare items per second of each pair.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "UtilArray.h"
#include "UtilString.h"

namespace {

struct item_t {
  uint64_t a, b;
};
static_assert(sizeof(item_t) == 16);

constexpr int kItems = 1000000;
constexpr int kChars = 10000000;

void BM_UtilArrayAppend(benchmark::State& state) {
  for (auto _ : state) {
    UtilArray<item_t> a;
    for (int i = 0; i < kItems; ++i)
      a += item_t{uint64_t(i), 1};
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_StdVectorAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<item_t> v;
    for (int i = 0; i < kItems; ++i)
      v.push_back(item_t{uint64_t(i), 1});
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_UtilStringAppend(benchmark::State& state) {
  for (auto _ : state) {
    UtilString s;
    for (int i = 0; i < kChars; ++i)
      s += char('a' + i % 26);
    benchmark::DoNotOptimize(s.text());
  }
  state.SetItemsProcessed(state.iterations() * kChars);
}

void BM_StdStringAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kChars; ++i)
      s += char('a' + i % 26);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * kChars);
}

BENCHMARK(BM_UtilArrayAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdVectorAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtilStringAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStringAppend)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
