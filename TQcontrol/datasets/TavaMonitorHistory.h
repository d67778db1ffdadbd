// TavaMonitorHistory: the samples of a probe data set's histories, laid out
// so that taking one sample writes to a few pages only.
//
// A probe data set appends some three hundred values per blade-pass record,
// one to each of its series. With an array per series every append touched
// two pages of its own (the array's header and its end), and at 500 records
// a second of four probes the address translation misses took most of the
// time. Here a chunk holds CHUNK samples: their records (time, revolutions,
// speed, validity) and every column's values, column by column, so one
// sample's values lie within one chunk and a column's values are contiguous
// for CHUNK samples. Removing samples from the front frees whole chunks
// instead of moving every series.
//
// Contract:
// - Sample i is the i-th oldest held; every column has size() values.
// - A column_t reads the history as it was made: it is valid until the
//   history next changes (append, removeFront, empty, columns, assignment).
// - Copies copy the samples. The bytes of a history may be moved (the
//   monitor's arrays relocate their items by byte copies): it keeps no
//   pointer to itself.
// - Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "UtilArray.h"
#include "UtilTime64.h"

class TavaMonitorHistory {
 public:
  // Samples per chunk. A column's run in a chunk is a kilobyte, which a
  // reader of a long series goes through as fast as through one array; a
  // sample of 300 columns writes to 75 pages (separate arrays: 600, with
  // their headers), which the processor's address cache still holds for
  // four probes. Smaller chunks write to fewer pages but make long reads
  // slower: 16 samples, five times slower.
  static constexpr index_t CHUNK_SHIFT = 8;
  static constexpr index_t CHUNK = index_t(1) << CHUNK_SHIFT;

  // A sample's own record, besides its column values.
  struct sample_t {
    UtilTime64 time;
    uint64_t startRev;
    uint64_t finalRev;
    float speed;
    bool valid;
    bool gap;  // lines break before it (TavaMonitorData::gapBefore)
  };

  // One column's values, oldest first.
  class column_t {
   public:
    index_t size() const { return _size; }
    float operator[](index_t i) const {
      assert(i < _size);
      const index_t k = _front + i;
      return reinterpret_cast<const float*>(_chunks[k >> CHUNK_SHIFT])[_offset + (k & (CHUNK - 1))];
    }

   private:
    friend class TavaMonitorHistory;
    column_t(std::byte* const* chunks, index_t front, index_t size, index_t offset)
        : _chunks(chunks), _front(front), _size(size), _offset(offset) {}
    std::byte* const* _chunks;
    index_t _front;
    index_t _size;
    index_t _offset;
  };

  // An appended sample's record and values (column c at c * CHUNK floats on).
  class row_t {
   public:
    sample_t& sample() const { return *_sample; }
    void set(index_t column, float value) const { _values[column << CHUNK_SHIFT] = value; }

   private:
    friend class TavaMonitorHistory;
    row_t(sample_t* sample, float* values) : _sample(sample), _values(values) {}
    sample_t* _sample;
    float* _values;
  };

  TavaMonitorHistory() = default;
  TavaMonitorHistory(const TavaMonitorHistory& other);
  TavaMonitorHistory& operator=(const TavaMonitorHistory& other);
  ~TavaMonitorHistory();

  // Sets the number of columns; empties the history when it changes.
  void columns(index_t n);
  index_t columns() const { return _columns; }
  index_t size() const { return _size; }

  const sample_t& sample(index_t i) const {
    assert(i < _size);
    const index_t k = _front + i;
    return _samples(_chunks[k >> CHUNK_SHIFT])[k & (CHUNK - 1)];
  }
  const sample_t& lastSample() const { return sample(_size - 1); }
  column_t column(index_t c) const {
    assert(c < _columns);
    return column_t(_chunks.data(), _front, _size, c << CHUNK_SHIFT);
  }

  // Appends a sample; its record and every column's value must then be set
  // through the returned row before the history is read.
  row_t append();
  // Removes the n oldest samples (all of them when n >= size()).
  void removeFront(index_t n);
  // Removes every sample and frees the chunks.
  void empty();

 private:
  // Owned: the samples' chunks, then any spare ones (a failed copy leaves some).
  UtilArray<std::byte*, 0u> _chunks;
  index_t _front = 0;  // sample 0's slot in chunk 0
  index_t _size = 0;
  index_t _columns = 0;

  std::size_t _chunkBytes() const { return std::size_t(_columns) * CHUNK * sizeof(float) + CHUNK * sizeof(sample_t); }
  sample_t* _samples(std::byte* chunk) const {
    return reinterpret_cast<sample_t*>(chunk + std::size_t(_columns) * CHUNK * sizeof(float));
  }
  // Frees the first count chunks; the table still lists them.
  void _free(index_t count);
};
