// TavaConfig: the complete description of one measured machine and the
// equipment that measures it (stages, A/D boards with their channels, racks
// with their probes and relays), with its editing operations and its text
// form.
//
// Contract:
// - Held by value; copying copies every record and rebuilds the derived
//   fields for the copy's own records.
// - Records are read directly through the const accessors. Index accessors
//   do not check their index: callers keep it below the counts.
// - Derived fields (indices, parent pointers, effective names, channel
//   holders, stage lists, the active list) are rebuilt by every structural
//   edit, by the text reader and by assignment. Pointers into the records
//   stay valid until the next structural edit, load or assignment.
// - Every edit marks the configuration changed and calls the virtual
//   _onChange() hook; only saving to a file clears the flag.
// - Not thread-safe: one thread owns a configuration at a time.
// - A configuration received from outside is best loaded into a fresh
//   TavaConfig and then assigned: loading into an existing one keeps every
//   field the text does not name.
// - Failures are return values; memory exhaustion raises std::bad_alloc.
#pragma once

#include <cstdint>

#include "TavaDemodulator.h"
#include "TavaOscillator.h"
#include "Util.h"
#include "UtilArray.h"
#include "UtilScanner.h"
#include "UtilString.h"
#include "UtilTime64.h"
#include "UtilToken.h"

class TavaConfig {
 public:
  enum { NUM_DAQ_CHANNELS = 4, NUM_RACK_PROBES = 12, NUM_RACK_RELAYS = 12 };

  // Most stages, boards, racks and calibration points of one probe that a
  // configuration holds: the text reader refuses larger counts, so the
  // editing operations never make them.
  enum { MAX_COUNT = 4095 };

  // The index that names nothing (all 32 bits set).
  static constexpr index_t NONE = 0xFFFFFFFFu;

  enum alarmmode_t : int32_t { ALARM_RMS = 0, ALARM_DNS = 1, ALARM_BOTH = 2 };

  // Display units of clearances (engine_t::units).
  enum { UNIT_MM = 0, UNIT_MIL = 1, UNIT_IN = 2 };

  struct probe_t;
  struct rack_t;
  struct daq_t;

  // The eight alarm levels, mm, in the level order used everywhere
  // (relay usages included): also reachable as alarmLevels[0..7].
  enum { NUM_ALARM_LEVELS = 8 };

  struct stage_t {
    UtilString name;      // derived: userName or the default name
    UtilString userName;  // empty selects the default name
    int32_t blades = 0;
    double diameter = 0;     // mm
    double oprToBlade0 = 0;  // radians from the once-per-revolution mark
    union {
      struct {
        double lowAlarm, lowWarning, highWarning, highAlarm;
        double staticWarning, staticAlarm, dynamicWarning, dynamicAlarm;
      };
      double alarmLevels[NUM_ALARM_LEVELS] = {};
    };
    double clearanceHysteresis = 0;
    double staticHysteresis = 0;
    double dynamicHysteresis = 0;
    // derived
    index_t index = NONE;
    const TavaConfig* parent = nullptr;
    UtilArray<const probe_t*, 0> probes;  // every slot on this stage
    UtilArray<const probe_t*, 0> active;  // those that hold a channel
  };

  struct channel_t {
    enum range_t : int32_t {
      RANGE_0_5V = 0,
      RANGE_1_0V = 1,
      RANGE_2_5V = 2,
      RANGE_5_0V = 3,
      RANGE_AUTO = 4,
      RANGE_DEFAULT = 4
    };
    enum coupling_t : int32_t { COUPLING_AC = 0, COUPLING_DC = 1, COUPLING_DEFAULT = 1 };
    range_t range = RANGE_DEFAULT;
    coupling_t coupling = COUPLING_DEFAULT;
    // derived
    index_t index = NONE;        // global channel index
    index_t parentIndex = NONE;  // input 0..3 on its board
    const probe_t* probe = nullptr;
    const daq_t* parent = nullptr;
  };

