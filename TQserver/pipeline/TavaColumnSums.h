// TavaColumnSums: sum, minimum and maximum of one channel's samples over
// runs of scans, read in place from a raw block (the channel's column, a
// stride of one scan). The hot loop of the peak and revolution passes.
//
// With SSE2 four scans go per step (two 128-bit loads): a multiply-add with
// a mask of the channel's lanes picks and widens its samples, and minimum
// and maximum run over every lane; the channel's lanes are read out through
// a general register, not memory.
#pragma once

#include <algorithm>
#include <cstdint>

#include "TavaData.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Sliding masks for a span of n <= 16 samples (TavaColumnSums::shortSpan):
// the 16 entries from index 16 - n on are all ones for the first n samples
// (keep), and for the others the fill that takes no part in a minimum
// (top) or maximum (bottom).
struct TavaSpanMasks {
  enum : uint32_t { LONGEST = 16 };
  alignas(16) int16_t keep[2 * LONGEST];
  alignas(16) int16_t top[2 * LONGEST];
  alignas(16) int16_t bottom[2 * LONGEST];

  static constexpr TavaSpanMasks make() {
    TavaSpanMasks m{};
    for (uint32_t i = 0; i < 2 * LONGEST; ++i) {
      m.keep[i] = i < LONGEST ? -1 : 0;
      m.top[i] = i < LONGEST ? 0 : 32767;
      m.bottom[i] = i < LONGEST ? 0 : -32768;
    }
    return m;
  }
};
inline constexpr TavaSpanMasks kTavaSpanMasks = TavaSpanMasks::make();

// ceil(2^32 / d) for d = 1 .. 16 (TavaColumnSums::shortSpanMean).
struct TavaSpanReciprocals {
  uint64_t of[TavaSpanMasks::LONGEST + 1];
  constexpr TavaSpanReciprocals() : of() {
    for (uint64_t d = 1; d <= TavaSpanMasks::LONGEST; ++d)
      of[d] = ((uint64_t(1) << 32) + d - 1) / d;
  }
};
inline constexpr TavaSpanReciprocals kTavaSpanReciprocals;

class TavaColumnSums {
 public:
  struct run_t {
    int64_t sum;
    int32_t min, max;
  };
  // The longest span shortSpan() takes.
  enum : uint32_t { SHORT_SPAN = TavaSpanMasks::LONGEST };

  explicit TavaColumnSums(unsigned channel) : _channel(channel) {
#if defined(__SSE2__)
    alignas(16) int16_t mask[8] = {};
    mask[channel] = mask[channel + 4] = 1;
    _mask = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
#endif
  }

  // The smoothing pass of a block: the n scans in groups of `group` (a
  // power of two from 4 to 16384 that divides n), each group's sum shifted
  // right arithmetically by `shift` and stored in out (one value per
  // group), with the extremes of the samples and of the stored values and
  // the total of the samples.
  struct smooth_t {
    int64_t total;
    int32_t min, max;              // of the samples
    int32_t smoothMin, smoothMax;  // of the values stored
  };
  smooth_t smooth(const TavaData::scan_t* scans, uint32_t n, uint32_t group, int shift, int16_t* out) const {
    smooth_t r{0, 32767, -32768, 32767, -32768};
#if defined(__SSE2__)
    if (group <= 16384 && n % (4 * group) == 0)
      return _smooth4(scans, n, group, shift, out);
#endif
    for (uint32_t at = 0; at < n; at += group) {
      const run_t g = run(scans + at, group);
      const int32_t v = int32_t(g.sum >> shift);
      *out++ = int16_t(v);
      r.total += g.sum;
      r.min = std::min(r.min, g.min);
      r.max = std::max(r.max, g.max);
      r.smoothMin = std::min(r.smoothMin, v);
      r.smoothMax = std::max(r.smoothMax, v);
    }
    return r;
  }

