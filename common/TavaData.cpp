#include "TavaData.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "TavaAmplitudeSum.h"
#include "TavaBlockCache.h"
#include "TavaWiderVectors.h"

namespace {

// Bytes 8 .. 79: type, host, pad, time and the rev header, all that a rev
// record carries besides its count, size and bins.
constexpr size_t REV_HEAD_FROM = 8;
constexpr size_t REV_HEAD_BYTES = 80 - REV_HEAD_FROM;

char* bytesOf(TavaData::data_t* d) { return reinterpret_cast<char*>(d); }

// The count is written by other holders at any time: read it atomically.
int countOf(const TavaData::data_t* d) {
  return std::atomic_ref<int>(const_cast<int&>(d->_atomic)).load(std::memory_order_acquire);
}

uint32_t syncCount(uint32_t syncinfo) { return syncinfo >> TavaData::SYNC_COUNT_SHIFT; }

// Revolutions covered, as a weight (truncated to 32 bits).
uint32_t revSpan(uint64_t first, uint64_t last) { return uint32_t(last + 1 - first); }

struct weights_t {
  uint32_t held, source;
  uint64_t total() const { return uint64_t(held) + source; }
  float operator()(float h, float s) const { return (float(held) * h + float(source) * s) / float(total()); }
};

size_t bpsSize(bool multi, uint64_t numblades) {
  return multi ? TavaData::MULTI_BPS_SIZE + sizeof(TavaData::multiblade_t) * numblades
               : TavaData::SINGLE_BPS_SIZE + sizeof(TavaData::singleblade_t) * numblades;
}

bool bpsLayoutOk(const TavaData::data_t* d) {
  return d->bps.isMulti <= 1 && d->size == bpsSize(d->bps.isMulti, d->bps.numBlades);
}

uint32_t bpsSpan(const TavaData::bps_t& b) { return b.isMulti ? revSpan(b.multi.revFirst, b.multi.revLast) : 1; }

// The bins of a trace merge: each average becomes the integer quotient
// (source x S + held x H) / T truncated toward zero, the extremes the wider
// of the two. The recorder merges thousands of traces a second, so the
// quotient is taken in floating point, where it vectorizes, and stays
// exact: the numerator is an exact integer (|average| <= 2^15), and a
// quotient that is not an integer lies at least 1 / T from one, farther
// than the rounding error of the division (at most 2^15 x 2^-53 in double
// for any T < 2^33; at most 2^-9 in float for T < 512, where the numerator
// stays below 2^24), so truncation gives the integer result.
constexpr uint64_t kFloatMergeLimit = 512;

template <class F>
inline __attribute__((always_inline)) void mergeBins(TavaData::revbin_t* d, const TavaData::revbin_t* s,
                                                     const weights_t& w) {
  const F H = F(w.held), S = F(w.source), T = F(w.total());
  for (int i = 0; i < TavaData::REV_BLOCKSIZE; i++) {
    TavaData::revbin_t& b = d[i];
    const TavaData::revbin_t& o = s[i];
    b.average = int16_t((F(o.average) * S + F(b.average) * H) / T);
    b.maximum = Util::max(b.maximum, o.maximum);
    b.minimum = Util::min(b.minimum, o.minimum);
  }
}

TAVA_WIDER_VECTORS void mergeBinsFloat(TavaData::revbin_t* d, const TavaData::revbin_t* s, const weights_t& w) {
  mergeBins<float>(d, s, w);
}

TAVA_WIDER_VECTORS void mergeBinsDouble(TavaData::revbin_t* d, const TavaData::revbin_t* s, const weights_t& w) {
  mergeBins<double>(d, s, w);
}

int16_t weightedCount(int16_t held, uint64_t m, int16_t src, uint64_t n) {
  // 64 bits: a 32-bit sum overflows once the block counts grow.
  return int16_t((int64_t(src) * int64_t(n) + int64_t(held) * int64_t(m)) / int64_t(n + m));
}

// Every record block starts with a hidden prefix that no reader of outside
// bytes can reach: it says whether the record was made by allocateRaw and
// so owns a sample buffer to give back. The type and the freeBuffer pointer
// of a record filled from a file or the network are never trusted for that.
// It also gives the size of a block that goes back to the thread's block
// cache when the record is let go (0: freed).
struct alignas(16) prefix_t {
  uint32_t rawOwner;
  uint32_t cachedBytes;
};
static_assert(sizeof(prefix_t) == 16);

TavaData::data_t* newRecord(index_t size, bool rawOwner, bool zeroed = true) {
  const size_t bytes = sizeof(prefix_t) + size_t(size);
  char* block = zeroed ? Util::calloc<char>(bytes) : Util::malloc<char>(bytes);
  prefix_t* p = reinterpret_cast<prefix_t*>(block);
  p->rawOwner = rawOwner;
  p->cachedBytes = 0;
  return reinterpret_cast<TavaData::data_t*>(block + sizeof(prefix_t));
}

// An unzeroed block, from the thread's block cache when it keeps one of
// the size.
TavaData::data_t* cachedRecord(index_t size) {
  const size_t bytes = sizeof(prefix_t) + size_t(size);
  if (bytes > TavaBlockCache::MAX_BYTES)
    return newRecord(size, false, false);
  prefix_t* p = static_cast<prefix_t*>(TavaBlockCache::take(bytes));
  if (!p) {
    p = reinterpret_cast<prefix_t*>(Util::malloc<char>(bytes));
    p->rawOwner = 0;
    p->cachedBytes = uint32_t(bytes);
  }
  return reinterpret_cast<TavaData::data_t*>(reinterpret_cast<char*>(p) + sizeof(prefix_t));
}

prefix_t* prefixOf(TavaData::data_t* d) { return reinterpret_cast<prefix_t*>(bytesOf(d) - sizeof(prefix_t)); }

}  // namespace

