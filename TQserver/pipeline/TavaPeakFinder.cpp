#include "TavaPeakFinder.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "UtilMath.h"

namespace {
constexpr int32_t FILTER_START = 1 << 30;
// Below this half-width every partial sum of the moments' integer terms
// (at most x^4 * 65536 each) stays under 2^53, exact in a double.
constexpr uint32_t kVectorMoments = 4096;
constexpr uint32_t BLOCK = TavaData::RAW_BLOCKSIZE;
}  // namespace

void TavaPeakFinder::filter_t::add(int32_t dmin, int32_t dmax, int32_t davg) {
  if (at >= size) {
    std::fill(data.begin(), data.end(), data_t{dmin, dmax, davg});
    at = 0;
    return;
  }
  data[at] = {dmin, dmax, davg};
  at = (at + 1) % size;
}

int32_t TavaPeakFinder::filter_t::minValue(uint32_t np) const {
  int32_t v = FILTER_START;
  for (uint32_t i = 1, n = std::min(np, size); i <= n; ++i)
    v = std::min(v, data[(at + size - i) % size].dmin);
  return v;
}

int32_t TavaPeakFinder::filter_t::maxValue(uint32_t np) const {
  int32_t v = -FILTER_START;
  for (uint32_t i = 1, n = std::min(np, size); i <= n; ++i)
    v = std::max(v, data[(at + size - i) % size].dmax);
  return v;
}

int32_t TavaPeakFinder::filter_t::avgValue(uint32_t np) const {
  uint32_t n = std::min(np, size);
  int64_t sum = 0;
  for (uint32_t i = 1; i <= n; ++i)
    sum += data[(at + size - i) % size].davg;
  return n ? int32_t(sum / n) : 0;
}

TavaPeakFinder::TavaPeakFinder(unsigned channel, unsigned nsmooth, unsigned filterBlocks, unsigned slowFilterBlocks,
                               index_t host)
    : _channel(channel),
      _nsmooth(nsmooth),
      _shift(Util::log2(nsmooth)),
      _filterBlocks(filterBlocks),
      _slowFilterBlocks(slowFilterBlocks),
      _host(host),
      _peaks(TavaData::MAX_BLOCK_BPS),
      _smoothData(2 * BLOCK / nsmooth),
      _smoothFilter(slowFilterBlocks),
      _rawFilter(slowFilterBlocks),
      _column(channel) {
  reset();
}

unsigned TavaPeakFinder::smoothingFactor(double fs, int blades, double maxrpm) {
  double minsmooth = 60.0 * fs / (double(blades) * maxrpm * 64.0);
  if (!(minsmooth < 2.0 * BLOCK))  // also NaN and infinity
    return 0;
  return 1u << Util::log2(std::max(4u, unsigned(minsmooth)));
}

void TavaPeakFinder::reset() {
  _raw[1] = TavaData();
  _raw[0] = TavaData();
  _smoothFilter.reset();
  _rawFilter.reset();
  _nextSample = ~uint64_t(0);
  _havePrevRising = false;
  _sampleState = 0;
}

TavaData TavaPeakFinder::process(const TavaData& raw) {
  if (raw->raw.startSample != _nextSample)
    reset();
  _nextSample = raw->raw.startSample + BLOCK;
  _raw[0] = _raw[1];
  _raw[1] = raw;
  // The previous block's smoothed samples move to the front half.
  uint32_t n = BLOCK / _nsmooth;
  std::copy(_smoothData.begin() + n, _smoothData.end(), _smoothData.begin());
  _updateStats();
  return _raw[0] ? _detectPeaks() : TavaData();
}

