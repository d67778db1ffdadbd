// TavaConfig: setters of configuration-wide fields, of stages, boards,
// racks and channels, and the structural edits (insert, remove, swap).
// Every edit ends in _changed(); structural ones rebuild the derived fields
// first.
#include <algorithm>

#include "TavaConfig.h"

namespace {

// Exchanges two records whole, bytes and all: the records are relocatable by
// byte moves (the container moves them that way), and a byte exchange keeps
// run-time state such as a demodulator's status with its record.
template <class T>
void exchange(T& a, T& b) {
  // The casts to void* pass the records as raw memory, so no copy constructor or assignment of T
  // runs during the exchange.
  Util::memswap(static_cast<void*>(&a), static_cast<void*>(&b), sizeof(T));
}

}  // namespace

// ---- configuration-wide fields -----------------------------------------

void TavaConfig::name(const UtilString& n) {
  // Naming a configuration dates it as new: the creation time is reset along with the modification
  // time, and both hold the same instant.
  _name = n;
  _creationTime = UtilTime64::systemTime();
  _modificationTime = _creationTime;
  _changed();
}

void TavaConfig::sampleRate(double r) {
  _sampleRate = r;
  _changed();
}

void TavaConfig::lowSpeedFilter(double f) {
  _lowSpeedFilter = f;
  _changed();
}

void TavaConfig::lowSpeedUpdate(double u) {
  _lowSpeedUpdate = u;
  _changed();
}

void TavaConfig::minUpdateInterval(double u) {
  _minUpdateInterval = u;
  _changed();
}

void TavaConfig::alarmMode(alarmmode_t am) {
  _alarmMode = am;
  _changed();
}

void TavaConfig::revAveraging(unsigned avg) {
  _revAveraging = avg;
  _changed();
}

void TavaConfig::engine(const engine_t& e) {
  _engine = e;
  _changed();
}

void TavaConfig::maintainer(const maintainer_t& m) {
  _maintainer = m;
  _changed();
}

void TavaConfig::advanced(const advanced_t& adv) {
  _advanced = adv;
  _changed();
}

void TavaConfig::advancedDefaults() {
  // A default-constructed advanced_t is the one source of the defaults, so a default changed there
  // takes effect here too.
  _advanced = advanced_t();
  _changed();
}

void TavaConfig::storage(const storage_t& str) {
  _storage = str;
  _changed();
}

// ---- stages --------------------------------------------------------------

void TavaConfig::stageName(index_t idx, const UtilString& name) {
  _setName(_stage(idx), name, _defaultName("Stage", idx));
  _changed();
}

void TavaConfig::stageBlades(index_t idx, int blades) {
  _stage(idx).blades = blades;
  _changed();
}

void TavaConfig::stageDiameter(index_t idx, double diameter) {
  _stage(idx).diameter = diameter;
  _changed();
}

void TavaConfig::stageOprToBlade0(index_t idx, double offset) {
  _stage(idx).oprToBlade0 = offset;
  _changed();
}

// The arguments run in the order of alarmLevels: the low pair has its alarm first, while the high,
// static and dynamic pairs have their warning first. All eight are doubles, so the compiler cannot
// notice two that are exchanged.
void TavaConfig::stageAlarms(index_t idx, double la, double lw, double hw, double ha, double sw, double sa, double dw,
                             double da) {
  const double levels[NUM_ALARM_LEVELS] = {la, lw, hw, ha, sw, sa, dw, da};
  std::copy(levels, levels + NUM_ALARM_LEVELS, _stage(idx).alarmLevels);
  _changed();
}

void TavaConfig::stageHysteresis(index_t idx, double ch, double sh, double dh) {
  stage_t& s = _stage(idx);
  s.clearanceHysteresis = ch;
  s.staticHysteresis = sh;
  s.dynamicHysteresis = dh;
  _changed();
}

