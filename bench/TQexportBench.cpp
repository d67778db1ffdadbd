// The export tool against the I/O limit, in the same run: a plain
// sequential read of the input files plus a plain write of as many bytes as
// the tool writes, in 1 MiB pieces.
//
// - CSV export of a 15-minute full-rate recording of one host: four probes
//   of 50 blades at 100 revolutions per second (90,000 blade-pass records a
//   channel) and a compressed scope record per channel every 0.1 s, about
//   770 MB. Goal: within 3 times the I/O limit.
// - Merge of four hosts' recordings of one 90-second full-rate file each
//   (the recorder's file length), about 310 MB. Goal: within 1.5 times.
//
// Files go to $TQ_BENCH_DIR (default /tmp). Ratios are printed at the end,
// of real time and of CPU time (which the others' load does not stretch);
// compare them, not absolute times: the machine is shared. The CPU time
// is the whole process's; the export runs on one thread, so it is close
// to the real time when the machine is quiet.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRateReporter.h"
#include "BenchRecording.h"
#include "TavaExportDriver.h"
#include "TavaFile.h"

namespace {

constexpr unsigned kHosts = 4;
constexpr size_t kChunk = 1 << 20;
using bench::record;

std::string folder() {
  const char* dir = std::getenv("TQ_BENCH_DIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tqexport-bench-" + std::to_string(getpid());
}

size_t fileSize(const std::string& path) { return size_t(File64::fsize(path.c_str())); }

struct Recordings {
  TavaConfig config = bench::recordingConfig(kHosts);
  std::string dir = folder();
  std::string csvInput;                // one host, 15 minutes
  std::vector<std::string> hostFiles;  // four hosts, 90 s each
  size_t csvInputBytes = 0, csvOutputBytes = 0, mergeBytes = 0;

  Recordings() {
    File64::mkdir(dir.c_str());
    csvInput = record(dir, config, 0, 900);
    csvInputBytes = fileSize(csvInput);
    for (unsigned h = 0; h < kHosts; ++h) {
      const std::string sub = dir + "/host" + std::to_string(h);
      File64::mkdir(sub.c_str());
      hostFiles.push_back(record(sub, config, h, 90));
      mergeBytes += fileSize(hostFiles.back());
    }
  }
  ~Recordings() { std::filesystem::remove_all(dir); }
};

Recordings& recordings() {
  static Recordings r;
  return r;
}

// Runs the tool in the recordings' folder; false when it fails.
bool runTool(std::vector<std::string> words) {
  std::vector<char*> argv{const_cast<char*>("TQexport")};
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(recordings().dir);
  const int status = TavaExportDriver::main(int(argv.size() - 1), argv.data(), devnull, stderr);
  std::filesystem::current_path(previous);
  std::fclose(devnull);
  return status == 0;
}

// Reads the files and writes `out` bytes in 1 MiB pieces.
void plainIO(const std::vector<std::string>& inputs, size_t out, const std::string& output) {
  std::vector<char> buf(kChunk);
  for (const std::string& in : inputs) {
    const int fd = ::open(in.c_str(), O_RDONLY);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t at = 0; at < out; at += kChunk)
    benchmark::DoNotOptimize(::write(fd, buf.data(), std::min(kChunk, out - at)));
  ::close(fd);
}

void BM_CsvExport(benchmark::State& state) {
  Recordings& r = recordings();
  for (auto _ : state)
    if (!runTool({r.csvInput}))
      state.SkipWithError("export failed");
  const std::string csv = r.dir + "/" + TavaFile::name(r.config, 0, bench::kRecordingStart, "csv").text();
  r.csvOutputBytes = fileSize(csv);
  state.counters["csv_MB"] = double(r.csvOutputBytes) / 1e6;
  state.SetItemsProcessed(int64_t(state.iterations() * r.csvInputBytes));
}

void BM_CsvPlainIO(benchmark::State& state) {
  Recordings& r = recordings();
  if (r.csvOutputBytes == 0)
    state.SkipWithError("run BM_CsvExport first: it measures the output size");
  for (auto _ : state)
    plainIO({r.csvInput}, r.csvOutputBytes, r.dir + "/plain.csv");
  state.SetItemsProcessed(int64_t(state.iterations() * r.csvInputBytes));
}

void BM_Merge(benchmark::State& state) {
  Recordings& r = recordings();
  std::vector<std::string> words = {"-m", "-o", "merged.qrx"};
  words.insert(words.end(), r.hostFiles.begin(), r.hostFiles.end());
  for (auto _ : state)
    if (!runTool(words))
      state.SkipWithError("merge failed");
  state.SetItemsProcessed(int64_t(state.iterations() * r.mergeBytes));
}

void BM_MergePlainIO(benchmark::State& state) {
  Recordings& r = recordings();
  for (auto _ : state)
    plainIO(r.hostFiles, r.mergeBytes, r.dir + "/plain.qrx");
  state.SetItemsProcessed(int64_t(state.iterations() * r.mergeBytes));
}

BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_CsvPlainIO)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_MergePlainIO)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double csv = reporter.median("BM_CsvExport"), csvIO = reporter.median("BM_CsvPlainIO");
  const double merge = reporter.median("BM_Merge"), mergeIO = reporter.median("BM_MergePlainIO");
  auto cpu = [&](const char* work, const char* plain) {
    const double w = reporter.cpuTime(work), p = reporter.cpuTime(plain);
    return w > 0 && p > 0 ? w / p : 0.0;
  };
  if (csv > 0 && csvIO > 0)
    std::printf("CSV export takes %.2f times the plain I/O (goal: at most 3); in CPU time %.2f times\n", csvIO / csv,
                cpu("BM_CsvExport", "BM_CsvPlainIO"));
  if (merge > 0 && mergeIO > 0)
    std::printf("merge takes %.2f times the plain I/O (goal: at most 1.5); in CPU time %.2f times\n", mergeIO / merge,
                cpu("BM_Merge", "BM_MergePlainIO"));
  benchmark::Shutdown();
  return 0;
}
