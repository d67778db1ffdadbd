#include "UtilFloatText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// Powers of ten scaled into the fast path: 10^0 .. 10^22, where a 53-bit
// mantissa times the power still fits 128 bits.
constexpr int kMaxScale = 22;

// The largest mantissa whose product with 10^s fits 64 bits.
constexpr auto kMax64 = [] {
  std::array<uint64_t, 20> a{};
  for (int s = 0; s < 20; ++s)
    a[s] = ~uint64_t(0) / kPow10[s];
  return a;
}();

u128 timesPow10(uint64_t m, int s) {
  return s < 20 ? u128(m) * kPow10[s] : u128(m) * kPow10[19] * kPow10[s - 19];
}

// m * 10^s / 2^k rounded to an integer, ties to even, with s lowered by
// one (and X raised) when that has more than P digits. A mantissa with
// trailing zero bits (every float widened to double) is shortened first,
// so that the product mostly fits 64 bits.
uint64_t rounded(uint64_t m, int k, int& s, int& X, int P) {
  const int zeros = std::min(std::countr_zero(m), k - 1);
  const uint64_t m1 = m >> zeros;
  const int k1 = k - zeros;
  if (k1 < 64 && s < 20 && m1 <= kMax64[s]) {
    uint64_t n = m1 * kPow10[s];
    if ((n >> k1) >= kPow10[P]) {
      ++X;
      --s;
      n = m1 * kPow10[s];
    }
    const uint64_t q = n >> k1, rest = n & ((uint64_t(1) << k1) - 1), half = uint64_t(1) << (k1 - 1);
    return q + (rest > half || (rest == half && (q & 1)));
  }
  u128 n = timesPow10(m, s);
  if ((n >> k) >= kPow10[P]) {
    ++X;
    --s;
    n = timesPow10(m, s);
  }
  const uint64_t q = uint64_t(n >> k);
  const u128 rest = n - (u128(q) << k), half = u128(1) << (k - 1);
  return q + (rest > half || (rest == half && (q & 1)));
}

constexpr uint64_t kZeros = 0x3030303030303030ull;  // "00000000"

// The eight decimal digits of q < 10^8 in ASCII, the first in the lowest
// byte: both halves of four digits at once, then each pair, then each
// digit, by multiplications that stand in for the divisions.
uint64_t eightDigits(uint64_t q) {
  const uint64_t x = (q / 10000) | (q % 10000) << 32;
  const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  const uint64_t pairs = hundreds | (x - hundreds * 100) << 16;
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
  return (tens | (pairs - tens * 10) << 8) + kZeros;
}

// eightDigits() of four numbers below 10^8 at once: each halved into 16-bit
// lanes of four digits, each of those into two of two digits, each of
// those into its two bytes, by products that stand in for the divisions.
void fourEightDigits(const uint32_t q[4], uint64_t digits[4]) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  // q / 10^4 = (q * 109951163) >> 40 below 10^8, even and odd lanes apart.
  const __m128i magic = _mm_set1_epi32(109951163);
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, magic), 40);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), magic), 40);
  const __m128i high = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  // q % 10^4 is below 2^16: its low 16 bits, in 16-bit arithmetic, are all of it.
  const __m128i low = _mm_sub_epi16(v, _mm_mullo_epi16(high, _mm_set1_epi32(10000)));
  const __m128i fours = _mm_or_si128(high, _mm_slli_epi32(low, 16));
  // x / 100 = (x * 5243) >> 19 below 10^4.
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
  const __m128i rest = _mm_sub_epi16(fours, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
  // x / 10 = (x * 6554) >> 16 below 100; the tens in the low byte.
  auto ascii = [](__m128i twos) {
    const __m128i tens = _mm_mulhi_epu16(twos, _mm_set1_epi16(6554));
    const __m128i units = _mm_sub_epi16(twos, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
    return _mm_add_epi8(_mm_or_si128(tens, _mm_slli_epi16(units, 8)), _mm_set1_epi8('0'));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), ascii(_mm_unpacklo_epi16(hundreds, rest)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 2), ascii(_mm_unpackhi_epi16(hundreds, rest)));
#else
  for (int i = 0; i < 4; ++i)
    digits[i] = eightDigits(q[i]);
#endif
}

void put(char* at, uint64_t word) { std::memcpy(at, &word, 8); }

// "e+XX" (or "e-XX", "e+XXX") at p; the end of it.
char* exponent(char* p, int X) {
  *p++ = 'e';
  *p++ = X < 0 ? '-' : '+';
  const int a = X < 0 ? -X : X;
  if (a >= 100)
    *p++ = char('0' + a / 100);
  *p++ = char('0' + a / 10 % 10);
  *p++ = char('0' + a % 10);
  return p;
}