// Returns the position the new stage really got, or NONE when the configuration is full. A
// position past the end appends: with 3 stages, at = 9 becomes 3.
index_t TavaConfig::insertStage(index_t at) {
  const index_t n = numStages();
  if (n >= MAX_COUNT)
    return NONE;
  at = std::min(at, n);
  // References move up before the record goes in, so each probe stays with its stage. Inserting at
  // 1 among 3 stages turns indices 1 and 2 into 2 and 3 and leaves 0 alone. NONE is a marker, not
  // a position, and must not be counted up.
  for (index_t p = 0; p < numProbes(); ++p) {
    probe_t& pr = _probe(p);
    if (pr.stageIndex != NONE && pr.stageIndex >= at)
      ++pr.stageIndex;
  }
  // Only a stage relay's sourceIndex counts stages; shifting that of another relay would point it
  // at the wrong source.
  for (index_t r = 0; r < numRelays(); ++r) {
    relay_t& rl = _relay(r);
    if (relayIsStage(rl) && rl.sourceIndex != NONE && rl.sourceIndex >= at)
      ++rl.sourceIndex;
  }
  // With no neighbour to copy from, the first stage gets fixed starting values.
  if (n == 0) {
    stage_t first;
    first.blades = 50;
    first.diameter = 1000;
    first.oprToBlade0 = 0;
    // Same order as in stageAlarms(): low alarm 0.5, low warning 1, high warning 4, high alarm 5,
    // then warning 2 and alarm 5 for both static and dynamic.
    const double levels[NUM_ALARM_LEVELS] = {0.5, 1, 4, 5, 2, 5, 2, 5};
    std::copy(levels, levels + NUM_ALARM_LEVELS, first.alarmLevels);
    first.clearanceHysteresis = first.staticHysteresis = first.dynamicHysteresis = 1;
    _stages.insert(0, &first, 1);
  } else {
    // A local copy is needed because the insertion moves the records of the array it was taken
    // from. Inserting at 2 copies stage 1.
    stage_t copy = _stages[at > 0 ? at - 1 : 0];  // at 0: the stage after it
    // The user's name belongs to the original stage, so the copy starts without one.
    copy.userName = UtilString();
    _stages.insert(at, &copy, 1);
  }
  _validate();
  _changed();
  return at;
}

// The last remaining stage cannot be removed; the reader of the text form likewise refuses a count
// of 0 stages.
void TavaConfig::removeStage(index_t at) {
  if (at >= numStages() || numStages() < 2)
    return;
  for (index_t p = 0; p < numProbes(); ++p) {
    probe_t& pr = _probe(p);
    // Removing stage 1 of 3 sets probes on 1 to NONE, moves those on 2 down to 1 and leaves those
    // on 0.
    if (pr.stageIndex == at)
      pr.stageIndex = NONE;  // _validate moves it to the last stage
    else if (pr.stageIndex != NONE && pr.stageIndex > at)
      --pr.stageIndex;
  }
  for (index_t r = 0; r < numRelays(); ++r) {
    relay_t& rl = _relay(r);
    if (!relayIsStage(rl))
      continue;
    if (rl.sourceIndex == at)
      rl.sourceIndex = NONE;  // _validate makes the relay unused
    else if (rl.sourceIndex != NONE && rl.sourceIndex > at)
      --rl.sourceIndex;
  }
  _stages.remove(at, 1);
  _validate();
  _changed();
}

// References are exchanged together with the records, so each probe and stage relay keeps the
// stage it had, under its new index.
void TavaConfig::swapStages(index_t a, index_t b) {
  if (a == b || a >= numStages() || b >= numStages())
    return;
  // The second test must be an else: two separate tests would turn a into b and at once back into
  // a.
  auto swapIndex = [a, b](index_t& i) {
    if (i == a)
      i = b;
    else if (i == b)
      i = a;
  };
  for (index_t p = 0; p < numProbes(); ++p)
    swapIndex(_probe(p).stageIndex);
  for (index_t r = 0; r < numRelays(); ++r)
    if (relayIsStage(_relay(r)))
      swapIndex(_relay(r).sourceIndex);
  exchange(_stages[a], _stages[b]);
  _validate();
  _changed();
}

