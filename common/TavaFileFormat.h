// Byte layout of the native data file ("*.qrx"), shared by its writer and
// its reader. All integers little-endian.
//
//   0                      header_t (56 bytes)
//   56                     configuration text (TavaConfig::save(0)),
//                          setupSize bytes, no terminating zero
//   56 + setupSize         zero bytes up to dataStart (a multiple of 8)
//   dataStart              records, each stored from its `size` field on
//                          (size - 4 bytes), in time order
//   dataEnd                time index: timestamp_t entries
//   fileEnd                end of file
//
// dataEnd and fileEnd stay 0 until the writer finishes the file; a file whose
// writer died keeps them 0 (and its ".temp" name).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "UtilTime64.h"

struct TavaFileFormat {
  static constexpr uint64_t MAGIC = 0x1970030219590214ull;
  static constexpr uint64_t HEADER_SIZE = 56;
  // A stored record leaves out the reference count in front of `size`.
  static constexpr uint64_t RECORD_SKIP = 4;
  // Stored bytes of the common record header: size, type, host, pad, time.
  static constexpr uint64_t RECORD_HEAD = 20;

  struct header_t {
    uint64_t magic;       // MAGIC
    uint64_t setupStart;  // 56
    uint64_t setupSize;   // bytes of the configuration text
    uint64_t dataStart;   // first multiple of 8 at or after the text's end
    uint64_t dataEnd;     // after the last record; 0 until finished
    uint64_t fileEnd;     // after the time index; 0 until finished
    int64_t timeZone;     // writer's UTC - local time at creation, us
  };

  // One entry per strictly increasing record time.
  struct timestamp_t {
    UtilTime64 time;  // time of the record that opened the entry
    uint64_t offset;  // file position just after that record
  };

  static constexpr uint64_t dataStart(uint64_t setupSize) { return (HEADER_SIZE + setupSize + 7) & ~uint64_t(7); }
};

static_assert(std::endian::native == std::endian::little, "the file is little-endian");
static_assert(sizeof(UtilTime64) == 8);
static_assert(sizeof(TavaFileFormat::header_t) == TavaFileFormat::HEADER_SIZE);
static_assert(offsetof(TavaFileFormat::header_t, magic) == 0);
static_assert(offsetof(TavaFileFormat::header_t, setupStart) == 8);
static_assert(offsetof(TavaFileFormat::header_t, setupSize) == 16);
static_assert(offsetof(TavaFileFormat::header_t, dataStart) == 24);
static_assert(offsetof(TavaFileFormat::header_t, dataEnd) == 32);
static_assert(offsetof(TavaFileFormat::header_t, fileEnd) == 40);
static_assert(offsetof(TavaFileFormat::header_t, timeZone) == 48);
static_assert(sizeof(TavaFileFormat::timestamp_t) == 16);
static_assert(offsetof(TavaFileFormat::timestamp_t, time) == 0);
static_assert(offsetof(TavaFileFormat::timestamp_t, offset) == 8);
static_assert(TavaFileFormat::dataStart(61) == 120 && TavaFileFormat::dataStart(64) == 120 &&
              TavaFileFormat::dataStart(0) == 56);
