// tqsynth: writes a raw capture (or its comma-separated text form) of a
// synthetic rotor, for replay by the server's file mode and as the exact
// reference input of processing tests. Run "tqsynth --help" for the model.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TavaData.h"
#include "TavaRawCapture.h"

namespace {

// Turns command-line options into a synthetic capture whose exact content is known in advance. The
// options are parsed and checked in full before any file is opened; a Writer then lists the
// events, if asked, and computes the scans one block at a time into a single buffer, which goes
// out as a record or as text before the next block overwrites it. Samples, tags and listed events
// all come from the same closed-form Rotor, evaluated at absolute scan numbers, so they agree with
// each other and do not drift from block to block. Errors end in fail(), which exits with status
// 2.
const char* const kHelp = R"(usage: tqsynth [options] OUTPUT

Writes NUMBER blocks of 262144 four-channel scans of a synthetic rotor to
OUTPUT: a raw capture, or with --text the comma-separated text form.

Options (defaults in brackets):
  --rate HZ           sample rate [1000000]
  --blocks N          blocks to write [4]
  --speed RPM         rotor speed at scan 0 [6000]
  --end-speed RPM     speed at scan N_total, the scan after the last one;
                      the speed changes linearly in time [the start speed]
  --phase FRAC        revolution phase at scan 0, in revolutions, 0 <= FRAC < 1 [0]
  --blades C:B        channel C (0-3) has B blades; repeat for more channels.
                      A channel without blades stays at its baseline [0:10]
  --offset C:FRAC     revolution phase at which blade 0 of channel C passes
                      its probe, 0 <= FRAC < 1 [0]
  --height COUNTS     pulse height of every blade [1000]
  --pulse C:J:COUNTS  pulse height of blade J of channel C (a shorter or a
                      longer blade)
  --width FRAC        pulse width, a fraction of one blade pitch, 0 < FRAC <= 1 [0.25]
  --baseline COUNTS   level between pulses [0]
  --noise COUNTS      uniform integer noise in -COUNTS..COUNTS [0]
  --seed N            seed of the noise generator (std::mt19937) [1]
  --no-tags           no once-per-revolution tags
  --host N            A/D board index stored in every record [0]
  --time US           time stamp of the first block, microseconds since 1970 UTC
                      [1767225600000000, 2026-01-01 00:00:00]
  --events FILE       also write every tag and blade pass as CSV lines
                      "tag,REV,SCAN" and "blade,CHANNEL,REV,BLADE,SCAN"
  --text              write the text form instead of a raw capture
  --help              this text

The model, exact to double precision. With s0 and s1 the start and end
speeds in revolutions per second, R the rate and N_total = NUMBER * 262144,
the revolution phase at scan n is

  theta(n) = PHASE + (s0 * n + (s1 - s0) * n^2 / (2 * N_total)) / R

Revolution k begins where theta = k. Its once-per-revolution tag is the first
scan at or after that point (a crossing within 1e-9 scans before a scan counts
as on it): with a constant speed and PHASE 0 that is scan ceil(k * 60 * R / rpm),
so revolution 0 is tagged at scan 0. A block lists its tags' scan numbers
within the block, at most 1072 (more is refused).

Blade J (0 .. B-1) of channel C passes its probe in revolution k where
theta = k + OFFSET_C + J / B. Around each pass the channel shows a raised
cosine of the blade's height: with d the distance from the pass in blade
pitches (|d| <= 1/2), the pulse is HEIGHT * (1 + cos(2 pi d / WIDTH)) / 2
while |d| < WIDTH / 2, else 0. A sample is round(BASELINE + pulse) plus
noise, clipped to int16; its peak lies on the scan nearest the pass.

Records: size 4528, type 0, the given host, time = TIME + block start / R
seconds (microseconds, truncated), startSample = block * 262144, every
channel osc 1, gain 1, ac 1, filter 2, status 3 (locked), range 0, stable
and valid 1, scale 10/4096 V per count, range 5 V.

The text form has one line per 16 scans, for the first scan of the 16:
"SECONDS,V0,V1,V2,V3" with each count c written as (c + 0.5 sign(c)) / 200
volts, so that the server's replay (counts = volts * 200, truncated) gives c
back and holds it for the line's 16 scans. Tags and record settings do not
exist in text.
)";

