/*
 * Peaks and tags collect in rings, and each block() call turns what they hold into finished
 * revolutions. addPeaks() renumbers peaks so that numbers stay consecutive; block() then appends
 * tags, judges each ring, picks a reference and cuts revolutions until the data run out. The
 * reference is kept as a running number, not a ring index, so it stays valid while old items drop
 * out. Selection and cutting share _revStart, _revLength and _revNext, and each channel continues
 * from the end of its own last record.
 */
#include "TavaRpmCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr double TWO_PI = 6.283185307179586;
// Also wraps negative values into one turn: -0.25 gives 0.75.
double frac(double x) { return x - std::floor(x); }
}  // namespace

// The comparisons are negated so that NaN fails them too. Order matters: later checks divide by
// values that earlier ones have proved positive.
std::string TavaRpmCalculator::check(const settings_t& s) {
  if (!(s.sampleRate > 0))
    return "The sample rate must be above 0";
  if (!(s.maximumSpeed > 0))
    return "The engine's maximum speed must be above 0 rpm";
  if (!(s.maximumSpeed <= MAX_SPEED))
    return "The engine's maximum speed must be at most " + std::to_string(int(MAX_SPEED)) + " rpm";
  if (!(s.minLockSpeed > 0))
    return "The engine's minimum lock speed must be above 0 rpm";
  // At least one whole sample is needed: _nextRevolution() advances by this length, and a length
  // of 0 would never end the loop in _generate().
  if (!(s.lowSpeedUpdate * s.sampleRate >= 1))
    return "The low speed update time must be above 0 s";
  for (const auto& ch : s.channels) {
    if (!ch.present)
      continue;
    if (ch.blades < 1)
      return "Every stage with a probe must have blades";
    if (ch.blades > MAX_BLADES)
      return "A stage with a probe may have at most " + std::to_string(int(MAX_BLADES)) + " blades";
    // Samples from one blade to the next at top speed. At 100 kHz with 60 blades, 6000 rpm gives
    // 16.7 and passes, 7000 rpm gives 14.3 and fails.
    if (60 * s.sampleRate / (ch.blades * s.maximumSpeed) < MIN_PITCH_SAMPLES)
      return "The engine's maximum speed is too high for the blade count and sample rate";
  }
  if (!s.bufferSamples)
    return "";
  // Too long revolutions would hold raw blocks until the source runs dry.
  const double buffer = double(s.bufferSamples);
  if (!(s.lowSpeedUpdate * s.sampleRate + double(PSEUDO_MARGIN) <= buffer)) {
    char text[96];
    // Rounded down to a tenth so that the limit shown is itself accepted: 1000000 samples at 100
    // kHz leave 9.959 s, shown as 9.9.
    std::snprintf(text, sizeof text, "The low speed update time must be at most %.1f s",
                  std::floor((buffer - double(PSEUDO_MARGIN)) / s.sampleRate * 10) / 10);
    return text;
  }
  // 90 * rate / rpm is one and a half turns in samples. The limit is rounded up for the message:
  // 800000 samples at 100 kHz give 33.75, shown as 34 rpm.
  if (!(3 * (90 * s.sampleRate / s.minLockSpeed) <= buffer)) {
    char text[96];
    std::snprintf(text, sizeof text, "The engine's minimum lock speed must be at least %.0f rpm",
                  std::ceil(270 * s.sampleRate / buffer));
    return text;
  }
  return "";
}

