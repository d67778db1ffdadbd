#pragma once

#include <cstddef>
#include <cstdint>

#include "TavaData.h"
#include "TavaOscillator.h"
#include "UtilToken.h"

// The server line protocol, shared by the connecting side (TavaServerLink)
// and by servers and tools that speak it.
//
// Lines end with a line feed; their words are separated by blanks and
// tabs. Some lines announce a block of raw bytes that starts right after
// the line feed. The server ends its lines with "\r\n" except the "data"
// line; the connecting side ends its lines with "\n" except the "config"
// and "simulator" lines. Receivers accept both.
class TavaProtocol {
 public:
  enum : int {
    PORT = 10755,
    MAX_WORDS = 10,          // words of a line that are read; the rest is ignored
    OSCILLATOR_BYTES = 512,  // block after "oscillator <slot> 512"
    SIMULATOR_BYTES = 64,    // block after "simulator 64"
    // Largest blocks a receiver accepts; a larger or negative count means
    // the peer is broken or hostile, and the link is closed.
    MAX_CONFIG_BLOCK = 1 << 20,
    MAX_DATA_BLOCK = 16 << 20,
    // Records of a data block are sent whole, from the reference count on:
    // `size` sits at offset 4, and a receiver copies from `type` (offset 8) on.
    RECORD_SIZE_AT = 4,
    RECORD_COPY_FROM = 8,
  };

  // Record time between two link-delay measurements, microseconds.
  static constexpr uint64_t ECHO_INTERVAL_US = 2000000;

  // Cuts a line into at most MAX_WORDS words: split at blanks and tabs
  // (runs count as one), each word trimmed of white space, empty words
  // dropped. Returns the number of words; the tokens point into line.
  static unsigned words(const UtilToken& line, UtilToken (&words)[MAX_WORDS]);

  // An integer argument: the word is wholly a base-10 integer that fits
  // 32 bits signed. False (value untouched) otherwise.
  static bool integer(const UtilToken& word, int32_t& value);
};

static_assert(sizeof(TavaOscillator) == TavaProtocol::OSCILLATOR_BYTES);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TavaData::data_t, size) == TavaProtocol::RECORD_SIZE_AT);
static_assert(offsetof(TavaData::data_t, type) == TavaProtocol::RECORD_COPY_FROM);
#pragma GCC diagnostic pop
