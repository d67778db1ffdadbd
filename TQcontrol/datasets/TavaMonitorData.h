// TavaMonitorData: what the monitor shows over time.
//
// A probe data set keeps rolling histories of the blade-pass records of one
// probe wired to an A/D channel (per sample its record time, revolutions,
// speed, validity, RMS and DNS statistics, and per blade the DNS clearance
// and the time of arrival with their extremes) and derives each blade's
// tip-timing average and amplitude from the newest revolutions. It also
// keeps the newest revolution record for the scope plot. A stage data set
// keeps no histories: it names a stage and lists the probe data sets of the
// stage's probes.
//
// Contract:
// - The monitor panel holds the sets by value in two arrays that are sized
//   before the sets are set up; `_probeData` points into the panel's probe
//   array (a probe set lists itself), so those pointers are valid until the
//   panel resizes or sets up its arrays again. The configuration and its
//   stage and probe records are not owned and must outlive the set's use.
// - Every history series has one entry per blade-pass record taken since
//   the series last restarted, oldest first. Clearances are millimetres,
//   times of arrival fractions of a revolution.
// - The series are kept together in one TavaMonitorHistory, which takes a
//   record's values in one place. dns(), rms(), blade() and bladeHistory()
//   hand out views of them, valid until the set next changes (dispatch,
//   maxLength, empty, setup).
// - A blade that a record does not hold (a record with fewer blades than
//   the stage) is appended with DNS values 0 (no valid value, as for a
//   rejected blade) and times of arrival NaN. A blade whose averaging
//   window holds such a sample has NaN tip-timing values.
// - Single-threaded: used on the user-interface thread only.
#pragma once

#include <cstdint>

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaMonitorHistory.h"
#include "UtilArray.h"
#include "UtilString.h"
#include "UtilTime64.h"

class TavaMonitorData {
 public:
  typedef TavaMonitorHistory::column_t series_t;

  // Per sample: a value with its minimum and maximum.
  struct stat_t {
    series_t value;
    series_t minimum;
    series_t maximum;
  };

  struct blade_t {
    stat_t dns;            // DNS clearance, mm
    stat_t vibe;           // time of arrival, fraction of a revolution
    double vibeAverage;    // revolution-weighted mean time of arrival
    double vibeAmplitude;  // peak-to-peak time of arrival
  };

  typedef UtilArray<TavaMonitorData, 1024u> list_t;

  // Shortest history that maxLength() keeps, seconds.
  static constexpr double MIN_LENGTH = 2.0;
  // Longest, seconds: an hour of four probes of 50 blades at one set per
  // revolution of 30,000 rpm takes about 2.3 GB.
  static constexpr double MAX_LENGTH = 3600.0;
  // History length after setup, seconds.
  static constexpr double DEFAULT_LENGTH = 60.0;

  // ---- reading ----
  const UtilString& name() const { return _name; }
  const UtilString& menuName() const { return _menuName; }
  const TavaConfig* config() const { return _config; }
  const TavaConfig::stage_t* stage() const { return _stage; }
  index_t firstBlade() const { return _firstBlade; }
  index_t numBlades() const { return _numBlades; }
  bool isStage() const { return _isStage; }
  bool vibeValid() const {
    _tipTiming();
    return _vibeValid;
  }
  double maxLength() const { return _maxLength; }
  TavaData bpsData() const { return _bpsData; }
  TavaData revData() const { return _revData; }
  stat_t dns() const { return _stat(DNS_COLUMN); }
  stat_t rms() const { return _stat(RMS_COLUMN); }
  blade_t blade(index_t i) const {
    _tipTiming();
    return bladeHistory(i);
  }
  // Blade i's series alone, without deriving the tip timing (its average
  // and amplitude may be stale): the plots read these after every record.
  blade_t bladeHistory(index_t i) const;

  index_t numProbes() const { return _probes.size(); }
  const TavaConfig::probe_t* probe(index_t i) const { return _probes[i]; }
  TavaMonitorData* probeData(index_t i) const { return _probeData[i]; }
  // The probe data set among _probeData whose first probe is `probe`; null
  // when none.
  TavaMonitorData* probeData(const TavaConfig::probe_t* probe) const;

