// The event loop against a bare poll() loop doing the same work in the same
// run: wake-up codes carried from another thread, and one pass over 1,000
// idle links. Compare the pairs (ratios), not the absolute times.
#include "IpcManager.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int codesPerBatch = 50000;

struct Counter {
  IpcManager* mgr;
  int received = 0;
};

void countCode(int, void* arg) {
  auto* c = static_cast<Counter*>(arg);
  if (++c->received == codesPerBatch)
    c->mgr->stop();
}

// Codes written by one thread, read and dispatched by the loop.
void BM_WakeUpLoop(benchmark::State& state) {
  IpcManager mgr("bench", false);
  Counter counter{&mgr};
  mgr.setWakeUp(countCode, &counter);
  for (auto _ : state) {
    counter.received = 0;
    std::thread writer([&mgr] {
      for (int i = 0; i < codesPerBatch; ++i)
        mgr.wakeUp(i);
    });
    mgr.run();
    writer.join();
  }
  state.SetItemsProcessed(state.iterations() * codesPerBatch);
}
BENCHMARK(BM_WakeUpLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same over a bare pipe: poll, then read one 4-byte code per wake.
void BM_WakeUpBarePoll(benchmark::State& state) {
  int ends[2];
  if (::pipe(ends) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  for (auto _ : state) {
    std::thread writer([w = ends[1]] {
      for (int i = 0; i < codesPerBatch; ++i)
        if (::write(w, &i, sizeof i) != sizeof i)
          return;
    });
    int received = 0, code = 0;
    pollfd p{ends[0], POLLIN, 0};
    while (received < codesPerBatch) {
      if (::poll(&p, 1, -1) > 0 && ::read(ends[0], &code, sizeof code) == sizeof code)
        ++received;
    }
    benchmark::DoNotOptimize(code);
    writer.join();
  }
  ::close(ends[0]);
  ::close(ends[1]);
  state.SetItemsProcessed(state.iterations() * codesPerBatch);
}
BENCHMARK(BM_WakeUpBarePoll)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int idleLinks = 1000;

bool raiseDescriptorLimit() {
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2 * idleLinks + 64) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4 * idleLinks);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur >= 2 * idleLinks + 64;
}

struct IdleLink : IpcLink {
  using IpcLink::IpcLink;
  void _onInput() override {}
};

// One pass (update) over 1,000 links of which none is ready; idle work is
// set, so the wait does not block.
void BM_IdlePassLoop(benchmark::State& state) {
  if (!raiseDescriptorLimit()) {
    state.SkipWithError("descriptor limit");
    return;
  }
  IpcManager mgr("bench", false);
  std::vector<int> peers;
  for (int i = 0; i < idleLinks; ++i) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    new IdleLink(fds[0], &mgr);
    peers.push_back(fds[1]);
  }
  int idle = 0;
  mgr.setIdle([](void* n) { ++*static_cast<int*>(n); }, &idle);
  for (auto _ : state)
    mgr.update();
  benchmark::DoNotOptimize(idle);
  for (int fd : peers)
    ::close(fd);
}
BENCHMARK(BM_IdlePassLoop)->Unit(benchmark::kMicrosecond);

// The same with a bare poll over a prepared array and a scan of the results.
void BM_IdlePassBarePoll(benchmark::State& state) {
  if (!raiseDescriptorLimit()) {
    state.SkipWithError("descriptor limit");
    return;
  }
  std::vector<int> fds;
  std::vector<pollfd> set;
  for (int i = 0; i < idleLinks; ++i) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    fds.push_back(pair[0]);
    fds.push_back(pair[1]);
    set.push_back(pollfd{pair[0], POLLIN, 0});
  }
  int ready = 0;
  for (auto _ : state) {
    if (::poll(set.data(), set.size(), 0) > 0)
      for (const pollfd& p : set)
        ready += p.revents != 0;
  }
  benchmark::DoNotOptimize(ready);
  for (int fd : fds)
    ::close(fd);
}
BENCHMARK(BM_IdlePassBarePoll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
