#pragma once

#include <cstddef>
#include <cstdint>

#include "TavaDemodulator.h"

class UtilString;

// The 512-byte memory image of a probe's oscillator (identity and factory
// calibration), held byte for byte as the oscillator hardware wrote it.
//
// Readers of the image (rack controller, server link) fill `_data` directly
// with the 512 bytes received; everything else only reads. The accessors
// never fail: they decode whatever the bytes hold, so callers test
// validCrc() before trusting the contents. Multi-byte numbers are big-endian
// words; text fields are runs of bytes padded with spaces, no terminator.
class TavaOscillator {
 public:
  enum {
    IMAGE_SIZE = 512,
    CRC_OFFSET = 1,      // big-endian CRC word at bytes 1..2
    CRC_START = 3,       // the CRC covers bytes 3..511
    MAX_CAL_POINTS = 50  // points that fit in bytes 212..511
  };

  struct dataword_t {
    uint8_t hi;
    uint8_t lo;
    unsigned value() const { return unsigned(hi) * 256u + lo; }
  };
  struct calpoint_t {
    dataword_t clearance;
    dataword_t dns;
    dataword_t rms;
  };
  // The field layout over the raw bytes.
  union {
    struct {
      uint8_t _freqCode;
      dataword_t _crc;
      uint8_t _version;
      uint8_t _reserved[16];
      uint8_t _probeSerialNo[16];
      uint8_t _oscSerialNo[16];
      uint8_t _extSerialNo[16];
      uint8_t _calDiscSerialNo[16];
      uint8_t _calDate[6];
      uint8_t _comments[117];
      uint8_t _clearanceScale;
      uint8_t _rmsScale;
      uint8_t _dnsScale;
      uint8_t _gain;
      uint8_t _numCalPoints;
      calpoint_t _calPoints[MAX_CAL_POINTS];
    };
    uint8_t _data[IMAGE_SIZE];
  };

  // A blank image: 512 spaces with 0 calibration points (its CRC does not match).
  TavaOscillator();

  // False for an erased or unread memory (all 0x00 or all 0xFF); otherwise
  // whether CRC-16/XMODEM of bytes 3..511 equals the word at bytes 1..2.
  bool validCrc() const;

  double frequency() const;  // Hz: code × 25000 + 100000
  unsigned version() const;

  // Texts of the image with surrounding white space removed.
  UtilString probeSerialNo() const;
  UtilString oscSerialNo() const;
  UtilString extSerialNo() const;
  UtilString calDiscSerialNo() const;
  UtilString calDate() const;
  UtilString comments() const;

  // The gain at which the calibration was made: a concrete gain; a byte
  // above GAIN_LOW names none and gives GAIN_NORMAL (as an image without a
  // calibration does), so that no value without a name reaches a
  // configuration.
  TavaDemodulator::gain_t gain() const;

  // The number of calibration points the image claims, capped at the
  // MAX_CAL_POINTS that fit in the image.
  unsigned numCalPoints() const;

  // Point values: word × scale / 65536 (millimetres, volts, volts).
  // An index at or beyond MAX_CAL_POINTS lies outside the image and gives 0.
  double calPointClearance(unsigned index) const;
  double calPointRms(unsigned index) const;
  double calPointDns(unsigned index) const;

  // CRC-16/XMODEM (polynomial 0x1021, start 0, no reflection, no final
  // inversion) of n bytes.
  static uint16_t crc16(const uint8_t* bytes, size_t n);
};

// Byte layout of the oscillator memory (written by the hardware).
static_assert(sizeof(TavaOscillator::calpoint_t) == 6);
static_assert(sizeof(TavaOscillator) == TavaOscillator::IMAGE_SIZE);
static_assert(offsetof(TavaOscillator, _crc) == 1);
static_assert(offsetof(TavaOscillator, _version) == 3);
static_assert(offsetof(TavaOscillator, _reserved) == 4);
static_assert(offsetof(TavaOscillator, _probeSerialNo) == 20);
static_assert(offsetof(TavaOscillator, _oscSerialNo) == 36);
static_assert(offsetof(TavaOscillator, _extSerialNo) == 52);
static_assert(offsetof(TavaOscillator, _calDiscSerialNo) == 68);
static_assert(offsetof(TavaOscillator, _calDate) == 84);
static_assert(offsetof(TavaOscillator, _comments) == 90);
static_assert(offsetof(TavaOscillator, _clearanceScale) == 207);
static_assert(offsetof(TavaOscillator, _rmsScale) == 208);
static_assert(offsetof(TavaOscillator, _dnsScale) == 209);
static_assert(offsetof(TavaOscillator, _gain) == 210);
static_assert(offsetof(TavaOscillator, _numCalPoints) == 211);
static_assert(offsetof(TavaOscillator, _calPoints) == 212);
