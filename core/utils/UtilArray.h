// UtilArray<item_t, options>: the system's one container.
//
// A handle is a single pointer to item 0 of a heap block that starts with a
// small header {size, space}. The option bits decide whether copies share
// the block (reference counted, copy on write), whether items are objects,
// whether new items are filled with a byte and whether one all-zero item is
// kept after the last (the terminating zero of strings). An owned block that
// must grow at least doubles, so appending n items costs O(n).
//
// Contract:
// - Items are relocated by byte copies (reallocation, memmove): every item
//   type must stay valid when its bytes are moved.
// - Shared blocks: the share count is atomic, so two handles that share a
//   block may live on different threads; one handle must still be used by
//   one thread at a time. Every mutable access (data(), operator[], last(),
//   the item-pointer conversion, operator()) first gives the handle a block
//   of its own, so writing through it never changes another copy. Keep
//   const access for reading a shared block without copying it.
// - Item pointers stay valid until the next operation that changes the
//   count or capacity, or the next mutable access of a shared block.
// - Indices, counts and index + count must stay below 2^31: a count beyond
//   that throws std::bad_alloc like any exhausted allocation.
// - Item access requires idx < size() (asserted in debug builds only).
// - remove() with an index at or past the end does nothing; a count that
//   reaches past the end is cut.
#pragma once

#include "Util.h"

enum : unsigned {
  UTIL_ARRAY_EXTRA0 = 256,   // keep one all-zero item after the last
  UTIL_ARRAY_SHARED = 512,   // copies share the block, copy on write
  UTIL_ARRAY_OBJECT = 1024,  // items are constructed, copied, assigned, destroyed
  UTIL_ARRAY_FILLED = 2048,  // new items are first filled with the low 8 bits
  UTIL_ARRAY_GROWTH = 4096,  // kept in the option values; every owned block grows geometrically
  // The characters of UtilString: blank-filled, shared, zero-terminated.
  UTIL_STRING_ARRAY = UTIL_ARRAY_GROWTH + UTIL_ARRAY_FILLED + UTIL_ARRAY_SHARED + UTIL_ARRAY_EXTRA0 + 0x20,
  // The items of UtilStringList.
  UTIL_STRINGLIST_ARRAY = UTIL_ARRAY_OBJECT + UTIL_ARRAY_SHARED + UTIL_ARRAY_EXTRA0,
};
static_assert(UTIL_STRING_ARRAY == 6944 && UTIL_STRINGLIST_ARRAY == 1792);

// Types and helpers common to every instance.
class UtilArrayBase {
 public:
  // Block header; item 0 follows at descriptor_t::headerOffset.
  // space > 0: one holder, capacity in items (the zero item not counted);
  // space == 0: static block, never freed or changed in place;
  // space == -k: shared by k + 1 holders. Accessed atomically.
  struct header_t {
    index_t size;
    int32_t space;
  };
  // One constant record per instance, handed to the engine functions.
  struct descriptor_t {
    void (*destruct)(void* items, index_t count);                   // null unless OBJECT
    void (*construct)(void* items, index_t count);                  // null unless OBJECT
    void (*initialize)(void* dst, const void* src, index_t count);  // null unless OBJECT
    void (*assign)(void* dst, const void* src, index_t count);      // null unless OBJECT
    uint32_t arrayOptions;
    index_t headerOffset;
    index_t itemSize;
  };

 protected:
  static header_t* _header(const void* data, index_t headerOffset) {
    return reinterpret_cast<header_t*>(const_cast<char*>(static_cast<const char*>(data)) - headerOffset);
  }
  static int32_t _loadSpace(header_t* h) { return std::atomic_ref<int32_t>(h->space).load(std::memory_order_acquire); }
};

// Engine functions: each returns the handle's new item pointer (null when
// the handle ends without a block). data is the handle's current pointer.
void* API_UtilArraySize(const UtilArrayBase::descriptor_t* desc, void* data, index_t size);
// Capacity 0 releases the block.
void* API_UtilArraySpace(const UtilArrayBase::descriptor_t* desc, void* data, index_t space);
// Writes count items from source (null: default items) at index at;
// mode < 0 truncates after them, 0 overwrites, > 0 inserts. A source inside
// the handle's own block is allowed.
void* API_UtilArrayCopy(const UtilArrayBase::descriptor_t* desc, void* data, index_t at, const void* source,
                        index_t count, int mode);
