// labels: tsan
#include "Util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

// Huge requests must come back as null from malloc (and so as bad_alloc),
// not end the test under a sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// Each sanitizer runtime looks up its own hook by its unmangled C name at startup, so both need
// extern "C"; in a plain build nothing calls them.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// ---- value functions ----

static_assert(std::is_same_v<decltype(Util::min(1.5, 2)), double>);
// 3.7 is larger but comes back as int 3, because the first argument is an int. Being
// static_asserts, these lines also require the functions to be constexpr.
static_assert(Util::max(2, 3.7) == 3, "the result has the type of the first argument");
static_assert(Util::min(3, 1, 2) == 1 && Util::max(3, 7, 2) == 7);
static_assert(Util::abs(-4) == 4 && Util::abs(4.5) == 4.5 && Util::sqr(-3) == 9);

// In the first row the bounds cross: 5 lies below lo = 10 and above hi = 0, and the result must be
// 10. Applying the upper bound last would give 0.
TEST(UtilValue, ClipLowerBoundWinsWhenBoundsCross) {
  struct {
    int v, lo, hi, want;
  } cases[] = {
      {5, 10, 0, 10}, {5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {0, 0, 0, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(Util::clip(c.v, c.lo, c.hi), c.want) << c.v << " " << c.lo << " " << c.hi;
  // The bounds are ints but the value is a double. A result in the type of the bounds would turn
  // 0.25 into 0.
  EXPECT_DOUBLE_EQ(Util::clip(0.25, 0, 1), 0.25);
  EXPECT_DOUBLE_EQ(Util::clip(1.5, 0, 1), 1.0);
}

TEST(UtilValue, InRangeIsInclusiveAndFalseForNaN) {
  EXPECT_TRUE(Util::inRange(0, 0, 10));
  EXPECT_TRUE(Util::inRange(10, 0, 10));
  EXPECT_FALSE(Util::inRange(11, 0, 10));
  // Every ordered comparison with NaN is false, so a check written as "not below and not above"
  // would wrongly accept it.
  EXPECT_FALSE(Util::inRange(std::nan(""), 0, 10));
}

TEST(UtilValue, LittleEndianByteOrder) {
  // The least significant byte, 0x04, must be first in memory whatever the byte order of the host.
  // memcpy looks at the stored bytes, which shifting the value could not show.
  uint32_t v = Util::littleEndian(uint32_t(0x01020304));
  unsigned char b[4];
  std::memcpy(b, &v, 4);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[3], 1);
  uint64_t w = Util::littleEndian(uint64_t(0x0102030405060708ull));
  unsigned char c[8];
  std::memcpy(c, &w, 8);
  EXPECT_EQ(c[0], 8);
  EXPECT_EQ(c[7], 1);
}

TEST(UtilValue, MemsetFillsUpToButNotIncludingEnd) {
  char b[8] = "abcdefg";
  // Indexes 1, 2 and 3 are filled; index 4, the end pointer, keeps its 'e'.
  Util::memset(b + 1, b + 4, 'x');
  EXPECT_STREQ(b, "axxxefg");
  Util::memset(b + 4, b + 4, 'y');  // empty range
  EXPECT_STREQ(b, "axxxefg");
}

TEST(UtilValue, MemswapExchangesAcrossSeveralChunks) {
  // 12305 bytes: three blocks of 4096 and an odd tail of 17, so a swap that works in blocks must
  // handle the remainder too.
  const size_t n = 3 * 4096 + 17;
  std::vector<unsigned char> a(n), b(n);
  for (size_t i = 0; i < n; ++i) {
    // The two patterns differ at every index: they could only match where 6 * i + 1 is a multiple
    // of 256, and that number is odd. A byte left unswapped therefore shows up.
    a[i] = static_cast<unsigned char>(i * 7);
    b[i] = static_cast<unsigned char>(i * 13 + 1);
  }
  const auto a0 = a, b0 = b;
  Util::memswap(a.data(), b.data(), n);
  EXPECT_EQ(a, b0);
  EXPECT_EQ(b, a0);
}

// ---- logarithms ----

TEST(UtilLog2, FloorAndCeilingTable) {
  // The two results are equal for exact powers of two and one apart otherwise: 8 gives 3 and 3, 9
  // gives 3 and 4. Zero has no logarithm and gives -255 for both.
  struct {
    uint64_t n;
    int floor, ceil;
  } cases[] = {
      {0, -255, -255},
      {1, 0, 0},
      {2, 1, 1},
      {3, 1, 2},
      {4, 2, 2},
      {5, 2, 3},
      {8, 3, 3},
      {9, 3, 4},
      {255, 7, 8},
      {256, 8, 8},
      {65535, 15, 16},
      {65536, 16, 16},
      {65537, 16, 17},
      {1ull << 31, 31, 31},
      {0xFFFFFFFFull, 31, 32},
      {1ull << 32, 32, 32},
      {(1ull << 40) + 1, 40, 41},
      {1ull << 63, 63, 63},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Util::log2(c.n), c.floor) << c.n;
    EXPECT_EQ(Util::maxLog2(c.n), c.ceil) << c.n;
    // Larger values would be truncated by the cast: 1 << 32 would become 0 and give -255 instead
    // of 32.
    if (c.n <= 0xFFFFFFFFull) {
      const uint32_t n32 = uint32_t(c.n);
      EXPECT_EQ(Util::log2(n32), c.floor) << c.n;
      EXPECT_EQ(API_UtilLog2(n32), c.floor) << c.n;
      EXPECT_EQ(Util::maxLog2(n32), c.ceil) << c.n;
    }
    // Leaves out 1 << 63, which would turn negative as an int64_t.
    if (c.n <= uint64_t(INT64_MAX)) {
      EXPECT_EQ(Util::log2(int64_t(c.n)), c.floor) << c.n;
      EXPECT_EQ(Util::maxLog2(int64_t(c.n)), c.ceil) << c.n;
    }
  }
}

// Negative input is treated like zero. Read as unsigned, -1 would give 31 instead.
TEST(UtilLog2, NegativeSignedValuesGiveMinus255) {
  EXPECT_EQ(Util::log2(-1), -255);
  EXPECT_EQ(Util::log2(INT32_MIN), -255);
  EXPECT_EQ(Util::maxLog2(-5), -255);
  EXPECT_EQ(Util::maxLog2(int64_t(-1)), -255);
}

TEST(UtilLog2, FlatSearchAgreesWithBitScanAroundEveryPower) {
  for (int k = 0; k < 32; ++k) {
    // The floor changes exactly at a power, so both neighbours are tried: 7 gives 2, 8 and 9 give
    // 3. k = 0 with d = -1 covers n = 0. The 64-bit shift keeps 1 << 31 from overflowing an int.
    for (int64_t d = -1; d <= 1; ++d) {
      const uint32_t n = uint32_t((int64_t(1) << k) + d);
      EXPECT_EQ(API_UtilLog2(n), Util::log2(n)) << n;
    }
  }
}

// ---- preferred values ----

TEST(UtilValueStep, Table) {
  // dir follows the number line, not the magnitude: -2.0 with dir 1 moves towards zero, to -1.7.
  // The sign of minstep does not matter, as the rows with 0.5 and -0.5 both want 1.7.
  struct {
    double val;
    int dir;
    double minstep, want;
  } cases[] = {
      {2.0, 1, 0, 2.2},
      {9.0, 1, 0, 10.0},
      {1.0, -1, 0, 0.9},
      {-2.0, 1, 0, -1.7},
      {3.0, -1, 0, 2.8},
      {1000, 1, 0, 1100},
      {0.03, 1, 0, 0.032},
      {95, 1, 0, 100},
      // at least minstep away: 1.1 is too close, so step on from 1.5
      {1.0, 1, 0.5, 1.7},
      {1.0, 1, -0.5, 1.7},
      // zero steps away from zero
      {0.0, 1, 0, 1.1e-6},
      {0.0, -1, 0, -9e-7},
  };
  // The tolerance scales with the expected value, so the row near 1e-6 is checked as strictly as
  // the one at 1100.
  for (auto& c : cases)
    EXPECT_NEAR(Util::valueStep(c.val, c.dir, c.minstep), c.want, std::fabs(c.want) * 1e-9)
        << c.val << " " << c.dir << " " << c.minstep;
}

TEST(UtilValueStep, NonFiniteValuesComeBackUnchanged) {
  EXPECT_TRUE(std::isnan(API_UtilValueStep(std::nan(""), 1, 0)));
  EXPECT_EQ(API_UtilValueStep(INFINITY, 1, 0), INFINITY);
  // No finite step can satisfy an infinite minimum, so the value stays as it is.
  EXPECT_EQ(API_UtilValueStep(2.0, 1, INFINITY), 2.0);
}

// ---- allocation ----

TEST(UtilAlloc, ZeroSizesGiveNullWithoutThrowing) {
  // The C library may return a non-null pointer for zero bytes; these wrappers must settle on
  // null, and must not take it for exhaustion and throw.
  EXPECT_EQ(API_UtilMalloc(0), nullptr);
  EXPECT_EQ(API_UtilCalloc(0, 8), nullptr);
  EXPECT_EQ(API_UtilCalloc(8, 0), nullptr);
  EXPECT_EQ(Util::malloc<int>(0), nullptr);
  // The result tells whether there was a block to release: false for null, true for the real
  // blocks freed in the tests below.
  EXPECT_FALSE(API_UtilFree(nullptr));
}

TEST(UtilAlloc, ReallocLifecycle) {
  char* p = static_cast<char*>(API_UtilRealloc(nullptr, 4));  // null allocates
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abc", 4);
  // Growing this much may move the block, so the old pointer is replaced at once. The text was
  // copied with its terminator and must survive the move.
  p = static_cast<char*>(API_UtilRealloc(p, 4000));
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(API_UtilRealloc(p, 0), nullptr);  // releases (the sanitizer checks the leak)
}

TEST(UtilAlloc, CallocZeroesAndTypedCountsAreItems) {
  int* p = Util::calloc<int>(100);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(p[i], 0);
  p = Util::realloc(p, 200);  // 200 ints, not bytes
  // The last item of 200. Had the count been taken as bytes, this write would land far outside the
  // block.
  p[199] = 7;
  EXPECT_TRUE(Util::free(p));
}

TEST(UtilAlloc, ExhaustionThrowsAndKeepsTheOldBlock) {
  // Fits in a size_t but is more than an allocator can give in one block. Multiplied by an item
  // size it no longer fits at all.
  const size_t huge = std::numeric_limits<size_t>::max() / 2;
  EXPECT_THROW(API_UtilMalloc(huge), std::bad_alloc);
  EXPECT_THROW(API_UtilCalloc(huge, 4), std::bad_alloc);
  EXPECT_THROW(Util::malloc<uint64_t>(huge), std::bad_alloc);  // count × size overflows
  char* p = static_cast<char*>(API_UtilMalloc(8));
  std::memcpy(p, "keep", 5);
  // The throw comes before any result exists, so p still owns the old block, which must be intact
  // and still has to be freed.
  EXPECT_THROW(API_UtilRealloc(p, huge), std::bad_alloc);
  EXPECT_STREQ(p, "keep");
  EXPECT_TRUE(API_UtilFree(p));
}

// ---- formatting ----

void* format(void* ptr, index_t& offset, index_t& alloc, const char* fmt, ...) {
  // Starts and ends the va_list in one function, as C requires, around the call under test. offset
  // and alloc are updated through the references, and callers must go on with the returned pointer
  // because the buffer may have moved.
  va_list ap;
  va_start(ap, fmt);
  void* r = Util::vsnprintf(ptr, offset, alloc, fmt, ap);
  va_end(ap);
  return r;
}

TEST(UtilFormat, GrowsAtAnOffsetKeepingThePrefix) {
  const std::string text(100, 'x');
  // Every row receives the same two arguments, the text and -42. "%.0s" consumes the text without
  // printing it, so that %d meets the number; arguments a format does not use are ignored.
  struct {
    const char* fmt;
    std::string want;
  } cases[] = {
      {"%s", text},  // far longer than the first guess
      {"<%s|%d>", "<" + text + "|-42>"},
      {"%.0s%d", "-42"},  // fits the guess
      {"", ""},
  };
  for (auto& c : cases) {
    char* buf = static_cast<char*>(API_UtilMalloc(16));
    std::memcpy(buf, "0123456789", 10);
    // Leaves 6 free bytes: "-42" and its terminator need 4, the 100 characters force growth. The
    // prefix has no terminator, so offset alone marks where it ends.
    index_t offset = 10, alloc = 16;
    buf = static_cast<char*>(format(buf, offset, alloc, c.fmt, text.c_str(), -42));
    EXPECT_EQ(offset, 10 + c.want.size()) << c.fmt;
    // Strictly greater, because offset does not count the terminator, which needs a byte of its
    // own.
    EXPECT_GT(alloc, offset) << c.fmt;
    EXPECT_EQ(std::string(buf, 10), "0123456789") << c.fmt;
    EXPECT_STREQ(buf + 10, c.want.c_str()) << c.fmt;
    API_UtilFree(buf);
  }
}

TEST(UtilFormat, AppendsWithoutMovingWhenThereIsRoom) {
  index_t offset = 0, alloc = 0;
  char* buf = static_cast<char*>(format(nullptr, offset, alloc, "%s", "ab"));
  ASSERT_NE(buf, nullptr);
  char* again = static_cast<char*>(Util::realloc(buf, 256));
  // realloc knows nothing of the caller's bookkeeping, so the new capacity is recorded by hand;
  // otherwise the free room would go unnoticed.
  alloc = 256;
  buf = static_cast<char*>(format(again, offset, alloc, "%d", 12));
  EXPECT_EQ(buf, again);
  EXPECT_EQ(alloc, 256u);
  EXPECT_EQ(offset, 4u);
  EXPECT_STREQ(buf, "ab12");
  API_UtilFree(buf);
}

TEST(UtilFormat, ForeignBufferIsCopiedAndLeftAlone) {
  char foreign[12] = "prefix:";
  // A non-null pointer with alloc 0 stands for memory the formatter does not own. Here it is a
  // stack array, which must be neither reallocated nor freed.
  index_t offset = 7, alloc = 0;
  char* buf = static_cast<char*>(format(foreign, offset, alloc, "%s", "a rather long appended text"));
  ASSERT_NE(buf, foreign);
  EXPECT_STREQ(foreign, "prefix:");
  EXPECT_STREQ(buf, "prefix:a rather long appended text");
  // 7 characters of prefix and 27 appended; the terminator makes the 35 bytes required below.
  EXPECT_EQ(offset, 34u);
  EXPECT_GE(alloc, 35u);
  API_UtilFree(buf);  // the copy is owned
}

TEST(UtilFormat, EncodingErrorAppendsNothing) {
  const wchar_t bad[] = {wchar_t(0xD800), 0};  // no multibyte form in any locale
  char* buf = static_cast<char*>(API_UtilMalloc(8));
  std::memcpy(buf, "abc", 4);
  index_t offset = 3, alloc = 8;
  // The 'x' comes before the bad character and may already be written when the conversion fails,
  // so the terminator has to be back at index 3.
  buf = static_cast<char*>(format(buf, offset, alloc, "x%lsy", bad));
  EXPECT_EQ(offset, 3u);
  EXPECT_STREQ(buf, "abc");
  API_UtilFree(buf);
}

// ---- atomic counter ----

TEST(UtilAtomic, AddAndSubtractReturnTheNewValue) {
  Util::atomic32_t a;
  a = 5;
  // The operators return the value after the change: 5 + 3 = 8, then 8 - 10 = -2. _xadd32 returns
  // the one before it, so -2 comes back while -1 is stored.
  EXPECT_EQ(a += 3, 8);
  EXPECT_EQ(a -= 10, -2);
  EXPECT_EQ(a._xadd32(1), -2);  // previous value
  EXPECT_EQ(int(a), -1);
}

TEST(UtilAtomic, ConcurrentCountsAreExact) {
  Util::atomic32_t a;
  a = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&a, t] {
      for (int i = 0; i < 50000; ++i) {
        // Two threads subtract 50000 each and two add 150000 each, which makes 200000. A single
        // lost update would change the sum.
        if (t % 2)
          a -= 1;
        else
          a += 3;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(int(a), 2 * 50000 * 3 - 2 * 50000);
}

// ---- owning wrappers ----

struct Tracked {
  // Constructions minus destructions. The tests share it within the process, so each has to leave
  // it at zero for the next.
  static inline int live = 0;
  Tracked() { ++live; }
  ~Tracked() { --live; }
};

TEST(UtilWrappers, ArrayConstructsAndDestroysEveryItem) {
  {
    Util::array_t<Tracked> a(5);
    EXPECT_EQ(Tracked::live, 5);
    a.size(3);  // replaced, not kept
    EXPECT_EQ(Tracked::live, 3);
    // The wrapper takes over the array and destroys the three earlier items. The new block must
    // come from new[] to match the way it is released.
    a = new Tracked[2];
    EXPECT_EQ(Tracked::live, 2);
    a.size(0);
    EXPECT_EQ(static_cast<Tracked*>(a), nullptr);
    // Leaves four items alive on purpose, so that the check after the scope tests the destructor.
    a.size(4);
  }
  EXPECT_EQ(Tracked::live, 0);
  Util::array_t<int> none(0);
  EXPECT_EQ(static_cast<int*>(none), nullptr);
}

TEST(UtilWrappers, CarrayRunsNoConstructors) {
  Util::carray_t<Tracked> raw(8);
  EXPECT_NE(static_cast<Tracked*>(raw), nullptr);
  EXPECT_EQ(Tracked::live, 0);
  Util::carray_t<int> ints(4);
  ints[3] = 9;
  EXPECT_EQ(ints[3], 9);
  ints = Util::malloc<int>(2);  // frees the old block
}

// ---- bit reinterpretation ----

TEST(UtilVariant, HalvesAndViews) {
  // The high half comes first: 0x1234 above, and -1 as 0xFFFF below. Byte index 0 is the least
  // significant one.
  Util::variant32_t v(0x1234, -1);
  EXPECT_EQ(v.u32, 0x1234FFFFu);
  EXPECT_EQ(v.i16lo, -1);
  EXPECT_EQ(v.u16hi, 0x1234);
  EXPECT_EQ(v.u8[0], 0xFF);
  EXPECT_EQ(v.u8[3], 0x12);

  Util::variant64_t w(-2, 7);
  EXPECT_EQ(w.i32lo, 7);
  EXPECT_EQ(w.i32hi, -2);
  EXPECT_EQ(w.u64, 0xFFFFFFFE00000007ull);
  Util::variant32_t hi = w.v32hi;
  EXPECT_EQ(hi.i32, -2);
  // Writing through the nested view changes the low 32 bits; its own high half, 1, then appears as
  // u16[1].
  w.v32lo = Util::variant32_t(1, 2);
  EXPECT_EQ(w.u32lo, 0x00010002u);
  EXPECT_EQ(w.u16[1], 1);
}

}  // namespace