  struct daq_t {
    UtilString name;
    UtilString userName;
    UtilString hostName;  // acquisition server that owns the board
    UtilString altNames;  // alternative host names, blank-separated
    bool oncePerRev = true;
    bool isMaster = false;
    bool hasClock = false;
    channel_t channels[NUM_DAQ_CHANNELS];
    // derived
    index_t index = NONE;
    index_t numUsed = 0;
    const TavaConfig* parent = nullptr;
  };

  struct probe_t {
    enum type_t : int32_t { TYPE_CAPACITANCE = 0, TYPE_LASER = 1 };
    enum calmode_t : int32_t { CALMODE_DEFAULT = 0, CALMODE_USER = 1 };
    struct calpoint_t {
      double clearance;  // mm
      double rms;        // V
      double dns;        // V
    };
    using calarray_t = UtilArray<calpoint_t, 0>;

    UtilString name;
    UtilString userName;
    TavaDemodulator demodulator{false};
    TavaOscillator oscillator;
    double radialPosition = 0;  // radians
    double axialPosition = 0;   // mm
    double setBack = 0;         // mm
    union {
      struct {
        double lowAlarm, lowWarning, highWarning, highAlarm;
        double staticWarning, staticAlarm, dynamicWarning, dynamicAlarm;
      };
      double alarmLevels[NUM_ALARM_LEVELS] = {};
    };
    index_t channelIndex = NONE;
    index_t stageIndex = 0;
    type_t type = TYPE_CAPACITANCE;
    calmode_t calMode = CALMODE_DEFAULT;
    TavaDemodulator::gain_t calGain = TavaDemodulator::GAIN_NORMAL;
    calarray_t calData;  // ascending by clearance
    UtilString calDate;
    UtilString calDiscSerialNo;
    UtilString calComments;
    bool stageAlarms = false;
    bool present = false;  // run-time state, not in the text
    // derived
    index_t index = NONE;
    index_t parentIndex = NONE;
    index_t activeIndex = NONE;
    const rack_t* parent = nullptr;
    const channel_t* channel = nullptr;
    const stage_t* stage = nullptr;

    probe_t() = default;
    // The demodulator goes through its clamping forms: a copy starts with
    // STATUS_NO_CARRIER, an assigned probe keeps its own status.
    probe_t(const probe_t& other);
    probe_t& operator=(const probe_t& other);
  };

  struct relay_t {
    enum usage_t : int32_t {
      RELAY_ALARM_MASK = 15,
      RELAY_GLOBAL = 16,
      RELAY_STAGE = 32,
      RELAY_PROBE = 64,

      RELAY_UNUSED = 0,
      RELAY_CONFIG_OPERATIONAL = 1,
      RELAY_PROBES_OPERATIONAL = 2,

      RELAY_LOW_ALARM = 16,
      RELAY_LOW_WARNING,
      RELAY_HIGH_WARNING,
      RELAY_HIGH_ALARM,
      RELAY_STATIC_WARNING,
      RELAY_STATIC_ALARM,
      RELAY_DYNAMIC_WARNING,
      RELAY_DYNAMIC_ALARM,

      RELAY_STAGE_LOW_ALARM = 32,
      RELAY_STAGE_LOW_WARNING,
      RELAY_STAGE_HIGH_WARNING,
      RELAY_STAGE_HIGH_ALARM,
      RELAY_STAGE_STATIC_WARNING,
      RELAY_STAGE_STATIC_ALARM,
      RELAY_STAGE_DYNAMIC_WARNING,
      RELAY_STAGE_DYNAMIC_ALARM,

      RELAY_PROBE_LOW_ALARM = 64,
      RELAY_PROBE_LOW_WARNING,
      RELAY_PROBE_HIGH_WARNING,
      RELAY_PROBE_HIGH_ALARM,
      RELAY_PROBE_STATIC_WARNING,
      RELAY_PROBE_STATIC_ALARM,
      RELAY_PROBE_DYNAMIC_WARNING,
      RELAY_PROBE_DYNAMIC_ALARM
    };
    UtilString name;
    UtilString userName;
    usage_t usage = RELAY_UNUSED;
    index_t sourceIndex = NONE;  // stage or global probe index, else NONE
    // derived
    index_t index = NONE;
    index_t parentIndex = NONE;
    const rack_t* parent = nullptr;
    union {
      const stage_t* stage = nullptr;
      const probe_t* probe;
    };
  };

