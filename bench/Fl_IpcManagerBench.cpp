// The event loop run by FLTK against the core loop doing the same work in
// the same run: wake-up codes carried from another thread, and one pass
// over 1,000 idle links. Compare the pairs (ratios), not the absolute times.
#include "Fl_IpcManager.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int codesPerBatch = 50000;

void countCode(int, void* received) { ++*static_cast<int*>(received); }

// Codes written by one thread, read and dispatched by passes of the loop.
template <class manager_t>
void BM_WakeUp(benchmark::State& state) {
  manager_t mgr("bench", false);
  int received = 0;
  mgr.setWakeUp(countCode, &received);
  for (auto _ : state) {
    received = 0;
    std::thread writer([&mgr] {
      for (int i = 0; i < codesPerBatch; ++i)
        mgr.wakeUp(i);
    });
    while (received < codesPerBatch)
      mgr.update();
    writer.join();
  }
  state.SetItemsProcessed(state.iterations() * codesPerBatch);
}
BENCHMARK_TEMPLATE(BM_WakeUp, IpcManager)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_WakeUp, Fl_IpcManager)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int idleLinks = 1000;

struct IdleLink : IpcLink {
  using IpcLink::IpcLink;
  void _onInput() override {}
};

// 1,000 links on descriptors below 1024 (copies of one idle socket), which
// both loops wait on directly.
void addIdleLinks(IpcManager& mgr, int socket) {
  for (int i = 0; i < idleLinks; ++i)
    new IdleLink(::dup(socket), &mgr);
}

void noIdleWork(void*) {}

// One pass that finds nothing ready: the core loop's update() with idle work
// set (so its wait does not block), the bridge's refresh().
void BM_IdlePassCore(benchmark::State& state) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  IpcManager mgr("bench", false);
  addIdleLinks(mgr, fds[0]);
  mgr.setIdle(noIdleWork, nullptr);
  for (auto _ : state)
    mgr.update();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_IdlePassCore)->Unit(benchmark::kMicrosecond);

void BM_IdlePassBridge(benchmark::State& state) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  Fl_IpcManager mgr("bench", false);
  addIdleLinks(mgr, fds[0]);
  for (auto _ : state)
    mgr.refresh();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_IdlePassBridge)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
