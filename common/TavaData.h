#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "Util.h"
#include "UtilTime64.h"

// Measurement records and their handle.
//
// A record (data_t) is one block: a reference count, a common header and a
// payload of one of four kinds (raw A/D block, peaks, revolution trace,
// blade-pass values). Rev and bps records are a file and wire format; their
// byte layout is pinned at the end of this header. Raw and peak records never
// leave the process.
//
// TavaData is a handle of one pointer. Copying a handle shares the record;
// the last handle to let go frees it, on whatever thread that happens, so
// the count is changed only by atomic read-modify-writes. A handle object
// itself is not synchronised: one thread uses it at a time. A shared record
// is never written: whoever must change it first takes a private copy
// (_makeUnique), so records may be handed between threads freely once
// filled.
//
// Allocation failure throws std::bad_alloc; nothing else here fails.
class TavaData {
 public:
  enum {
    NUM_CHANNELS = 4,
    MIN_SAMPLE_RATE_KHZ = 500,
    MAX_SAMPLE_RATE_KHZ = 10000,
    MAX_TRIGGER_KHZ = 2,
    MAX_BPS_KHZ = 50,
    MIN_SAMPLE_RATE = 500000,
    MAX_SAMPLE_RATE = 10000000,
    MAX_TRIGGER = 2000,
    MAX_BPS = 50000,
    RAW_BLOCKSIZE = 262144,
    REV_BLOCKSIZE = 4096,
    MAX_BLOCK_TRIGGERS = 1072,
    MAX_BLOCK_BPS = 26264,
    SYNC_COUNT_SHIFT = 5,
    SYNC_SOURCE_MASK = 31,
    SYNC_SOURCE_1_REV = 16,
    BAD_PEAK = -65536
  };

  // Record sizes in bytes (layout pinned at the end of this header).
  enum {
    HEADER_SIZE = 24,
    REV_SIZE = 32848,             // uncompressed rev record
    REV_COMPRESSED_SIZE = 16464,  // compressed rev record
    SINGLE_BPS_SIZE = 96,         // + 8 per blade
    MULTI_BPS_SIZE = 112,         // + 24 per blade
    MAX_REV_SHIFT = 8,            // differences of 16-bit samples need at most 8
    // The largest rev or bps record (multi, 65535 blades): readers refuse
    // a larger size before allocating.
    MAX_RECORD_SIZE = 112 + 24 * 65535
  };

  enum type_t { TYPE_RAW = 0, TYPE_PEAK = 1, TYPE_REV = 2, TYPE_BPS = 3 };

  // One scan of the A/D board: a sample of each channel.
  typedef int16_t scan_t[NUM_CHANNELS];
  // Gives a raw record's sample buffer back to its owner.
  typedef void (*freebuffer_t)(scan_t* data, void* arg);

  // Demodulator and A/D state of one channel over the data covered.
  struct info_t {
    uint8_t osc, gain, ac, filter, status;  // TavaDemodulator values
    uint8_t range;                          // A/D range code
    uint8_t stable;                         // range unchanged throughout
    uint8_t valid;                          // data usable
    // valid and stable only when both are; the settings from src.
    info_t& operator+=(const info_t& src);
    // Values measured: a channel not valid or not stable gets placeholder
    // clearances (the middle of its warning band).
    bool measured() const { return valid && stable; }
  };

  // Signal statistics (sample counts) over numBlocks raw blocks.
  struct stat_t {
    int16_t avg, minRaw, maxRaw, minSmooth, maxSmooth;
    int16_t avgFiltered, minRawFiltered, maxRawFiltered, minSmoothFiltered, maxSmoothFiltered;
    int16_t avgSlow, minSmoothSlow, maxSmoothSlow;
    uint16_t numBlocks;  // 0: empty
    // Averages weighted by block counts, extremes over both; the block
    // count stops at 65535 instead of wrapping. A source of 0 blocks
    // changes nothing.
    stat_t& operator+=(const stat_t& src);
  };

  struct peak_t {
    uint64_t centerSample;
    uint64_t peakCount;
    uint32_t peakWidth;
    uint32_t baseWidth;
    float value;
  };

  // Payloads, placed at offset 24 of the record.
  struct raw_t {
    uint64_t startSample;  // first scan of the block since acquisition start
    uint32_t numTriggers;  // entries used in triggerSamples
    uint32_t triggerSamples[MAX_BLOCK_TRIGGERS];
    info_t channelInfo[NUM_CHANNELS];
    float channelScale[NUM_CHANNELS];  // volts per count
    float channelRange[NUM_CHANNELS];  // input range, volts
    scan_t* data;                      // RAW_BLOCKSIZE scans, not owned by the record
    stat_t channelStats[NUM_CHANNELS];
    freebuffer_t freeBuffer;  // called with data on the last release; may be null
    void* freeBufferArg;
  };

