// Items per second handed from one thread to another through UtilFifo,
// against a mutex-protected std::deque of the same bound doing the same
// transfer in the same run. Prints both rates (medians over repetitions)
// and their ratio at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRateReporter.h"
#include "UtilFifo.h"

namespace {

constexpr index_t kCapacity = 1024;   // the ring size of the server's data sets
constexpr uint64_t kBatch = 1 << 20;  // items per iteration

inline void relax() { __builtin_ia32_pause(); }

struct ring_t {
  UtilFifo<uint64_t> fifo{kCapacity};
  bool push(uint64_t v) { return fifo.put(v); }
  bool pop(uint64_t& v) {
    if (fifo.isEmpty())
      return false;
    v = fifo.get();
    return true;
  }
};

struct locked_deque_t {
  std::mutex mutex;
  std::deque<uint64_t> items;
  bool push(uint64_t v) {
    std::lock_guard<std::mutex> lock(mutex);
    if (items.size() >= kCapacity)
      return false;
    items.push_back(v);
    return true;
  }
  bool pop(uint64_t& v) {
    std::lock_guard<std::mutex> lock(mutex);
    if (items.empty())
      return false;
    v = items.front();
    items.pop_front();
    return true;
  }
};

template <class Queue>
void transfer(benchmark::State& state) {
  Queue queue;
  for (auto _ : state) {
    std::thread producer([&] {
      for (uint64_t i = 0; i < kBatch;)
        if (queue.push(i))
          ++i;
        else
          relax();
    });
    uint64_t sum = 0, v = 0;
    for (uint64_t n = 0; n < kBatch;)
      if (queue.pop(v)) {
        sum += v;
        ++n;
      } else {
        relax();
      }
    producer.join();
    if (sum != kBatch * (kBatch - 1) / 2)
      state.SkipWithError("items lost or corrupted");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
}

void BM_UtilFifo(benchmark::State& state) { transfer<ring_t>(state); }
void BM_MutexDeque(benchmark::State& state) { transfer<locked_deque_t>(state); }
BENCHMARK(BM_UtilFifo)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexDeque)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ring = reporter.median("BM_UtilFifo"), locked = reporter.median("BM_MutexDeque");
  if (ring > 0 && locked > 0)
    std::printf("UtilFifo %.1f M items/s, mutex deque %.1f M items/s, ratio %.2f\n", ring / 1e6, locked / 1e6,
                ring / locked);
  benchmark::Shutdown();
  return 0;
}