// The member initialisers are the defaults the help text quotes, so the two have to be changed
// together.
struct Options {
  double rate = 1e6;
  unsigned blocks = 4;
  double speed = 6000;
  // NAN means "not given"; parse() replaces it with the start speed. number() refuses non-finite
  // values, so an argument cannot be mistaken for this mark.
  double endSpeed = NAN;
  double phase = 0;
  int blades[TavaData::NUM_CHANNELS] = {10, 0, 0, 0};
  // Set by the first --blades, which also clears the default 10 blades of channel 0.
  bool bladesGiven = false;
  double offset[TavaData::NUM_CHANNELS] = {};
  double height = 1000;
  // Height overrides keyed by (channel, blade); a blade without an entry uses height.
  std::map<std::pair<int, int>, double> heights;
  double width = 0.25;
  double baseline = 0;
  unsigned noise = 0;
  uint32_t seed = 1;
  bool tags = true;
  unsigned host = 0;
  uint64_t time = 1767225600000000ull;
  std::string events;
  bool text = false;
  std::string output;
};

// The output being written, removed when writing fails: a cut capture
// would replay as a shorter one.
std::string gOpenOutput;

// Does not return, and std::exit does not unwind the stack, so the Writer's destructor does not
// run on this path.
[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "tqsynth: %s\n", text.c_str());
  // The name is empty until the Writer has opened the output, so a bad argument or a failed open
  // does not delete a file that was there before.
  if (!gOpenOutput.empty())
    std::remove(gOpenOutput.c_str());
  std::exit(2);
}

double number(const std::string& option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, because strtod then stops at the terminator and *end looks like
  // a full parse. Trailing characters, as in "10x", and range errors are refused as well.
  if (text.empty() || *end || errno || !std::isfinite(v))
    fail(option + ": not a number: " + text);
  return v;
}

// Both bounds are inclusive. NaN has already been refused by the call below, so the two
// comparisons are enough.
double number(const std::string& option, const std::string& text, double lo, double hi) {
  double v = number(option, text);
  if (v < lo || v > hi)
    fail(option + ": out of range: " + text);
  return v;
}

// "A:B" or "A:B:C" into its parts.
std::vector<std::string> parts(const std::string& option, const std::string& text, size_t count) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t colon = text.find(':', at);
    // For the last part colon is npos, and the oversized length makes substr take the rest of the
    // text. Empty parts are kept and counted; number() refuses them later.
    out.push_back(text.substr(at, colon - at));
    if (colon == std::string::npos)
      break;
    at = colon + 1;
  }
  if (out.size() != count)
    fail(option + ": expected " + std::to_string(count) + " values separated by ':': " + text);
  return out;
}

