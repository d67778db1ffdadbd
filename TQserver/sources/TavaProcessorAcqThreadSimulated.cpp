#include "TavaProcessorAcqThreadSimulated.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "TavaWiderVectors.h"

namespace {

// sums[k] = shape[k] * amplitude + noise[k] * gain for the n scans of a run.
TAVA_WIDER_VECTORS void weigh(const int16_t* shape, int32_t amplitude, const int16_t* noise, int32_t gain,
                              int32_t* __restrict sums, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k)
    sums[k] = shape[k] * amplitude + noise[k] * gain;
}

}  // namespace

TavaProcessorAcqThreadSimulated::TavaProcessorAcqThreadSimulated(TavaProcessor& proc, index_t nblk)
    : acqthread_t(proc, "simulator"),
      _pool(TavaProcessorScanPool::ringSize(nblk)),
      _settings(TavaSimulator(proc.config()).clamped(proc.config())),
      _pending(_settings) {
  makeNoiseTable(_noiseTable);
}

TavaProcessorAcqThreadSimulated::~TavaProcessorAcqThreadSimulated() { kill(TavaProcessor::ACQ_KILL_US); }

TavaProcessor::acqthread_t* TavaProcessor::_createAcqThreadSimulated(index_t nblk, UtilString&) {
  return new TavaProcessorAcqThreadSimulated(*this, nblk);
}

void TavaProcessorAcqThreadSimulated::simulator(const TavaSimulator& settings) {
  TavaSimulator checked = settings.clamped(proc.config());
  std::lock_guard<std::mutex> lock(_pendingMutex);
  _pending = checked;
  _hasPending = true;
}

void TavaProcessorAcqThreadSimulated::_takeSettings() {
  std::lock_guard<std::mutex> lock(_pendingMutex);
  if (_hasPending)
    _settings = _pending;
  _hasPending = false;
}

void TavaProcessorAcqThreadSimulated::makeNoiseTable(int16_t* table) {
  // Any uniform 31-bit generator serves; a fixed seed gives the same table
  // on every start.
  std::mt19937 random(1);
  for (unsigned i = 0; i < TABLE_SIZE; ++i) {
    double r = double(random() >> 1);
    table[i] = int16_t((r / 2147483647.0 - 0.5) * 65000);
  }
}

void TavaProcessorAcqThreadSimulated::makeDataTable(int16_t* table, int power, double dip) {
  const double a = std::pow(1 - dip, 1.0 / power);
  const double step = 2 * std::numbers::pi / double(TABLE_SIZE);  // 9.587379924285257e-5
  for (unsigned i = 0; i < TABLE_SIZE; ++i) {
    double w = 1 - (2 - a) * (1 + std::cos(step * i)) / 2;
    table[i] = int16_t(std::pow(1 - std::fabs(w), power) * 40000 - 8000);
  }
}

uint32_t TavaProcessorAcqThreadSimulated::findWraps(uint64_t& phase, uint64_t inc, uint32_t count, uint32_t* out,
                                                    uint32_t max) {
  uint32_t found = 0;
  if (inc == 0)
    return 0;
  uint64_t pos = 0;
  for (;;) {
    // Scans up to and including the next wrap: the smallest n with
    // phase + n * inc >= 2^64.
    uint64_t n = ~phase / inc + 1;
    if (pos + n > count) {
      phase += inc * (count - pos);
      return found;
    }
    pos += n;
    phase += inc * n;
    if (found < max)
      out[found] = uint32_t(pos - 1);
    ++found;
  }
}

double TavaProcessorAcqThreadSimulated::nextSpeed(double speed, int& dir, TavaSimulator& settings, double blockTime,
                                                  double top, bool first) {
  if (first)
    return settings.speedValue;
  const double step = blockTime * settings.speedRate;
  if (!settings.sweepEnable) {
    double target = settings.speedValue;
    return speed < target ? std::fmin(speed + step, target) : std::fmax(speed - step, target);
  }
  if (speed >= top)
    dir = -1;
  if (speed <= 0) {
    dir = 1;
    speed = std::fmin(speed + step, top);
  } else if (dir == 1) {
    speed = std::fmin(speed + step, top);
  } else {
    speed = std::fmax(speed - step, 0.0);
  }
  settings.speedValue = speed;
  return speed;
}

