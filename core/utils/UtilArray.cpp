#include "UtilArray.h"

namespace {

typedef UtilArrayBase::header_t header_t;
typedef UtilArrayBase::descriptor_t descriptor_t;

// Counts at or beyond 2^31 cannot be held; they count as exhaustion.
constexpr uint64_t kMaxCount = 0x7FFFFFFF;

index_t checked(uint64_t n) {
  if (n > kMaxCount)
    throw std::bad_alloc();
  return index_t(n);
}

std::atomic_ref<int32_t> spaceOf(header_t* h) { return std::atomic_ref<int32_t>(h->space); }

// One engine operation on one handle: the handle pointer and its instance's
// descriptor. The caller takes the resulting pointer from _data.
class API_UtilArray {
 public:
  API_UtilArray(const descriptor_t* desc, void* data) : _data(static_cast<char*>(data)), _desc(desc) {}

  char* _data;

  void size(index_t n) {
    const index_t o = count();
    if (!owned()) {
      const index_t k = n < o ? n : o;
      char* old = _data;
      _data = fresh(n, n);
      initialize(item(0), old, k);
      if (n > o)
        construct(item(o), n - o);
      unlink(old);
      return;
    }
    if (n < o)
      destruct(item(n), o - n);
    resize(n);
    if (n > o)
      construct(item(o), n - o);
  }

  void space(index_t s) {
    checked(s);
    const index_t o = count();
    const index_t k = o < s ? o : s;
    if (!owned()) {
      char* old = _data;
      _data = fresh(k, s);
      initialize(item(0), old, k);
      unlink(old);
      return;
    }
    if (o > s)
      destruct(item(s), o - s);
    reserve(k, s);
  }

  void copy(index_t at, const char* src, index_t cnt, int mode) {
    const index_t o = count();
    const uint64_t end = uint64_t(at) + cnt;
    const index_t n = checked(mode < 0 ? end : mode == 0 ? (end > o ? end : o) : (at > o ? at : o) + uint64_t(cnt));
    if (!owned() || inside(src, cnt)) {
      // Build a fresh block from the old one (which also keeps a source
      // inside the old block alive until it has been copied).
      char* old = _data;
      const index_t cap = owned() ? kept(n) : n;
      _data = fresh(n, cap);
      const index_t k = at < o ? at : o;
      initialize(item(0), old, k);
      if (at > o)
        construct(item(o), at - o);
      initialize(item(at), src, cnt);
      if (mode == 0 && end < o)
        initialize(item(at + cnt), old + offset(at + cnt), index_t(o - end));
      if (mode > 0 && o > at)
        initialize(item(at + cnt), old + offset(at), o - at);
      unlink(old);
      return;
    }
    if (mode < 0 && n < o)
      destruct(item(n), o - n);
    resize(n);
    if (at > o)
      construct(item(o), at - o);
    if (mode > 0) {
      if (at < o && cnt)
        shift(item(at + cnt), item(at), o - at);
      initialize(item(at), src, cnt);
    } else {
      assignRange(item(at), o > at ? o - at : 0, src, cnt);
    }
  }

  void remove(index_t at, index_t cnt) {
    const index_t o = count();
    if (at >= o)
      return;
    if (cnt > o - at)
      cnt = o - at;
    const index_t n = o - cnt;
    if (!owned()) {
      char* old = _data;
      _data = fresh(n, n);
      initialize(item(0), old, at);
      initialize(item(at), old + offset(at + cnt), o - at - cnt);
      unlink(old);
      return;
    }
    destruct(item(at), cnt);
    shift(item(at), item(at + cnt), o - at - cnt);
    resize(n);
  }

  void assign(char* other) {
    if (other)
      link(header(other));
    if (_data)
      unlink(_data);
    _data = other;
  }

 private:
  const descriptor_t* _desc;

  bool has(unsigned option) const { return (_desc->arrayOptions & option) != 0; }
  index_t extra0() const { return has(UTIL_ARRAY_EXTRA0) ? 1 : 0; }
  size_t offset(index_t n) const { return size_t(n) * _desc->itemSize; }
  size_t storage(index_t n) const { return n ? _desc->headerOffset + offset(n + extra0()) : 0; }
  header_t* header(char* data) const { return reinterpret_cast<header_t*>(data - _desc->headerOffset); }
  char* item(index_t idx) const { return _data + offset(idx); }
  index_t count() const { return _data ? header(_data)->size : 0; }
  // No block, or a block with one holder: changes go in place.
  bool owned() const { return !_data || spaceOf(header(_data)).load(std::memory_order_acquire) > 0; }
  bool inside(const char* src, index_t cnt) const {
    return src && cnt && _data && src < _data + offset(count() + extra0()) && src + offset(cnt) > _data;
  }