  struct rack_t {
    UtilString name;
    UtilString userName;
    UtilString hostName;  // rack server that drives the rack
    UtilString altNames;
    probe_t probes[NUM_RACK_PROBES];
    relay_t relays[NUM_RACK_RELAYS];
    // derived
    index_t index = NONE;
    index_t numUsed = 0;
    const TavaConfig* parent = nullptr;
  };

  struct maintainer_t {
    UtilString name;
    UtilString phone;
    UtilString email;
    UtilString notes;
    // 64-bit password hashes (0 = none). A checksum that other programs
    // compare, not protection.
    uint64_t adminPassword = 0;
    uint64_t userPassword = 0;
  };

  struct engine_t {
    UtilString name;
    UtilString location;
    UtilString manufacturer;
    UtilString serialNumber;
    double minLockSpeed = 200;   // rpm
    double maximumSpeed = 4000;  // rpm
    double maxSpeedRate = 500;   // rpm/s
    bool counterClockwise = false;
    uint8_t units = UNIT_MM;
  };

  // Defaults are the factory settings of automatic switching.
  struct advanced_t {
    bool oscAutoSwitchEnable = true;
    bool acAutoSwitchEnable = true;
    bool oscReTuneEnable = true;
    double oscAutoSwitchMinBps = 50;
    double oscAutoSwitchMaxBps = 100;
    double acAutoSwitchMinBps = 50;
    double acAutoSwitchMaxBps = 100;
    double oscReTuneInterval = 3600;  // s
  };

  // Defaults are the factory recording settings.
  struct storage_t {
    int32_t fullRateNumFiles = 480;
    int32_t mediumTermNumFiles = 540;
    int32_t longTermNumFiles = 1460;
    int32_t manualEnable = 3;
    bool startStopEnable = false;
    double fullRateDuration = 43200;
    double fullRateScopeInterval = 0.1;
    double mediumTermDuration = 7776000;
    double mediumTermRevInterval = 1;
    double mediumTermScopeInterval = 60;
    double longTermDuration = 63072000;
    double longTermRevInterval = 60;
    double longTermScopeInterval = 600;
    double startMinSpeed = 200;
    double startMaxSpeed = 2800;
    double stopMinSpeed = 150;
    double stopMaxSpeed = 2900;
    double startStopEventLength = 10;
    double startStopDiskUsage = 5368709120.0;  // bytes
    double manualDiskUsage = 5368709120.0;     // bytes
  };

  // ---- construction and copying ------------------------------------------
  TavaConfig();
  TavaConfig(const TavaConfig& other);
  TavaConfig& operator=(const TavaConfig& other);  // no _onChange
  virtual ~TavaConfig();

  // ---- read accessors ----------------------------------------------------
  const UtilString& name() const { return _name; }
  const UtilString& fullName() const { return _fullName; }
  double sampleRate() const { return _sampleRate; }
  double sampleTime() const { return 1.0 / _sampleRate; }
  double lowSpeedFilter() const { return _lowSpeedFilter; }
  double lowSpeedUpdate() const { return _lowSpeedUpdate; }
  double minUpdateInterval() const { return _minUpdateInterval; }
  alarmmode_t alarmMode() const { return _alarmMode; }
  int32_t revision() const { return _revision; }
  uint32_t revAveraging() const { return _revAveraging; }
  UtilTime64 creationTime() const { return _creationTime; }
  UtilTime64 modificationTime() const { return _modificationTime; }
  const maintainer_t& maintainer() const { return _maintainer; }
  const engine_t& engine() const { return _engine; }
  const advanced_t& advanced() const { return _advanced; }
  const storage_t& storage() const { return _storage; }
  bool changed() const { return _isChanged; }

  index_t numStages() const { return _stages.size(); }
  index_t numRacks() const { return _racks.size(); }
  index_t numDaqs() const { return _daqs.size(); }
  index_t numProbes() const { return numRacks() * NUM_RACK_PROBES; }
  index_t numRelays() const { return numRacks() * NUM_RACK_RELAYS; }
  index_t numChannels() const { return numDaqs() * NUM_DAQ_CHANNELS; }
  index_t numActives() const { return _actives.size(); }

