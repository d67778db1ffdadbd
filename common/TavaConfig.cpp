// TavaConfig: construction, copying, read accessors, the change mechanism
// and _validate, which rebuilds every derived field from the stored ones.
#include "TavaConfig.h"

#include <algorithm>

#include "IpcNet.h"

namespace {

// The machine's name for the default full name; a name of some kind even
// when the system has none.
UtilString localHostName() {
  const UtilString name = IpcNet::hostName();
  return name.len() ? name : UtilString("localhost");
}

// The effective name: the user's, or the default one.
void effectiveName(UtilString& name, const UtilString& userName, const UtilString& defaultName) {
  name = userName.len() ? userName : defaultName;
}

}  // namespace

// ---- records ---------------------------------------------------------------

TavaConfig::probe_t::probe_t(const probe_t& other) : probe_t() { *this = other; }

// The parent, channel and stage pointers are copied as they stand, so until _validate runs on the
// owning configuration they still point at the source's records.
TavaConfig::probe_t& TavaConfig::probe_t::operator=(const probe_t& other) {
  if (this == &other)
    return *this;
  name = other.name;
  userName = other.userName;
  demodulator = other.demodulator;  // clamped, keeps this record's status
  oscillator = other.oscillator;
  radialPosition = other.radialPosition;
  axialPosition = other.axialPosition;
  setBack = other.setBack;
  // The array shares storage with the eight named levels, so this one copy carries lowAlarm
  // through dynamicAlarm.
  std::copy(other.alarmLevels, other.alarmLevels + NUM_ALARM_LEVELS, alarmLevels);
  channelIndex = other.channelIndex;
  stageIndex = other.stageIndex;
  type = other.type;
  calMode = other.calMode;
  calGain = other.calGain;
  calData = other.calData;
  calDate = other.calDate;
  calDiscSerialNo = other.calDiscSerialNo;
  calComments = other.calComments;
  stageAlarms = other.stageAlarms;
  present = other.present;
  index = other.index;
  parentIndex = other.parentIndex;
  activeIndex = other.activeIndex;
  parent = other.parent;
  channel = other.channel;
  stage = other.stage;
  return *this;
}

// ---- construction and copying ------------------------------------------------

TavaConfig::TavaConfig() {
  // Both times take one clock reading, so a fresh configuration shows equal creation and
  // modification times.
  _creationTime = UtilTime64::systemTime();
  _modificationTime = _creationTime;
  // UtilTime64 counts microseconds here: 1700000000123456 gives 1700000000, and so the name
  // "TQ1700000000".
  const unsigned long secs = static_cast<unsigned long>(uint64_t(_creationTime) / 1000000u);
  _name.sprintf("TQ%lu", secs);
  _fullName.sprintf("TQ-%s-%lu", localHostName().text(), secs);
  // A configuration starts with one stage, so that probes have a stage to belong to. Inserting it
  // is an edit and marks the configuration changed, hence the flag is cleared afterwards.
  insertStage(0);
  _isChanged = false;
}

TavaConfig::TavaConfig(const TavaConfig& other) { _assignFrom(other); }

TavaConfig& TavaConfig::operator=(const TavaConfig& other) {
  if (this != &other)
    _assignFrom(other);
  return *this;
}

TavaConfig::~TavaConfig() = default;

// Copies the stored fields, then rebuilds the derived ones. The active list is not copied, since
// its pointers lead into the other configuration's racks. _validate must come last: the copied
// records' pointers lead there too until it rebinds them. The changed flag comes from the other,
// as _validate does not touch it.
void TavaConfig::_assignFrom(const TavaConfig& other) {
  _name = other._name;
  _fullName = other._fullName;
  _revision = other._revision;
  _sampleRate = other._sampleRate;
  _lowSpeedFilter = other._lowSpeedFilter;
  _lowSpeedUpdate = other._lowSpeedUpdate;
  _minUpdateInterval = other._minUpdateInterval;
  _revAveraging = other._revAveraging;
  _creationTime = other._creationTime;
  _alarmMode = other._alarmMode;
  _modificationTime = other._modificationTime;
  _maintainer = other._maintainer;
  _engine = other._engine;
  _advanced = other._advanced;
  _daqs = other._daqs;
  _racks = other._racks;
  _stages = other._stages;
  _storage = other._storage;
  _isChanged = other._isChanged;
  _validate();
}