  // ---- element operations ----
  void construct(char* items, index_t n) const {
    if (!n)
      return;
    if (has(UTIL_ARRAY_FILLED))
      std::memset(items, int(_desc->arrayOptions & 0xFF), offset(n));
    if (has(UTIL_ARRAY_OBJECT))
      _desc->construct(items, n);
  }
  void initialize(char* dst, const char* src, index_t n) const {
    if (!n)
      return;
    if (!src)
      construct(dst, n);
    else if (has(UTIL_ARRAY_OBJECT))
      _desc->initialize(dst, src, n);
    else
      std::memcpy(dst, src, offset(n));
  }
  void assignItems(char* dst, const char* src, index_t n) const {
    if (!n)
      return;
    if (has(UTIL_ARRAY_OBJECT))
      _desc->assign(dst, src, n);
    else
      std::memmove(dst, src, offset(n));
  }
  void destruct(char* items, index_t n) const {
    if (n && has(UTIL_ARRAY_OBJECT))
      _desc->destruct(items, n);
  }
  // Overwrites the e existing items and creates the rest of n.
  void assignRange(char* dst, index_t e, const char* src, index_t n) const {
    if (src) {
      assignItems(dst, src, e < n ? e : n);
      if (n > e)
        initialize(dst + offset(e), src + offset(e), n - e);
    } else if (n > e) {
      construct(dst + offset(e), n - e);
    }
  }
  void shift(char* dst, const char* src, index_t n) const {
    if (n)
      std::memmove(dst, src, offset(n));
  }
  void zero(header_t* h, char* data) const {
    if (extra0())
      std::memset(data + offset(h->size), 0, _desc->itemSize);
  }

  // ---- block operations ----
  static void link(header_t* h) {
    std::atomic_ref<int32_t> space = spaceOf(h);
    int32_t s = space.load(std::memory_order_relaxed);
    while (s != 0 && !space.compare_exchange_weak(s, s > 0 ? -1 : s - 1, std::memory_order_acq_rel))
      ;
  }
  void unlink(char* data) const {
    if (!data)
      return;
    header_t* h = header(data);
    std::atomic_ref<int32_t> space = spaceOf(h);
    int32_t s = space.load(std::memory_order_acquire);
    for (;;) {
      if (s == 0)
        return;     // static block
      if (s > 0) {  // last holder
        destruct(data, h->size);
        std::free(h);
        return;
      }
      const int32_t next = s == -1 ? int32_t(h->size ? h->size : 1) : s + 1;
      if (space.compare_exchange_weak(s, next, std::memory_order_acq_rel))
        return;
    }
  }
  // Reallocates the handle's own block (or none) to capacity spc holding sz items.
  void reserve(index_t sz, index_t spc) {
    void* base = _data ? header(_data) : nullptr;
    base = API_UtilRealloc(base, storage(spc));
    if (!base) {
      _data = nullptr;
      return;
    }
    header_t* h = static_cast<header_t*>(base);
    h->size = sz;
    spaceOf(h).store(int32_t(spc), std::memory_order_relaxed);
    _data = static_cast<char*>(base) + _desc->headerOffset;
    zero(h, _data);
  }
  // A new block of capacity cap holding n items yet to be created.
  char* fresh(index_t n, index_t cap) const {
    if (!cap)
      return nullptr;
    header_t* h = static_cast<header_t*>(API_UtilMalloc(storage(cap)));
    h->size = n;
    h->space = int32_t(cap);
    char* data = reinterpret_cast<char*>(h) + _desc->headerOffset;
    zero(h, data);
    return data;
  }
  // Capacity for n items when the owned block must grow: at least double the
  // present one, so appending item by item costs amortised constant time on
  // any allocator, and a block never holds more than twice its count.
  index_t grown(index_t n) const {
    if (!_data)
      return n;
    const uint64_t doubled = 2 * uint64_t(spaceOf(header(_data)).load(std::memory_order_relaxed));
    return index_t(std::min(std::max(uint64_t(n), doubled), kMaxCount));
  }
  // Capacity of a replacement for the owned block (or none) that must hold
  // n items: the present one while it has room, else the grown one.
  index_t kept(index_t n) const {
    const index_t s = _data ? index_t(spaceOf(header(_data)).load(std::memory_order_relaxed)) : 0;
    return s >= n ? s : grown(n);
  }
  // Sets the count of the handle's own block (or none), growing it when needed.
  void resize(index_t n) {
    if (_data) {
      header_t* h = header(_data);
      if (index_t(spaceOf(h).load(std::memory_order_relaxed)) >= n) {
        h->size = n;
        zero(h, _data);
        return;
      }
    }
    reserve(n, grown(n));
  }
};

}  // namespace

void* API_UtilArraySize(const descriptor_t* desc, void* data, index_t size) {
  API_UtilArray a(desc, data);
  a.size(checked(size));
  return a._data;
}

void* API_UtilArraySpace(const descriptor_t* desc, void* data, index_t space) {
  API_UtilArray a(desc, data);
  a.space(space);
  return a._data;
}

void* API_UtilArrayCopy(const descriptor_t* desc, void* data, index_t at, const void* source, index_t count, int mode) {
  API_UtilArray a(desc, data);
  a.copy(at, static_cast<const char*>(source), count, mode);
  return a._data;
}

void* API_UtilArrayRemove(const descriptor_t* desc, void* data, index_t at, index_t count) {
  API_UtilArray a(desc, data);
  a.remove(at, count);
  return a._data;
}

void* API_UtilArrayAssign(const descriptor_t* desc, void* data, void* other) {
  API_UtilArray a(desc, data);
  a.assign(static_cast<char*>(other));
  return a._data;
}