// A turn takes 60 * rate / rpm samples, so the limits are half a turn at maximum speed and one and
// a half turns at minimum lock speed. At 100 kHz, 6000 and 300 rpm they are 500 and 30000 samples.
TavaRpmCalculator::TavaRpmCalculator(const settings_t& s)
    : _fs(s.sampleRate),
      _host(s.host),
      _minTriggerInterval(uint64_t(30 * s.sampleRate / s.maximumSpeed)),
      _maxTriggerInterval(uint64_t(90 * s.sampleRate / s.minLockSpeed)),
      _lowSpeedSamples(uint64_t(s.lowSpeedUpdate * s.sampleRate)) {
  // Turns made during 300 raw blocks at maximum speed, but at least 32. Peak rings hold this many
  // turns of blades.
  uint32_t ring = std::max(32u, uint32_t(5 * s.maximumSpeed * double(TavaData::RAW_BLOCKSIZE) / s.sampleRate));
  _trigger.initialize(ring);
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
    const auto& c = s.channels[k];
    channel_t& ch = _channels[k];
    ch.index = k;
    // An absent channel keeps a ring of size 0, on which append() would divide by zero, so other
    // methods test present first.
    if (!c.present)
      continue;
    ch.present = true;
    ch.blades = uint32_t(c.blades);
    _maxBlades = std::max(_maxBlades, ch.blades);
    ch.initialize(ring * ch.blades);
    // Blade 0's angle as a fraction of a turn. revOffset lies half a pitch before it, so a
    // channel's revolution is cut between blades; triggerOffset is the part of a pitch from a peak
    // to the tag's angle. With f = 0.3 and 4 blades they are 0.175 and 0.8.
    double f = frac((c.radialPosition + c.oprToBlade0) / TWO_PI);
    ch.revOffset = frac(1 + f - 0.5 / ch.blades);
    ch.triggerOffset = frac(1 - frac(ch.blades * f));
  }
}

// Two peaks less than half an average pitch apart are one blade pass (a
// noisy edge crossing the level detector's band twice gives a stray peak
// beside the blade): the one nearer to a pitch after the peak before them
// stays, under the number of the first, so numbers stay without gaps and a
// revolution keeps one peak per blade. The stray peak may be the higher.
void TavaRpmCalculator::_mergePass(channel_t& ch, const TavaData::peak_t& p, uint64_t avgdist) {
  TavaData::peak_t& last = ch.newest();
  const uint64_t expected = ch.peek(ch.length - 2).centerSample + avgdist;
  auto off = [expected](uint64_t c) { return c > expected ? c - expected : expected - c; };
  // With the peak before at 1000 and a pitch of 100, 1100 is expected: a new peak at 1105 replaces
  // one at 1080. On a tie the first stays.
  if (off(p.centerSample) < off(last.centerSample))
    last = {p.centerSample, last.peakCount, p.peakWidth, p.baseWidth, p.value};
  ++ch.mergedPeaks;
}

// A gap of 1.7 to 2.3 average pitches is a missing blade: a marked peak
// fills it, as long as marked peaks stay below a third of the count.
void TavaRpmCalculator::addPeaks(unsigned k, const TavaData& d) {
  channel_t& ch = _channels[k];
  if (!ch.present)
    return;
  const uint64_t nb = ch.blades;
  for (uint32_t i = 0; i < d->peak.numPeaks; ++i) {
    TavaData::peak_t p = d->peak.data[i];
    uint32_t np = ch.length;
    // Averaging needs history; until then peaks are taken as they come. The average spans one full
    // turn, so uneven blade spacing cancels out.
    if (np > 2 * nb) {
      const auto& last = ch.peek(np - 1);
      const auto& lastrev = ch.peek(uint32_t(np - nb - 1));
      uint64_t avgdist = (last.centerSample - lastrev.centerSample) / nb;
      uint64_t thisdist = p.centerSample - last.centerSample;
      if (2 * thisdist < avgdist) {
        _mergePass(ch, p, avgdist);
        continue;
      }
      if (avgdist * 17 / 10 <= thisdist && thisdist <= 23 * avgdist / 10 && ch.extraPeaks * 3 < last.peakCount) {
        // The filler sits halfway, at 1100 for peaks at 1000 and 1200, and takes the next number;
        // the real peak is moved up by one below.
        TavaData::peak_t extra{(p.centerSample + last.centerSample) / 2, last.peakCount + 1, 0, 0,
                               float(TavaData::BAD_PEAK)};
        ch.append(extra);
        ++ch.extraPeaks;
      }
    }
    // Each filler raises later numbers by one and each merge lowers them by one. _nextRevolution()
    // finds ring positions by subtracting numbers, so a gap here would shift its reference to
    // another blade.
    p.peakCount += ch.extraPeaks - ch.mergedPeaks;
    ch.append(p);
  }
}