  struct peaks_t {
    uint32_t channel;
    uint32_t numPeaks;
    peak_t data[];
  };

  struct revbin_t {
    int16_t average, maximum, minimum, pad;
  };
  struct revcbin_t {
    int16_t average;
    uint8_t minDiff, maxDiff;
  };
  struct rev_t {
    uint8_t channel;
    uint8_t valid;
    int16_t shift;  // -1 uncompressed; >= 0 compressed with this shift
    uint32_t syncInfo;
    float speed;   // revolutions per second
    float length;  // seconds per revolution
    float scale;   // volts per count
    float range;   // volts
    uint64_t revFirst;
    uint64_t revLast;
    uint64_t startSample;
    uint64_t numSamples;
    union {
      revbin_t data[REV_BLOCKSIZE];         // uncompressed
      revcbin_t compressed[REV_BLOCKSIZE];  // compressed
    };
  };

  struct singleblade_t {
    float amplitude;  // negative: rejected blade
    float position;   // fraction of the revolution
  };
  struct multiblade_t {
    float amplitude, position, minAmplitude, maxAmplitude, minPosition, maxPosition;
  };
  struct bps_t {
    uint8_t channel;
    uint8_t isMulti;
    uint16_t numBlades;
    uint32_t syncInfo;
    float speed, length, scale, range;
    float rms;
    stat_t stats;
    info_t info;
    union {
      struct {
        uint64_t revNum;
        singleblade_t data[];
      } single;
      struct {
        uint64_t revFirst;
        uint64_t revLast;
        float minRms;
        float maxRms;
        multiblade_t data[];
      } multi;
    };
  };

  // The record. Its first four bytes are the reference count: holders - 1.
  struct data_t : Util::atomic32_t {
    uint32_t size;  // bytes of the whole record, count included
    uint16_t type;  // type_t
    uint16_t host;  // acquisition host (A/D board) index
    uint32_t pad;
    UtilTime64 time;  // first sample covered
    union {
      raw_t raw;
      peaks_t peak;
      rev_t rev;
      bps_t bps;
    };
  };

  // The records of one acquisition host for one revolution (or one update
  // period once merged). Copies share the records.
  struct set_t;

  // ---- allocation: each returns the only handle of a new zeroed record ----
  // A size below the 24-byte header gives an empty handle. Only a record
  // made by allocateRaw ever calls its freeBuffer: a record that a reader
  // filled from outside bytes (allocate) never does, whatever its type.
  static TavaData allocate(index_t size);
  // As allocate, but only the count and size are set: for a reader that
  // writes every further byte at once (from a file or the network), which
  // need not pay for zeroing. Never hand out such a record unfilled. Its
  // block may be one that the calling thread let go of before, and goes
  // back to the releasing thread's few kept blocks (TavaBlockCache).
  static TavaData allocateToFill(index_t size);
  // The same, taking spare's record instead when spare is its only holder
  // and a record of exactly size bytes not made by allocateRaw (its bytes
  // as they were, the count and size kept); spare ends empty either way.
  // Spares a reader the allocation of every record it reads in a row.
  static TavaData allocateToFill(index_t size, TavaData&& spare);
  static TavaData allocateRaw(index_t hostidx);
  static TavaData allocatePeak(index_t hostidx, index_t numpeaks);
  // shift is set to -1 (uncompressed).
  static TavaData allocateRev(index_t hostidx);
  static TavaData allocateSingleBps(index_t hostidx, index_t numblades);
  static TavaData allocateMultiBps(index_t hostidx, index_t numblades);

  // ---- outside input ----
  // Decides whether a record read from a file or the network may be used:
  // only rev and bps records whose `size` equals `bytes` (the bytes really
  // received, counted from offset 0) and matches their kind exactly
  // (rev: 32848 with shift -1 or 16464 with shift 0..8; bps: 96 + 8n single
  // or 112 + 24n multi), with channel below 4. Raw and peak records, which
  // carry pointers, are always refused. Returns null when the record may be
  // used, else the reason to report. The host index is not checked here:
  // it must be tested against the configuration by the reader.
  static const char* checkRecord(const data_t* d, size_t bytes);
  // The part of checkRecord for a rev record of `bytes` bytes, from its
  // shift and channel: for a reader that passes over its samples.
  static const char* checkRev(size_t bytes, int16_t shift, uint8_t channel);

  // ---- handle ----
  TavaData() noexcept : _value(nullptr) {}
  // Takes a reference to d (none for null). d must be a record made by
  // one of the allocation functions above and still held somewhere.
  TavaData(data_t* d) noexcept;
  TavaData(const TavaData& from) noexcept;
  TavaData(TavaData&& from) noexcept : _value(from._value) { from._value = nullptr; }
  // The null tests inline: readers hand records on through handles that
  // are mostly empty when they go.
  ~TavaData() {
    if (_value)
      _release(_value);
  }