// ---- read accessors ------------------------------------------------------

bool TavaConfig::adminPassword() const {
  return _maintainer.adminPassword != 0 && _maintainer.adminPassword != _maintainer.userPassword;
}

bool TavaConfig::userPassword() const {
  return _maintainer.userPassword != 0 && _maintainer.userPassword != _maintainer.adminPassword;
}

double TavaConfig::unitScale(unsigned unit) {
  // Factors per millimetre: 25.4 mm gives 1000 mils or 1 inch. A unit past 2 falls back to
  // millimetres here and in unitName, so the two stay in step.
  static const double scales[] = {1.0, 39.37007874015748, 0.03937007874015748};
  return scales[unit < 3 ? unit : 0];
}

const char* TavaConfig::unitName(unsigned unit) {
  static const char* const names[] = {"mm", "mils", "in"};
  return names[unit < 3 ? unit : 0];
}

// Compares with a freshly built advanced_t, so the defaults are stated once, in the header. A
// field added there must be added here as well.
bool TavaConfig::defaultAdvanced() const {
  const advanced_t d;
  const advanced_t& a = _advanced;
  return a.oscAutoSwitchEnable == d.oscAutoSwitchEnable && a.acAutoSwitchEnable == d.acAutoSwitchEnable &&
         a.oscReTuneEnable == d.oscReTuneEnable && a.oscAutoSwitchMinBps == d.oscAutoSwitchMinBps &&
         a.oscAutoSwitchMaxBps == d.oscAutoSwitchMaxBps && a.acAutoSwitchMinBps == d.acAutoSwitchMinBps &&
         a.acAutoSwitchMaxBps == d.acAutoSwitchMaxBps && a.oscReTuneInterval == d.oscReTuneInterval;
}

index_t TavaConfig::masterDaq() const {
  for (index_t i = 0; i < numDaqs(); ++i)
    if (_daqs[i].isMaster)
      return i;
  return NONE;
}

// The range tests here and below rely on the eight usages of each group being consecutive in
// usage_t: 35, for example, is a stage's high alarm and neither global nor a probe's.
bool TavaConfig::relayIsAlarm(const relay_t& r) {
  return r.usage >= relay_t::RELAY_LOW_ALARM && r.usage <= relay_t::RELAY_DYNAMIC_ALARM;
}

bool TavaConfig::relayIsStage(const relay_t& r) {
  return r.usage >= relay_t::RELAY_STAGE_LOW_ALARM && r.usage <= relay_t::RELAY_STAGE_DYNAMIC_ALARM;
}

bool TavaConfig::relayIsProbe(const relay_t& r) {
  return r.usage >= relay_t::RELAY_PROBE_LOW_ALARM && r.usage <= relay_t::RELAY_PROBE_DYNAMIC_ALARM;
}

bool TavaConfig::probeCalValid(index_t i) const {
  const probe_t& p = probe(i);
  return p.calMode == probe_t::CALMODE_USER || p.oscillator.validCrc();
}

// ---- change mechanism ------------------------------------------------------

void TavaConfig::_changed() {
  // Set before the hook runs, so an override of _onChange sees changed() true.
  _isChanged = true;
  _onChange();
}

// ---- derived fields --------------------------------------------------------

UtilString TavaConfig::_defaultName(const char* kind, index_t i) { return UtilString(0, "%s%d", kind, int(i + 1)); }

UtilString TavaConfig::_defaultSlotName(const char* kind, index_t rack, index_t slot) {
  return UtilString(0, "%s%d%02d", kind, int(rack + 1), int(slot + 1));
}