  const stage_t& stage(index_t i) const { return _stages[i]; }
  const rack_t& rack(index_t i) const { return _racks[i]; }
  const daq_t& daq(index_t i) const { return _daqs[i]; }
  const probe_t& probe(index_t i) const { return _racks[i / NUM_RACK_PROBES].probes[i % NUM_RACK_PROBES]; }
  const probe_t& active(index_t i) const { return *_actives[i]; }
  const relay_t& relay(index_t i) const { return _racks[i / NUM_RACK_RELAYS].relays[i % NUM_RACK_RELAYS]; }
  const channel_t& channel(index_t i) const { return _daqs[i / NUM_DAQ_CHANNELS].channels[i % NUM_DAQ_CHANNELS]; }

  // A password is set when its hash is non-zero and differs from the other.
  bool adminPassword() const;
  bool userPassword() const;

  // Factor from millimetres to the unit (0 mm, 1 mils, 2 inches) and its
  // name; the unit must be 0..2. The forms without argument use the
  // engine's unit.
  static double unitScale(unsigned unit);
  static const char* unitName(unsigned unit);
  double unitScale() const { return unitScale(_engine.units); }
  const char* unitName() const { return unitName(_engine.units); }

  bool defaultAdvanced() const;
  index_t masterDaq() const;  // first board flagged master, or NONE

  static bool relayIsAlarm(const relay_t& r);  // global alarm 16..23
  static bool relayIsStage(const relay_t& r);  // stage alarm 32..39
  static bool relayIsProbe(const relay_t& r);  // probe alarm 64..71
  bool relayIsAlarm(index_t i) const { return relayIsAlarm(relay(i)); }
  bool relayIsStage(index_t i) const { return relayIsStage(relay(i)); }
  bool relayIsProbe(index_t i) const { return relayIsProbe(relay(i)); }

  // User calibration, or a valid oscillator image to import it from.
  bool probeCalValid(index_t i) const;

  // ---- lookups by effective name (or host name), first match, else null --
  const stage_t* stage(const UtilToken& name) const;
  const daq_t* daq(const UtilToken& name, bool byhost = false) const;
  const rack_t* rack(const UtilToken& name, bool usehost = false) const;
  const probe_t* probe(const UtilToken& name) const;
  const probe_t* active(const UtilToken& name) const;
  const relay_t* relay(const UtilToken& name) const;

  // ---- configuration-wide setters ----------------------------------------
  // A new name counts as a new configuration: creation and modification
  // time become now.
  void name(const UtilString& n);
  void sampleRate(double r);
  void lowSpeedFilter(double f);
  void lowSpeedUpdate(double u);
  void minUpdateInterval(double u);
  void alarmMode(alarmmode_t am);
  void revAveraging(unsigned avg);
  void engine(const engine_t& e);
  void maintainer(const maintainer_t& m);  // hashes included
  void advanced(const advanced_t& adv);
  void advancedDefaults();
  void storage(const storage_t& str);

  // ---- record setters (indices unchecked) --------------------------------
  void stageName(index_t idx, const UtilString& name);
  void stageBlades(index_t idx, int blades);
  void stageDiameter(index_t idx, double diameter);
  void stageOprToBlade0(index_t idx, double offset);
  void stageAlarms(index_t idx, double la, double lw, double hw, double ha, double sw, double sa, double dw, double da);
  void stageHysteresis(index_t idx, double ch, double sh, double dh);

  void daqName(index_t idx, const UtilString& name);
  void daqHostName(index_t idx, const UtilString& name);
  void daqAltNames(index_t idx, const UtilString& names);  // no-op when equal
  void daqOncePerRev(index_t idx, bool on);
  void daqIsMaster(index_t idx, bool on);  // on clears every other board
  void daqHasClock(index_t idx, bool on);  // on clears every other board

  void rackName(index_t idx, const UtilString& name);
  void rackHostName(index_t idx, const UtilString& name);
  void rackAltNames(index_t idx, const UtilString& names);  // no-op when equal

  void channelRange(index_t idx, channel_t::range_t range);
  void channelCoupling(index_t idx, channel_t::coupling_t coupling);

