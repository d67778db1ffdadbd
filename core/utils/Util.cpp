/*
 * Allocates memory with exhaustion turned into std::bad_alloc, formats text into a growing buffer,
 * and does small numeric and memory chores. The formatter gets its blocks from the allocation
 * functions here, so its result can be released with API_UtilFree.
 */
#include "Util.h"

#include <cmath>
#include <cstdio>

namespace {

[[noreturn]] void badalloc() { throw std::bad_alloc(); }

// Mantissas of one decade of preferred values.
constexpr real64_t kSteps[] = {1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.7, 2.0, 2.2, 2.5, 2.8, 3.0,
                               3.2, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 8.0, 9.0};
constexpr int kLastStep = int(sizeof(kSteps) / sizeof(kSteps[0])) - 1;
static_assert(kLastStep == 22);

}  // namespace

void* API_UtilMalloc(size_t size) {
  if (!size)
    return nullptr;
  void* p = std::malloc(size);
  if (!p)
    badalloc();
  return p;
}

void* API_UtilCalloc(size_t numitems, size_t itemsize) {
  if (!numitems || !itemsize)
    return nullptr;
  // calloc also returns null when the product of the counts overflows, which ends as bad_alloc
  // too.
  void* p = std::calloc(numitems, itemsize);
  if (!p)
    badalloc();
  return p;
}

void* API_UtilRealloc(void* ptr, size_t size) {
  // Handled apart because realloc's result for size 0 varies between libraries; below, null can
  // only mean exhaustion.
  if (!size) {
    std::free(ptr);
    return nullptr;
  }
  void* p = std::realloc(ptr, size);
  if (!p)
    badalloc();
  return p;
}

bool API_UtilFree(void* ptr) {
  if (!ptr)
    return false;
  std::free(ptr);
  return true;
}

void* API_UtilVsnprintf(void* ptr, index_t* offset, index_t* alloc, const char* fmt, va_list ap) {
  char* buf = static_cast<char*>(ptr);
  const size_t off = *offset;
  size_t size = *alloc;
  // First guess: the format plus 5 bytes and 3 per conversion, so short
  // conversions format in one pass.
  size_t guess = off + std::strlen(fmt) + 5;
  for (const char* c = fmt; *c; ++c)
    if (*c == '%')
      guess += 3;

  for (;;) {
    // Offsets and sizes are handed back as 32-bit index_t.
    if (guess > UINT32_MAX)
      badalloc();
    if (guess > size) {
      if (size == 0 && buf) {  // not ours: copy, leave the caller's block alone
        char* owned = static_cast<char*>(API_UtilMalloc(guess));
        std::memcpy(owned, buf, off);
        buf = owned;
      } else {
        buf = static_cast<char*>(API_UtilRealloc(buf, guess));
      }
      size = guess;
      *alloc = index_t(size);
    }
    const size_t room = size - off;
    va_list aq;
    // vsnprintf uses up its argument list, and a second pass may need it again.
    va_copy(aq, ap);
    const int n = std::vsnprintf(buf + off, room - 1, fmt, aq);
    va_end(aq);
    if (n < 0) {  // encoding error: no buffer size cures it
      buf[off] = 0;
      return buf;
    }
    if (size_t(n) + 2 < room) {
      *offset = index_t(off + size_t(n));
      return buf;
    }
    // Ensures the next pass fits: "%s" with 20 characters at offset 0 first guesses 2 + 5 + 3 =
    // 10, then 23, and 20 + 2 < 23.
    guess = off + size_t(n) + 3;  // the exact need is known now
  }
}

int API_UtilLog2(uint32_t n) {
  if (!n)
    return -255;
  // Halves the search range by shifting: 1000 exceeds 255, becomes 3 with r = 8, and gives 8 + 1 =
  // 9.
  int r = 0;
  if (n > 65535) {
    n >>= 16;
    r += 16;
  }
  if (n > 255) {
    n >>= 8;
    r += 8;
  }
  if (n >= 16) {
    n >>= 4;
    r += 4;
  }
  return r + (n >= 8 ? 3 : n >= 4 ? 2 : n >= 2 ? 1 : 0);
}

real64_t API_UtilValueStep(real64_t val, int dir, real64_t minstep) {
  if (!std::isfinite(val) || !std::isfinite(minstep))
    return val;
  int d = dir >= 0 ? 1 : -1;
  real64_t s = 1.0;
  // Works on the magnitude with the direction reversed: up from -3 steps 3 down to 2.8 and returns
  // -2.8.
  if (val < 0) {
    val = -val;
    d = -d;
    s = -1.0;
  }
  minstep = std::fabs(minstep);
  if (minstep >= val) {
    s = d;
    val = minstep;
    if (val == 0)
      val = 0.000001;
  }
  // Splits val into decade and mantissa, then finds the nearest step: 470 gives e = 2 and m = 4.7,
  // nearest 4.5, so one step up is 500.
  int e = int(std::floor(std::log10(val)));
  const real64_t m = val / std::pow(10.0, e);
  int i = 0;
  real64_t best = Util::sqr(1.0 - m);
  for (int k = 1; k <= kLastStep; ++k) {
    const real64_t dist = Util::sqr(kSteps[k] - m);
    if (dist < best) {
      best = dist;
      i = k;
    }
  }
  int j = i + d;
  // Past either end the decade changes: 9 steps up to 10, and 1 steps down to 0.9.
  if (j < 0) {
    --e;
    j = kLastStep;
  } else if (j > kLastStep) {
    ++e;
    j = 0;
  }
  const real64_t c = std::pow(10.0, e) * kSteps[j];
  // Too close, so step again from val moved by minstep: 1 up with minstep 0.5 rejects 1.1,
  // restarts at 1.5 and gives 1.7. Passing 0 stops further recursion.
  if (std::fabs(c - val) < minstep)
    return s * API_UtilValueStep(val + d * minstep, d, 0);
  return s * c;
}

void Util::memswap(void* a, void* b, size_t n) {
  char buffer[4096];
  char* pa = static_cast<char*>(a);
  char* pb = static_cast<char*>(b);
  while (n) {
    // 10000 bytes go as 4096, 4096 and 1808. The areas must not overlap, as memcpy requires.
    const size_t chunk = n < sizeof(buffer) ? n : sizeof(buffer);
    std::memcpy(buffer, pa, chunk);
    std::memcpy(pa, pb, chunk);
    std::memcpy(pb, buffer, chunk);
    pa += chunk;
    pb += chunk;
    n -= chunk;
  }
}
