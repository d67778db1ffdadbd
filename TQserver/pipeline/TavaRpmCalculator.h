// TavaRpmCalculator: the work of the speed thread, without the thread. It
// merges the peaks of every channel with the board's once-per-revolution
// tags, keeps rings of recent peaks and tags, chooses per block which of
// them is a trustworthy revolution reference, and cuts the sample stream
// into revolutions: at one mark per revolution with a reference, into
// pseudo revolutions of a fixed length without one. For every revolution
// each channel gets a rev record (header only) and a single bps record with
// each blade's peak value and time of arrival.
//
// Contract:
// - Used by one thread. Feed each block as addPeaks() for every peak record
//   of each channel, then block() with the raw record, in the order of the
//   samples. Positions are absolute sample numbers, intervals samples.
// - block() hands each record it makes to the sink, per revolution and per
//   channel (in channel order) the rev record, then its bps record. The
//   records are not touched after they are handed over.
// - Every record of one revolution carries the same revolution serial
//   (revolution()): sets are assembled by it, so a channel that makes no
//   record for a revolution leaves a gap instead of shifting later ones.
// - check() must accept the settings before construction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TavaData.h"
#include "UtilTime64.h"

class TavaRpmCalculator {
 public:
  struct settings_t {
    double sampleRate = 0;      // Hz
    double maximumSpeed = 0;    // rpm
    double minLockSpeed = 0;    // rpm
    double lowSpeedUpdate = 0;  // s, length of a pseudo revolution
    // Raw samples the source lets the consumers hold at once; 0: no limit.
    uint64_t bufferSamples = 0;
    index_t host = 0;
    struct channel_t {
      bool present = false;
      int blades = 0;
      double radialPosition = 0;  // radians
      double oprToBlade0 = 0;     // radians
    } channels[TavaData::NUM_CHANNELS];
  };
  using sink_t = std::function<void(unsigned channel, TavaData record)>;

  // Ring of the most recent items; the oldest is dropped when full.
  template <class item_t>
  struct buffer_t {
    void initialize(uint32_t sz) {
      fifo.assign(sz, item_t());
      limit = sz;
      length = head = 0;
      synced = false;
    }
    void append(const item_t& item) {
      fifo[(head + length) % limit] = item;
      if (length < limit)
        ++length;
      else
        head = (head + 1) % limit;
    }
    // idx places after the oldest; idx < length.
    const item_t& peek(uint32_t idx) const { return fifo[(head + idx) % limit]; }
    // The newest item; length > 0.
    item_t& newest() { return fifo[(head + length - 1) % limit]; }

    std::vector<item_t> fifo;
    uint32_t limit = 0;
    uint32_t length = 0;
    uint32_t head = 0;
    bool synced = false;
  };

  struct triggersample_t {
    uint64_t sample;  // absolute sample number of the tag
    uint64_t count;   // its running number
  };

  struct channel_t : buffer_t<TavaData::peak_t> {
    bool present = false;
    unsigned index = 0;
    uint32_t blades = 0;
    double triggerOffset = 0;  // fraction of a pitch after the reference peak
    double revOffset = 0;      // fraction of the next revolution
    uint64_t extraPeaks = 0;
    uint64_t mergedPeaks = 0;  // peaks merged into the blade pass before them
    uint64_t revStart = 0;
    uint64_t revLength = 0;
    uint64_t syncNum = 0;
  };

  enum : uint64_t {
    NEW_SYNC_GAP = 16384,     // a new sync starts this far after the last revolution
    PSEUDO_MARGIN = 4096,     // data beyond a pseudo revolution before it is made
    MIN_UNSYNCED_REV = 8192,  // shorter unsynchronised revolutions make no record
    MIN_SYNCED_REV = TavaData::REV_BLOCKSIZE
  };

  enum : int { MAX_BLADES = 65535 };  // a bps record counts blades in 16 bits
  // rpm: the rings grow with it.
  static constexpr double MAX_SPEED = 120000;
  // Samples per blade pitch at the maximum speed, at least: the peak rings
  // hold five minutes' worth of blocks of blade passes at that speed.
  static constexpr double MIN_PITCH_SAMPLES = 16;

  // The failure text of settings this calculator cannot work with, naming
  // the setting: speeds not above 0, a maximum speed above MAX_SPEED or
  // too high for the blade counts, no sample rate, a probe without blades
  // or with more than MAX_BLADES, or revolutions whose raw samples do not
  // fit in bufferSamples. The revolution threads hold at most a pseudo
  // revolution and the margin beyond it, or three of the longest
  // revolutions with a reference (1.5 turns at the minimum lock speed): a
  // revolution is cut once its reference has reached two revolutions past
  // its start, and a channel's own may reach one further. Empty when usable.
  static std::string check(const settings_t& s);
  explicit TavaRpmCalculator(const settings_t& s);

  // The peaks of one channel's peak record.
  void addPeaks(unsigned channel, const TavaData& peaks);
  // The block's tags, then validation, choice of reference and every
  // revolution that can be completed.
  void block(const TavaData& raw, const sink_t& sink);

  // The revolution serial stamped into a record (see above).
  static uint32_t revolution(const TavaData& d) { return d->pad; }

  // State, for tests and tools.
  int triggerMode() const { return _triggerMode; }
  uint64_t syncNum() const { return _syncNum; }
  uint64_t revCount() const { return _revCount; }
  uint64_t minTriggerInterval() const { return _minTriggerInterval; }
  uint64_t maxTriggerInterval() const { return _maxTriggerInterval; }
  const buffer_t<triggersample_t>& trigger() const { return _trigger; }
  const channel_t& channel(unsigned k) const { return _channels[k]; }

 private:
  static void _mergePass(channel_t& ch, const TavaData::peak_t& p, uint64_t avgdist);
  void _appendTags(const TavaData& raw);
  void _validate(uint64_t finalsamp);
  void _validateChannel(channel_t& ch, uint64_t finalsamp);
  void _validateTags(uint64_t finalsamp);
  bool _pitchesPlausible(uint64_t previous, uint64_t next, uint64_t blades) const;
  void _select();
  void _selectTrigger();
  void _selectChannel(channel_t& ch);
  void _newSync();
  void _generate(const sink_t& sink);
  bool _nextRevolution();
  void _generate(channel_t& ch, const sink_t& sink);
  double _unsyncedSpeed() const;
  uint64_t _revEnd() const { return _revStart + _revLength; }

  double _fs;
  index_t _host;
  channel_t _channels[TavaData::NUM_CHANNELS];
  buffer_t<triggersample_t> _trigger;
  int _triggerMode = -1;  // -1 none, 0 the tag, k + 1 the peaks of channel k
  uint32_t _maxBlades = 1;
  double _triggerOffset = 0;
  uint64_t _triggerCount = 0;
  uint64_t _triggerSerial = 0;
  uint64_t _minTriggerInterval;
  uint64_t _maxTriggerInterval;
  uint64_t _lowSpeedSamples;
  uint64_t _syncNum = 0;
  uint64_t _syncNext = 0;
  uint64_t _revStart = 0;
  uint64_t _revLength = 0;
  uint64_t _revNext = 0;
  uint64_t _revCount = 0;
  uint64_t _revSerial = 0;  // revolutions made since construction
  uint64_t _lastSample = 0;
  uint64_t _lastTimeSample = 0;
  UtilTime64 _lastTime;
};