void TavaPeakFinder::_updateStats() {
  TavaData::raw_t& raw = _raw[1]->raw;
  const TavaColumnSums::smooth_t r = _column.smooth(raw.data, BLOCK, _nsmooth, _shift, _smoothData.data() + BLOCK / _nsmooth);
  const int32_t rmin = r.min, rmax = r.max, smin = r.smoothMin, smax = r.smoothMax;
  int32_t average = int32_t(r.total / int64_t(BLOCK));
  _smoothFilter.add(smin, smax, average);
  _rawFilter.add(rmin, rmax, average);

  TavaData::stat_t& s = raw.channelStats[_channel];
  s.avg = int16_t(average);
  s.minRaw = int16_t(rmin);
  s.maxRaw = int16_t(rmax);
  s.minSmooth = int16_t(smin);
  s.maxSmooth = int16_t(smax);
  s.avgFiltered = int16_t(_rawFilter.avgValue(_filterBlocks));
  s.minRawFiltered = int16_t(_rawFilter.minValue(_filterBlocks));
  s.maxRawFiltered = int16_t(_rawFilter.maxValue(_filterBlocks));
  s.minSmoothFiltered = int16_t(_smoothFilter.minValue(_filterBlocks));
  s.maxSmoothFiltered = int16_t(_smoothFilter.maxValue(_filterBlocks));
  s.avgSlow = int16_t(_smoothFilter.avgValue(_slowFilterBlocks));
  s.minSmoothSlow = int16_t(_smoothFilter.minValue(_slowFilterBlocks));
  s.maxSmoothSlow = int16_t(_smoothFilter.maxValue(_slowFilterBlocks));
  s.numBlocks = 1;
}

TavaData TavaPeakFinder::_detectPeaks() {
  const TavaData::stat_t& stats = _raw[1]->raw.channelStats[_channel];
  int32_t min = stats.minSmoothFiltered, range = stats.maxSmoothFiltered - min;
  if (range < 20)
    return TavaData();
  _numPeaks = 0;
  int32_t lolevel = min + range / 5, hilevel = min + range * 30 / 100;
  const uint64_t start = _raw[1]->raw.startSample;
  const int16_t* smooth = _smoothData.data() + BLOCK / _nsmooth;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(int16_t(hilevel));  // a level between two smoothed values
#endif
  for (uint32_t k = 0, n = BLOCK / _nsmooth; k < n; ++k) {
#if defined(__SSE2__)
    // Eight samples at most at the high level change nothing in the low
    // state: most of a blade pitch passes eight at a time.
    if (_sampleState == -1 && k + 8 <= n &&
        _mm_movemask_epi8(_mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(smooth + k)), high)) == 0) {
      k += 7;
      continue;
    }
#endif
    int32_t v = smooth[k];
    uint64_t pos = start + uint64_t(k) * _nsmooth;
    if (v > hilevel) {
      if (_sampleState == -1) {
        _peakSample = v;
        _havePrevRising = true;
        _prevRising = _peakPosition = pos + 1;
      } else if (v > _peakSample) {
        _peakSample = v;
        _peakPosition = pos + 1;
      }
      _sampleState = 1;
      _lastHigh = pos + _nsmooth - 1;
    } else if (v < lolevel) {
      if (_sampleState == 1 && _havePrevRising) {
        // A high phase that began before the previous block has no window.
        if (_prevRising > _raw[0]->raw.startSample)
          _addPeak(_prevRising, _lastHigh, _peakPosition, _peakSample, min);
        _havePrevRising = false;
      }
      _sampleState = -1;
    }
  }
  if (_numPeaks == 0)
    return TavaData();
  TavaData d = TavaData::allocatePeak(_host, _numPeaks);
  d->time = _raw[1]->time;
  d->peak.channel = _channel;
  std::copy_n(_peaks.begin(), _numPeaks, d->peak.data);
  return d;
}

// Narrows the window to the part of the peak above a third of the way from
// the base to the top; its length minus one is even.
void TavaPeakFinder::_addPeak(uint64_t start, uint64_t end, uint64_t maxpos, int32_t peak, int32_t base) {
  const uint64_t b0 = _raw[0]->raw.startSample;
  uint32_t sstart = uint32_t(start - b0) / _nsmooth;
  uint32_t send = uint32_t(end - b0) / _nsmooth;
  uint32_t smaxpos = uint32_t(maxpos - b0) / _nsmooth;
  int32_t midlevel = (peak + 2 * base) / 3;
  while (sstart < smaxpos && _smoothData[sstart] < midlevel)
    ++sstart;
  while (send > smaxpos && _smoothData[send] < midlevel)
    --send;
  _fitPeak(b0 + uint64_t(sstart) * _nsmooth + 1, b0 + uint64_t(send) * _nsmooth + _nsmooth - 1, base);
}