  void probeName(index_t idx, const UtilString& name);
  void probeType(index_t idx, probe_t::type_t type);
  void probePosition(index_t idx, double radial, double axial, double setback);
  void probeDemodulator(index_t idx, const TavaDemodulator& demodulator);
  void probeAlarms(index_t idx, bool fromstage, double la, double lw, double hw, double ha, double sw, double sa,
                   double dw, double da);
  void probeStage(index_t idx, index_t stageidx);
  // Takes the channel from its previous holder; NONE unwires the probe.
  void probeChannel(index_t idx, index_t chanidx);
  void probeCalMode(index_t idx, probe_t::calmode_t mode);
  // Stores the amplifier's image and re-imports a default calibration.
  // Run-time information: does not mark the configuration changed.
  void probeOscillator(index_t idx, const TavaOscillator& o);
  void probeCalGain(index_t idx, TavaDemodulator::gain_t gain);
  void probeCalDate(index_t idx, const UtilString& s);
  void probeCalDiscSerialNo(index_t idx, const UtilString& s);
  void probeCalComments(index_t idx, const UtilString& s);
  // Calibration points are kept ascending by clearance (points of equal
  // clearance keep their order). A bad position does nothing; adding to a
  // table of MAX_COUNT points does nothing.
  void probeCalPointSet(index_t idx, index_t at, const probe_t::calpoint_t& point);
  void probeCalPointAdd(index_t idx, index_t at, const probe_t::calpoint_t& point);
  void probeCalPointDelete(index_t idx, index_t at);
  // Replaces the whole table (at most MAX_COUNT points, the rest dropped)
  // and sorts it once: the form for importing a table.
  void probeCalData(index_t idx, const probe_t::calpoint_t* points, index_t n);

  void relayUsage(index_t idx, relay_t::usage_t usage, index_t source);

  // ---- structural edits --------------------------------------------------
  // Inserts clamp their position and return the one used; at MAX_COUNT
  // records they insert nothing and return NONE. Removes and swaps with a
  // bad position do nothing.
  index_t insertStage(index_t at);
  void removeStage(index_t at);  // never removes the last stage
  void swapStages(index_t a, index_t b);
  index_t insertDaq(index_t at, const UtilToken& hostname = UtilToken());
  void removeDaq(index_t at);
  void swapDaqs(index_t a, index_t b);
  index_t insertRack(index_t at, const UtilToken& hostname = UtilToken());
  void removeRack(index_t at);
  void swapRacks(index_t a, index_t b);

  // ---- passwords ---------------------------------------------------------
  // Checks: true when that password is not set or pw matches it.
  bool userPassword(const UtilToken& pw) const;
  bool adminPassword(const UtilToken& pw) const;
  // Changes need the administrator's password; false (and no change) when
  // it does not match. An empty new password removes the password.
  bool userPassword(const UtilToken& admpw, const UtilToken& newpw);
  bool adminPassword(const UtilToken& admpw, const UtilToken& newpw);

  // ---- probe timing offsets ----------------------------------------------
  // Fraction of a revolution (and of a blade pitch) from the
  // once-per-revolution mark to the probe's view of blade 0, shifted back
  // by half a blade pitch; the sample-count forms scale revsamples by them.
  double probeTachToRevOffset(index_t idx) const;
  double probeTachToBladeOffset(index_t idx) const;
  uint64_t probeTachToRevOffset(index_t idx, uint64_t revsamples) const;
  uint64_t probeTachToBladeOffset(index_t idx, uint64_t revsamples) const;