// ---------------------------------------------------------------- parts

TavaData::info_t& TavaData::info_t::operator+=(const info_t& src) {
  valid = (valid && src.valid) ? 1 : 0;
  stable = (stable && src.stable) ? 1 : 0;
  osc = src.osc;
  gain = src.gain;
  ac = src.ac;
  filter = src.filter;
  status = src.status;
  range = src.range;
  return *this;
}

TavaData::stat_t& TavaData::stat_t::operator+=(const stat_t& src) {
  if (src.numBlocks == 0)
    return *this;
  uint64_t n = src.numBlocks, m = numBlocks;
  avg = weightedCount(avg, m, src.avg, n);
  avgFiltered = weightedCount(avgFiltered, m, src.avgFiltered, n);
  avgSlow = weightedCount(avgSlow, m, src.avgSlow, n);
  minRaw = Util::min(minRaw, src.minRaw);
  minSmooth = Util::min(minSmooth, src.minSmooth);
  minRawFiltered = Util::min(minRawFiltered, src.minRawFiltered);
  minSmoothFiltered = Util::min(minSmoothFiltered, src.minSmoothFiltered);
  minSmoothSlow = Util::min(minSmoothSlow, src.minSmoothSlow);
  maxRaw = Util::max(maxRaw, src.maxRaw);
  maxSmooth = Util::max(maxSmooth, src.maxSmooth);
  maxRawFiltered = Util::max(maxRawFiltered, src.maxRawFiltered);
  maxSmoothFiltered = Util::max(maxSmoothFiltered, src.maxSmoothFiltered);
  maxSmoothSlow = Util::max(maxSmoothSlow, src.maxSmoothSlow);
  numBlocks = uint16_t(Util::min(n + m, uint64_t(UINT16_MAX)));
  return *this;
}

// ---------------------------------------------------------------- handle

TavaData::TavaData(data_t* d) noexcept : _value(d) {
  if (d)
    *static_cast<Util::atomic32_t*>(d) += 1;
}