void TavaPeakFinder::_fitPeak(uint64_t start, uint64_t end, int32_t base) {
  const uint64_t b0 = _raw[0]->raw.startSample;
  uint32_t nfit = uint32_t(end - start) / 2;
  uint64_t center = start + nfit;
  double xy[5];
  _xysum(uint32_t(center - b0), nfit, xy);
  fit_t f = _fit(nfit, xy);
  double c0 = f.c[0], c1 = f.c[1], c2 = f.c[2];
  if (!(c2 < 0) || _numPeaks >= TavaData::MAX_BLOCK_BPS)
    return;
  double vertex = -c1 / (2 * c2);
  double d = vertex * vertex - (c0 - base) / c2;
  // A vertex outside its window is a wild fit; it must not move _lastPeak
  // ahead and silence the channel.
  if (!(d >= 0) || !(std::fabs(vertex) <= nfit))
    return;
  double half = std::sqrt(d);
  if (!(uint64_t(double(center) + vertex) > _lastPeak))
    return;
  TavaData::peak_t& p = _peaks[_numPeaks++];
  // The nearest sample: truncation would store every vertex more than half
  // a sample before the centre one sample late.
  _lastPeak = center + int64_t(std::floor(vertex + 0.5));
  p.centerSample = _lastPeak;
  p.baseWidth = uint32_t(int32_t((vertex + half) - (vertex - half) + 0.5));
  p.peakWidth = 2 * nfit + 1;
  p.peakCount = ++_peakCount;
  p.value = float(_peakValue(f, vertex));
}

// Moments sum x^k y, k = 0..4, over x = -nfit .. nfit around offset.
void TavaPeakFinder::_xysum(uint32_t offset, uint32_t nfit, double xy[5]) const {
  const TavaData::scan_t* blocks[2] = {_raw[0]->raw.data, _raw[1]->raw.data};
  const unsigned ch = _channel;
  auto _sample = [&](uint32_t p) -> int16_t { return blocks[p >> SHIFT][p & MASK][ch]; };
  int64_t y0 = _sample(offset);
  int64_t s0 = y0, s1 = 0, s2 = 0;
  // Two partial sums for each floating-point moment (odd and even x), so
  // that the additions do not wait on each other.
  double s3 = 0, s4 = 0, t3 = 0, t4 = 0;
  uint32_t exact = std::min(nfit, 32767u);
  uint32_t x = 1;
#if defined(__SSE2__)
  // Windows whose integer moments stay below 2^53 (every real peak): x
  // and x + 1 side by side in the two lanes of double vectors, where every
  // integer sum is exact and the floating-point moments take the very
  // operations, in the very order, of the odd and even partial sums.
  if (exact < kVectorMoments && (offset - exact) >> SHIFT == (offset + exact) >> SHIFT) {
    const TavaData::scan_t* at = blocks[offset >> SHIFT] + (offset & MASK);
    __m128d v0 = _mm_setzero_pd(), v1 = v0, v2 = v0, v3 = v0, v4 = v0;
    __m128d X = _mm_set_pd(2, 1);
    const __m128d two = _mm_set1_pd(2);
    for (; x + 1 <= exact; x += 2, X = _mm_add_pd(X, two)) {
      const __m128d yl = _mm_set_pd(at[-int32_t(x + 1)][ch], at[-int32_t(x)][ch]);
      const __m128d yr = _mm_set_pd(at[x + 1][ch], at[x][ch]);
      const __m128d sum = _mm_add_pd(yl, yr), diff = _mm_sub_pd(yr, yl), XX = _mm_mul_pd(X, X);
      v0 = _mm_add_pd(v0, sum);
      v1 = _mm_add_pd(v1, _mm_mul_pd(X, diff));
      v2 = _mm_add_pd(v2, _mm_mul_pd(XX, sum));
      v3 = _mm_add_pd(v3, _mm_mul_pd(_mm_mul_pd(XX, X), diff));
      v4 = _mm_add_pd(v4, _mm_mul_pd(_mm_mul_pd(XX, XX), sum));
    }
    auto lane = [](__m128d v, int i) { return i ? _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)) : _mm_cvtsd_f64(v); };
    s0 += int64_t(lane(v0, 0)) + int64_t(lane(v0, 1));
    s1 += int64_t(lane(v1, 0)) + int64_t(lane(v1, 1));
    s2 += int64_t(lane(v2, 0)) + int64_t(lane(v2, 1));
    s3 = lane(v3, 0);
    t3 = lane(v3, 1);
    s4 = lane(v4, 0);
    t4 = lane(v4, 1);
  }