  TavaData& operator=(const TavaData& from) noexcept { return *this = from._value; }
  TavaData& operator=(data_t* d) noexcept;
  TavaData& operator=(TavaData&& from) noexcept {
    if (this != &from) {
      data_t* old = _value;
      _value = from._value;
      from._value = nullptr;
      if (old)
        _release(old);
    }
    return *this;
  }

  explicit operator bool() const { return _value != nullptr; }
  bool operator==(const TavaData& o) const { return _value == o._value; }
  bool operator!=(const TavaData& o) const { return _value != o._value; }
  data_t* operator->() const { return _value; }
  data_t& operator*() const { return *_value; }

  // ---- accessors: false or 0 for an empty handle ----
  bool isRaw() const { return _is(TYPE_RAW); }
  bool isRev() const { return _is(TYPE_REV); }
  bool isBps() const { return _is(TYPE_BPS); }
  bool isSingleBps() const { return isBps() && !_value->bps.isMulti; }
  bool isMultiBps() const { return isBps() && _value->bps.isMulti; }
  bool isCompressedRev() const { return isRev() && _value->rev.shift >= 0; }
  bool isUncompressedRev() const { return isRev() && _value->rev.shift < 0; }
  double speed() const;
  uint32_t syncInfo() const;
  uint64_t revNum() const;
  // The channel of a rev, bps or peak record; 0 for a raw record or an
  // empty handle.
  unsigned channel() const;

  // ---- derived records ----
  // Compressed copy of an uncompressed rev record; any other handle is
  // returned shared.
  TavaData compressRev() const;
  // Uncompressed copy of a compressed rev record; any other handle is
  // returned shared.
  TavaData uncompressRev() const;

  // Accumulates src into the held record: an empty handle takes src
  // shared; a rev or bps record of the same sync period, host, channel and
  // layout is merged, weighted by the revolutions each covers (on a
  // private copy when the held record is shared); anything else replaces
  // the held record (accumulation restarts). Of two such bps records only
  // a measured one (info.measured()) counts when the other holds
  // placeholders: a held measurement stays unchanged, held placeholders
  // are replaced. The record keeps no count of the revolutions skipped:
  // they stay inside its span revFirst .. revLast, so in the merges that
  // follow they weigh as the mean accumulated up to the end of the gap.
  TavaData& operator+=(data_t* src);
  TavaData& operator+=(const TavaData& src) { return *this += src._value; }

  // Marks outlying blades of a single bps record whose info is valid and
  // that has 2 blades or more: a positive amplitude farther than twice the
  // population deviation from the mean of the magnitudes of the nonzero
  // finite amplitudes (every blade measured, rejected ones too), and
  // farther than MIN_OUTLIER_DEVIATION, is negated; fewer than 2 positive
  // finite amplitudes, before or after, clear info.valid instead. A NaN or
  // infinite amplitude takes no part; a +inf, beyond any limit, is negated
  // where the others are tested. A verdict made stands: validating the
  // record again changes nothing.
  // Works in place: call it only where no other thread holds the record.
  void validateSingleBps();

  // Clearance (mm) within which no blade counts as an outlier, however
  // alike the others are: the scatter of a blade's peak clearance from
  // revolution to revolution. A probe's table is close to exponential, so
  // a relative signal noise is a fixed clearance noise over the whole
  // table; a signal noise of a tenth of the pulse scatters blades by about
  // 0.02 mm (one deviation) and seldom beyond 0.07 mm, while a blade 10 %
  // off in signal lies 0.2 mm from the others.
  static constexpr double MIN_OUTLIER_DEVIATION = 0.08;

  // Gives this handle a private copy of its record when the record is
  // shared; nothing when this handle is its only holder (or empty). A raw
  // record is never copied: its sample buffer has one owner.
  void _makeUnique();

 private:
  data_t* _value;

  bool _is(type_t t) const { return _value && _value->type == t; }
  static void _release(data_t* d) noexcept;
  static TavaData _allocate(index_t size, bool rawOwner);
  static TavaData _allocateTyped(index_t size, type_t type, index_t hostidx);

  bool _canMergeRev(const data_t* src) const;
  bool _canMergeBps(const data_t* src) const;
  void _mergeRev(data_t* src);
  void _mergeSingleBps(data_t* src);
  void _mergeMultiBps(data_t* src);
  void _convertMultiBps();
};

