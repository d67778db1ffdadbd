// tqpipe: runs the server's processing pipeline on a configuration file
// and a raw capture (or its text form), without a server, as fast as it can,
// and prints one line per data set. It is how a person checks a capture by
// eye. Run "tqpipe --help" for the output format.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "TavaConfig.h"
#include "TavaProcessor.h"
#include "TavaProcessorHost.h"
#include "UtilString.h"

namespace {

const char* const kHelp = R"(usage: tqpipe [--board N] CONFIG CAPTURE

Replays CAPTURE (a raw capture or its comma-separated text form) through the
processing pipeline built for A/D board N [0] of the configuration file
CONFIG, unpaced, and prints one line per data set:

  REV SPEED SYNC  CH:RMS BLADES...  CH:RMS BLADES...

REV is the revolution number (0 without sync), SPEED revolutions per second,
SYNC the sync word in hexadecimal (0: not synchronised); then for every
channel with a probe its number, the clearance from the trace's spread (mm)
and per blade POSITION/CLEARANCE (fraction of the revolution, mm; a negative
clearance is a rejected blade), or "-" when the channel has no record for
that revolution. A revolution whose data are not valid carries a "!" after
the channel number.

Exit status: 0 after the whole capture, 1 when the replay failed, 2 for bad
arguments, a configuration that does not load or a pipeline that cannot be
built.
)";

// Hands out time as if the capture's blocks were long due, so the replay
// never waits for the clock.
class PipeHost : public TavaProcessorHost {
 public:
  explicit PipeHost(const TavaConfig& config) : _config(config) {}
  const TavaConfig& config() const override { return _config; }
  UtilTime64 now() const override {
    return UtilTime64(uint64_t(_clock.fetch_add(uint64_t(1) << 40, std::memory_order_relaxed)));
  }
  // Output thread: every set is printed as it comes.
  void onData(const TavaData::set_t& set) override { printSet(set); }
  void onError() override {}
  void onWarning(const char* text) override { std::fprintf(stderr, "tqpipe: %s\n", text); }

  static void printSet(const TavaData::set_t& set);

 private:
  const TavaConfig& _config;
  mutable std::atomic<uint64_t> _clock{0};
};

void PipeHost::printSet(const TavaData::set_t& set) {
  const TavaData* first = nullptr;
  for (const TavaData& r : set.revData)
    if (r && !first)
      first = &r;
  if (!first)
    return;
  const TavaData::rev_t& head = (*first)->rev;
  std::string line;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%" PRIu64 " %.3f %08x", head.revFirst, double(head.speed), head.syncInfo);
  line += buf;
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
    const TavaData& rev = set.revData[k];
    const TavaData& bps = set.bpsData[k];
    if (!rev || !bps) {
      continue;
    }
    std::snprintf(buf, sizeof buf, "  %u%s:%.3f", k, rev->rev.valid ? "" : "!", double(bps->bps.rms));
    line += buf;
    for (unsigned b = 0; b < bps->bps.numBlades; ++b) {
      const auto& blade = bps->bps.single.data[b];
      std::snprintf(buf, sizeof buf, " %.4f/%.3f", double(blade.position), double(blade.amplitude));
      line += buf;
    }
  }
  std::puts(line.c_str());
}

[[noreturn]] void usage(const char* problem) {
  if (problem)
    std::fprintf(stderr, "tqpipe: %s\n", problem);
  std::fputs(kHelp, problem ? stderr : stdout);
  std::exit(problem ? 2 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  int board = 0;
  const char* args[2] = {};
  int nargs = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
      usage(nullptr);
    if (!std::strcmp(argv[i], "--board")) {
      char* end = nullptr;
      if (i + 1 == argc || (board = int(std::strtol(argv[++i], &end, 10)), *end) || board < 0)
        usage("--board needs a board number");
      continue;
    }
    if (nargs == 2)
      usage("too many arguments");
    args[nargs++] = argv[i];
  }
  if (nargs != 2)
    usage("a configuration file and a capture are needed");

  TavaConfig config;
  UtilString problems;
  if (!config.load(UtilString(args[0]), &problems)) {
    std::fprintf(stderr, "tqpipe: %s: the configuration does not load%s%s\n", args[0], problems.len() ? ": " : "",
                 problems.str());
    return 2;
  }
  if (index_t(board) >= config.numDaqs()) {
    std::fprintf(stderr, "tqpipe: %s has no A/D board %d\n", args[0], board);
    return 2;
  }
  PipeHost host(config);
  host._configRole = board;
  host._dataFile = args[1];
  UtilString errors;
  std::unique_ptr<TavaProcessor> proc(TavaProcessor::create(&host, errors));
  if (!proc) {
    std::fprintf(stderr, "tqpipe: %s\n", errors.str());
    return 2;
  }
  proc->start();
  // The reader ends with the message "." once the pipeline has taken every
  // block it could use.
  while (!proc->error())
    UtilTime64::timeOut(10000);
  std::string message = proc->error();
  proc->stop();
  std::fflush(stdout);
  if (message != ".") {
    std::fprintf(stderr, "tqpipe: %s: %s\n", args[1], message.c_str());
    return 1;
  }
  return 0;
}
