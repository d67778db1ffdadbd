// TavaRawCapture: the raw capture file format, shared by its writer (the
// pipeline's dispatch), its reader (the raw file replay) and tools.
//
// A capture is a run of block records and nothing else, little-endian. A
// record is the in-memory raw record (TavaData::data_t of type TYPE_RAW)
// from its `size` field up to, not including, its sample pointer (4388
// bytes: the `pad` field and the last 4 bytes are written as 0 and ignored
// on reading), followed by the block's 262144 scans of four int16 samples.
//
// The comma-separated text form: lines " %lf , %lf , %lf , %lf , %lf", a
// time column then channels 0 to 3 in volts; one line stands for 16 scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "TavaData.h"

class TavaRawCapture {
 public:
  enum : uint32_t {
    RECORD_SIZE_FIELD = 4528,  // `size` of every record: the 64-bit raw record
    HEADER_SIZE = 4388,
    SAMPLE_BYTES = TavaData::RAW_BLOCKSIZE * sizeof(TavaData::scan_t),
    BLOCK_SIZE = HEADER_SIZE + SAMPLE_BYTES,
    // Offsets within a record's header (the in-memory offset minus 4).
    OFFSET_SIZE = 0,
    OFFSET_TYPE = 4,
    OFFSET_HOST = 6,
    OFFSET_PAD = 8,
    OFFSET_TIME = 12,
    OFFSET_START_SAMPLE = 20,
    OFFSET_NUM_TRIGGERS = 28,
    OFFSET_TRIGGER_SAMPLES = 32,
    OFFSET_CHANNEL_INFO = 4320,
    OFFSET_CHANNEL_SCALE = 4352,
    OFFSET_CHANNEL_RANGE = 4368,
    OFFSET_RESERVED = 4384,
    // Text form.
    TEXT_SCANS_PER_LINE = 16,
    TEXT_LINES_PER_BLOCK = TavaData::RAW_BLOCKSIZE / TEXT_SCANS_PER_LINE,
    TEXT_COUNTS_PER_VOLT = 200,
    TEXT_MAX_LINE = 1023,
    // A file whose first bytes are all below 0x80 is text.
    SNIFF_BYTES = 1024
  };
  // Channel settings of a replayed text block: volts become counts at
  // TEXT_COUNTS_PER_VOLT, inside a +-5 V range (range code 0).
  static constexpr float TEXT_SCALE = 1.0f / float(TEXT_COUNTS_PER_VOLT);
  static constexpr float TEXT_RANGE = 5.0f;

  // The first byte of the header inside an in-memory raw record.
  static const uint8_t* header(const TavaData::data_t& raw) { return reinterpret_cast<const uint8_t*>(&raw.size); }
  static uint8_t* header(TavaData::data_t& raw) { return reinterpret_cast<uint8_t*>(&raw.size); }

  // Appends one record (header and samples) of a raw record whose `data`
  // points at its scans. False on a write error (errno tells why).
  static bool write(FILE* file, const TavaData::data_t& raw);

  // Checks a header just read into `raw` against the format: size 4528,
  // type 0, at most 1072 triggers, each inside the block. Returns null when
  // sound, else the reason.
  static const char* check(const TavaData::data_t& raw);
};

static_assert(sizeof(void*) == 8, "the capture header is the 64-bit raw record");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define TAVA_CAPTURE_AT(field, off) static_assert(offsetof(TavaData::data_t, field) - 4 == TavaRawCapture::off, #field)
TAVA_CAPTURE_AT(size, OFFSET_SIZE);
TAVA_CAPTURE_AT(type, OFFSET_TYPE);
TAVA_CAPTURE_AT(host, OFFSET_HOST);
TAVA_CAPTURE_AT(pad, OFFSET_PAD);
TAVA_CAPTURE_AT(time, OFFSET_TIME);
TAVA_CAPTURE_AT(raw.startSample, OFFSET_START_SAMPLE);
TAVA_CAPTURE_AT(raw.numTriggers, OFFSET_NUM_TRIGGERS);
TAVA_CAPTURE_AT(raw.triggerSamples, OFFSET_TRIGGER_SAMPLES);
TAVA_CAPTURE_AT(raw.channelInfo, OFFSET_CHANNEL_INFO);
TAVA_CAPTURE_AT(raw.channelScale, OFFSET_CHANNEL_SCALE);
TAVA_CAPTURE_AT(raw.channelRange, OFFSET_CHANNEL_RANGE);
TAVA_CAPTURE_AT(raw.data, HEADER_SIZE);
#undef TAVA_CAPTURE_AT
#pragma GCC diagnostic pop
static_assert(sizeof(TavaData::raw_t) + TavaData::HEADER_SIZE == TavaRawCapture::RECORD_SIZE_FIELD);
static_assert(TavaRawCapture::BLOCK_SIZE == 2101540);
