// Util: small typed helpers, allocation that throws instead of returning
// null, growable printf formatting, preferred-value stepping, owning
// wrappers, an atomic counter and bit-reinterpretation unions.
//
// Every function here is reentrant and keeps no state. Memory exhaustion
// raises std::bad_alloc (nothing is printed, nothing retried); a request of
// size zero never fails and gives null.
#pragma once

#include <atomic>
#include <bit>
#include <cassert>
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <type_traits>
#include <utility>

// Every container index, count and size.
typedef uint32_t index_t;
typedef float real32_t;
typedef double real64_t;

// Flat allocation entry points. Sizes in bytes.
// Size 0 (or either count 0 for calloc) gives null; exhaustion throws.
void* API_UtilMalloc(size_t size);
void* API_UtilCalloc(size_t numitems, size_t itemsize);
// A null ptr allocates; size 0 frees ptr and gives null. On failure the old
// block stays valid and std::bad_alloc is thrown.
void* API_UtilRealloc(void* ptr, size_t size);
// Returns true when something was freed (ptr not null).
bool API_UtilFree(void* ptr);

// Appends printf-formatted text at byte *offset of the growable buffer ptr of
// *alloc bytes and returns the (possibly moved) buffer. On return *offset has
// grown by the text length, *alloc holds the buffer size and the text is
// zero-terminated. A non-null ptr given with *alloc 0 is not owned: the first
// growth copies its first *offset bytes into a new block and leaves it alone.
// The returned buffer is always owned (a block of *alloc bytes from
// API_UtilMalloc) once *alloc is non-zero.
// Failure: when the C library reports an encoding error (vsnprintf < 0) no
// text is appended: *offset is unchanged and the byte at *offset is 0.
void* API_UtilVsnprintf(void* ptr, index_t* offset, index_t* alloc, const char* fmt, va_list ap);

// floor(log2 n); -255 for n = 0.
int API_UtilLog2(uint32_t n);

// The next value after val in the series of preferred values (23 mantissas
// per decade: 1.0 1.1 1.2 1.3 1.4 1.5 1.7 2.0 2.2 2.5 2.8 3.0 3.2 3.5 4.0 4.5
// 5.0 5.5 6.0 6.5 7.0 8.0 9.0), upwards for dir >= 0, downwards for dir < 0,
// at least |minstep| away from val. A value that is not finite is returned
// unchanged.
real64_t API_UtilValueStep(real64_t val, int dir, real64_t minstep);

class Util {
 public:
  // ---- value functions: the result has the type of the first argument ----
  template <class A, class B>
  static constexpr A min(A a, B b) {
    return a < A(b) ? a : A(b);
  }
  template <class A, class B, class C>
  static constexpr A min(A a, B b, C c) {
    return min(min(a, b), c);
  }
  template <class A, class B>
  static constexpr A max(A a, B b) {
    return a > A(b) ? a : A(b);
  }
  template <class A, class B, class C>
  static constexpr A max(A a, B b, C c) {
    return max(max(a, b), c);
  }
  // min(v, hi) when that is greater than lo, else lo: lo wins when lo > hi.
  template <class V, class L, class H>
  static constexpr V clip(V v, L lo, H hi) {
    V m = min(v, hi);
    return m > V(lo) ? m : V(lo);
  }
  // lo <= v <= hi; false for NaN.
  template <class V, class L, class H>
  static constexpr bool inRange(V v, L lo, H hi) {
    return v >= V(lo) && v <= V(hi);
  }
  template <class V>
  static constexpr V abs(V v) {
    return v < V(0) ? V(-v) : v;
  }
  template <class V>
  static constexpr V sqr(V v) {
    return v * v;
  }
  template <class V>
  static void swap(V& a, V& b) {
    std::swap(a, b);
  }

  static constexpr uint16_t littleEndian(uint16_t v) { return _le(v); }
  static constexpr uint32_t littleEndian(uint32_t v) { return _le(v); }
  static constexpr uint64_t littleEndian(uint64_t v) { return _le(v); }