TavaData::TavaData(const TavaData& from) noexcept : TavaData(from._value) {}

TavaData& TavaData::operator=(data_t* d) noexcept {
  // Take the new reference first: assigning the record already held keeps it.
  if (d)
    *static_cast<Util::atomic32_t*>(d) += 1;
  data_t* old = _value;
  _value = d;
  _release(old);
  return *this;
}

void TavaData::_release(data_t* d) noexcept {
  // The only holder needs no locked instruction: nobody else can take or
  // drop a reference meanwhile, and the acquiring read orders the record's
  // last changes by holders gone before.
  if (!d || (countOf(d) != 0 && (*static_cast<Util::atomic32_t*>(d) -= 1) >= 0))
    return;
  prefix_t* block = prefixOf(d);
  if (block->rawOwner && d->type == TYPE_RAW && d->raw.freeBuffer)
    d->raw.freeBuffer(d->raw.data, d->raw.freeBufferArg);
  if (!block->cachedBytes || !TavaBlockCache::keep(block, block->cachedBytes))
    Util::free(block);
}

// ---------------------------------------------------------------- allocation

TavaData TavaData::allocate(index_t size) { return _allocate(size, false); }

TavaData TavaData::allocateToFill(index_t size) {
  if (size < HEADER_SIZE)
    return TavaData();
  // One holder from the start, counted without a locked instruction: no
  // other thread knows the record yet.
  TavaData h;
  h._value = cachedRecord(size);
  h._value->_atomic = 0;
  h._value->size = size;
  return h;
}

TavaData TavaData::allocateToFill(index_t size, TavaData&& spare) {
  data_t* d = spare._value;
  if (d && d->size == size && countOf(d) == 0 && !prefixOf(d)->rawOwner)
    return std::move(spare);
  spare = TavaData();
  return allocateToFill(size);
}

TavaData TavaData::_allocate(index_t size, bool rawOwner) {
  if (size < HEADER_SIZE)
    return TavaData();
  // Zeroed, so that pad bytes written to files and the wire never carry
  // stale heap contents.
  data_t* d = newRecord(size, rawOwner);
  d->_atomic = -1;
  d->size = size;
  return TavaData(d);
}

TavaData TavaData::_allocateTyped(index_t size, type_t type, index_t hostidx) {
  TavaData h = _allocate(size, type == TYPE_RAW);
  h->type = uint16_t(type);
  h->host = uint16_t(hostidx);
  return h;
}

TavaData TavaData::allocateRaw(index_t hostidx) {
  return _allocateTyped(HEADER_SIZE + sizeof(raw_t), TYPE_RAW, hostidx);
}

TavaData TavaData::allocatePeak(index_t hostidx, index_t numpeaks) {
  size_t size = HEADER_SIZE + offsetof(peaks_t, data) + sizeof(peak_t) * size_t(numpeaks);
  if (size > UINT32_MAX)
    throw std::bad_alloc();
  TavaData h = _allocateTyped(index_t(size), TYPE_PEAK, hostidx);
  h->peak.numPeaks = numpeaks;
  return h;
}

TavaData TavaData::allocateRev(index_t hostidx) {
  TavaData h = _allocateTyped(REV_SIZE, TYPE_REV, hostidx);
  h->rev.shift = -1;
  return h;
}

TavaData TavaData::allocateSingleBps(index_t hostidx, index_t numblades) {
  uint16_t n = uint16_t(numblades);
  TavaData h = _allocateTyped(index_t(bpsSize(false, n)), TYPE_BPS, hostidx);
  h->bps.numBlades = n;
  h->bps.isMulti = 0;
  return h;
}

TavaData TavaData::allocateMultiBps(index_t hostidx, index_t numblades) {
  uint16_t n = uint16_t(numblades);
  TavaData h = _allocateTyped(index_t(bpsSize(true, n)), TYPE_BPS, hostidx);
  h->bps.numBlades = n;
  h->bps.isMulti = 1;
  return h;
}

// ---------------------------------------------------------------- outside input

