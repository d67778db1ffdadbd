// Writing and reading a native data file of a 15-minute full-rate recording
// (60,000 blade-pass records of 30 blades and 9,000 compressed revolution
// records, about 170 MB) against a plain sequential write()/read() of the
// same bytes in 1 MiB pieces, in the same run. The plain writer also writes
// under a temporary name and renames, as the data file does. Files go to
// $TQ_BENCH_DIR (default /tmp; a tmpfs such as /dev/shm leaves the disk's
// write-back out of the figures). Prints the ratios of each pair (medians
// of the repetitions): compare those, not absolute times, since the
// machine is shared. Reading is also measured as pairs of one plain read
// and one file read in turn, which meet the same load from others, and
// so is the floor under the record API: the bytes read as the reader
// reads them, each record copied into memory of its own and nothing else.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchInTurn.h"
#include "BenchRateReporter.h"
#include "TavaFile.h"

namespace {

constexpr unsigned kBps = 60000;
constexpr unsigned kRevs = 9000;
constexpr unsigned kBlades = 30;
constexpr uint64_t kSeconds = 900;
constexpr size_t kChunk = 1 << 20;
constexpr size_t kReaderPiece = 256 << 10;  // the data-file reader's

struct Recording {
  TavaConfig config;
  std::vector<TavaData> records;  // in time order
  std::string bytes;              // the records as the file stores them
  std::string path;               // a data file of them, written once
  std::string plainPath;

  Recording() {
    config.insertDaq(0, UtilToken("Host1"));
    const UtilTime64 t0 = UtilTime64(uint64_t(1700000000) * 1000000);
    unsigned revs = 0;
    for (unsigned k = 0; k < kBps; ++k) {
      const UtilTime64 t = t0 + int64_t(k * (kSeconds * 1000000 / kBps));
      // A trace every 100 ms among the blade passes.
      if (revs < kRevs && uint64_t(k) * kRevs >= uint64_t(revs) * kBps) {
        TavaData r = TavaData::allocateRev(0);
        r->time = t;
        r->rev.channel = uint8_t(revs % 4);
        for (unsigned i = 0; i < TavaData::REV_BLOCKSIZE; ++i)
          r->rev.data[i] = {int16_t(i), int16_t(i + 40), int16_t(i - 30), 0};
        records.push_back(r.compressRev());
        ++revs;
      }
      TavaData b = TavaData::allocateSingleBps(0, kBlades);
      b->time = t;
      b->bps.channel = uint8_t(k % 4);
      b->bps.single.revNum = k;
      for (unsigned i = 0; i < kBlades; ++i)
        b->bps.single.data[i] = {1.0f + 0.01f * float(i), 0.03f * float(i)};
      records.push_back(b);
    }
    for (const TavaData& r : records)
      bytes.append(reinterpret_cast<const char*>(&*r) + 4, r->size - 4);
    const char* dir = std::getenv("TQ_BENCH_DIR");
    const std::string base = std::string(dir && *dir ? dir : "/tmp") + "/tqbench-" + std::to_string(getpid());
    path = base + ".qrx";
    plainPath = base + ".bin";
    write(path);
  }
  ~Recording() {
    std::remove(path.c_str());
    std::remove(plainPath.c_str());
  }

  void write(const std::string& name) const {
    std::unique_ptr<TavaFile> f(TavaFile::create(config, UtilString(name.c_str())));
    for (const TavaData& r : records)
      f->write(r);
  }
};

Recording& recording() {
  static Recording r;
  return r;
}

void BM_FileWrite(benchmark::State& state) {
  Recording& rec = recording();
  const std::string name = rec.path + ".w";
  for (auto _ : state)
    rec.write(name);
  std::remove(name.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rec.bytes.size()));
  state.counters["records"] = double(rec.records.size());
}

void BM_PlainWrite(benchmark::State& state) {
  Recording& rec = recording();
  for (auto _ : state) {
    const std::string temp = rec.plainPath + ".temp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t at = 0; at < rec.bytes.size(); at += kChunk) {
      const size_t n = std::min(kChunk, rec.bytes.size() - at);
      if (::write(fd, rec.bytes.data() + at, n) != ssize_t(n))
        state.SkipWithError("write failed");
    }
    ::close(fd);
    std::rename(temp.c_str(), rec.plainPath.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rec.bytes.size()));
}

void fileRead(const Recording& rec, benchmark::State& state) {
  std::unique_ptr<TavaFile> f(TavaFile::open(UtilString(rec.path.c_str())));
  size_t n = 0;
  while (TavaData d = f->read())
    ++n;
  if (n != rec.records.size())
    state.SkipWithError("records lost");
}