  // ---- C library functions of the same names ----
  static void* memcpy(void* d, const void* s, size_t n) { return std::memcpy(d, s, n); }
  static int strcasecmp(const char* a, const char* b) { return ::strcasecmp(a, b); }
  static long long strtoll(const char* s, char** end, int base) { return std::strtoll(s, end, base); }
  static unsigned long long strtoull(const char* s, char** end, int base) { return std::strtoull(s, end, base); }
  // Fills the bytes [from, to) with c.
  static void memset(void* from, const void* to, int c) {
    if (to > from)
      std::memset(from, c, size_t(static_cast<const char*>(to) - static_cast<char*>(from)));
  }
  // Exchanges n bytes of two areas through a 4096-byte stack buffer.
  static void memswap(void* a, void* b, size_t n);

  // ---- base-2 logarithms (bit scan, no table, no floating point) ----
  // floor(log2 n); -255 for n <= 0.
  template <std::integral T>
  static constexpr int log2(T n) {
    if constexpr (std::is_signed_v<T>)
      if (n <= 0)
        return -255;
    using U = std::make_unsigned_t<T>;
    return n ? int(std::bit_width(U(n))) - 1 : -255;
  }
  // ceil(log2 n): 0 for n = 1; -255 for n <= 0.
  template <std::integral T>
  static constexpr int maxLog2(T n) {
    if constexpr (std::is_signed_v<T>)
      if (n <= 0)
        return -255;
    if (n == 0)
      return -255;
    return n == 1 ? 0 : log2(n - 1) + 1;
  }

  // ---- typed allocation: counts are in items of T (bytes for void) ----
  template <class T = void>
  static T* malloc(size_t count) {
    return static_cast<T*>(API_UtilMalloc(_bytes<T>(count)));
  }
  template <class T = void>
  static T* calloc(size_t count) {
    return static_cast<T*>(API_UtilCalloc(count, _itemSize<T>()));
  }
  template <class T>
  static T* realloc(T* ptr, size_t count) {
    return static_cast<T*>(API_UtilRealloc(const_cast<std::remove_cv_t<T>*>(ptr), _bytes<T>(count)));
  }
  template <class T>
  static bool free(T* ptr) {
    return API_UtilFree(const_cast<std::remove_cv_t<T>*>(ptr));
  }

  // See API_UtilVsnprintf.
  static void* vsnprintf(void* ptr, index_t& offset, index_t& alloc, const char* fmt, va_list ap) {
    return API_UtilVsnprintf(ptr, &offset, &alloc, fmt, ap);
  }
  static real64_t valueStep(real64_t val, int dir, real64_t minstep) { return API_UtilValueStep(val, dir, minstep); }

  // ---- lock-free 32-bit counter ----
  // += and -= are single atomic read-modify-writes and return the new value;
  // assignment and reading through the conversion are plain and only for
  // while one thread owns the object. Trivial, 4 bytes: it heads records
  // that are laid out byte for byte.
  struct atomic32_t {
    alignas(std::atomic_ref<int>::required_alignment) int _atomic;

    atomic32_t& operator=(int v) {
      _atomic = v;
      return *this;
    }
    int operator+=(int d) { return _xadd32(d) + d; }
    int operator-=(int d) { return _xadd32(-d) - d; }
    operator int volatile&() { return _atomic; }
    operator const int volatile&() const { return _atomic; }
    // Adds d atomically; returns the previous value.
    int _xadd32(int d) { return std::atomic_ref<int>(_atomic).fetch_add(d, std::memory_order_acq_rel); }
  };

  // ---- owning wrappers (not copyable) ----
  // A block from Util::malloc (or null), released with Util::free.
  template <class T>
  struct cpointer_t {
    T* _pointer;