// The sums (pulse table times amplitude plus noise times gain) of one
// channel's next CHUNK scans, into sums.
void TavaProcessorAcqThreadSimulated::_drawChannel(unsigned c, uint64_t inc, const int16_t* noise, int32_t* sums) {
  channel_t& ch = _channels[c];
  const uint64_t step = inc * ch.blades;
  // The table entries first, in a loop of lookups alone, unrolled: its own
  // counting costs about as much as a lookup. The weighing then vectorizes.
  uint64_t phase = ch.phase;
#pragma GCC unroll 8
  for (uint32_t k = 0; k < CHUNK; ++k, phase += step)
    _shape[k] = _dataTable[phase >> 48];
  const int32_t pulse = _settings.pulseValue[c], gain = _settings.noiseValue[c];
  // Blade 0 is drawn 10 % higher: a marker blade.
  const int32_t marked = (11 * pulse) / 10, plain = (10 * pulse) / 10;
  // The next blade begins where the phase, read as a signed number, steps
  // down: past the baseline between two pulses. That is where the phase
  // offset by 2^63 wraps, so the scans are weighed in runs of one blade.
  const uint64_t half = uint64_t(1) << 63;
  uint64_t from = ch.phase;
  for (uint32_t k = 0; k < CHUNK;) {
    const int32_t amplitude = ch.blade == 0 ? marked : plain;
    const uint64_t run = step ? ~(from ^ half) / step + 1 : ~uint64_t(0);
    const bool nextBlade = run <= CHUNK - k;
    const uint32_t end = nextBlade ? k + uint32_t(run) : uint32_t(CHUNK);
    from += (end - k) * step;
    weigh(_shape + k, amplitude, noise + k, gain, sums + k, end - k);
    k = end;
    if (nextBlade)
      ch.blade = ch.blade + 1 == ch.blades ? 0 : ch.blade + 1;
  }
  ch.phase = phase;
}

// CHUNK noise entries from index `from` on (the table repeats).
const int16_t* TavaProcessorAcqThreadSimulated::_noiseFrom(uint32_t from, int16_t* spare) const {
  from &= TABLE_SIZE - 1;
  if (from + CHUNK <= TABLE_SIZE)
    return _noiseTable + from;
  std::memcpy(spare, _noiseTable + from, (TABLE_SIZE - from) * sizeof(int16_t));
  std::memcpy(spare + (TABLE_SIZE - from), _noiseTable, (from + CHUNK - TABLE_SIZE) * sizeof(int16_t));
  return spare;
}

// The product with the float nearest 1/1600 truncates to the integer
// quotient for every sum within 2^23, as the division does; it is quicker.
TAVA_WIDER_VECTORS void TavaProcessorAcqThreadSimulated::scaleChunk(const int32_t (*sums)[CHUNK],
                                                                    TavaData::scan_t* __restrict out) {
  for (uint32_t k = 0; k < CHUNK; ++k)
    for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
      out[k][c] = int16_t(int32_t(float(sums[c][k]) * (1.0f / 1600)));
}

// The block's scans, a chunk of all four channels at a time: the sums
// blade by blade, then scaled into the scans.
void TavaProcessorAcqThreadSimulated::_fillBlock(TavaData::scan_t* scans, uint64_t inc) {
  for (uint32_t base = 0; base < TavaData::RAW_BLOCKSIZE; base += CHUNK) {
    for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
      _drawChannel(c, inc, _noiseFrom(_noiseIndex + NOISE_CHANNEL_STEP * c + base, _noiseSpare[c]), _sums[c]);
    scaleChunk(_sums, scans + base);
  }
}

