// Fan-out of one simulated TQserver (rotor at 4000 rpm, demonstration
// configuration) to 1, 10 and 50 clients that each ask for data every 50 ms.
// Per client count it reports, over 5 s of data:
//   blocks_per_client_s  data blocks each client received per second (20 at
//                        a 50 ms interval)
//   late_blocks          blocks that came more than two intervals of record
//                        time after the previous one (sets dropped; goal 0)
//   server_cpu           the server's CPU seconds per second of data (goal
//                        below 1 core at 50 clients)
// The server runs as its own host in tests/sandbox; the program re-runs
// itself there (root, or user namespaces).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "../tests/integration/TQserverSupport.h"
#include "TavaConfig.h"
#include "TavaSimulator.h"

namespace {

using tqserver::Client;

constexpr double kSeconds = 5;
constexpr uint64_t kIntervalUs = 50000;

tqserver::Server* g_server = nullptr;

double cpuSeconds(pid_t pid) {
  std::string stat = tqserver::readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(')');
  unsigned long utime = 0, stime = 0;
  if (at == std::string::npos ||
      std::sscanf(stat.c_str() + at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return 0;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void BM_FanOut(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < n; ++i) {
    clients.push_back(std::make_unique<Client>());
    if (!clients.back()->connect()) {
      state.SkipWithError("cannot connect");
      return;
    }
    clients.back()->send("data 50\n");
  }
  double blocks = 0, late = 0, cpu = 0;
  for (auto _ : state) {
    std::vector<uint64_t> last(size_t(n), 0);
    const double cpu0 = cpuSeconds(g_server->pid);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
    while (std::chrono::steady_clock::now() < end) {
      for (int i = 0; i < n; ++i) {
        Client& c = *clients[size_t(i)];
        while (c.fill(0)) {
        }
        while (c.buffer.find('\n') != std::string::npos) {
          const std::string l = c.line(0);
          const std::string block = c.skipBlock(l);
          if (l.rfind("data ", 0) != 0 || block.size() < 24)
            continue;
          uint64_t t = 0;
          std::memcpy(&t, block.data() + 16, 8);
          if (last[size_t(i)] && t > last[size_t(i)] + 2 * kIntervalUs)
            ++late;
          if (last[size_t(i)])
            ++blocks;
          last[size_t(i)] = t;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    cpu = cpuSeconds(g_server->pid) - cpu0;
    state.SetIterationTime(kSeconds);
  }
  state.counters["blocks_per_client_s"] = blocks / n / kSeconds;
  state.counters["late_blocks"] = late;
  state.counters["server_cpu"] = cpu / kSeconds;
}

BENCHMARK(BM_FanOut)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The server with its simulator at 4000 rpm; false when it does not run.
bool startServer(tqserver::Server& server) {
  std::string text = tqserver::demoConfig("tqbench");
  std::system("mkdir -p /var/lib/qhx/config");
  std::ofstream("/var/lib/qhx/config/vantrel2.cfg") << text;
  if (!server.start({"-s"}, "/var/lib/qhx/server.log"))
    return false;
  Client c;
  if (!c.connect() || c.expect("running", 20) != "running 1\r\n")
    return false;
  TavaConfig config;
  UtilScanner s(text.data(), index_t(text.size()));
  config.load(s);
  TavaSimulator sim(config);
  sim.speedValue = 4000;
  sim.start = true;
  c.send("simulator 64\n" + std::string(reinterpret_cast<const char*>(&sim), sizeof sim));
  c.send("data 50\n");
  return c.expect("data", 20) != "";
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("TQ_SANDBOX_INNER")) {
    std::string self(4096, '\0');
    const ssize_t len = readlink("/proc/self/exe", self.data(), self.size());
    if (len <= 0)
      return 1;
    self.resize(size_t(len));
    std::string cmd = std::string("'") + TQ_SOURCE_DIR + "/tests/sandbox' -n tqbench '" + self + "'";
    for (int i = 1; i < argc; ++i)
      cmd += std::string(" '") + argv[i] + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
  }
  tqserver::Server server;
  if (!startServer(server)) {
    std::fprintf(stderr, "the server did not start:\n%s\n", server.log().c_str());
    return 1;
  }
  g_server = &server;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.stop();
  return 0;
}