const char* TavaData::checkRecord(const data_t* d, size_t bytes) {
  if (!d || bytes < HEADER_SIZE)
    return "record shorter than its header";
  if (d->size != bytes)
    return "record size field does not match the bytes received";
  switch (d->type) {
    case TYPE_REV:
      return checkRev(bytes, d->rev.shift, d->rev.channel);
    case TYPE_BPS:
      if (bytes < SINGLE_BPS_SIZE)
        return "blade-pass record shorter than its header";
      if (d->bps.isMulti > 1)
        return "blade-pass record of unknown form";
      if (bytes != bpsSize(d->bps.isMulti, d->bps.numBlades))
        return "blade-pass record size does not match its blade count";
      return d->bps.channel < NUM_CHANNELS ? nullptr : "channel out of range";
    case TYPE_RAW:
    case TYPE_PEAK:
      return "raw and peak records are never accepted from outside";
    default:
      return "unknown record type";
  }
}

const char* TavaData::checkRev(size_t bytes, int16_t shift, uint8_t channel) {
  if (bytes == REV_SIZE)
    return shift == -1 ? (channel < NUM_CHANNELS ? nullptr : "channel out of range")
                       : "uncompressed revolution record with a compression shift";
  if (bytes == REV_COMPRESSED_SIZE)
    return shift >= 0 && shift <= MAX_REV_SHIFT ? (channel < NUM_CHANNELS ? nullptr : "channel out of range")
                                                : "compressed revolution record with a bad shift";
  return "revolution record of a wrong size";
}

// ---------------------------------------------------------------- accessors

double TavaData::speed() const {
  if (isRev())
    return _value->rev.speed;
  if (isBps())
    return _value->bps.speed;
  return 0.0;
}

uint32_t TavaData::syncInfo() const {
  if (isRev())
    return _value->rev.syncInfo;
  if (isBps())
    return _value->bps.syncInfo;
  return 0;
}

uint64_t TavaData::revNum() const {
  if (isRev())
    return _value->rev.revFirst;
  if (isBps())
    return _value->bps.single.revNum;  // the same bytes as multi.revFirst
  return 0;
}

unsigned TavaData::channel() const {
  if (isRev())
    return _value->rev.channel;
  if (isBps())
    return _value->bps.channel;
  if (_is(TYPE_PEAK))
    return _value->peak.channel;
  return 0;
}

// ---------------------------------------------------------------- compression

TavaData TavaData::compressRev() const {
  if (!isUncompressedRev() || _value->size != REV_SIZE)
    return *this;
  const rev_t& src = _value->rev;
  TavaData c = allocate(REV_COMPRESSED_SIZE);
  std::memcpy(bytesOf(c._value) + REV_HEAD_FROM, bytesOf(_value) + REV_HEAD_FROM, REV_HEAD_BYTES);

  int maxdiff = 0;
  for (const revbin_t& b : src.data)
    maxdiff = Util::max(maxdiff, b.maximum - b.average, b.average - b.minimum);
  int shift = maxdiff <= 255 ? 0 : Util::log2(maxdiff) - 7;
  c->rev.shift = int16_t(shift);

  for (int i = 0; i < REV_BLOCKSIZE; i++) {
    const revbin_t& b = src.data[i];
    revcbin_t& o = c->rev.compressed[i];
    o.average = b.average;
    o.maxDiff = uint8_t((b.maximum - b.average) >> shift);
    o.minDiff = uint8_t((b.average - b.minimum) >> shift);
  }
  return c;
}