  // The channel's samples of n scans, one after another into out.
  void copy(const TavaData::scan_t* scans, uint32_t n, int16_t* out) const {
    uint32_t i = 0;
#if defined(__SSE2__)
    // Eight scans per step: the channel moved to the front of each scan,
    // then the scans' fronts gathered by two rounds of unpacking.
    const __m128i front = _mm_cvtsi32_si128(int(16 * _channel));
    const __m128i* q = reinterpret_cast<const __m128i*>(scans);
    for (; i + 8 <= n; i += 8, q += 4) {
      const __m128i x0 = _mm_srl_epi64(_mm_loadu_si128(q), front), x1 = _mm_srl_epi64(_mm_loadu_si128(q + 1), front);
      const __m128i x2 = _mm_srl_epi64(_mm_loadu_si128(q + 2), front), x3 = _mm_srl_epi64(_mm_loadu_si128(q + 3), front);
      const __m128i first = _mm_unpacklo_epi16(_mm_unpacklo_epi16(x0, x1), _mm_unpackhi_epi16(x0, x1));
      const __m128i second = _mm_unpacklo_epi16(_mm_unpacklo_epi16(x2, x3), _mm_unpackhi_epi16(x2, x3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(first, second));
    }
#endif
    for (; i < n; ++i)
      out[i] = scans[i][_channel];
  }

  // As run(), over 1 <= n <= SHORT_SPAN samples one after another (the
  // bins of a revolution trace are spans of 12 and 13 samples in no simple
  // order), with no branch on n. Reads SHORT_SPAN samples from v on: the
  // caller makes sure they are there.
  static run_t shortSpan(const int16_t* v, uint32_t n) {
#if defined(__SSE2__)
    auto load = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const uint32_t m = SHORT_SPAN - n;
    const __m128i x0 = _mm_and_si128(load(v), load(kTavaSpanMasks.keep + m));
    const __m128i x1 = _mm_and_si128(load(v + 8), load(kTavaSpanMasks.keep + m + 8));
    __m128i lo = _mm_min_epi16(_mm_or_si128(x0, load(kTavaSpanMasks.top + m)),
                               _mm_or_si128(x1, load(kTavaSpanMasks.top + m + 8)));
    __m128i hi = _mm_max_epi16(_mm_or_si128(x0, load(kTavaSpanMasks.bottom + m)),
                               _mm_or_si128(x1, load(kTavaSpanMasks.bottom + m + 8)));
    const __m128i ones = _mm_set1_epi16(1);
    __m128i acc = _mm_add_epi32(_mm_madd_epi16(x0, ones), _mm_madd_epi16(x1, ones));
    acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
    acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
    lo = _mm_min_epi16(lo, _mm_srli_si128(lo, 8));
    hi = _mm_max_epi16(hi, _mm_srli_si128(hi, 8));
    lo = _mm_min_epi16(lo, _mm_srli_si128(lo, 4));
    hi = _mm_max_epi16(hi, _mm_srli_si128(hi, 4));
    lo = _mm_min_epi16(lo, _mm_srli_si128(lo, 2));
    hi = _mm_max_epi16(hi, _mm_srli_si128(hi, 2));
    return run_t{_mm_cvtsi128_si32(acc), int16_t(_mm_cvtsi128_si32(lo)), int16_t(_mm_cvtsi128_si32(hi))};
#else
    run_t r{0, 32767, -32768};
    for (uint32_t i = 0; i < n; ++i) {
      r.sum += v[i];
      r.min = std::min<int32_t>(r.min, v[i]);
      r.max = std::max<int32_t>(r.max, v[i]);
    }
    return r;
#endif
  }

  // sum / n truncated, for |sum| < 2^24 and 1 <= n <= SHORT_SPAN (a short
  // span's mean): floor(|sum| ceil(2^32 / n) / 2^32) is floor(|sum| / n)
  // exactly, as the rounding up adds less than n |sum| / 2^32 < 1 / n. A
  // product and a shift where a division would hold up the spans after it.
  static int32_t shortSpanMean(int64_t sum, uint32_t n) {
    const uint64_t magnitude = uint64_t(sum < 0 ? -sum : sum);
    const int64_t q = int64_t((magnitude * kTavaSpanReciprocals.of[n]) >> 32);
    return int32_t(sum < 0 ? -q : q);
  }

  // The channel's samples of n scans; a run of none has sum 0, minimum
  // 32767 and maximum -32768.
  run_t run(const TavaData::scan_t* scans, uint32_t n) const {
    run_t r{0, 32767, -32768};
    uint32_t done = 0;
#if defined(__SSE2__)
    __m128i lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
    const uint32_t whole = n & ~3u;
    // 32-bit lanes hold 16384 samples of any value.
    while (done < whole) {
      __m128i acc = _mm_setzero_si128();
      const __m128i* q = reinterpret_cast<const __m128i*>(scans + done);
      for (uint32_t end = std::min(whole, done + 16384); done < end; done += 4, q += 2) {
        __m128i x0 = _mm_loadu_si128(q), x1 = _mm_loadu_si128(q + 1);
        lo = _mm_min_epi16(lo, _mm_min_epi16(x0, x1));
        hi = _mm_max_epi16(hi, _mm_max_epi16(x0, x1));
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(x0, _mask), _mm_madd_epi16(x1, _mask)));
      }
      r.sum += _sum(acc);
    }
    if (n > whole && n >= 4) {
      // The last four scans, of which only the last n - whole are new: no
      // branchy tail, and nothing read outside the run.
      const uint32_t rest = n - whole;
      const __m128i* q = reinterpret_cast<const __m128i*>(scans + n - 4);
      const __m128i k0 = _mm_set_epi64x(rest == 3 ? -1 : 0, 0), k1 = _mm_set_epi64x(-1, rest >= 2 ? -1 : 0);
      __m128i x0 = _mm_and_si128(_mm_loadu_si128(q), k0), x1 = _mm_and_si128(_mm_loadu_si128(q + 1), k1);
      const __m128i top = _mm_set1_epi16(32767), bottom = _mm_set1_epi16(-32768);
      lo = _mm_min_epi16(
          lo, _mm_min_epi16(_mm_or_si128(x0, _mm_andnot_si128(k0, top)), _mm_or_si128(x1, _mm_andnot_si128(k1, top))));
      hi = _mm_max_epi16(hi, _mm_max_epi16(_mm_or_si128(x0, _mm_andnot_si128(k0, bottom)),
                                           _mm_or_si128(x1, _mm_andnot_si128(k1, bottom))));
      r.sum += _sum(_mm_add_epi32(_mm_madd_epi16(x0, _mask), _mm_madd_epi16(x1, _mask)));
      done = n;
    }
    _extremes(lo, hi, r);
#endif
    for (; done < n; ++done) {
      int32_t v = scans[done][_channel];
      r.sum += v;
      r.min = std::min(r.min, v);
      r.max = std::max(r.max, v);
    }
    return r;
  }

 private:
#if defined(__SSE2__)
  // Four groups per step. A multiply-add with the channel's mask puts each
  // scan's sample into 32-bit lane channel / 2 or channel / 2 + 2; a
  // group's lanes are folded and its sum moved to lane 0 once per group,
  // four groups' sums gathered into one vector, shifted, and packed to 16
  // bits (exact: each value is a floor of a mean of 16-bit samples). A
  // group's sum fits 32 bits (16384 x 32768); the total is summed in 64
  // bits.
  smooth_t _smooth4(const TavaData::scan_t* scans, uint32_t n, uint32_t group, int shift, int16_t* out) const {
    const __m128i low = _mm_cvtsi32_si128(_channel >= 2 ? 32 : 0), count = _mm_cvtsi32_si128(shift);
    __m128i lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
    __m128i slo = _mm_set1_epi16(32767), shi = _mm_set1_epi16(-32768);
    const __m128i* q = reinterpret_cast<const __m128i*>(scans);
    __m128i total = _mm_setzero_si128();  // two 64-bit sums
    // The next group's sum in lane 0 (the four are kept in registers).
    auto groupSum = [&] {
      __m128i acc = _mm_setzero_si128();
      for (uint32_t j = 0; j < group; j += 4, q += 2) {
        const __m128i x0 = _mm_loadu_si128(q), x1 = _mm_loadu_si128(q + 1);
        lo = _mm_min_epi16(lo, _mm_min_epi16(x0, x1));
        hi = _mm_max_epi16(hi, _mm_max_epi16(x0, x1));
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(x0, _mask), _mm_madd_epi16(x1, _mask)));
      }
      return _mm_srl_epi64(_mm_add_epi32(acc, _mm_srli_si128(acc, 8)), low);
    };
    for (uint32_t at = 0; at < n; at += 4 * group) {
      const __m128i s0 = groupSum(), s1 = groupSum(), s2 = groupSum(), s3 = groupSum();
      const __m128i four = _mm_unpacklo_epi64(_mm_unpacklo_epi32(s0, s1), _mm_unpacklo_epi32(s2, s3));
      const __m128i sign = _mm_srai_epi32(four, 31);
      total = _mm_add_epi64(total, _mm_add_epi64(_mm_unpacklo_epi32(four, sign), _mm_unpackhi_epi32(four, sign)));
      const __m128i v = _mm_sra_epi32(four, count);
      const __m128i packed = _mm_packs_epi32(v, v);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
      out += 4;
      slo = _mm_min_epi16(slo, packed);
      shi = _mm_max_epi16(shi, packed);
    }
    run_t raw{0, 0, 0}, smooth{0, 0, 0};
    _extremes(lo, hi, raw);
    // Every lane of slo and shi is a stored value: fold all of them.
    auto fold = [](__m128i v, auto op) {
      v = op(v, _mm_srli_si128(v, 8));
      v = op(v, _mm_srli_si128(v, 4));
      return op(v, _mm_srli_si128(v, 2));
    };
    smooth.min = int16_t(_mm_cvtsi128_si32(fold(slo, [](__m128i a, __m128i b) { return _mm_min_epi16(a, b); })));
    smooth.max = int16_t(_mm_cvtsi128_si32(fold(shi, [](__m128i a, __m128i b) { return _mm_max_epi16(a, b); })));
    return smooth_t{_mm_cvtsi128_si64(total) + _mm_cvtsi128_si64(_mm_srli_si128(total, 8)), raw.min, raw.max, smooth.min,
                    smooth.max};
  }

  // The channel's lanes of the two scans of each load, folded into the
  // low half and read through a general register.
  int64_t _sum(__m128i acc) const {
    acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
    return int32_t(uint64_t(_mm_cvtsi128_si64(acc)) >> (32 * (_channel / 2)));
  }
  void _extremes(__m128i lo, __m128i hi, run_t& r) const {
    lo = _mm_min_epi16(lo, _mm_srli_si128(lo, 8));
    hi = _mm_max_epi16(hi, _mm_srli_si128(hi, 8));
    r.min = int16_t(uint64_t(_mm_cvtsi128_si64(lo)) >> (16 * _channel));
    r.max = int16_t(uint64_t(_mm_cvtsi128_si64(hi)) >> (16 * _channel));
  }
#endif

  const unsigned _channel;
#if defined(__SSE2__)
  __m128i _mask;
#endif
};