// ---- boards and channels -------------------------------------------------

void TavaConfig::daqName(index_t idx, const UtilString& name) {
  _setName(_daq(idx), name, _defaultName("Daq", idx));
  _changed();
}

void TavaConfig::daqHostName(index_t idx, const UtilString& name) {
  _daq(idx).hostName = name;
  _changed();
}

void TavaConfig::daqAltNames(index_t idx, const UtilString& names) {
  // Setting the same names again is no edit and does not reach _changed().
  if (_daq(idx).altNames == names)
    return;
  _daq(idx).altNames = names;
  _changed();
}

void TavaConfig::daqOncePerRev(index_t idx, bool on) {
  _daq(idx).oncePerRev = on;
  _changed();
}

void TavaConfig::daqIsMaster(index_t idx, bool on) {
  // At most one board is master: the others give it up before this one takes it. Switching it off
  // appoints no successor.
  if (on)
    for (index_t i = 0; i < numDaqs(); ++i)
      _daq(i).isMaster = false;
  _daq(idx).isMaster = on;
  _changed();
}

void TavaConfig::daqHasClock(index_t idx, bool on) {
  // The clock follows the same rule as the master: at most one board has it.
  if (on)
    for (index_t i = 0; i < numDaqs(); ++i)
      _daq(i).hasClock = false;
  _daq(idx).hasClock = on;
  _changed();
}

void TavaConfig::channelRange(index_t idx, channel_t::range_t range) {
  _channel(idx).range = range;
  _changed();
}

void TavaConfig::channelCoupling(index_t idx, channel_t::coupling_t coupling) {
  _channel(idx).coupling = coupling;
  _changed();
}

// Like insertStage(), clamps the position and returns the one used, or NONE when full.
index_t TavaConfig::insertDaq(index_t at, const UtilToken& hostname) {
  const index_t n = numDaqs();
  if (n >= MAX_COUNT)
    return NONE;
  at = std::min(at, n);
  daq_t d;
  d.hostName = UtilString(hostname);
  d.oncePerRev = true;
  // The first board becomes master by itself; a later one leaves the present master in place.
  d.isMaster = n == 0;
  d.hasClock = false;
  // The channels are part of the board's record, so they come, go and swap with it.
  for (channel_t& c : d.channels) {
    c.range = channel_t::RANGE_AUTO;
    c.coupling = channel_t::COUPLING_DC;
  }
  _daqs.insert(at, &d, 1);
  _validate();
  _changed();
  return at;
}

// Unlike stages, the boards may all be removed.
void TavaConfig::removeDaq(index_t at) {
  if (at >= numDaqs())
    return;
  _daqs.remove(at, 1);
  _validate();
  _changed();
}

void TavaConfig::swapDaqs(index_t a, index_t b) {
  if (a == b || a >= numDaqs() || b >= numDaqs())
    return;
  exchange(_daq(a), _daq(b));
  _validate();
  _changed();
}

// ---- racks ---------------------------------------------------------------

void TavaConfig::rackName(index_t idx, const UtilString& name) {
  _setName(_rack(idx), name, _defaultName("Rack", idx));
  _changed();
}

void TavaConfig::rackHostName(index_t idx, const UtilString& name) {
  _rack(idx).hostName = name;
  _changed();
}

void TavaConfig::rackAltNames(index_t idx, const UtilString& names) {
  // As with boards, equal names are not counted as an edit.
  if (_rack(idx).altNames == names)
    return;
  _rack(idx).altNames = names;
  _changed();
}

// The racks too may go down to none.
void TavaConfig::removeRack(index_t at) {
  if (at >= numRacks())
    return;
  _racks.remove(at, 1);
  _validate();
  _changed();
}

void TavaConfig::swapRacks(index_t a, index_t b) {
  if (a == b || a >= numRacks() || b >= numRacks())
    return;
  exchange(_rack(a), _rack(b));
  _validate();
  _changed();
}