void* API_UtilArrayRemove(const UtilArrayBase::descriptor_t* desc, void* data, index_t at, index_t count);
// Makes the handle hold other's block (shared), releasing its own.
void* API_UtilArrayAssign(const UtilArrayBase::descriptor_t* desc, void* data, void* other);

template <class item_t, unsigned options = 0u>
class UtilArray : public UtilArrayBase {
  template <class, unsigned>
  friend class UtilArray;

 public:
  static constexpr bool shared() { return options & UTIL_ARRAY_SHARED; }
  static constexpr bool object() { return options & UTIL_ARRAY_OBJECT; }

  UtilArray() noexcept : _data(nullptr) {}
  explicit UtilArray(index_t n) : _data(nullptr) { _set(API_UtilArraySize(_descriptor(), nullptr, n)); }
  UtilArray(const item_t* items, index_t n) : _data(nullptr) { copy(0, items, n); }
  UtilArray(const UtilArray& other) : _data(nullptr) { copy(other); }
  template <unsigned o2>
  UtilArray(const UtilArray<item_t, o2>& other) : _data(nullptr) {
    copy(other);
  }
  // Takes other's block; other is left without one.
  UtilArray(UtilArray&& other) noexcept : _data(other._data) { other._data = nullptr; }
  ~UtilArray() {
    if (_data)
      API_UtilArraySpace(_descriptor(), _data, 0);
  }

  UtilArray& operator=(const UtilArray& other) { return copy(other); }
  template <unsigned o2>
  UtilArray& operator=(const UtilArray<item_t, o2>& other) {
    return copy(other);
  }
  UtilArray& operator=(UtilArray&& other) noexcept {
    if (this != &other) {
      if (_data)
        API_UtilArraySpace(_descriptor(), _data, 0);
      _data = other._data;
      other._data = nullptr;
    }
    return *this;
  }

  // Shares other's block when both instances share blocks of the same
  // layout; otherwise copies all its items and truncates after them.
  template <unsigned o2>
  UtilArray& copy(const UtilArray<item_t, o2>& other) {
    constexpr unsigned layout = UTIL_ARRAY_SHARED | UTIL_ARRAY_OBJECT | UTIL_ARRAY_EXTRA0;
    if constexpr (shared() && (options & layout) == (o2 & layout))
      _set(API_UtilArrayAssign(_descriptor(), _data, other.size() ? other._data : nullptr));
    else
      copy(0, other._data, other.size());
    return *this;
  }

  // Item count (0 without block).
  index_t size() const { return _data ? _head()->size : 0; }
  // Capacity of an owned block; 0 without block and for shared or static ones.
  index_t space() const {
    int32_t s = _data ? _loadSpace(_head()) : 0;
    return s > 0 ? index_t(s) : 0;
  }
  index_t size(index_t n) {
    if constexpr (!object() && !(options & UTIL_ARRAY_FILLED)) {
      if (_data) {
        header_t* h = _head();
        int32_t s = _loadSpace(h);
        if (s > 0 && index_t(s) >= n) {
          h->size = n;
          _zero(n);
          return n;
        }
      }
    }
    _set(API_UtilArraySize(_descriptor(), _data, n));
    return n;
  }
  index_t space(index_t n) {
    _set(API_UtilArraySpace(_descriptor(), _data, n));
    return n;
  }
  // Removes all items: an owned block keeps its capacity, a shared one is released.
  void empty() { size(0); }

  // Item 0, or null when there is no block or no item. The mutable forms
  // unshare first.
  item_t* data() { return size() ? _own() : nullptr; }
  const item_t* data() const { return size() ? _data : nullptr; }
  operator item_t*() { return data(); }
  operator const item_t*() const { return data(); }
  item_t* operator()() { return data(); }
  const item_t* operator()() const { return data(); }

  item_t& data(index_t idx) {
    assert(idx < size());
    return _own()[idx];
  }
  const item_t& data(index_t idx) const {
    assert(idx < size());
    return _data[idx];
  }
  template <std::integral I>
  item_t& operator[](I idx) {
    return data(index_t(idx));
  }
  template <std::integral I>
  const item_t& operator[](I idx) const {
    return data(index_t(idx));
  }
  item_t& operator()(index_t idx) { return data(idx); }
  const item_t& operator()(index_t idx) const { return data(idx); }
  item_t& last() { return data(size() - 1); }
  const item_t& last() const { return data(size() - 1); }