// The steps depend on each other: validation needs the new tags, selection the synced flags, and
// cutting the chosen reference. The start sample and time are kept as a pair for dating records.
void TavaRpmCalculator::block(const TavaData& raw, const sink_t& sink) {
  _lastTimeSample = raw->raw.startSample;
  _lastTime = raw->time;
  _appendTags(raw);
  _validate(raw->raw.startSample + TavaData::RAW_BLOCKSIZE);
  _select();
  _generate(sink);
}

void TavaRpmCalculator::_appendTags(const TavaData& raw) {
  // The clamp bounds the read of triggerSamples whatever count the record carries.
  uint32_t n = std::min<uint32_t>(raw->raw.numTriggers, TavaData::MAX_BLOCK_TRIGGERS);
  for (uint32_t i = 0; i < n; ++i)
    _trigger.append({raw->raw.startSample + raw->raw.triggerSamples[i], ++_triggerCount});
}

// Scales one pitch to a whole turn and allows a further factor of two beyond either limit. With
// limits of 500 and 30000 samples, turns of 250 to 60000 pass.
bool TavaRpmCalculator::_pitchesPlausible(uint64_t previous, uint64_t next, uint64_t blades) const {
  uint64_t rev = (next - previous) * blades;
  return rev >= _minTriggerInterval / 2 && rev <= 2 * _maxTriggerInterval;
}

void TavaRpmCalculator::_validate(uint64_t finalsamp) {
  for (channel_t& ch : _channels)
    if (ch.present)
      _validateChannel(ch, finalsamp);
  _validateTags(finalsamp);
  _lastSample = finalsamp;
}

void TavaRpmCalculator::_validateChannel(channel_t& ch, uint64_t finalsamp) {
  const uint32_t np = ch.length, nb = ch.blades;
  // The flag is still false here, since a ring's length never shrinks.
  if (np <= 3 * uint64_t(nb))
    return;
  const uint64_t revEnd = _revEnd();
  uint32_t first = 1;
  if (np > 32) {  // the first peak after the last revolution, by bisection
    uint32_t lo = 1, hi = np - 1;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (ch.peek(mid).centerSample > revEnd)
        hi = mid;
      else
        lo = mid + 1;
    }
    first = lo;
  }
  // One implausible pitch after the last revolution's end withholds sync, even if the newest
  // pitches look regular.
  bool pass = true;
  for (uint32_t i = first; i < np && pass; ++i) {
    uint64_t c = ch.peek(i).centerSample;
    if (c >= revEnd)
      pass = _pitchesPlausible(ch.peek(i - 1).centerSample, c, nb);
  }
  // The last two turns must be even: with an average pitch of 100 samples, each must lie within 80
  // to 120. The newest peak must also be less than two pitches old, or the signal counts as lost.
  uint64_t sum = 0, dmin = ~uint64_t(0), dmax = 0;
  for (uint32_t i = 0; i < 2 * nb; ++i) {
    uint64_t d = ch.peek(np - 1 - i).centerSample - ch.peek(np - 2 - i).centerSample;
    sum += d;
    dmin = std::min(dmin, d);
    dmax = std::max(dmax, d);
  }
  uint64_t distavg = sum / (2 * nb);
  int64_t sinceNewest = int64_t(finalsamp - ch.peek(np - 1).centerSample);
  ch.synced = pass && sinceNewest < int64_t(2 * distavg) && dmin >= distavg * 8 / 10 && dmax <= distavg * 12 / 10 &&
              _minTriggerInterval <= distavg * nb && distavg * nb <= _maxTriggerInterval;
}