  // ---- text form ---------------------------------------------------------
  // Appends the text (outermost lines indented by indent spaces).
  void save(UtilString& text, int indent) const;
  UtilString save(int indent = 0) const;
  // (Picks the text form over the file form for save(0) on a non-const one.)
  UtilString save(int indent = 0) { return static_cast<const TavaConfig&>(*this).save(indent); }
  // Writes the file in one write. A changed configuration first gets a new
  // revision and modification time and its changed flag cleared. Returns
  // false when the file cannot be written; the flag, revision and time are
  // then as before.
  bool save(const UtilString& path);
  // Reads a text from the scanner's position up to and including its
  // "End Configuration" line into this configuration; fields the text does
  // not name keep their values, and the derived fields are rebuilt. Count,
  // block and calibration lines that are out of range or malformed are
  // skipped (with the items of a skipped block) and reading goes on; each
  // is described by one line appended to *problems when given (lines that
  // name no field are ignored silently). Counts are bounded: 1..4095
  // stages, 0..4095 boards, racks and points per probe, and no more new
  // calibration points than the text has bytes. Returns true for a
  // complete text with nothing skipped. Leaves the changed flag alone.
  bool load(UtilScanner& scanner, UtilString* problems = nullptr);
  // Reads a whole regular file; false (configuration untouched) when it is
  // no regular file or cannot be opened, true otherwise, whether or not
  // the text was complete.
  bool load(const UtilString& path, UtilString* problems = nullptr);
  // Reads a file that should hold a configuration, as the operator's Open
  // does: as load(path), but false, with the configuration untouched and
  // the reason in why, for a file that cannot be opened (the system's
  // reason), a folder ("is a directory"), a special file, and a file that
  // is no configuration at all: empty, binary (a zero byte), or a text
  // whose first line that is not blank is not "Begin Configuration" (why
  // quotes that line). A damaged configuration loads as load(path) loads it.
  bool loadFile(const UtilString& path, UtilString& why);

 protected:
  // Called after every edit (not by assignment, load or _validate).
  virtual void _onChange() {}
  // The alternative names a server registry has merged for a host: stored
  // as they are, neither marking the configuration changed nor calling
  // _onChange, since what the network reports is no edit.
  void _rackMergedAltNames(index_t idx, const UtilString& names) { _rack(idx).altNames = names; }
  void _daqMergedAltNames(index_t idx, const UtilString& names) { _daq(idx).altNames = names; }

 private:
  void _changed();
  void _validate();
  void _validateRack(index_t i);
  void _assignFrom(const TavaConfig& other);

  // Default names, numbered from 1: "Stage1", "Daq1", "Rack1"; a slot by
  // rack and slot, "Probe101" and "Relay101" for slot 0 of rack 0.
  static UtilString _defaultName(const char* kind, index_t i);
  static UtilString _defaultSlotName(const char* kind, index_t rack, index_t slot);

  // Stores a given name: an empty name or the default one selects the default.
  template <class R>
  static void _setName(R& r, const UtilString& given, const UtilString& defaultName) {
    r.userName = given == defaultName ? UtilString() : given;
    r.name = given.len() ? given : defaultName;
  }

  stage_t& _stage(index_t i) { return _stages[i]; }
  rack_t& _rack(index_t i) { return _racks[i]; }
  daq_t& _daq(index_t i) { return _daqs[i]; }
  probe_t& _probe(index_t i) { return _racks[i / NUM_RACK_PROBES].probes[i % NUM_RACK_PROBES]; }
  probe_t& _active(index_t i) { return *_actives[i]; }
  relay_t& _relay(index_t i) { return _racks[i / NUM_RACK_RELAYS].relays[i % NUM_RACK_RELAYS]; }
  channel_t& _channel(index_t i) { return _daqs[i / NUM_DAQ_CHANNELS].channels[i % NUM_DAQ_CHANNELS]; }

  void _write(UtilString& text, int indent) const;
  bool _read(UtilScanner& scanner, UtilString* problems);

  friend struct TavaConfigText;  // the text form's tables and reader state

  UtilString _name;
  UtilString _fullName;
  UtilTime64 _creationTime;
  UtilTime64 _modificationTime;
  int32_t _revision = 0;
  uint32_t _revAveraging = 100;
  double _sampleRate = 1e7;
  double _lowSpeedFilter = 60;
  double _lowSpeedUpdate = 2;
  double _minUpdateInterval = 0.05;
  alarmmode_t _alarmMode = ALARM_BOTH;
  maintainer_t _maintainer;
  engine_t _engine;
  advanced_t _advanced;
  storage_t _storage;
  UtilArray<daq_t, 1024> _daqs;
  UtilArray<rack_t, 1024> _racks;
  UtilArray<stage_t, 1024> _stages;
  UtilArray<probe_t*, 0> _actives;
  bool _isChanged = false;
};
