// TavaProcessorAcqThreadSimulated: the acquisition thread "simulator" of a
// server without an A/D board. Synthesises raw blocks of the board's form:
// four channels of blade pulses with per-channel noise, a rotor speed that
// follows a set value or sweeps between 0 and the engine's maximum speed,
// and once-per-revolution tags; paced to real time on the host's clock.
//
// The geometry (each channel's probe angle and its stage's blade count)
// comes from the server's own A/D board. The settings record arrives from
// clients through simulator() and is clamped into range before use; a new
// simulator does nothing until a record with `start` set arrives.
//
// Threads: simulator() is called on the main thread; it hands the record
// over under a lock and the thread takes it at its next block.
#pragma once

#include <cstdint>
#include <mutex>

#include "TavaProcessor.h"
#include "TavaProcessorScanPool.h"
#include "TavaSimulator.h"

class TavaProcessorAcqThreadSimulated : public TavaProcessor::acqthread_t {
 public:
  enum : unsigned {
    TABLE_SIZE = 65536,
    NUM_OVERLAP = 4,    // blocks kept in hand: overflow at ring size - 4 blocks out
    IDLE_US = 200000,   // stopped: look again after this long
    NOISE_START = 131,  // first noise index
    NOISE_CHANNEL_STEP = 262161,
    AHEAD_US = 50000,  // a block may be made this much before its end
    CHUNK = 1024       // scans drawn at a time
  };

  TavaProcessorAcqThreadSimulated(TavaProcessor& proc, index_t nblk);
  ~TavaProcessorAcqThreadSimulated() override;

  void simulator(const TavaSimulator& settings) override;
  const TavaProcessorScanPool& pool() const { return _pool; }

  // One period of the blade pulse for a shape exponent and a dip (0..1),
  // indexed by the top 16 bits of a blade phase.
  static void makeDataTable(int16_t* table, int power, double dip);
  static void makeNoiseTable(int16_t* table);
  // Scans (within a block of `count`) at which a phase advancing by inc per
  // scan wraps past 2^64; advances phase over the block. At most `max`
  // are stored in out; returns how many wraps there were.
  static uint32_t findWraps(uint64_t& phase, uint64_t inc, uint32_t count, uint32_t* out, uint32_t max);
  // The speed (rpm) of the next block from the current one: the set value
  // on the first block; else toward it by at most blockTime * speedRate,
  // or with sweepEnable up and down between 0 and top, turning at each end
  // (dir: 1 up, -1 down), the new speed written back into settings.
  static double nextSpeed(double speed, int& dir, TavaSimulator& settings, double blockTime, double top, bool first);
  // A chunk's scans from the sums of its four channels: each sample the
  // sum / 1600, truncated. The sums stay within 2^23 (|noise| <= 32500,
  // pulse -8000..32000, gain <= 100, amplitude <= 110).
  static void scaleChunk(const int32_t (*sums)[CHUNK], TavaData::scan_t* out);

 protected:
  void _run() override;

 private:
  struct channel_t {
    uint64_t phase = 0;   // blade phase, 2^64 = one blade pitch
    uint64_t blades = 1;  // of the probe's stage; 1 without a probe
    uint64_t blade = 0;   // index of the blade being drawn
  };

  void _takeSettings();
  void _drawChannel(unsigned c, uint64_t inc, const int16_t* noise, int32_t* sums);
  const int16_t* _noiseFrom(uint32_t from, int16_t* spare) const;
  void _fillBlock(TavaData::scan_t* scans, uint64_t inc);

  TavaProcessorScanPool _pool;
  int16_t _dataTable[TABLE_SIZE];
  int16_t _noiseTable[TABLE_SIZE];
  int16_t _shape[CHUNK];                               // pulse table entries of the chunk being drawn
  int32_t _sums[TavaData::NUM_CHANNELS][CHUNK];        // of the chunk being drawn, before scaling
  int16_t _noiseSpare[TavaData::NUM_CHANNELS][CHUNK];  // noise of a chunk where the table wraps
  TavaSimulator _settings;                             // thread: in force
  std::mutex _pendingMutex;
  TavaSimulator _pending;  // main thread to thread, under the mutex
  bool _hasPending = false;

  // Run state.
  double _speed = 0;  // rpm
  int _sweepDir = 1;
  channel_t _channels[TavaData::NUM_CHANNELS];
  uint64_t _triggerPhase = 0;
  uint32_t _noiseIndex = NOISE_START;
  int _prevShape = -1;
  double _prevDip = 0;
};
