#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

class TavaConfig;

// Settings of a server's signal simulator: the 64-byte record that travels
// from the operator program's simulator panel to the server after a
// "simulator %d" line, little-endian as both hold it in memory.
//
// A plain value: users change the fields directly and send the record's 64
// bytes as they stand (the padding is zero). A received record is outside
// input: read it with fromBytes(), which never lets a flag byte other than
// 0 or 1 into a bool, and use its values only through clamped(), which
// brings every number into the range the simulator can work with.
class TavaSimulator {
 public:
  enum {
    RECORD_SIZE = 64,
    MIN_PULSE_SHAPE = 1,  // exponent of the pulse shape
    MAX_PULSE_SHAPE = 10,
    MAX_PULSE_DIP = 100,  // percent
    MAX_LEVEL = 100,      // pulse and noise levels, percent
    // Absolute ceiling of speeds (rpm) and speed rates (rpm/s), whatever
    // the configuration says: keeps the phase step of the slowest
    // sampling rate a defined conversion.
    MAX_SPEED = 1000000
  };

  double speedValue;  // rpm
  double speedRate;   // rpm/s
  int32_t pulseShape;
  int32_t pulseDip;       // percent
  int32_t pulseValue[4];  // percent, per channel of the board
  int32_t noiseValue[4];  // percent, per channel
  bool sweepEnable;
  bool triggerEnable;  // generate the once-per-revolution signal
  bool start;          // simulator running
  uint8_t index;       // A/D board (acquisition host) the record is meant for
  uint8_t _pad[4];     // not read; zero

  // Half the engine's maximum speed and maximum speed rate, shape 4, dip
  // 0, pulse levels 60, noise levels 5, trigger on, sweep off, stopped,
  // board 0.
  explicit TavaSimulator(const TavaConfig& cfg);

  // Takes the first 64 bytes of a received block. A flag byte counts as
  // set when it is not 0. Returns false and changes nothing when fewer
  // than 64 bytes are given.
  bool fromBytes(const void* bytes, size_t n);

  // A copy with every number brought into range: speeds to 0 .. the
  // engine's maximum speed and maximum speed rate (at most MAX_SPEED;
  // not-a-number gives 0), shape to 1..10, dip and levels to 0..100.
  TavaSimulator clamped(const TavaConfig& cfg) const;
};

static_assert(std::endian::native == std::endian::little, "the record is little-endian in memory");
static_assert(sizeof(bool) == 1);
static_assert(sizeof(TavaSimulator) == TavaSimulator::RECORD_SIZE);
static_assert(offsetof(TavaSimulator, speedValue) == 0);
static_assert(offsetof(TavaSimulator, speedRate) == 8);
static_assert(offsetof(TavaSimulator, pulseShape) == 16);
static_assert(offsetof(TavaSimulator, pulseDip) == 20);
static_assert(offsetof(TavaSimulator, pulseValue) == 24);
static_assert(offsetof(TavaSimulator, noiseValue) == 40);
static_assert(offsetof(TavaSimulator, sweepEnable) == 56);
static_assert(offsetof(TavaSimulator, triggerEnable) == 57);
static_assert(offsetof(TavaSimulator, start) == 58);
static_assert(offsetof(TavaSimulator, index) == 59);
static_assert(offsetof(TavaSimulator, _pad) == 60);
