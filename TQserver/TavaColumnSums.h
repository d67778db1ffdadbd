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

// Per run length n, per scan of a short run (TavaColumnSums::shortRun):
// all ones for the scans before n (keep), and for the others the fill
// that takes no part in a minimum (top) or maximum (bottom).
struct TavaShortRunMasks {
  enum : uint32_t { LONGEST = 16 };
  alignas(16) uint64_t keep[LONGEST + 1][LONGEST];
  alignas(16) uint64_t top[LONGEST + 1][LONGEST];
  alignas(16) uint64_t bottom[LONGEST + 1][LONGEST];

  static constexpr TavaShortRunMasks make() {
    TavaShortRunMasks m{};
    for (uint32_t n = 0; n <= LONGEST; ++n)
      for (uint32_t i = 0; i < LONGEST; ++i) {
        m.keep[n][i] = i < n ? ~uint64_t(0) : 0;
        m.top[n][i] = i < n ? 0 : 0x7fff7fff7fff7fffull;
        m.bottom[n][i] = i < n ? 0 : 0x8000800080008000ull;
      }
    return m;
  }
};
inline constexpr TavaShortRunMasks kTavaShortRunMasks = TavaShortRunMasks::make();

class TavaColumnSums {
 public:
  struct run_t {
    int64_t sum;
    int32_t min, max;
  };
  // The longest run shortRun() takes.
  enum : uint32_t { SHORT_RUN = TavaShortRunMasks::LONGEST };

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

  // As run(), for 1 <= n <= SHORT_RUN scans, with no branch on n (the bins
  // of a revolution trace are runs of 12 and 13 scans in no simple order).
  // Reads SHORT_RUN scans from scans on: the caller makes sure they are
  // there.
  run_t shortRun(const TavaData::scan_t* scans, uint32_t n) const {
#if defined(__SSE2__)
    // Scans at or past n are masked out: 0 for the sum, a full-scale value
    // that changes neither extreme.
    const __m128i* q = reinterpret_cast<const __m128i*>(scans);
    const __m128i* keep = reinterpret_cast<const __m128i*>(kTavaShortRunMasks.keep[n]);
    const __m128i* top = reinterpret_cast<const __m128i*>(kTavaShortRunMasks.top[n]);
    const __m128i* bottom = reinterpret_cast<const __m128i*>(kTavaShortRunMasks.bottom[n]);
    __m128i acc = _mm_setzero_si128(), lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
    for (uint32_t i = 0; i < SHORT_RUN / 2; ++i) {
      const __m128i x = _mm_and_si128(_mm_loadu_si128(q + i), _mm_load_si128(keep + i));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(x, _mask));
      lo = _mm_min_epi16(lo, _mm_or_si128(x, _mm_load_si128(top + i)));
      hi = _mm_max_epi16(hi, _mm_or_si128(x, _mm_load_si128(bottom + i)));
    }
    run_t r{_sum(acc), 0, 0};
    _extremes(lo, hi, r);
    return r;
#else
    return run(scans, n);
#endif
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
  // Four groups per step. The channel is moved into the low half of each
  // scan (channels 2 and 3 by a 32-bit shift), so that a multiply-add puts
  // each scan's sample into 32-bit lane 0 or 2 whatever the channel; a
  // group's two lanes are folded, four groups' sums gathered into one
  // vector, shifted, and packed to 16 bits (exact: each value is a floor
  // of a mean of 16-bit samples). A group's sum fits 32 bits (16384 x
  // 32768); the total is summed in 64 bits.
  smooth_t _smooth4(const TavaData::scan_t* scans, uint32_t n, uint32_t group, int shift, int16_t* out) const {
    const __m128i low = _mm_cvtsi32_si128(_channel >= 2 ? 32 : 0), count = _mm_cvtsi32_si128(shift);
    const short odd = short(_channel % 2), even = short(1 - odd);
    const __m128i pick = _mm_set_epi16(0, 0, odd, even, 0, 0, odd, even);
    __m128i lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
    __m128i slo = _mm_set1_epi16(32767), shi = _mm_set1_epi16(-32768);
    const __m128i* q = reinterpret_cast<const __m128i*>(scans);
    __m128i total = _mm_setzero_si128();  // two 64-bit sums
    for (uint32_t at = 0; at < n; at += 4 * group) {
      __m128i sums[4];
      for (__m128i& s : sums) {
        __m128i acc = _mm_setzero_si128();
        for (uint32_t j = 0; j < group; j += 4, q += 2) {
          const __m128i x0 = _mm_loadu_si128(q), x1 = _mm_loadu_si128(q + 1);
          lo = _mm_min_epi16(lo, _mm_min_epi16(x0, x1));
          hi = _mm_max_epi16(hi, _mm_max_epi16(x0, x1));
          acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(_mm_srl_epi64(x0, low), pick),
                                                 _mm_madd_epi16(_mm_srl_epi64(x1, low), pick)));
        }
        s = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));  // the group's sum in lane 0
      }
      const __m128i four = _mm_unpacklo_epi64(_mm_unpacklo_epi32(sums[0], sums[1]), _mm_unpacklo_epi32(sums[2], sums[3]));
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