int channelOf(const std::string& option, const std::string& text) {
  return int(number(option, text, 0, TavaData::NUM_CHANNELS - 1));
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    }
    if (arg == "--text") {
      o.text = true;
      continue;
    }
    if (arg == "--no-tags") {
      o.tags = false;
      continue;
    }
    // Anything without a leading "--" is the output name. A negative value such as the -100 of
    // "--baseline -100" does not get here, since its option has already consumed it.
    if (arg.rfind("--", 0) != 0) {
      if (!o.output.empty())
        fail("more than one output: " + arg);
      o.output = arg;
      continue;
    }
    if (i + 1 >= argc)
      fail(arg + ": value missing");
    std::string v = argv[++i];
    if (arg == "--rate")
      o.rate = number(arg, v, 1, 1e9);
    else if (arg == "--blocks")
      o.blocks = unsigned(number(arg, v, 1, 100000));
    else if (arg == "--speed")
      o.speed = number(arg, v, 0, 1e7);
    else if (arg == "--end-speed")
      o.endSpeed = number(arg, v, 0, 1e7);
    else if (arg == "--phase")
      o.phase = number(arg, v, 0, std::nextafter(1.0, 0.0));
    else if (arg == "--blades") {
      auto p = parts(arg, v, 2);
      // The first --blades drops the default, later ones add to it: "--blades 2:5" alone leaves
      // channel 0 without blades, while "--blades 0:10 --blades 2:5" gives both channels theirs.
      if (!o.bladesGiven)
        std::fill(std::begin(o.blades), std::end(o.blades), 0);
      o.bladesGiven = true;
      o.blades[channelOf(arg, p[0])] = int(number(arg, p[1], 1, 65535));
    } else if (arg == "--offset") {
      auto p = parts(arg, v, 2);
      // nextafter gives the largest double below 1, which turns the inclusive upper bound into
      // "less than 1".
      o.offset[channelOf(arg, p[0])] = number(arg, p[1], 0, std::nextafter(1.0, 0.0));
    } else if (arg == "--height")
      o.height = number(arg, v, -65536, 65536);
    else if (arg == "--pulse") {
      auto p = parts(arg, v, 3);
      o.heights[{channelOf(arg, p[0]), int(number(arg, p[1], 0, 65534))}] = number(arg, p[2], -65536, 65536);
    } else if (arg == "--width")
      o.width = number(arg, v, 1e-6, 1);
    else if (arg == "--baseline")
      o.baseline = number(arg, v, -32768, 32767);
    else if (arg == "--noise")
      o.noise = unsigned(number(arg, v, 0, 32767));
    else if (arg == "--seed")
      o.seed = uint32_t(number(arg, v, 0, 4294967295.0));
    else if (arg == "--host")
      o.host = unsigned(number(arg, v, 0, 65535));
    else if (arg == "--time")
      o.time = uint64_t(number(arg, v, 0, 1e19));
    else if (arg == "--events")
      o.events = v;
    else
      fail("unknown option " + arg + " (see --help)");
  }
  if (o.output.empty())
    fail("no output file (see --help)");
  if (std::isnan(o.endSpeed))
    o.endSpeed = o.speed;
  // Checked after the whole command line is read, so --pulse may come before the --blades it
  // refers to.
  for (const auto& [key, h] : o.heights)
    if (key.second >= o.blades[key.first])
      fail("--pulse: channel " + std::to_string(key.first) + " has no blade " + std::to_string(key.second));
  return o;
}

// The rotor's phase and the scans at which it reaches a given phase.
class Rotor {
 public:
  // _a is half the speed change per scan, so that _a * n * n is the quadratic term of the phase
  // before division by the rate. From 6000 to 12000 rpm over the default 1048576 scans it is 100 /
  // 2097152, about 4.77e-5.
  explicit Rotor(const Options& o)
      : _phase(o.phase),
        _rate(o.rate),
        _s0(o.speed / 60),
        _a((o.endSpeed - o.speed) / 60 / (2.0 * double(o.blocks) * double(TavaData::RAW_BLOCKSIZE))) {}

  double theta(double n) const { return _phase + (_s0 * n + _a * n * n) / _rate; }
  // The scan position (real) where theta reaches target, or a negative
  // number when it never does.
  double crossing(double target) const {
    // Solves _a * n^2 + _s0 * n = c for n. A negative discriminant means a slowing rotor stops
    // short of the target, or the target lies before an accelerating rotor's lowest phase.
    double c = (target - _phase) * _rate;
    double disc = _s0 * _s0 + 4 * _a * c;
    if (disc < 0)
      return -1;
    // The root is taken as 2c / (s0 + sqrt(disc)) instead of dividing by 2 * _a, so constant
    // speed, where _a is 0, needs no separate case and nearly equal terms are not subtracted. At
    // 100 revolutions per second, rate 1000000 and target 1, c is 1000000, den is 200 and the
    // result is scan 10000. A den of 0 is a standstill, which meets a target only where it already
    // is.
    double den = _s0 + std::sqrt(disc);
    return den > 0 ? 2 * c / den : (c == 0 ? 0 : -1);
  }
  // First scan at or after the crossing.
  static uint64_t scanAtOrAfter(double n) { return uint64_t(std::ceil(n - 1e-9)); }

 private:
  double _phase, _rate, _s0, _a;
};

// Limits the value before narrowing it: 40000 becomes 32767, where a plain conversion would wrap
// to -25536.
int16_t clip16(double v) { return int16_t(std::lround(std::fmin(32767.0, std::fmax(-32768.0, v)))); }

