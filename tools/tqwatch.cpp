// tqwatch: prints the live data of an acquisition server, one line per
// update: rotor speed and the minimum, mean and maximum blade clearance of
// every probe, and the blade-by-blade clearances of one probe. Blades that
// the outlier test rejected are counted on the probe's line ("1 rejected")
// and shown in brackets in the blade list; they are not in min/mean/max.
// Until the server runs and every probe's signal has settled, a line every
// 5 s says what it waits for.
//
//   tqwatch [-i ms] [-t seconds] [-p probe] [-s] [-P levels] [host]
//
// host: the server (default: this machine); -i: update interval (default
// 500 ms); -t: stop after showing data for that many seconds (default:
// run until interrupted); -p: the probe whose blades are listed (default:
// the first); -s: start the server's signal simulator first (a simulated server only);
// -P: with -s, the simulator's pulse levels in percent, one for every
// channel or four separated by commas (default: the simulator's own).
// Clearances are in the configuration's display unit. Exit status 0, or 1
// when the server cannot be reached or closes the link.
#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "IpcManager.h"
#include "IpcNet.h"
#include "IpcNetTcp.h"
#include "TavaServerLink.h"
#include "TavaSimulator.h"
#include "Util.h"
#include "UtilTime64.h"

namespace {

struct options_t {
  int intervalMs = 500;
  double seconds = 0;
  std::string probe;
  bool startSimulator = false;
  std::vector<int> pulseLevels;  // empty: the simulator's own
  std::string host;
};

const char* oscText(TavaDemodulator::osc_t osc) {
  static const char* const names[] = {"off", "on", "reduced", "auto"};
  return unsigned(osc) < 4 ? names[osc] : "?";
}

const char* statusText(TavaDemodulator::status_t status) {
  static const char* const names[] = {"not locked", "carrier out of range", "no carrier", "locked"};
  return unsigned(status) < 4 ? names[status] : "?";
}

class watch_t : public TavaServerLink {
 public:
  watch_t(const IpcNet::linkdata_t& data, IpcManager* loop, const options_t& opts)
      : TavaServerLink(data, loop), _opts(opts), _start(UtilTime64::systemTime()) {
    loop->addTimeOut(WAIT_REPORT_US, _waitReport, this);
  }

  void _onRunning() override {
    if (!running() || _started)
      return;
    _started = true;
    if (_opts.startSimulator && simulated()) {
      TavaSimulator sim(config());
      for (unsigned c = 0; c < 4 && !_opts.pulseLevels.empty(); ++c)
        sim.pulseValue[c] = _opts.pulseLevels[Util::min<size_t>(c, _opts.pulseLevels.size() - 1)];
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
    _unsettled.clear();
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
    // Nothing is shown until every probe's signal has settled once: an
    // unsettled probe has no calibrated clearance yet.
    if (!_showing && !_unsettled.empty())
      return;
    if (!_showing && _opts.seconds > 0)
      manager()->addTimeOut(int64_t(_opts.seconds * 1e6), _stop, manager());
    _showing = true;
    std::printf("%7.0f rpm%s\n", speed * 60.0, line.c_str());
    if (!blades.empty())
      std::printf("%s\n", blades.c_str());
    std::fflush(stdout);
  }

  // The server went away: the loop deletes this link after the pass.
  void _onClose() override {
    std::fprintf(stderr, "tqwatch: the server closed the link\n");
    serverClosed = true;
    _closed = true;
    manager()->stop();
  }

  static inline bool serverClosed = false;

 private:
  static constexpr int64_t WAIT_REPORT_US = 5000000;

  static void _stop(void* loop) { static_cast<IpcManager*>(loop)->stop(); }

  // Every 5 s until data is shown: what it is still waiting for.
  static void _waitReport(void* self) {
    auto* watch = static_cast<watch_t*>(self);
    if (watch->_closed || watch->_showing)
      return;
    watch->_printWaiting();
    watch->manager()->addTimeOut(WAIT_REPORT_US, _waitReport, self);
  }

  void _printWaiting() {
    const double seconds = (UtilTime64::systemTime() - _start) * 1e-6;
    const TavaConfig& c = config();
    std::printf("%5.0f s  waiting for ", seconds);
    if (_started && _unsettled.empty()) {
      std::printf("the server's first data\n");
    } else if (_started) {
      std::printf("the probes' signals to settle (input range and demodulator):%s\n", _unsettled.c_str());
    } else if (!hostName().str()) {
      std::printf("the server's greeting\n");
    } else if (!c.numActives()) {
      std::printf("a configuration with probes\n");
    } else {
      std::printf("'%s' to run", c.name().text());
      // A rack driven by this server: its amplifiers settle first.
      const char* separator = "; rack settling:";
      for (index_t i = 0; i < c.numActives(); ++i) {
        const TavaConfig::probe_t& probe = c.active(i);
        if (!probe.parent || probe.parent->hostName != hostName())
          continue;
        const TavaDemodulator& d = demodulator(probe.parentIndex);
        std::printf("%s %s oscillator %s, %s", separator, probe.name.text(), oscText(d.osc), statusText(d.status));
        separator = ";";
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }

  // min/mean/max of the blades the revolution threads accepted, and how
  // many they rejected; "settling" while the server has no calibrated
  // value for the probe (its clearances are placeholders then).
  void _probeLine(const TavaConfig::probe_t& probe, const TavaData& bps, std::string& line, std::string& blades) {
    if (!bps->bps.info.valid || !bps->bps.info.stable) {
      _unsettled += std::string(" ") + probe.name.text();
      line += std::string("  ") + probe.name.text() + " settling";
      return;
    }
    const double unit = config().unitScale();
    const unsigned n = bps->bps.numBlades;
    double lo = INFINITY, hi = -INFINITY, sum = 0;
    unsigned good = 0;
    std::string list;
    char text[96];
    for (unsigned b = 0; b < n; ++b) {
      const double a = bps->bps.isMulti ? bps->bps.multi.data[b].amplitude : bps->bps.single.data[b].amplitude;
      std::snprintf(text, sizeof text, a < 0 ? " (%.2f)" : " %.2f", std::fabs(a) * unit);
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
    if (good < n) {
      std::snprintf(text, sizeof text, " (%u rejected)", n - good);
      line += text;
    }
    const bool chosen = _opts.probe.empty() ? blades.empty() : _opts.probe == probe.name.text();
    if (chosen && blades.empty())
      blades = "    " + std::string(probe.name.text()) + " blades:" + list;
  }

  const options_t& _opts;
  const UtilTime64 _start;
  bool _started = false;  // the server runs and was asked for data
  bool _showing = false;  // data lines are printed
  bool _closed = false;
  std::string _unsettled;  // probes of the last set without calibrated values
};

void usage() {
  std::fputs("usage: tqwatch [-i ms] [-t seconds] [-p probe] [-s] [-P levels] [host]\n", stderr);
  std::exit(2);
}

// "40" or "40,34,46,30": percent levels, 0..100 as the simulator takes them.
bool parseLevels(const char* text, std::vector<int>& levels) {
  for (const char* p = text;;) {
    char* end;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v < 0 || v > TavaSimulator::MAX_LEVEL)
      return false;
    levels.push_back(int(v));
    if (*end == 0)
      return levels.size() == 1 || levels.size() == 4;
    if (*end != ',')
      return false;
    p = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  options_t opts;
  for (int c; (c = getopt(argc, argv, "i:t:p:sP:h")) != -1;) {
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
      case 'P':
        if (!parseLevels(optarg, opts.pulseLevels))
          usage();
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
  loop.run();
  return watch_t::serverClosed ? 1 : 0;
}
