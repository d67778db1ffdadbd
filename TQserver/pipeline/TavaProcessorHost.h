// TavaProcessorHost: what the processing pipeline reads from the server
// application, and the calls it makes back into it.
//
// The server application derives from this class; tests derive small hosts
// of their own, so the pipeline can be built and run without the rest of the
// server.
//
// Threads: the main thread writes every field; the pipeline threads read
// them while they run, without a lock, and may see a change one block late.
// The flags that change while a pipeline runs are atomic; the demodulator
// record is copied into each block field by field, so a block may carry a
// record that the main thread is rewriting half old, half new (as a real
// amplifier's settings, it is corrected by the next block).
//
// Fields read by the pipeline:
// - _dataFile: file mode only, the capture or text file to replay (null
//   otherwise). Must outlive the pipeline.
// - _rewindFile: file mode, the file plays in a loop.
// - _simulated: the signal simulator replaces the A/D board.
// - _configRole: index of this server's A/D board in config(); -1 none.
// - _recordRaw: raw captures are written while set (acquisition thread).
// - _invert[c]: the board reader negates channel c's samples.
// - _channels[c]: per channel of this server's board: the amplifier's
//   demodulator settings, `stable` (the signal has settled since the last
//   demodulator change), `valid` (the probe's calibration is valid) and
//   `calibration`, the probe's calibration tables as the main thread last
//   published them (null: the tables of the probe in config()). The main
//   thread publishes a new immutable table instead of changing one; a
//   revolution thread holds its own reference while it uses it.
#pragma once

#include <atomic>
#include <cstdint>

#include "TavaCalibration.h"
#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaDemodulator.h"
#include "TavaRackLink.h"
#include "UtilTime64.h"

class TavaProcessorHost {
 public:
  struct channel_t {
    TavaDemodulator demodulator{false};
    std::atomic<bool> stable{false};
    std::atomic<bool> valid{false};
    std::atomic<TavaCalibrationRef> calibration;
    // The rest of the application's channel record, main thread only
    // (automatic range and gain, TavaRangeGain):
    TavaRackLink* rack = nullptr;                // rack server of the probe's amplifier
    const TavaConfig::probe_t* probe = nullptr;  // the probe on this channel
    UtilTime64 stableAfter;                      // data before this are still settling
    UtilTime64 oscChangeAfter;                   // no oscillator switch by rate before
    uint32_t probeIndex = TavaConfig::NONE;      // the amplifier's slot in its rack
  };

  TavaProcessorHost() = default;
  virtual ~TavaProcessorHost() = default;
  TavaProcessorHost(const TavaProcessorHost&) = delete;
  TavaProcessorHost& operator=(const TavaProcessorHost&) = delete;

  // The working system as a configuration. The pipeline keeps references
  // into it: it must not change while a pipeline exists (the application
  // deletes the pipeline before it adopts another configuration).
  virtual const TavaConfig& config() const = 0;
  // Folder of the raw captures; "/var/lib/qhx/raw" in the server.
  virtual const char* rawFolder() const { return "/var/lib/qhx/raw"; }
  // The clock by which the software sources (file replay, simulator) pace
  // themselves and stamp their blocks; tests run them on a clock of their
  // own. Called on the acquisition thread.
  virtual UtilTime64 now() const { return UtilTime64::systemTime(); }
  virtual void sleep(int64_t us) const { UtilTime64::timeOut(us); }

  // Output thread: one finished data set.
  virtual void onData(const TavaData::set_t& set) = 0;
  // A failing board or simulator acquisition thread, just before it ends;
  // the main thread then reads the message through TavaProcessor::error().
  virtual void onError() = 0;
  // Any pipeline thread: a problem worth the operator's attention that does
  // not stop the pipeline (one line, no line break).
  virtual void onWarning(const char* text) = 0;

  const char* _dataFile = nullptr;
  bool _rewindFile = false;
  bool _simulated = false;
  int32_t _configRole = -1;
  std::atomic<bool> _recordRaw{false};
  std::atomic<bool> _invert[TavaData::NUM_CHANNELS] = {};
  channel_t _channels[TavaData::NUM_CHANNELS];
};
