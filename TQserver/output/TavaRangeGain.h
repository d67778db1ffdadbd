// TavaRangeGain: keeps each probe's signal inside the A/D board's input
// range and its demodulator suited to the blade-pass rate. After every data
// set it marks channels stable once their settling time has passed; only
// when every channel with a probe is stable does it look at one channel,
// chosen round robin, and make at most one change: step the board's input
// range, step the demodulator gain, switch the oscillator between full and
// reduced drive, switch the AC coupling between normal and slow, or re-tune
// the oscillator. A range step settles for 0.5 s of data, a demodulator
// command for 600 s (the application cuts that short when the rack server
// reports the new settings).
//
// Range and gain steps are logged to a debug log ("/tmp/TQgainadjust.log"
// in the server), created (truncated) the first time the channels are all
// stable and kept for the object's life; a log that cannot be opened safely
// (see TavaDebugLog) disables logging only.
//
// Threads: the server's main thread only. The `stable` and `valid` flags it
// writes are read by the pipeline's raw-block dispatch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaProcessorHost.h"
#include "UtilTime64.h"

class TavaRangeGain {
 public:
  // What automatic range and gain need of the server application.
  class app_t {
   public:
    virtual ~app_t() = default;
    // The working configuration: the advanced settings and calibrations.
    virtual const TavaConfig& config() const = 0;
    // The application's record of channel i (0..3) of its board: the
    // probe, rack link and amplifier slot, the amplifier's reported
    // settings, and the settling state this object reads and writes.
    virtual TavaProcessorHost::channel_t& channel(unsigned i) = 0;
    // Steps the board's input range of channel i up (+1) or down (-1);
    // false when the range is already at that end (or no pipeline runs).
    virtual bool adjustRange(unsigned i, int direction) = 0;
    // The clock that times the settling.
    virtual UtilTime64 now() const = 0;
  };

  enum : int64_t {
    RANGE_SETTLING = 500000,          // us after a range step
    DEMODULATOR_SETTLING = 600000000  // us after a demodulator command
  };

  explicit TavaRangeGain(app_t& app, std::string logPath = "/tmp/TQgainadjust.log");
  ~TavaRangeGain();
  TavaRangeGain(const TavaRangeGain&) = delete;
  TavaRangeGain& operator=(const TavaRangeGain&) = delete;

  // Looks at one data set of this server's board (may change one channel).
  void update(const TavaData::set_t& set);
  // The channel handled last, 0..3.
  int lastChannel() const { return _lastChannel; }

 private:
  using demod_t = TavaDemodulator;

  // Marks channels whose settling time has passed; true when every
  // channel with a probe is settled.
  bool _settled(const TavaData::set_t& set);
  // The next eligible channel after the last one; -1 when none is.
  int _choose(const TavaData::set_t& set);
  // Each true when it made its change (into dnext for the demodulator).
  bool _stepRange(unsigned i, TavaProcessorHost::channel_t& c, int radjust, UtilTime64 t);
  bool _stepGain(const TavaConfig::probe_t& probe, int radjust, demod_t& dnext);
  bool _switchByRate(const TavaProcessorHost::channel_t& c, UtilTime64 t, double bpsfreq, demod_t& dnext);
  bool _reTune(const TavaProcessorHost::channel_t& c, UtilTime64 t, demod_t& dnext);
  void _log(const char* what, const TavaConfig::probe_t& probe, int radjust, float amp, float range);

  app_t& _app;
  int32_t _lastChannel = 0;
  std::string _logPath;
  std::FILE* _logFile = nullptr;
  bool _logOpened = false;
};