// The text at p of eight digits or fewer, d (ASCII, the first in the
// lowest byte, padded with '0'), of decimal exponent X: the common case
// (every "%.8g" of a CSV) in registers, one word shifted at most.
[[gnu::always_inline]] inline char* shortText(char* p, uint64_t d, int X, int P) {
  // Up to the last digit not '0'; the first never is one.
  const int used = ((63 ^ __builtin_clzll(d ^ kZeros)) >> 3) + 1;
  if (X >= -4 && X < P) {
    if (X < 0) {
      std::memcpy(p, "0.0000", 6);
      put(p + 1 - X, d);
      return p + 1 - X + used;
    }
    put(p, d);
    if (used <= X + 1)
      return p + X + 1;
    p[X + 1] = '.';
    put(p + X + 2, d >> 8 * (X + 1));
    return p + used + 1;
  }
  p[0] = char(d);
  p[1] = '.';
  put(p + 2, d >> 8);
  return exponent(p + (used > 1 ? used + 1 : 1), X);
}

// 2^(k-1) - 1: a remainder of k bits below half.
constexpr auto kBelowHalf = [] {
  std::array<uint64_t, 64> a{};
  for (int k = 1; k < 64; ++k)
    a[k] = (uint64_t(1) << (k - 1)) - 1;
  return a;
}();

// A float rounded to P <= 8 significant digits for fixed notation: q of P
// digits and the decimal exponent X; none for a value fixed notation does
// not take or this does not cover (zero, subnormal, not finite, too large
// or small).
struct rounded_t {
  uint64_t q;
  int X;
  bool negative;
  bool none;
};

// A float's 24-bit mantissa times 10^s (s at most 11) fits 64 bits: it is
// rounded with one product and one shift, in the same integers as the
// double's path. Inlined where P is a constant, so that its powers of ten
// fold.
[[gnu::always_inline]] inline rounded_t floatRounded(float v, int P) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  const int b = (int(bits >> 23) & 0xff) - 127;  // floor(log2 |v|)
  int X = (b * 78913) >> 18;                     // the decimal exponent or one below it
  int s = P - 1 - X;
  const int k = 23 - b;  // |v| = m / 2^k
  // At eight digits both bounds come down to b from -13 (X -4) to 22 (k
  // 1), and every X they leave stays below eight: one comparison, and
  // none is never set after it.
  if (P == 8 ? unsigned(b + 13) > 35u : s < 1 || s > 11 || k < 1 || k > 63)
    return {0, 0, false, true};
  const uint64_t m = (bits & 0x7fffff) | 0x800000;
  uint64_t n = m * kPow10[s];
  uint64_t whole = n >> k;
  if (whole >= kPow10[P]) {
    ++X;
    n = m * kPow10[--s];
    whole = n >> k;
  }
  // Rounded to even: a remainder above half carries, and one of exactly
  // half when the quotient is odd.
  uint64_t q = (n + kBelowHalf[k] + (whole & 1)) >> k;
  if (q == kPow10[P]) {  // rounded up to the next power of ten
    q = kPow10[P - 1];
    ++X;
  }
  return {q, X, bool(bits >> 31), P != 8 && (X < -4 || X >= P)};
}

char* slow(char* out, double v, int precision) {
  return std::to_chars(out, out + UtilFloatText::MAX_GENERAL, v, std::chars_format::general, precision).ptr;
}

}  // namespace