void TavaProcessorAcqThreadSimulated::_run() {
  const double rate = proc.sampleRate();
  const TavaConfig::daq_t& daq = proc.host();
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    channel_t& ch = _channels[c];
    ch = channel_t();
    const TavaConfig::probe_t* probe = daq.channels[c].probe;
    if (!probe || !probe->stage || probe->stage->blades < 1)
      continue;
    ch.blades = uint64_t(probe->stage->blades);
    // The probe's angular place in blade pitches, within one revolution.
    double turn = probe->radialPosition / (2 * std::numbers::pi);
    double x = double(ch.blades) * (1 - (turn - std::floor(turn)));
    if (!(x >= 0 && x < double(ch.blades)))
      x = 0;                                           // at the mark (x = blades), or a position that is not a number
    ch.phase = uint64_t(x * 281474976710656.0) << 16;  // x * 2^48
    ch.blade = uint64_t(x) % ch.blades;
  }
  const double speedScale = 18446744073709551616.0 / (60 * rate);  // 2^64 / (60 rate)
  // The sweep's top, never beyond what the phase step can carry.
  const double top = std::fmin(proc.config().engine().maximumSpeed, double(TavaSimulator::MAX_SPEED));
  UtilTime64 startTime = proc.app()->now();
  uint64_t sample = 0;
  _sweepDir = 1;
  _triggerPhase = 0;
  _noiseIndex = NOISE_START;
  _prevShape = -1;
  _prevDip = 0;

  while (_active()) {
    _takeSettings();
    if (!_settings.start) {
      if (!_pause(IDLE_US))
        return;
      // Time stands still for the data while stopped.
      startTime = proc.app()->now() - uint64_t(double(sample) / rate * 1e6);
      continue;
    }
    if (_pool.inFlight() >= _pool.limit() - NUM_OVERLAP) {
      proc.error(this);
      _error("Data buffer overflow");
    }
    double dip = _settings.pulseDip * 0.01;
    if (_settings.pulseShape != _prevShape || dip != _prevDip) {
      makeDataTable(_dataTable, _settings.pulseShape, dip);
      _prevShape = _settings.pulseShape;
      _prevDip = dip;
    }
    _speed = nextSpeed(_speed, _sweepDir, _settings, proc.blockTime(), top, sample == 0);
    TavaData::scan_t* scans = _pool.next();
    if (!scans) {
      proc.error(this);
      _error("Insufficient memory for ADC buffer");
    }
    TavaData raw = TavaData::allocateRaw(proc.hostIndex());
    raw->raw.startSample = sample;
    _pool.attach(*raw);
    const uint64_t inc = uint64_t(_speed * speedScale);
    _fillBlock(scans, inc);
    _noiseIndex += unsigned(TavaData::NUM_CHANNELS) * NOISE_CHANNEL_STEP;  // 1048644
    uint32_t wraps =
        findWraps(_triggerPhase, inc, TavaData::RAW_BLOCKSIZE, raw->raw.triggerSamples, TavaData::MAX_BLOCK_TRIGGERS);
    raw->raw.numTriggers = _settings.triggerEnable ? Util::min(wraps, uint32_t(TavaData::MAX_BLOCK_TRIGGERS)) : 0;
    // Stamped with its first sample's time, as the board reader stamps its
    // blocks; paced by its last, when a board would deliver it.
    raw->time = startTime + uint64_t(double(sample) / rate * 1e6);
    sample += TavaData::RAW_BLOCKSIZE;
    UtilTime64 end = startTime + uint64_t(double(sample) / rate * 1e6);
    for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
      raw->raw.channelScale[c] = 10.0f / 4096;
      raw->raw.channelRange[c] = 5.0f;
      raw->raw.channelInfo[c].range = 0;
      raw->raw.channelInfo[c].stable = 1;
    }
    proc.dispatch(std::move(raw));
    int64_t ahead = end - proc.app()->now();
    if (ahead > int64_t(AHEAD_US) && !_pause(ahead))
      return;
  }
}