// Keeps a reference to the Options, which must outlive it. run() is meant for one call, since it
// closes the output.
class Writer {
 public:
  Writer(const Options& o) : _o(o), _rotor(o), _noise(o.seed), _scans(new TavaData::scan_t[TavaData::RAW_BLOCKSIZE]) {
    _file = std::fopen(o.output.c_str(), "wb");
    if (!_file)
      fail("can not write " + o.output + ": " + std::strerror(errno));
    // Set once the open has succeeded; from here on fail() removes the file.
    gOpenOutput = o.output;
    if (!o.events.empty()) {
      _events = std::fopen(o.events.c_str(), "w");
      if (!_events)
        fail("can not write " + o.events + ": " + std::strerror(errno));
    }
    // Widened before multiplying: 100000 blocks are about 2.6e10 scans, more than 32 bits hold.
    _total = uint64_t(o.blocks) * TavaData::RAW_BLOCKSIZE;
  }
  ~Writer() {
    if (_events)
      std::fclose(_events);
  }

  void run() {
    _listEvents();
    for (unsigned b = 0; b < _o.blocks; ++b) {
      _fillBlock(uint64_t(b) * TavaData::RAW_BLOCKSIZE);
      if (_o.text)
        _writeText(uint64_t(b) * TavaData::RAW_BLOCKSIZE);
      else
        _writeRecord(b);
    }
    // fclose comes first in the condition so that the file is closed even after an earlier
    // failure, and because buffered data may fail to reach the disk only at this point.
    if (std::fclose(_file) != 0 || _failed)
      fail("can not write " + _o.output + ": " + std::strerror(errno));
  }

 private:
  double _height(int channel, int blade) const {
    auto it = _o.heights.find({channel, blade});
    return it == _o.heights.end() ? _o.height : it->second;
  }

  double _pulse(int channel, double theta) const {
    int blades = _o.blades[channel];
    if (blades == 0)
      return 0;
    // Only the nearest pass has to be considered, because a width of at most one pitch keeps
    // neighbouring pulses from overlapping. With 10 blades, offset 0 and theta 0.21, x is 2.1, m
    // is 2 and d is 0.1; that is inside half the default width, 0.125, and a height of 1000 gives
    // about 95 counts.
    double x = (theta - _o.offset[channel]) * blades;  // blade pitches since blade 0 of revolution 0
    double m = std::floor(x + 0.5);
    double d = x - m;
    if (std::fabs(d) >= _o.width / 2)
      return 0;
    // The second fmod keeps the index in 0 .. blades-1 when m is negative, as before blade 0 first
    // passes: with 10 blades, m = -1 gives -1, then 9, the last blade of the revolution before.
    int blade = int(std::fmod(std::fmod(m, blades) + blades, blades));
    return _height(channel, blade) * (1 + std::cos(2 * std::numbers::pi * d / _o.width)) / 2;
  }

  void _fillBlock(uint64_t first) {
    for (uint32_t s = 0; s < TavaData::RAW_BLOCKSIZE; ++s) {
      double theta = _rotor.theta(double(first + s));
      for (int c = 0; c < TavaData::NUM_CHANNELS; ++c) {
        // The pulse is rounded before the noise is added, so the noise stays a whole number of
        // counts; clipping comes last and covers the sum.
        double v = std::round(_o.baseline + _pulse(c, theta));
        // The generator runs on through channels, scans and blocks, so changing the loop order
        // would change the output for a given seed. For a noise of 2 the remainder is 0..4 and the
        // added value -2..2.
        if (_o.noise)
          v += double(_noise() % (2 * _o.noise + 1)) - _o.noise;
        _scans[s][c] = clip16(v);
      }
    }
  }

  // Tags of the scans first .. first + count - 1, in order.
  std::vector<uint64_t> _tags(uint64_t first, uint64_t count) const {
    std::vector<uint64_t> out;
    if (!_o.tags)
      return out;
    // Starts from the phase one scan before the range, because a crossing between that scan and
    // first is tagged on first. With the defaults, block 1 starts at scan 262144, the phase before
    // it is 26.2143, so k is 27 and its tag falls on scan 270000.
    double k = std::ceil(_rotor.theta(double(first) - 1) - 1e-12);
    for (;; k += 1) {
      double n = _rotor.crossing(k);
      if (n < 0)
        break;
      uint64_t scan = Rotor::scanAtOrAfter(n);
      if (scan >= first + count)
        break;
      if (scan >= first)
        out.push_back(scan);
    }
    return out;
  }