// The exact value m * 2^e2 is scaled by a power of ten in integers, 64-bit
// ones where the product fits (a float widened to double at eight digits
// mostly does), else 128-bit ones, and rounded to `precision` digits by its
// remainder (ties to even), which is what glibc's printf does with the
// exact binary value. Values whose scaling does not fit (very large, very
// small, subnormal, not finite) go to std::to_chars, which gives the same
// text more slowly.
char* UtilFloatText::general(char* out, double v, int precision) {
  const int P = precision < 1 ? 1 : precision > MAX_PRECISION ? MAX_PRECISION : precision;
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const bool negative = bits >> 63;
  const int biased = int(bits >> 52) & 0x7ff;
  const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
  if (biased == 0 && fraction == 0) {
    char* p = out;
    if (negative)
      *p++ = '-';
    *p++ = '0';
    return p;
  }
  if (biased == 0 || biased == 0x7ff)  // subnormal, infinite or not a number
    return slow(out, v, P);
  const uint64_t m = fraction | uint64_t(1) << 52;
  const int e2 = biased - 1075;  // v = m * 2^e2
  const int b = e2 + 52;         // floor(log2 |v|)
  // floor(b log10(2)): the decimal exponent or one below it.
  int X = (b * 78913) >> 18;
  int s = P - 1 - X;
  const int k = -e2;
  if (s < 1 || s > kMaxScale || k < 1 || k > 127)
    return slow(out, v, P);
  uint64_t q = rounded(m, k, s, X, P);
  if (q == kPow10[P]) {  // rounded up to the next power of ten
    q = kPow10[P - 1];
    ++X;
  }

  char* p = out;
  *p = '-';
  p += negative;
  if (P <= 8)
    return shortText(p, eightDigits(q * kPow10[8 - P]), X, P);

  // The digits as 8-byte words (the first digit in the lowest byte),
  // padded with '0': every copy below is whole words, kept in registers
  // or read back at the addresses they were stored at.
  uint64_t w[5] = {kZeros, kZeros, kZeros, kZeros, kZeros};
  if (P <= 16) {
    const uint64_t t = q * kPow10[16 - P];
    w[0] = eightDigits(t / kPow10[8]);
    w[1] = eightDigits(t % kPow10[8]);
  } else {
    w[0] = eightDigits(q / kPow10[9]);
    w[1] = eightDigits(q % kPow10[9] / 10);
    w[2] = kZeros + q % 10;
  }
  // Digits up to the last one that is not '0'.
  int used = 1;
  for (int i = 2; i >= 0; --i)
    if (const uint64_t nonzero = w[i] ^ kZeros) {
      used = 8 * i + (63 - std::countl_zero(nonzero)) / 8 + 1;
      break;
    }
  // Eight digits from digit a on (a below 32).
  auto from = [&w](int a) {
    const int i = a / 8, shift = 8 * (a % 8);
    return shift ? w[i] >> shift | w[i + 1] << (64 - shift) : w[i];
  };
  if (X >= -4 && X < P) {
    if (X >= 0) {
      put(p, w[0]);
      put(p + 8, w[1]);
      put(p + 16, w[2]);
      p[X + 1] = '.';
      put(p + X + 2, from(X + 1));
      put(p + X + 10, from(X + 9));
      return used > X + 1 ? p + used + 1 : p + X + 1;
    }
    std::memcpy(p, "0.0000", 6);
    put(p + 1 - X, w[0]);
    put(p + 9 - X, w[1]);
    put(p + 17 - X, w[2]);
    return p + 1 - X + used;
  }
  p[0] = char(w[0]);
  p[1] = '.';
  put(p + 2, from(1));
  put(p + 10, from(9));
  return exponent(p + (used > 1 ? used + 1 : 1), X);
}

char* UtilFloatText::general(char* out, float v, int precision) {
  const rounded_t r = precision >= 1 && precision <= 8 ? floatRounded(v, precision) : rounded_t{0, 0, false, true};
  if (r.none)
    return general(out, double(v), precision);
  out[0] = '-';
  return shortText(out + r.negative, eightDigits(r.q * kPow10[8 - precision]), r.X, precision);
}

// Eight digits, the CSV's precision, get a loop of their own: a batch of
// floats is rounded first, in a loop built for eight digits, then their
// digits made four at a time, then the texts written.
char* UtilFloatText::generalFields(char* out, const float* first, size_t stride, unsigned count, int precision,
                                   char separator) {
  if (precision != 8) {
    for (unsigned i = 0; i < count; ++i, first += stride) {
      *out++ = separator;
      out = general(out, *first, precision);
    }
    return out;
  }
  constexpr unsigned kBatch = 16;
  rounded_t rounded[kBatch];
  uint32_t q[kBatch] = {};  // past a short batch's last: zero or an earlier batch's, below 10^8
  uint64_t digits[kBatch];
  for (unsigned at = 0; at < count; at += kBatch, first += kBatch * stride) {
    const unsigned n = std::min(kBatch, count - at);
    for (unsigned i = 0; i < n; ++i) {
      rounded[i] = floatRounded(first[i * stride], 8);
      q[i] = uint32_t(rounded[i].q);
    }
    for (unsigned i = 0; i < n; i += 4)
      fourEightDigits(q + i, digits + i);
    for (unsigned i = 0; i < n; ++i) {
      *out++ = separator;
      if (rounded[i].none) {
        out = general(out, double(first[i * stride]), 8);
      } else {
        const int X = rounded[i].X;
        if (X < -4 || X >= 8)  // never: fixed notation took it
          __builtin_unreachable();
        out[0] = '-';
        out = shortText(out + rounded[i].negative, digits[i], X, 8);
      }
    }
  }
  return out;
}