#endif
  auto step = [&](uint32_t x, double& m3, double& m4) {
    int64_t yl = _sample(offset - x), yr = _sample(offset + x), xx = int64_t(x) * x;
    s0 += yl + yr;
    s1 += int64_t(x) * (yr - yl);
    s2 += xx * (yl + yr);
    m3 += double(xx * x) * double(yr - yl);
    m4 += double(xx) * double(xx) * double(yl + yr);
  };
  for (; x + 1 <= exact; x += 2) {
    step(x, s3, s4);
    step(x + 1, t3, t4);
  }
  if (x <= exact)
    step(x, s3, s4);
  s3 += t3;
  s4 += t4;
  double d0 = double(s0), d1 = double(s1), d2 = double(s2);
  for (x = exact + 1; x <= nfit; ++x) {
    double yl = _sample(offset - x), yr = _sample(offset + x), dx = x;
    d0 += yl + yr;
    d1 += dx * (yr - yl);
    d2 += dx * dx * (yl + yr);
    s3 += dx * dx * dx * (yr - yl);
    s4 += dx * dx * dx * dx * (yl + yr);
  }
  xy[0] = d0;
  xy[1] = d1;
  xy[2] = d2;
  xy[3] = s3;
  xy[4] = s4;
}

// Least-squares parabola and quartic over x = -n .. n. The odd power sums
// vanish, so the normal equations split into an even and an odd system,
// each solved exactly by Cramer's rule. A window of three samples leaves
// the quartic undetermined (not-a-number coefficients).
TavaPeakFinder::fit_t TavaPeakFinder::_fit(uint32_t nfit, const double xy[5]) {
  double n = nfit;
  double s0 = 2 * n + 1;
  double s2 = n * (n + 1) * (2 * n + 1) / 3;
  double s4 = s2 * UtilMath::poly(n, 3, 3, -1) / 5;
  double s6 = s2 * UtilMath::poly(n, 3, 6, 0, -3, 1) / 7;
  double s8 = s2 * UtilMath::poly(n, 5, 15, 5, -15, -1, 9, -3) / 15;
  const double Y0 = xy[0], Y1 = xy[1], Y2 = xy[2], Y3 = xy[3], Y4 = xy[4];
  fit_t f;
  double den = s0 * s4 - s2 * s2;
  f.c[0] = (s4 * Y0 - s2 * Y2) / den;
  f.c[1] = Y1 / s2;
  f.c[2] = (s0 * Y2 - s2 * Y0) / den;

  auto det3 = [](double a, double b, double c, double d, double e, double g, double h, double i, double j) {
    return a * (e * j - g * i) - b * (d * j - g * h) + c * (d * i - e * h);
  };
  double even = det3(s0, s2, s4, s2, s4, s6, s4, s6, s8);
  f.q[0] = det3(Y0, s2, s4, Y2, s4, s6, Y4, s6, s8) / even;
  f.q[2] = det3(s0, Y0, s4, s2, Y2, s6, s4, Y4, s8) / even;
  f.q[4] = det3(s0, s2, Y0, s2, s4, Y2, s4, s6, Y4) / even;
  double odd = s2 * s6 - s4 * s4;
  f.q[1] = (Y1 * s6 - s4 * Y3) / odd;
  f.q[3] = (s2 * Y3 - Y1 * s4) / odd;
  return f;
}

// The quartic's maximum when it has one (q4 < 0), else the parabola's.
double TavaPeakFinder::_peakValue(const fit_t& f, double vertex) {
  const double* q = f.q;
  if (q[4] < 0) {
    double roots[3];
    int n = API_UtilMathSolveCubic(3 * q[3] / (4 * q[4]), 2 * q[2] / (4 * q[4]), q[1] / (4 * q[4]), roots);
    auto at = [q](double x) { return UtilMath::poly(x, q[4], q[3], q[2], q[1], q[0]); };
    return n == 1 ? at(roots[0]) : std::max(at(roots[0]), at(roots[2]));
  }
  return f.c[0] + vertex * (f.c[1] + f.c[2] * vertex);
}