    cpointer_t(T* p = nullptr) : _pointer(p) {}
    ~cpointer_t() { Util::free(_pointer); }
    cpointer_t(const cpointer_t&) = delete;
    cpointer_t& operator=(const cpointer_t&) = delete;
    // Frees the old block and takes p.
    cpointer_t& operator=(T* p) {
      if (p != _pointer) {
        Util::free(_pointer);
        _pointer = p;
      }
      return *this;
    }
    operator T*() const { return _pointer; }
    T* operator->() const { return _pointer; }
  };

  // n raw items from the allocator; no constructors or destructors run.
  template <class T>
  struct carray_t : cpointer_t<T> {
    carray_t() = default;
    explicit carray_t(index_t n) : cpointer_t<T>(Util::malloc<T>(n)) {}
    using cpointer_t<T>::operator=;
    T& operator[](index_t idx) const { return this->_pointer[idx]; }
  };

  // n constructed items from array new; 0 items is null.
  template <class T>
  struct array_t : carray_t<T> {
    array_t() = default;
    explicit array_t(index_t n) { this->_pointer = n ? new T[n] : nullptr; }
    ~array_t() {
      delete[] this->_pointer;
      this->_pointer = nullptr;
    }
    // Replaces the array by n fresh items; old contents are not kept.
    void size(index_t n) { *this = n ? new T[n] : nullptr; }
    // Destroys the old array and takes p (which must come from new[]).
    array_t& operator=(T* p) {
      if (p != this->_pointer) {
        delete[] this->_pointer;
        this->_pointer = p;
      }
      return *this;
    }
  };

  // ---- bit reinterpretation (little-endian machines: low half first) ----
  // The views of a 32-bit word, without constructors so that two of them
  // can form the halves of variant64_t.
  struct variant32_base_t {
    union {
      struct {
        int16_t i16lo, i16hi;
      };
      struct {
        uint16_t u16lo, u16hi;
      };
      int32_t i32;
      uint32_t u32;
      real32_t r32;
      int16_t i16[2];
      uint16_t u16[2];
      int8_t i8[4];
      uint8_t u8[4];
    };
  };
  struct variant32_t : variant32_base_t {
    variant32_t() = default;
    variant32_t(const variant32_base_t& v) : variant32_base_t(v) {}
    // lo in the low 16 bits, hi in the high 16 bits.
    variant32_t(int hi, int lo) { u32 = (uint32_t(hi) << 16) | (uint32_t(lo) & 0xFFFFu); }
  };
  union variant64_t {
    struct {
      int32_t i32lo, i32hi;
    };
    struct {
      uint32_t u32lo, u32hi;
    };
    struct {
      variant32_base_t v32lo, v32hi;
    };
    int64_t i64;
    uint64_t u64;
    real64_t r64;
    int32_t i32[2];
    uint32_t u32[2];
    real32_t r32[2];
    int16_t i16[4];
    uint16_t u16[4];
    int8_t i8[8];
    uint8_t u8[8];

    variant64_t() = default;
    // lo in the low 32 bits, hi in the high 32 bits.
    constexpr variant64_t(int hi, int lo) : u64((uint64_t(uint32_t(hi)) << 32) | uint32_t(lo)) {}
  };

 private:
  template <class T>
  static constexpr T _le(T v) {
    if constexpr (std::endian::native == std::endian::little)
      return v;
    else if constexpr (sizeof(T) == 2)
      return T(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4)
      return T(__builtin_bswap32(v));
    else
      return T(__builtin_bswap64(v));
  }
  template <class T>
  static constexpr size_t _itemSize() {
    if constexpr (std::is_void_v<T>)
      return 1;
    else
      return sizeof(T);
  }
  // Item count to bytes; a product that overflows is exhaustion.
  template <class T>
  static size_t _bytes(size_t count) {
    size_t bytes;
    if (__builtin_mul_overflow(count, _itemSize<T>(), &bytes))
      throw std::bad_alloc();
    return bytes;
  }
};

static_assert(sizeof(Util::atomic32_t) == 4);
static_assert(std::is_trivial_v<Util::atomic32_t>);
static_assert(sizeof(Util::variant32_t) == 4 && sizeof(Util::variant64_t) == 8);