// Works in passes whose order matters: stage lists are emptied and channels released first, then
// the racks, in ascending order, fill the lists and claim the channels. Run again on unchanged
// records it gives the same result.
void TavaConfig::_validate() {
  _actives.empty();
  for (index_t i = 0; i < numStages(); ++i) {
    stage_t& s = _stages[i];
    s.index = i;
    s.parent = this;
    s.probes.empty();
    s.active.empty();
    // Only the effective name is written. A stage without a user name is therefore renumbered with
    // its position: "Stage3" becomes "Stage2" when an earlier stage goes.
    effectiveName(s.name, s.userName, _defaultName("Stage", i));
  }
  for (index_t j = 0; j < numDaqs(); ++j) {
    daq_t& d = _daqs[j];
    d.index = j;
    d.parent = this;
    d.numUsed = 0;
    for (index_t a = 0; a < NUM_DAQ_CHANNELS; ++a) {
      channel_t& c = d.channels[a];
      // Input 3 of board 2 is channel 2 * 4 + 3 = 11.
      c.index = j * NUM_DAQ_CHANNELS + a;
      c.parentIndex = a;
      c.parent = &d;
      c.probe = nullptr;
    }
    effectiveName(d.name, d.userName, _defaultName("Daq", j));
  }
  for (index_t i = 0; i < numRacks(); ++i)
    _validateRack(i);

  // Equal hashes would let either password pass as the other: neither counts.
  maintainer_t& m = _maintainer;
  // Both hashes are read before either is written. Otherwise, with both equal to 7, clearing the
  // first would make the second look different and keep it.
  const uint64_t admin = m.adminPassword, user = m.userPassword;
  m.adminPassword = (admin != 0 && admin != user) ? admin : 0;
  m.userPassword = (user != 0 && user != admin) ? user : 0;
}

// Needs the stage lists emptied and the channel holders cleared by _validate, since it only
// appends and claims.
void TavaConfig::_validateRack(index_t i) {
  rack_t& r = _racks[i];
  r.index = i;
  r.parent = this;
  r.numUsed = 0;
  const index_t nstages = numStages();
  const index_t nchannels = numChannels();
  for (index_t c = 0; c < NUM_RACK_PROBES; ++c) {
    probe_t& p = r.probes[c];
    p.index = i * NUM_RACK_PROBES + c;
    p.parentIndex = c;
    p.parent = &r;
    // NONE and every index past the end go to the last stage.
    p.stageIndex = std::min(p.stageIndex, nstages - 1);
    // Without stages, nstages - 1 wraps to NONE and the clamp leaves stageIndex alone; this test
    // then keeps it from being used.
    if (nstages) {
      stage_t& s = _stages[p.stageIndex];
      p.stage = &s;
      s.probes += &p;
    } else {
      p.stage = nullptr;
    }
    effectiveName(p.name, p.userName, _defaultSlotName("Probe", i, c));
    // A probe on channel 11 of a two-board system (8 channels) gets no channel, and its stored
    // index is reset to NONE below.
    channel_t* ch = p.channelIndex < nchannels ? &_channel(p.channelIndex) : nullptr;
    if (ch && !ch->probe) {  // the lower probe index keeps a channel named twice
      p.channel = ch;
      ch->probe = &p;
      // Taken before the probe is appended, so it is the probe's position in _actives, which runs
      // in ascending probe index.
      p.activeIndex = _actives.size();
      if (p.stage)
        _stages[p.stageIndex].active += &p;
      _actives += &p;
      ++r.numUsed;
      ++_daqs[p.channelIndex / NUM_DAQ_CHANNELS].numUsed;
    } else {
      p.channelIndex = NONE;
      p.activeIndex = NONE;
      p.channel = nullptr;
    }
  }
  for (index_t b = 0; b < NUM_RACK_RELAYS; ++b) {
    relay_t& rl = r.relays[b];
    rl.index = i * NUM_RACK_RELAYS + b;
    rl.parentIndex = b;
    rl.parent = &r;
    effectiveName(rl.name, rl.userName, _defaultSlotName("Relay", i, b));
    const bool isStage = relayIsStage(rl), isProbe = relayIsProbe(rl);
    // Clears the pointer for either use, as stage and probe share storage; the relay's usage tells
    // which one is meant.
    rl.stage = nullptr;
    if (isStage && rl.sourceIndex < nstages) {
      rl.stage = &_stages[rl.sourceIndex];
    } else if (isProbe && rl.sourceIndex < numProbes()) {
      // The probe may sit in a rack not yet validated: only its address is taken, and that does
      // not change.
      rl.probe = &_probe(rl.sourceIndex);
    } else {
      if (isStage || isProbe)
        rl.usage = relay_t::RELAY_UNUSED;
      // Usages without a source, such as a global alarm, keep their usage and lose only the index.
      // A stage or probe alarm whose source is out of range, say stage 5 of 3, becomes unused as
      // well.
      rl.sourceIndex = NONE;
    }
  }
  effectiveName(r.name, r.userName, _defaultName("Rack", i));
}