TavaData TavaData::uncompressRev() const {
  if (!isCompressedRev() || _value->size != REV_COMPRESSED_SIZE)
    return *this;
  const rev_t& src = _value->rev;
  int shift = Util::min(int(src.shift), int(MAX_REV_SHIFT));
  TavaData u = allocateRev(_value->host);
  std::memcpy(bytesOf(u._value) + REV_HEAD_FROM, bytesOf(_value) + REV_HEAD_FROM, REV_HEAD_BYTES);
  u->rev.shift = -1;

  for (int i = 0; i < REV_BLOCKSIZE; i++) {
    const revcbin_t& b = src.compressed[i];
    revbin_t& o = u->rev.data[i];
    o.average = b.average;
    o.maximum = int16_t(b.average + (b.maxDiff << shift));
    o.minimum = int16_t(b.average - (b.minDiff << shift));
  }
  return u;
}

// ---------------------------------------------------------------- copy on write

void TavaData::_makeUnique() {
  // A raw record's samples have one owner and go back once: never copied.
  if (!_value || _value->type == TYPE_RAW || countOf(_value) <= 0)
    return;
  TavaData copy = allocate(_value->size);
  std::memcpy(bytesOf(copy._value) + 8, bytesOf(_value) + 8, _value->size - 8);
  *this = std::move(copy);
}

// ---------------------------------------------------------------- accumulation

TavaData& TavaData::operator+=(data_t* src) {
  if (!_value)
    return *this = src;
  if (!src)
    return *this;
  // Keeps src alive while the held record is replaced by a copy.
  TavaData keep(src);
  if (_canMergeRev(src)) {
    if (src->rev.valid) {
      _makeUnique();
      _mergeRev(src);
    }
    return *this;
  }
  if (_canMergeBps(src)) {
    // Placeholders (the channel was settling) never average into
    // measurements; two sets of placeholders merge like any other.
    const bool held = _value->bps.info.measured(), source = src->bps.info.measured();
    if (held != source)
      return held ? *this : *this = src;
    if (_value->bps.isMulti)
      _makeUnique();
    else
      _convertMultiBps();
    if (src->bps.isMulti)
      _mergeMultiBps(src);
    else
      _mergeSingleBps(src);
    return *this;
  }
  return *this = src;
}

bool TavaData::_canMergeRev(const data_t* src) const {
  const data_t* d = _value;
  if (d->type != TYPE_REV || src->type != TYPE_REV || src->rev.syncInfo == 0 ||
      syncCount(src->rev.syncInfo) != syncCount(d->rev.syncInfo) || !d->rev.valid)
    return false;
  // The merge reads and writes uncompressed bins of one channel's stream.
  if (d->rev.shift >= 0 || src->rev.shift >= 0 || d->size != REV_SIZE || src->size != REV_SIZE ||
      d->host != src->host || d->rev.channel != src->rev.channel)
    return false;
  weights_t w{revSpan(d->rev.revFirst, d->rev.revLast), revSpan(src->rev.revFirst, src->rev.revLast)};
  return w.total() != 0;
}

bool TavaData::_canMergeBps(const data_t* src) const {
  const data_t* d = _value;
  if (d->type != TYPE_BPS || src->type != TYPE_BPS || syncCount(src->bps.syncInfo) != syncCount(d->bps.syncInfo))
    return false;
  if (!bpsLayoutOk(d) || !bpsLayoutOk(src) || d->host != src->host || d->bps.channel != src->bps.channel ||
      d->bps.numBlades != src->bps.numBlades)
    return false;
  weights_t w{bpsSpan(d->bps), bpsSpan(src->bps)};
  return w.total() != 0;
}

void TavaData::_mergeRev(data_t* v) {
  rev_t& d = _value->rev;
  const rev_t& s = v->rev;
  weights_t w{revSpan(d.revFirst, d.revLast), revSpan(s.revFirst, s.revLast)};
  if (w.total() < kFloatMergeLimit)
    mergeBinsFloat(d.data, s.data, w);
  else
    mergeBinsDouble(d.data, s.data, w);
  d.range = s.range;
  d.scale = s.scale;
  d.numSamples += s.numSamples;
  d.revLast = s.revLast;
  d.speed = w(d.speed, s.speed);
  d.length = w(d.length, s.length);
}

