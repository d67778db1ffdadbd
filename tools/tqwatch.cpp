// tqwatch: prints the live data of an acquisition server, one line per
// update: rotor speed and the minimum, mean and maximum blade clearance of
// every probe, and the blade-by-blade clearances of one probe.
//
//   tqwatch [-i ms] [-t seconds] [-p probe] [-s] [host]
//
// host: the server (default: this machine); -i: update interval (default
// 500 ms); -t: stop after that many seconds (default: run until
// interrupted); -p: the probe whose blades are listed (default: the first);
// -s: start the server's signal simulator first (a simulated server only).
// Clearances are in the configuration's display unit. Exit status 0, or 1
// when the server cannot be reached or closes the link.
#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "IpcManager.h"
#include "IpcNet.h"
#include "IpcNetTcp.h"
#include "TavaServerLink.h"
#include "TavaSimulator.h"

namespace {

struct options_t {
  int intervalMs = 500;
  double seconds = 0;
  std::string probe;
  bool startSimulator = false;
  std::string host;
};

class watch_t : public TavaServerLink {
 public:
  watch_t(const IpcNet::linkdata_t& data, IpcManager* loop, const options_t& opts)
      : TavaServerLink(data, loop), _opts(opts) {}

  void _onRunning() override {
    if (!running() || _started)
      return;
    _started = true;
    if (_opts.startSimulator && simulated()) {
      TavaSimulator sim(config());
      sim.start = true;
      simulator(sim);
    }
    data(_opts.intervalMs / 1000.0);
    std::printf("watching '%s' on %s (%s acquisition), clearances in %s\n", config().name().text(), hostName().text(),
                simulated() ? "simulated" : "board", config().unitName());
    std::fflush(stdout);
  }

  void _onData() override {
    const TavaConfig& c = config();
    const TavaData::set_t& set = data();
    double speed = 0;
    std::string line, blades;
    for (unsigned ch = 0; ch < TavaData::NUM_CHANNELS; ++ch) {
      const TavaData& bps = set.bpsData[ch];
      if (!bps || set.hostIndex >= c.numDaqs())
        continue;
      const TavaConfig::probe_t* probe = c.daq(set.hostIndex).channels[ch].probe;
      if (!probe)
        continue;
      speed = bps->bps.speed;
      _probeLine(*probe, bps, line, blades);
    }
    std::printf("%7.0f rpm%s\n", speed * 60.0, line.c_str());
    if (!blades.empty())
      std::printf("%s\n", blades.c_str());
    std::fflush(stdout);
  }

  // The server went away: the loop deletes this link after the pass.
  void _onClose() override {
    std::fprintf(stderr, "tqwatch: the server closed the link\n");
    serverClosed = true;
    manager()->stop();
  }

  static inline bool serverClosed = false;

 private:
  // min/mean/max of the blades the revolution threads accepted.
  void _probeLine(const TavaConfig::probe_t& probe, const TavaData& bps, std::string& line, std::string& blades) {
    const double unit = config().unitScale();
    const unsigned n = bps->bps.numBlades;
    double lo = INFINITY, hi = -INFINITY, sum = 0;
    unsigned good = 0;
    std::string list;
    char text[64];
    for (unsigned b = 0; b < n; ++b) {
      const double a = bps->bps.isMulti ? bps->bps.multi.data[b].amplitude : bps->bps.single.data[b].amplitude;
      std::snprintf(text, sizeof text, " %.2f", a * unit);
      list += text;
      if (a < 0)
        continue;
      lo = std::min(lo, a);
      hi = std::max(hi, a);
      sum += a;
      ++good;
    }
    if (good)
      std::snprintf(text, sizeof text, "  %s %.2f/%.2f/%.2f", probe.name.text(), lo * unit, sum / good * unit,
                    hi * unit);
    else
      std::snprintf(text, sizeof text, "  %s -", probe.name.text());
    line += text;
    const bool chosen = _opts.probe.empty() ? blades.empty() : _opts.probe == probe.name.text();
    if (chosen && blades.empty())
      blades = "    " + std::string(probe.name.text()) + " blades:" + list;
  }

  const options_t& _opts;
  bool _started = false;
};

void usage() {
  std::fputs("usage: tqwatch [-i ms] [-t seconds] [-p probe] [-s] [host]\n", stderr);
  std::exit(2);
}

void stopTimer(void* loop) { static_cast<IpcManager*>(loop)->stop(); }

}  // namespace

int main(int argc, char** argv) {
  options_t opts;
  for (int c; (c = getopt(argc, argv, "i:t:p:sh")) != -1;) {
    switch (c) {
      case 'i':
        opts.intervalMs = std::atoi(optarg);
        break;
      case 't':
        opts.seconds = std::atof(optarg);
        break;
      case 'p':
        opts.probe = optarg;
        break;
      case 's':
        opts.startSimulator = true;
        break;
      default:
        usage();
    }
  }
  if (optind + 1 < argc || opts.intervalMs <= 0 || !(opts.seconds >= 0))
    usage();
  opts.host = optind < argc ? argv[optind] : IpcNet::hostName().text();

  IpcManager loop("tqwatch", false);
  IpcNet::linkdata_t data;
  if (!IpcNetTcp::openTcpConnection(opts.host.c_str(), TavaServerLink::LISTEN_PORT, data)) {
    std::fprintf(stderr, "tqwatch: can not connect to '%s' on port %d\n", opts.host.c_str(),
                 int(TavaServerLink::LISTEN_PORT));
    return 1;
  }
  new watch_t(data, &loop, opts);  // owned by the loop
  if (opts.seconds > 0)
    loop.addTimeOut(int64_t(opts.seconds * 1e6), stopTimer, &loop);
  loop.run();
  return watch_t::serverClosed ? 1 : 0;
}