void TavaRpmCalculator::_validateTags(uint64_t finalsamp) {
  const uint32_t n = _trigger.length;
  if (n < 4)
    return;
  const uint64_t revEnd = _revEnd();
  bool pass = true;
  for (uint32_t i = 1; i < n && pass; ++i) {
    uint64_t s = _trigger.peek(i).sample;
    if (s >= revEnd)
      pass = _pitchesPlausible(_trigger.peek(i - 1).sample, s, 1);
  }
  uint64_t newest = _trigger.peek(n - 1).sample;
  uint64_t dist1 = newest - _trigger.peek(n - 2).sample;
  uint64_t dist2 = _trigger.peek(n - 2).sample - _trigger.peek(n - 3).sample;
  uint64_t distavg = (dist1 + dist2) / 2;
  // A missed tag fails this: intervals of 1000 and 2000 average 1500, and neither lies within 1200
  // to 1800.
  auto near = [distavg](uint64_t d) { return d >= distavg * 8 / 10 && d <= distavg * 12 / 10; };
  _trigger.synced = pass && int64_t(finalsamp - newest) < int64_t(2 * distavg) && near(dist1) && near(dist2) &&
                    distavg >= _minTriggerInterval && distavg <= _maxTriggerInterval;
}

// Keeps a working reference to avoid needless changes, but a synced tag displaces a channel. Among
// channels the one with the fewest fillers wins, the lowest on a tie. If the chosen source offers
// no suitable start, the old mode stays and the next block tries again.
void TavaRpmCalculator::_select() {
  if (_triggerMode == 0 && _trigger.synced)
    return;
  if (_triggerMode > 0 && _channels[_triggerMode - 1].synced && !_trigger.synced)
    return;
  if (_trigger.synced) {
    _selectTrigger();
    return;
  }
  channel_t* best = nullptr;
  for (channel_t& ch : _channels)
    if (ch.present && ch.synced && (!best || ch.extraPeaks < best->extraPeaks))
      best = &ch;
  if (best) {
    _selectChannel(*best);
  } else if (_triggerMode != -1) {
    // Sync number 0 means unsynchronised. _syncNext is left alone so that a later sync gets a
    // number not used before.
    _triggerMode = -1;
    _syncNum = 0;
    _revCount = 0;
  }
}

void TavaRpmCalculator::_newSync() {
  _revCount = 0;
  _syncNum = ++_syncNext;
}

void TavaRpmCalculator::_selectTrigger() {
  const uint32_t n = _trigger.length;
  if (n == 0)
    return;
  if (_triggerMode >= 1) {
    // A tag within an eighth of a blade pitch of the current revolution
    // start takes over without a new sync.
    int64_t delta = int32_t((_revLength / _maxBlades) / 8);
    for (uint32_t i = 0; i < n; ++i) {
      const auto& t = _trigger.peek(i);
      int64_t off = int64_t(t.sample - _revStart);
      if (off >= -delta && off <= delta) {
        _triggerSerial = t.count;
        _triggerOffset = 0;
        _triggerMode = 0;
        return;
      }
    }
  }
  // Otherwise the oldest tag far enough past the last revolution becomes the reference. The first
  // revolution starts at the tag after it.
  for (uint32_t i = 0; i < n; ++i) {
    const auto& t = _trigger.peek(i);
    if (t.sample >= _revEnd() + NEW_SYNC_GAP) {
      _triggerSerial = t.count;
      _triggerOffset = 0;
      _triggerMode = 0;
      _newSync();
      return;
    }
  }
}

void TavaRpmCalculator::_selectChannel(channel_t& ch) {
  const uint32_t np = ch.length;
  if (np == 0)
    return;
  if (_triggerMode >= 0) {
    // Carry the current revolution start over to this channel's peaks: the
    // peaks on either side of it give the reference and the offset. Without
    // a peak on both sides the channel starts a new sync instead.
    uint32_t i = 0;
    while (i < np && ch.peek(i).centerSample < _revStart)
      ++i;
    if (i > 0 && i < np) {
      const auto& prev = ch.peek(i - 1);
      const auto& next = ch.peek(i);
      _triggerSerial = prev.peakCount;
      // A start at 1040 between peaks at 1000 and 1100 gives 0.4. The loop guarantees prev <
      // _revStart <= next, so the divisor is not zero. Count and sync number run on.
      _triggerOffset = double(_revStart - prev.centerSample) / double(next.centerSample - prev.centerSample);
      _triggerMode = int(ch.index) + 1;
      return;
    }
  }
  // Only the last two turns are considered, and the peak found may be any blade, so a fresh sync
  // fixes the start only to within whole pitches.
  uint32_t recent = std::min<uint32_t>(2 * ch.blades, np);
  for (uint32_t i = np - recent; i < np; ++i) {
    const auto& p = ch.peek(i);
    if (p.centerSample >= _revEnd() + NEW_SYNC_GAP) {
      _triggerSerial = p.peakCount;
      _triggerOffset = ch.triggerOffset;
      _triggerMode = int(ch.index) + 1;
      _newSync();
      return;
    }
  }
}