// The records of one acquisition host for one revolution (or one update
// period once merged). Copies share the records; destruction releases
// bpsData 3..0, then revData 3..0 (reverse declaration order).
struct TavaData::set_t {
  index_t hostIndex = 0;
  TavaData revData[NUM_CHANNELS];
  TavaData bpsData[NUM_CHANNELS];
};

// ---- byte layout of the records (file and wire format for rev and bps) ----
static_assert(std::endian::native == std::endian::little, "records are little-endian in memory");
static_assert(sizeof(float) == 4 && sizeof(UtilTime64) == 8);
static_assert(sizeof(TavaData) == sizeof(void*), "a handle is one pointer");
static_assert(sizeof(TavaData::info_t) == 8);
static_assert(sizeof(TavaData::stat_t) == 28);
static_assert(sizeof(TavaData::revbin_t) == 8 && sizeof(TavaData::revcbin_t) == 4);
static_assert(sizeof(TavaData::singleblade_t) == 8 && sizeof(TavaData::multiblade_t) == 24);
static_assert(sizeof(TavaData::peak_t) == (sizeof(void*) == 8 ? 32 : 28));
static_assert(offsetof(TavaData::stat_t, numBlocks) == 26);
static_assert(offsetof(TavaData::info_t, valid) == 7);

// data_t derives from the count, so it is not standard-layout; GCC lays out
// such a class like a plain struct and offsetof is exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define TAVA_AT(field, off) static_assert(offsetof(TavaData::data_t, field) == (off), #field)
TAVA_AT(size, 4);
TAVA_AT(type, 8);
TAVA_AT(host, 10);
TAVA_AT(pad, 12);
TAVA_AT(time, 16);
// raw (process-local; 64-bit and 32-bit builds differ after channelRange)
TAVA_AT(raw.startSample, 24);
TAVA_AT(raw.numTriggers, 32);
TAVA_AT(raw.triggerSamples, 36);
TAVA_AT(raw.channelInfo, 4324);
TAVA_AT(raw.channelScale, 4356);
TAVA_AT(raw.channelRange, 4372);
TAVA_AT(raw.data, sizeof(void*) == 8 ? 4392 : 4388);
TAVA_AT(raw.channelStats, sizeof(void*) == 8 ? 4400 : 4392);
TAVA_AT(raw.freeBuffer, sizeof(void*) == 8 ? 4512 : 4504);
TAVA_AT(raw.freeBufferArg, sizeof(void*) == 8 ? 4520 : 4508);
// peak (process-local)
TAVA_AT(peak.channel, 24);
TAVA_AT(peak.numPeaks, 28);
TAVA_AT(peak.data, 32);
// rev
TAVA_AT(rev.channel, 24);
TAVA_AT(rev.valid, 25);
TAVA_AT(rev.shift, 26);
TAVA_AT(rev.syncInfo, 28);
TAVA_AT(rev.speed, 32);
TAVA_AT(rev.length, 36);
TAVA_AT(rev.scale, 40);
TAVA_AT(rev.range, 44);
TAVA_AT(rev.revFirst, 48);
TAVA_AT(rev.revLast, 56);
TAVA_AT(rev.startSample, 64);
TAVA_AT(rev.numSamples, 72);
TAVA_AT(rev.data, 80);
TAVA_AT(rev.compressed, 80);
// bps
TAVA_AT(bps.channel, 24);
TAVA_AT(bps.isMulti, 25);
TAVA_AT(bps.numBlades, 26);
TAVA_AT(bps.syncInfo, 28);
TAVA_AT(bps.speed, 32);
TAVA_AT(bps.length, 36);
TAVA_AT(bps.scale, 40);
TAVA_AT(bps.range, 44);
TAVA_AT(bps.rms, 48);
TAVA_AT(bps.stats, 52);
TAVA_AT(bps.info, 80);
TAVA_AT(bps.single.revNum, 88);
TAVA_AT(bps.single.data, TavaData::SINGLE_BPS_SIZE);
TAVA_AT(bps.multi.revFirst, 88);
TAVA_AT(bps.multi.revLast, 96);
TAVA_AT(bps.multi.minRms, 104);
TAVA_AT(bps.multi.maxRms, 108);
TAVA_AT(bps.multi.data, TavaData::MULTI_BPS_SIZE);
#undef TAVA_AT
#pragma GCC diagnostic pop
static_assert(offsetof(TavaData::rev_t, data) + sizeof(TavaData::rev_t::data) + TavaData::HEADER_SIZE ==
              TavaData::REV_SIZE);
static_assert(offsetof(TavaData::rev_t, compressed) + sizeof(TavaData::rev_t::compressed) + TavaData::HEADER_SIZE ==
              TavaData::REV_COMPRESSED_SIZE);
static_assert(sizeof(TavaData::raw_t) + TavaData::HEADER_SIZE == (sizeof(void*) == 8 ? 4528 : 4512));