  void _writeRecord(unsigned b) {
    uint64_t first = uint64_t(b) * TavaData::RAW_BLOCKSIZE;
    TavaData d = TavaData::allocateRaw(_o.host);
    d->time = _o.time + uint64_t(double(first) / _o.rate * 1e6);
    d->raw.startSample = first;
    std::vector<uint64_t> tags = _tags(first, TavaData::RAW_BLOCKSIZE);
    // Has to come before the copy below, which would otherwise run past the record's trigger list.
    // Text output does not pass through here and has no such limit.
    if (tags.size() > TavaData::MAX_BLOCK_TRIGGERS)
      fail("block " + std::to_string(b) + " has " + std::to_string(tags.size()) +
           " tags, more than the 1072 a record holds: lower the speed or raise the rate");
    d->raw.numTriggers = uint32_t(tags.size());
    // Stored relative to the block: scan 270000 in the block that starts at 262144 becomes 7856.
    for (size_t i = 0; i < tags.size(); ++i)
      d->raw.triggerSamples[i] = uint32_t(tags[i] - first);
    for (int c = 0; c < TavaData::NUM_CHANNELS; ++c) {
      d->raw.channelInfo[c] = {1, 1, 1, 2, 3, 0, 1, 1};
      d->raw.channelScale[c] = 10.0f / 4096;
      d->raw.channelRange[c] = 5.0f;
    }
    // The record points into the shared scan buffer, so it has to be written before _fillBlock()
    // runs again.
    d->raw.data = _scans.get();
    // A failure is remembered, and run() reports it after the last block.
    _failed |= !TavaRawCapture::write(_file, *d);
  }

  void _writeText(uint64_t first) {
    for (uint32_t s = 0; s < TavaData::RAW_BLOCKSIZE; s += TavaRawCapture::TEXT_SCANS_PER_LINE) {
      std::fprintf(_file, "%.9f", double(first + s) / _o.rate);
      for (int c = 0; c < TavaData::NUM_CHANNELS; ++c) {
        int v = _scans[s][c];
        // The half count sits midway between two truncation steps and is exact in four decimals: 3
        // is written as 0.0175, which times 200 is 3.5 and truncates to 3. A plain 3 / 200 could
        // come back as 2 through rounding. Zero needs no shift.
        std::fprintf(_file, ",%.4f", (v + (v > 0 ? 0.5 : v < 0 ? -0.5 : 0.0)) / 200);
      }
      _failed |= std::fputc('\n', _file) == EOF;
    }
  }

  void _listEvents() {
    if (!_events)
      return;
    std::vector<uint64_t> tags = _tags(0, _total);
    // Number of the first revolution that begins at or after scan 0: 0 for phase 0, but 1 for
    // phase 0.3, where revolution 0 began earlier.
    uint64_t rev = uint64_t(std::ceil(_o.phase - 1e-12));
    for (uint64_t scan : tags)
      std::fprintf(_events, "tag,%llu,%llu\n", (unsigned long long)rev++, (unsigned long long)scan);
    double last = _rotor.theta(double(_total));
    for (int c = 0; c < TavaData::NUM_CHANNELS; ++c) {
      int blades = _o.blades[c];
      // The phase after the last scan bounds the search, with one revolution to spare; the test on
      // n drops passes outside the capture. A channel without blades ends the loop at once.
      for (uint64_t rev = 0; rev <= uint64_t(last) + 1 && blades; ++rev)
        for (int j = 0; j < blades; ++j) {
          // The position is left unrounded, so a test can compare against the true pass between
          // two scans.
          double n = _rotor.crossing(double(rev) + _o.offset[c] + double(j) / blades);
          if (n >= 0 && n < double(_total))
            std::fprintf(_events, "blade,%d,%llu,%d,%.6f\n", c, (unsigned long long)rev, j, n);
        }
    }
  }

  const Options& _o;
  Rotor _rotor;
  std::mt19937 _noise;
  std::unique_ptr<TavaData::scan_t[]> _scans;
  FILE* _file = nullptr;
  FILE* _events = nullptr;
  uint64_t _total = 0;
  bool _failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  // The temporary Writer is destroyed at the end of this statement, which closes the events file.
  Writer(o).run();
  return 0;
}