void TavaRpmCalculator::_generate(const sink_t& sink) {
  while (_nextRevolution()) {
    // Counted even if a channel makes no record, so serials stay common to all channels. _revCount
    // rises afterwards, so a sync's first revolution is number 0.
    ++_revSerial;
    for (channel_t& ch : _channels)
      if (ch.present)
        _generate(ch, sink);
    ++_revCount;
  }
}

// Moves to the next revolution when the data complete it.
bool TavaRpmCalculator::_nextRevolution() {
  if (_triggerMode == 0) {
    if (_trigger.length == 0)
      return false;
    // Negative when the reference has left the ring.
    int64_t idx = int64_t(_triggerSerial - _trigger.peek(0).count);
    // Four tags are needed: the reference, the start, the end, and the end of the following
    // revolution, whose length _revNext holds.
    if (idx < 0 || idx + 3 >= int64_t(_trigger.length))
      return false;
    auto t = [this](int64_t j) { return _trigger.peek(uint32_t(j)).sample; };
    _revStart = t(idx + 1);
    _revLength = t(idx + 2) - _revStart;
    _revNext = t(idx + 3) - t(idx + 2);
    ++_triggerSerial;
    return true;
  }
  if (_triggerMode > 0) {
    const channel_t& ch = _channels[_triggerMode - 1];
    if (ch.length == 0)
      return false;
    const int64_t nb = ch.blades;
    int64_t idx = int64_t(_triggerSerial - ch.peek(0).peakCount);
    // The extra 1 is there because s() interpolates between a peak and its successor. With 4
    // blades and idx 2, the last read is index 15, so 16 peaks must be held.
    if (idx < 0 || idx + 3 * nb + 1 >= int64_t(ch.length))
      return false;
    auto s = [&](int64_t j) {
      uint64_t c = ch.peek(uint32_t(j)).centerSample, c1 = ch.peek(uint32_t(j + 1)).centerSample;
      return c + uint64_t(int64_t(double(c1 - c) * _triggerOffset));
    };
    _revStart = s(idx + nb);
    _revLength = s(idx + 2 * nb) - _revStart;
    _revNext = s(idx + 3 * nb) - s(idx + 2 * nb);
    _triggerSerial += uint64_t(nb);
    return true;
  }
  if (_lastSample < _revEnd() + _lowSpeedSamples + PSEUDO_MARGIN)
    return false;
  // Must come before _revLength changes, because _revEnd() adds the two.
  _revStart = _revEnd();
  _revLength = _lowSpeedSamples;
  _revNext = 0;
  return true;
}

// Speed from the last two tag intervals while no revolution is synchronised.
double TavaRpmCalculator::_unsyncedSpeed() const {
  const uint32_t n = _trigger.length;
  if (n <= 2)
    return 0;
  uint64_t newest = _trigger.peek(n - 1).sample;
  uint64_t dsamp1 = newest - _trigger.peek(n - 2).sample;
  uint64_t dsamp2 = _trigger.peek(n - 2).sample - _trigger.peek(n - 3).sample;
  // The two intervals must agree within a factor of two and the newest tag must be recent. Equal
  // tags fail the first test, so there is no division by zero. The result is in turns per second.
  if (std::max(dsamp1, dsamp2) < 2 * std::min(dsamp1, dsamp2) && int64_t(_lastSample - newest) < int64_t(2 * dsamp1) &&
      _minTriggerInterval / 10 <= dsamp1 && dsamp1 <= 50 * _maxTriggerInterval)
    return _fs / double(dsamp1);
  return 0;
}