void TavaData::_convertMultiBps() {
  const data_t* s = _value;
  const bps_t& sb = s->bps;
  TavaData m = allocateMultiBps(s->host, sb.numBlades);
  data_t* d = m._value;
  bps_t& db = d->bps;
  d->time = s->time;
  db.channel = sb.channel;
  db.syncInfo = sb.syncInfo;
  db.speed = sb.speed;
  db.length = sb.length;
  db.scale = sb.scale;
  db.range = sb.range;
  db.rms = sb.rms;
  db.stats = sb.stats;
  db.info = sb.info;
  db.multi.minRms = db.multi.maxRms = sb.rms;
  db.multi.revFirst = db.multi.revLast = sb.single.revNum;
  for (unsigned i = 0; i < sb.numBlades; i++) {
    const singleblade_t& b = sb.single.data[i];
    multiblade_t& o = db.multi.data[i];
    o.amplitude = o.minAmplitude = o.maxAmplitude = b.amplitude;
    o.position = o.minPosition = o.maxPosition = b.position;
  }
  *this = std::move(m);
}

void TavaData::_mergeSingleBps(data_t* v) {
  bps_t& d = _value->bps;
  const bps_t& s = v->bps;
  weights_t w{revSpan(d.multi.revFirst, d.multi.revLast), 1};
  bool synced = d.syncInfo != 0;
  for (unsigned i = 0; i < s.numBlades; i++) {
    float a = s.single.data[i].amplitude;
    float p = s.single.data[i].position;
    if (!(a > 0))
      continue;
    multiblade_t& b = d.multi.data[i];
    if (b.amplitude > 0) {
      b.amplitude = w(b.amplitude, a);
      b.minAmplitude = Util::min(b.minAmplitude, a);
      b.maxAmplitude = Util::max(b.maxAmplitude, a);
      if (synced) {
        b.position = w(b.position, p);
        b.minPosition = Util::min(b.minPosition, p);
        b.maxPosition = Util::max(b.maxPosition, p);
      }
    } else {
      b.amplitude = b.minAmplitude = b.maxAmplitude = a;
      if (synced)
        b.position = b.minPosition = b.maxPosition = p;
    }
  }
  d.speed = w(d.speed, s.speed);
  d.length = w(d.length, s.length);
  d.rms = w(d.rms, s.rms);
  d.range = s.range;
  d.scale = s.scale;
  d.multi.minRms = Util::min(d.multi.minRms, s.rms);
  d.multi.maxRms = Util::max(d.multi.maxRms, s.rms);
  d.multi.revLast = s.single.revNum;
  d.info += s.info;
  d.stats += s.stats;
}

void TavaData::_mergeMultiBps(data_t* v) {
  bps_t& d = _value->bps;
  const bps_t& s = v->bps;
  weights_t w{revSpan(d.multi.revFirst, d.multi.revLast), revSpan(s.multi.revFirst, s.multi.revLast)};
  bool synced = d.syncInfo != 0;
  for (unsigned i = 0; i < s.numBlades; i++) {
    const multiblade_t& o = s.multi.data[i];
    if (!(o.amplitude > 0))
      continue;
    multiblade_t& b = d.multi.data[i];
    if (b.amplitude > 0) {
      b.amplitude = w(b.amplitude, o.amplitude);
      b.minAmplitude = Util::min(b.minAmplitude, o.minAmplitude);
      b.maxAmplitude = Util::max(b.maxAmplitude, o.maxAmplitude);
      if (synced) {
        b.position = w(b.position, o.position);
        b.minPosition = Util::min(b.minPosition, o.minPosition);
        b.maxPosition = Util::max(b.maxPosition, o.maxPosition);
      }
    } else {
      b = o;
    }
  }
  d.speed = w(d.speed, s.speed);
  d.length = w(d.length, s.length);
  d.rms = w(d.rms, s.rms);
  d.range = s.range;
  d.scale = s.scale;
  d.multi.minRms = Util::min(d.multi.minRms, s.multi.minRms);
  d.multi.maxRms = Util::max(d.multi.maxRms, s.multi.maxRms);
  d.multi.revLast = s.multi.revLast;
  d.info += s.info;
  d.stats += s.stats;
}