// The plain reader's buffer is page-aligned, as the file offsets it reads
// from are: a buffer a few bytes past them modulo 4 KiB would make the
// kernel's copy up to 4 times slower, and the reference a matter of where
// the heap put it.
struct pagebuffer_t {
  char* data = static_cast<char*>(std::aligned_alloc(4096, kChunk));
  ~pagebuffer_t() { std::free(data); }
};

void plainRead(const Recording& rec, const pagebuffer_t& buf) {
  const int fd = ::open(rec.path.c_str(), O_RDONLY);
  size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data, kChunk)) > 0)
    total += size_t(n);
  ::close(fd);
  benchmark::DoNotOptimize(total);
}

// The stored records copied one by one into a block of their own, from
// 256 KiB pieces read from page-aligned offsets into a page-aligned
// buffer, as the data-file reader reads; the records' sizes come from the
// recording, so nothing is parsed, checked or allocated.
void copyRead(const Recording& rec, const pagebuffer_t& buf, char* block) {
  const int fd = ::open(rec.path.c_str(), O_RDONLY);
  ssize_t have = ::read(fd, buf.data, kReaderPiece);
  TavaFileFormat::header_t header;
  std::memcpy(&header, buf.data, sizeof(header));
  size_t at = header.dataStart;
  for (const TavaData& r : rec.records) {
    char* out = block;
    for (size_t n = r->size - TavaFileFormat::RECORD_SKIP; n > 0;) {
      if (at == size_t(have)) {
        have = ::read(fd, buf.data, kReaderPiece);
        at = 0;
      }
      const size_t k = std::min(n, size_t(have) - at);
      std::memcpy(out, buf.data + at, k);
      out += k;
      at += k;
      n -= k;
    }
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
  }
  ::close(fd);
}

void BM_FileRead(benchmark::State& state) {
  Recording& rec = recording();
  for (auto _ : state)
    fileRead(rec, state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rec.bytes.size()));
}

void BM_PlainRead(benchmark::State& state) {
  Recording& rec = recording();
  pagebuffer_t buf;
  for (auto _ : state)
    plainRead(rec, buf);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rec.bytes.size()));
}

// A plain read and a file read in turn, each timed on its own.
void BM_ReadPairs(benchmark::State& state) {
  Recording& rec = recording();
  pagebuffer_t buf;
  in_turn_t turns;
  for (auto _ : state)
    turns.run([&] { plainRead(rec, buf); }, [&] { fileRead(rec, state); });
  turns.report(state, "file");
}

// A plain read and a pass of copyRead() in turn.
void BM_CopyPairs(benchmark::State& state) {
  Recording& rec = recording();
  pagebuffer_t buf;
  std::vector<char> block(TavaData::MAX_RECORD_SIZE);
  in_turn_t turns;
  for (auto _ : state)
    turns.run([&] { plainRead(rec, buf); }, [&] { copyRead(rec, buf, block.data()); });
  turns.report(state, "copy");
}

BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_FileWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_FileRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_ReadPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->MinTime(2);
BENCHMARK(BM_CopyPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rate_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto rate = [&](const char* name) { return reporter.counter(name, "bytes_per_second"); };
  // The plain pass's CPU time over the file's: the share of the plain
  // rate in CPU time.
  auto cpu = [&](const char* file, const char* plain) {
    const double f = reporter.cpuTime(file), p = reporter.cpuTime(plain);
    return f > 0 && p > 0 ? p / f : 0.0;
  };
  if (rate("BM_PlainWrite") > 0 && rate("BM_FileWrite") > 0)
    std::printf("data-file writing: %.2f of the plain sequential write's bytes per second (%.2f in CPU time)\n",
                rate("BM_FileWrite") / rate("BM_PlainWrite"), cpu("BM_FileWrite", "BM_PlainWrite"));
  if (rate("BM_PlainRead") > 0 && rate("BM_FileRead") > 0)
    std::printf("data-file reading: %.2f of the plain sequential read's bytes per second (%.2f in CPU time)\n",
                rate("BM_FileRead") / rate("BM_PlainRead"), cpu("BM_FileRead", "BM_PlainRead"));
  if (reporter.counter("BM_ReadPairs", "file_rate_share") > 0)
    std::printf("data-file reading, in turn with plain reads: %.2f of their bytes per second (%.2f in CPU time)\n",
                reporter.counter("BM_ReadPairs", "file_rate_share"),
                reporter.counter("BM_ReadPairs", "file_cpu_share"));
  if (reporter.counter("BM_CopyPairs", "copy_rate_share") > 0)
    std::printf("the records only copied into memory of their own, in turn with plain reads: %.2f of their bytes per "
                "second (%.2f in CPU time)\n",
                reporter.counter("BM_CopyPairs", "copy_rate_share"),
                reporter.counter("BM_CopyPairs", "copy_cpu_share"));
  benchmark::Shutdown();
  return 0;
}