void TavaRpmCalculator::_generate(channel_t& ch, const sink_t& sink) {
  // Starting at the channel's own last end keeps its records free of gaps and overlaps.
  const uint64_t start = ch.revStart + ch.revLength;
  int64_t length = int64_t(_revEnd() - start);
  bool synchronised = false;
  if (_syncNum != 0) {
    // The channel's end lies past the shared one: 175 samples for a next revolution of 1000 and an
    // offset of 0.175. The first record of a new sync begins at an old end and so counts as
    // unsynchronised.
    length += int64_t(double(_revNext) * ch.revOffset);
    synchronised = ch.syncNum == _syncNum;
  }
  // The channel's state is left as it was, so the next attempt begins at the same start. The
  // length is signed because the shared end may lie before it.
  if (length < int64_t(synchronised ? MIN_SYNCED_REV : MIN_UNSYNCED_REV))
    return;  // the next revolution covers this one

  const uint32_t nb = ch.blades;
  bool validPeaks = false;
  uint32_t peakidx = 0;
  // Judged by the revolution's own peaks: the ring's synced flag speaks for
  // the newest pitches of the block, which one stray peak spoils for every
  // revolution cut in it.
  if (synchronised) {
    uint32_t count = 0;
    const uint64_t last = start + uint64_t(length) - 1;
    // Walks back from the newest peak, leaving peakidx at the first one inside. Peaks beyond the
    // end are passed over without being counted.
    for (uint32_t i = ch.length; i > 0 && ch.peek(i - 1).centerSample >= start; --i) {
      count += ch.peek(i - 1).centerSample < last;
      peakidx = i - 1;
    }
    validPeaks = count == nb;
  }

  const uint32_t serial = uint32_t(_revSerial);
  // The source goes in the low bits: the tag's code or one bit per channel.
  const uint32_t sync =
      synchronised ? uint32_t(_syncNum << TavaData::SYNC_COUNT_SHIFT |
                              (_triggerMode == 0 ? uint32_t(TavaData::SYNC_SOURCE_1_REV) : 1u << (_triggerMode - 1)))
                   : 0;
  // Uses the reference's length, not the channel's own, so synchronised records of one revolution
  // agree on speed.
  const float speed = float(synchronised ? _fs / double(_revLength) : _unsyncedSpeed());
  // The offset is signed, since a revolution usually starts before the current block: 50000
  // samples earlier at 100 kHz is -500000 microseconds.
  const UtilTime64 time = _lastTime + int64_t(double(int64_t(start - _lastTimeSample)) * 1e6 / _fs);
  const float seconds = float(double(length) / _fs);

  TavaData rev = TavaData::allocateRev(_host);
  rev->pad = serial;
  rev->time = time;
  TavaData::rev_t& r = rev->rev;
  r.channel = uint8_t(ch.index);
  r.shift = -1;
  r.syncInfo = sync;
  r.speed = speed;
  r.length = seconds;
  r.revFirst = r.revLast = synchronised ? _revCount : 0;
  r.startSample = start;
  r.numSamples = uint64_t(length);

  TavaData bps = TavaData::allocateSingleBps(_host, nb);
  bps->pad = serial;
  bps->time = time;
  TavaData::bps_t& b = bps->bps;
  b.channel = r.channel;
  b.syncInfo = sync;
  b.speed = speed;
  b.length = seconds;
  b.single.revNum = r.revFirst;
  for (uint32_t k = 0; k < nb; ++k) {
    if (validPeaks) {
      const auto& p = ch.peek(peakidx + k);
      // Arrival is a fraction of this record's length: a peak 500 samples into 4000 gives 0.125.
      // Without valid peaks each blade gets the middle of its slot.
      b.single.data[k] = {p.value, float(double(p.centerSample - start) / double(length))};
    } else {
      b.single.data[k] = {float(TavaData::BAD_PEAK), float((k + 0.5) / nb)};
    }
  }
  sink(ch.index, std::move(rev));
  sink(ch.index, std::move(bps));
  ch.revStart = start;
  ch.revLength = uint64_t(length);
  ch.syncNum = _syncNum;
}