  UtilArray& copy(const item_t* items, index_t n) { return copy(0, items, n); }
  UtilArray& copy(index_t at, const item_t* items, index_t n) {
    _set(API_UtilArrayCopy(_descriptor(), _data, at, items, n, -1));
    return *this;
  }
  // Inserts n default items at at (a gap past the end is filled with default items).
  UtilArray& insert(index_t at, index_t n) {
    _set(API_UtilArrayCopy(_descriptor(), _data, at, nullptr, n, 1));
    return *this;
  }
  UtilArray& insert(index_t at, const item_t* items, index_t n) {
    _set(API_UtilArrayCopy(_descriptor(), _data, at, items, n, 1));
    return *this;
  }
  UtilArray& append(const item_t* items, index_t n) { return insert(size(), items, n); }
  UtilArray& append(const item_t& item) { return _append(&item); }
  UtilArray& operator+=(const item_t& item) { return _append(&item); }
  // Appends a default item and returns it.
  item_t& operator++(int) {
    _append(nullptr);
    return last();
  }
  UtilArray& remove(index_t at, index_t n) {
    _set(API_UtilArrayRemove(_descriptor(), _data, at, n));
    return *this;
  }

  // ---- instance descriptor and its item functions ----
  static const descriptor_t* _descriptor() {
    static constexpr descriptor_t desc = {object() ? &_destruct : nullptr,
                                          object() ? &_construct : nullptr,
                                          object() ? &_initialize : nullptr,
                                          object() ? &_assign : nullptr,
                                          options,
                                          _headerOffset(),
                                          index_t(sizeof(item_t))};
    return &desc;
  }
  static void _destruct(void* items, index_t count) {
    item_t* p = static_cast<item_t*>(items);
    for (index_t i = 0; i < count; ++i)
      p[i].~item_t();
  }
  static void _construct(void* items, index_t count) {
    item_t* p = static_cast<item_t*>(items);
    for (index_t i = 0; i < count; ++i)
      new (p + i) item_t();
  }
  static void _initialize(void* dst, const void* src, index_t count) {
    item_t* d = static_cast<item_t*>(dst);
    const item_t* s = static_cast<const item_t*>(src);
    for (index_t i = 0; i < count; ++i)
      new (d + i) item_t(s[i]);
  }
  static void _assign(void* dst, const void* src, index_t count) {
    item_t* d = static_cast<item_t*>(dst);
    const item_t* s = static_cast<const item_t*>(src);
    for (index_t i = 0; i < count; ++i)
      d[i] = s[i];
  }

 protected:
  item_t* _data;

  // Appends *item (a default item for null); no engine call while an owned
  // block has a spare slot.
  UtilArray& _append(const item_t* item) {
    if (_data) {
      header_t* h = _head();
      const index_t n = h->size;
      int32_t s = _loadSpace(h);
      if (s > 0 && index_t(s) > n) {
        if constexpr ((options & UTIL_ARRAY_EXTRA0) != 0)
          _zero(n + 1);
        item_t* slot = _data + n;
        if constexpr ((options & UTIL_ARRAY_FILLED) != 0)
          if (!item)
            std::memset(static_cast<void*>(slot), int(options & 0xFF), sizeof(item_t));
        if constexpr (object()) {
          if (item)
            new (slot) item_t(*item);
          else
            new (slot) item_t();
        } else if (item) {
          std::memcpy(static_cast<void*>(slot), static_cast<const void*>(item), sizeof(item_t));
        }
        h->size = n + 1;
        return *this;
      }
    }
    _set(API_UtilArrayCopy(_descriptor(), _data, size(), item, 1, 1));
    return *this;
  }

 private:
  static constexpr index_t _headerOffset() {
    constexpr size_t a = alignof(item_t) > alignof(header_t) ? alignof(item_t) : alignof(header_t);
    return index_t((sizeof(header_t) + a - 1) / a * a);
  }
  header_t* _head() const { return _header(_data, _headerOffset()); }
  void _set(void* data) { _data = static_cast<item_t*>(data); }
  void _zero(index_t idx) {
    if constexpr ((options & UTIL_ARRAY_EXTRA0) != 0)
      std::memset(static_cast<void*>(_data + idx), 0, sizeof(item_t));
  }
  // A block of this handle's own (copy on write) before items are changed.
  item_t* _own() {
    if (_data && _loadSpace(_head()) <= 0)
      _set(API_UtilArraySize(_descriptor(), _data, size()));
    return _data;
  }
};
