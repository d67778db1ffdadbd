#pragma once

#include "TavaDemodulator.h"
#include "TavaOscillator.h"

// The rack controller's serial protocol, shared by the server's side
// (TavaRackControl) and by the stand-in rack (tools/tqfakerack).
//
// The server writes one command word per line ("word\n"); a command with
// an argument is two words, each its own line and its own turn. After every
// line the rack answers with report lines (ended by line feeds or carriage
// returns) and then its prompt "->"; the next word goes out only after the
// prompt. "data" with one amplifier selected is answered by that
// amplifier's 512-byte image as raw bytes, then the prompt.
//
// Report lines, after lower-casing (N a decimal amplifier or relay 0..11):
//   channel N responds | channel N not present   (after a reset or power-on)
//   channel N set|setting PHRASE                 (a setting or the status)
//   channel N set|setting V : PHRASE             (V must be PHRASE's value)
//   relay N closed|opened
//   all relays closed|opened
//   error : module N does not respond
struct TavaRackProtocol {
  enum : int {
    RACK_AMPS = 12,
    RACK_RELAYS = 12,
    OSC_DATA_SIZE = 512,
  };

  // What a report line sets.
  enum parse_t : int {
    PARSE_PRESENT = 0,
    PARSE_STATUS = 1,
    PARSE_OSC = 2,
    PARSE_GAIN = 3,
    PARSE_AC = 4,
    PARSE_FILTER = 5,
    PARSE_RELAY = 6,
  };

  // One row of the value phrases of "set" and "setting" lines; value is the
  // TavaDemodulator value of the field.
  struct phrase_t {
    parse_t kind;
    const char* phrase;  // lower case, words separated by one blank
    int value;
  };

  // In the order a reader tries them. "normal" is both a gain and an AC
  // setting: the gain rows count only after "gain" was sent last of "gain"
  // and "ac", the AC rows only otherwise.
  static constexpr phrase_t phrases[] = {
      {PARSE_STATUS, "not locked", TavaDemodulator::STATUS_NOT_LOCKED},
      {PARSE_STATUS, "carrier out of range", TavaDemodulator::STATUS_CARRIER_OUT_RANGE},
      {PARSE_STATUS, "no carrier", TavaDemodulator::STATUS_NO_CARRIER},
      {PARSE_STATUS, "locked", TavaDemodulator::STATUS_LOCKED},
      {PARSE_GAIN, "high", TavaDemodulator::GAIN_HIGH},
      {PARSE_GAIN, "normal", TavaDemodulator::GAIN_NORMAL},
      {PARSE_GAIN, "medium", TavaDemodulator::GAIN_MEDIUM},
      {PARSE_GAIN, "low", TavaDemodulator::GAIN_LOW},
      {PARSE_AC, "normal", TavaDemodulator::AC_NORMAL},
      {PARSE_AC, "slow", TavaDemodulator::AC_SLOW},
      {PARSE_FILTER, "90khz", TavaDemodulator::FILTER_90K},
      {PARSE_FILTER, "200khz", TavaDemodulator::FILTER_200K},
      {PARSE_FILTER, "400khz", TavaDemodulator::FILTER_400K},
      {PARSE_OSC, "off", TavaDemodulator::OSC_OFF},
      {PARSE_OSC, "on", TavaDemodulator::OSC_ON},
      {PARSE_OSC, "volts reduced", TavaDemodulator::OSC_REDUCED},
  };
  static constexpr unsigned numPhrases = sizeof(phrases) / sizeof(phrases[0]);

  // The phrase of a kind's value; null when the table has none.
  static constexpr const char* phrase(parse_t kind, int value) {
    for (const phrase_t& row : phrases)
      if (row.kind == kind && row.value == value)
        return row.phrase;
    return nullptr;
  }

  static constexpr const char* PROMPT = "->";
};

static_assert(int(TavaRackProtocol::OSC_DATA_SIZE) == int(TavaOscillator::IMAGE_SIZE));
static_assert(TavaRackProtocol::numPhrases == 16);
static_assert(TavaRackProtocol::phrases[5].kind == TavaRackProtocol::PARSE_GAIN &&
              TavaRackProtocol::phrases[8].kind == TavaRackProtocol::PARSE_AC);
static_assert(TavaRackProtocol::phrase(TavaRackProtocol::PARSE_OSC, TavaDemodulator::OSC_REDUCED)[0] == 'v');