// ---------------------------------------------------------------- validation

namespace {

// The plain loop's outlier limit for a sum of squares sq of count
// amplitudes; it never falls as sq grows.
double outlierLimit(double sq, unsigned count) {
  return Util::max(2.0 * std::sqrt(sq / count), double(TavaData::MIN_OUTLIER_DEVIATION));
}

// Whether a blade's amplitude is a measurement: finite and nonzero. An
// infinite one is a corrupt value, as the NaN is; neither takes part in the
// statistics.
bool measured(float amplitude) { return std::fabs(amplitude) > 0 && std::isfinite(amplitude); }

// Whether 2 or more of the n amplitudes are kept measurements (positive);
// it stops at the second.
bool twoPositive(const float* amplitudes, size_t stride, unsigned n) {
  unsigned found = 0;
  for (unsigned i = 0; i < n && found < 2; i++)
    found += amplitudes[i * stride] > 0 && measured(amplitudes[i * stride]);
  return found == 2;
}

}  // namespace

// The statistics are over the magnitudes of all measured blades, rejected
// ones included: a rejection changes no magnitude, so a record validated
// before (by the server that measured it) gives every later run the very
// statistics and outliers of the first, and keeps its verdict. A
// non-finite amplitude (a corrupt value in a file or stream) is no
// measurement: it stays out of them, so it cannot make the finite blades
// outliers. A +inf lies beyond any limit and is rejected like any blade
// that far off; a NaN is neither kept nor rejected and stays as it is.
//
// The sums are those of adding the magnitudes one by one in blade order:
// the mean exactly (TavaAmplitudeSum::magnitudes), the sum of squares
// within a bound, which puts the limit within a band. A blade farther from
// the mean than the band is an outlier and one nearer is not, whatever the
// order of that sum; only when a kept blade lies within the band are the
// squares added one by one, to the plain loop's limit.
void TavaData::validateSingleBps() {
  if (!isSingleBps() || _value->bps.numBlades < 2 || !_value->bps.info.valid)
    return;
  bps_t& b = _value->bps;
  const unsigned n = b.numBlades;
  float* amplitudes = &b.single.data[0].amplitude;
  constexpr size_t stride = sizeof(singleblade_t) / sizeof(float);
  if (!twoPositive(amplitudes, stride, n)) {
    b.info.valid = 0;
    return;
  }
  unsigned count = 0;
  const double mean = TavaAmplitudeSum::magnitudes(amplitudes, stride, n, count) / count;
  double farthest = 0.0;
  const double sq = TavaAmplitudeSum::squares(amplitudes, stride, n, mean, farthest);
  const double spread = TavaAmplitudeSum::tolerance(count);
  double low = outlierLimit(sq * (1 - spread), count), high = outlierLimit(sq * (1 + spread), count);
  if (farthest <= low)  // no outlier, the common case
    return;
  bool within = false;
  for (unsigned i = 0; i < n; i++) {
    const float a = amplitudes[i * stride];
    const double off = std::fabs(a - mean);
    within |= a > 0 && off > low && off <= high;
  }
  if (within) {
    double exact = 0.0;
    for (unsigned i = 0; i < n; i++)
      if (const float a = std::fabs(amplitudes[i * stride]); measured(a))
        exact += (a - mean) * (a - mean);
    low = high = outlierLimit(exact, count);
  }
  bool rejected = false;
  for (unsigned i = 0; i < n; i++) {
    float& a = amplitudes[i * stride];
    if (a > 0 && std::fabs(a - mean) > high) {
      a = -a;
      rejected = true;
    }
  }
  // Blades measured negative count in the spread too, so rejections can
  // leave fewer than 2 kept blades; a later run would then clear valid.
  if (rejected && !twoPositive(amplitudes, stride, n))
    b.info.valid = 0;
}