  index_t points() const { return _history.size(); }
  // Samples taken that the series no longer holds (trimmed from its front
  // or dropped by a restart): sample i is the (removed() + i)-th taken. A
  // reader that keeps what it read appends from where it stopped while
  // this stays the same, and reads the series anew when it moves.
  uint64_t removed() const { return _removed; }
  UtilTime64 timeCode(index_t i) const { return _history.sample(i).time; }
  uint64_t startRev(index_t i) const { return _history.sample(i).startRev; }
  uint64_t finalRev(index_t i) const { return _history.sample(i).finalRev; }
  // Seconds from the newest sample to sample i: 0 for the newest, negative
  // before it.
  double timeOffset(index_t i) const;
  // -timeOffset(i) below points(), else 0.
  double length(index_t i) const;
  uint32_t numRevs(index_t i) const {
    const TavaMonitorHistory::sample_t& s = _history.sample(i);
    return uint32_t(s.finalRev - s.startRev + 1);
  }
  // Past the end: the newest entry, or 0 (false) for an empty series.
  float speed(index_t i) const;
  bool valid(index_t i) const;
  // Whether sample i lies further from the sample before it than a few
  // times the longest recent interval (the spacing of the samples before
  // it, and the time the revolutions of the sample before it took): no
  // data came for a while (a recording stopped and started again within
  // one run), and lines break there. Normal jitter, a slower update rate
  // or a slowing rotor never make a gap. Judged once, when the sample
  // arrived, from the samples held then and with a few intervals known, so
  // the mark stays when the samples before it are trimmed and every plot
  // built later sees it.
  bool gapBefore(index_t i) const { return _history.sample(i).gap; }

  // ---- changing ----
  // Binds the set to a stage and a probe (a probe set), or to a stage alone
  // (a stage set, probe null: the probe sets of `probes` must be set up
  // already). The histories are kept until the first blade-pass record.
  void setup(const TavaConfig* config, const TavaConfig::stage_t* stage, const TavaConfig::probe_t* probe,
             list_t& probes);
  // Takes one record: a rev record replaces the newest one, a bps record
  // whose last revolution is not before its first is appended
  // (restarting the series when its sync word differs, or
  // when its time lies before the newest sample: the server restarted or
  // its clock was set back); then trims. The tip timing of the newest
  // revolutions is derived when it is next read (vibeValid(), blade()).
  void dispatch(TavaData record);
  // Sets the history length (MIN_LENGTH to MAX_LENGTH; MIN_LENGTH for a
  // value that is not a number), then trims.
  void maxLength(double seconds);
  // Restarts the series; the blades keep their count, the records and the
  // sync word stay.
  void empty();
  // Restarts the series and drops the records and the sync word too, as
  // if no record had been taken since setup.
  void clear();

 private:
  const TavaConfig* _config = nullptr;
  const TavaConfig::stage_t* _stage = nullptr;
  UtilString _name;
  UtilString _menuName;
  index_t _firstBlade = 0;
  index_t _numBlades = 0;
  TavaData _bpsData;
  TavaData _revData;
  bool _isStage = false;
  mutable bool _vibeValid = false;
  uint32_t _syncInfo = 0xFFFFFFFFu;
  double _maxLength = DEFAULT_LENGTH;
  UtilArray<const TavaConfig::probe_t*, 0u> _probes;
  UtilArray<TavaMonitorData*, 0u> _probeData;
  // Per sample its record and the columns: the DNS and RMS statistics, then
  // per blade its DNS and time-of-arrival statistics.
  TavaMonitorHistory _history;
  // Per blade: the tip-timing values, derived when read.
  struct vibe_t {
    double average = 0;
    double amplitude = 0;
  };
  mutable UtilArray<vibe_t, 1024u> _vibes;
  uint64_t _removed = 0;
  // The tip timing was derived from the present histories with this
  // revAveraging. Only the displacement table reads it, a few times a
  // second: deriving it for every record would cost more than the rest of
  // taking the record.
  mutable bool _tipTimingCurrent = false;
  mutable uint32_t _tipTimingRevs = 0;

  // A statistic's three columns: value, minimum, maximum.
  static constexpr index_t DNS_COLUMN = 0;
  static constexpr index_t RMS_COLUMN = 3;
  // Blade j's dns, then its vibe, at BLADE_COLUMN + j * BLADE_COLUMNS.
  static constexpr index_t BLADE_COLUMN = 6;
  static constexpr index_t BLADE_COLUMNS = 6;

  stat_t _stat(index_t column) const {
    return {_history.column(column), _history.column(column + 1), _history.column(column + 2)};
  }
  // Gives the history a column for every statistic of the set's blades.
  void _layColumns();
  void _append(const TavaData& bps);
  // Whether a sample of this time, appended now, comes after a gap.
  bool _gap(UtilTime64 time) const;
  void _trim();
  void _tipTiming() const;
};
