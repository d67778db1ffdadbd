// TavaConfig: probes (wiring, alarms, calibration), relays, new racks,
// lookups by name, passwords and the probe timing offsets.
#include <algorithm>
#include <cmath>

#include "TavaConfig.h"
#include "UtilCrc64.h"

namespace {

using probe_t = TavaConfig::probe_t;
using calpoint_t = probe_t::calpoint_t;

// Ascending by clearance, by exchanging whole points: the order of points
// with equal clearance that saved texts and interpolation have always had
// (not that of a stable sort).
void sortprobecals(probe_t& p) {
  calpoint_t* pts = p.calData.data();
  const index_t n = p.calData.size();
  // Each pass puts the smallest remaining clearance at i. Exchanging whole points can reverse
  // ties: clearances 2a, 2b, 1 become 1, 2b, 2a, because the swap of 2a with 1 carries 2a past 2b.
  // A library sort could order such ties differently.
  for (index_t i = 0; i + 1 < n; ++i)
    for (index_t j = i + 1; j < n; ++j)
      if (pts[i].clearance > pts[j].clearance)
        std::swap(pts[i], pts[j]);
}

// A default-mode probe takes its calibration from its oscillator image, or
// a placeholder line when the image is not valid.
void importprobecals(probe_t& p) {
  // Outside default mode the calibration fields belong to the user, so an import must not
  // overwrite them.
  if (p.calMode != probe_t::CALMODE_DEFAULT)
    return;
  const TavaOscillator& o = p.oscillator;
  if (o.validCrc()) {
    p.calGain = o.gain();
    p.calDate = o.calDate();
    p.calDiscSerialNo = o.calDiscSerialNo();
    p.calComments = o.comments();
    const index_t n = o.numCalPoints();
    // The table is sized first because the loop writes by index; points left from an earlier
    // calibration do not survive beyond n.
    p.calData.size(n);
    for (index_t k = 0; k < n; ++k)
      p.calData[k] = {o.calPointClearance(k), o.calPointRms(k), o.calPointDns(k)};
  } else {
    p.calGain = TavaDemodulator::GAIN_NORMAL;
    p.calDate = "N/A";
    p.calDiscSerialNo = "N/A";
    // Two points in the order clearance, rms, dns give a line of slope one from 0 to 5, so the
    // table is never left empty here.
    const calpoint_t line[2] = {{0, 0, 0}, {5, 5, 5}};
    p.calData.copy(line, 2);
  }
  sortprobecals(p);
}

uint64_t pwhash(const UtilToken& passwd, const char* intro) {
  // 0 is reserved for "no password set"; the one-argument password checks accept any input when
  // the stored value is 0.
  if (passwd.isBlank())
    return 0;
  UtilCrc64 crc(0);
  // The intro makes the same password hash differently for "User" and "Admin". The intro, the
  // password and the fixed suffix, in this order, define the stored value, so changing any of them
  // makes existing passwords stop matching.
  crc.add(intro);
  crc.add(passwd);
  crc.add("RunoGlex", 8);
  return crc;
}

// A sample count from a non-negative product; NaN and negatives give 0,
// values beyond the 64-bit range the largest count.
uint64_t toCount(double v) {
  // Written as a negated comparison because every comparison with NaN is false; v <= 0 would let
  // NaN through to the cast.
  if (!(v > 0))
    return 0;
  // The limit is 2^64, the first double beyond the range. Casting it or anything larger to
  // uint64_t is undefined, hence >= and not >.
  if (v >= 18446744073709551616.0)
    return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

}  // namespace

// ---- probes ----------------------------------------------------------------

void TavaConfig::probeName(index_t idx, const UtilString& name) {
  // Probe indices run rack by rack, so the quotient is the rack and the remainder the slot within
  // it, both counted from 0.
  _setName(_probe(idx), name, _defaultSlotName("Probe", idx / NUM_RACK_PROBES, idx % NUM_RACK_PROBES));
  _changed();
}

void TavaConfig::probeType(index_t idx, probe_t::type_t type) {
  _probe(idx).type = type;
  _changed();
}

void TavaConfig::probePosition(index_t idx, double radial, double axial, double setback) {
  probe_t& p = _probe(idx);
  p.radialPosition = radial;
  p.axialPosition = axial;
  p.setBack = setback;
  _changed();
}

void TavaConfig::probeDemodulator(index_t idx, const TavaDemodulator& demodulator) {
  _probe(idx).demodulator = demodulator;  // clamped to the stored form, status kept
  _changed();
}

void TavaConfig::probeAlarms(index_t idx, bool fromstage, double la, double lw, double hw, double ha, double sw,
                             double sa, double dw, double da) {
  probe_t& p = _probe(idx);
  p.stageAlarms = fromstage;
  // With fromstage set the eight level arguments are ignored. If the probe has no stage yet, the
  // flag is still stored and the old levels stay.
  if (fromstage && p.stage) {
    std::copy(p.stage->alarmLevels, p.stage->alarmLevels + NUM_ALARM_LEVELS, p.alarmLevels);
  } else if (!fromstage) {
    // The order here must match the index order of alarmLevels, since the stage copy above moves
    // the same array unchanged.
    const double levels[NUM_ALARM_LEVELS] = {la, lw, hw, ha, sw, sa, dw, da};
    std::copy(levels, levels + NUM_ALARM_LEVELS, p.alarmLevels);
  }
  _changed();
}

void TavaConfig::probeStage(index_t idx, index_t stageidx) {
  _probe(idx).stageIndex = stageidx;
  // probeAlarms reads the levels through p.stage, not stageIndex, so validation has to come
  // between setting the index and copying the levels.
  _validate();
  if (_probe(idx).stageAlarms)
    probeAlarms(idx, true, 0, 0, 0, 0, 0, 0, 0, 0);
  _changed();
}

void TavaConfig::probeChannel(index_t idx, index_t chanidx) {
  // A channel serves at most one probe, so every current holder is released first. Doing this
  // after the assignment would also clear the new one.
  for (index_t p = 0; p < numProbes(); ++p)
    if (_probe(p).channelIndex == chanidx)
      _probe(p).channelIndex = NONE;
  _probe(idx).channelIndex = chanidx;
  _validate();
  _changed();
}

void TavaConfig::probeCalMode(index_t idx, probe_t::calmode_t mode) {
  probe_t& p = _probe(idx);
  // Setting the same mode again must not repeat the import. A real switch to default mode replaces
  // the edited calibration, while leaving it keeps the imported values as a starting point.
  if (p.calMode == mode)
    return;
  p.calMode = mode;
  importprobecals(p);
  _changed();
}

void TavaConfig::probeOscillator(index_t idx, const TavaOscillator& o) {
  probe_t& p = _probe(idx);
  p.oscillator = o;
  // The image is stored in either mode, but it reaches the calibration fields only in default
  // mode.
  importprobecals(p);
}

void TavaConfig::probeCalGain(index_t idx, TavaDemodulator::gain_t gain) {
  _probe(idx).calGain = gain;
  _changed();
}

void TavaConfig::probeCalDate(index_t idx, const UtilString& s) {
  _probe(idx).calDate = s;
  _changed();
}

void TavaConfig::probeCalDiscSerialNo(index_t idx, const UtilString& s) {
  _probe(idx).calDiscSerialNo = s;
  _changed();
}

void TavaConfig::probeCalComments(index_t idx, const UtilString& s) {
  _probe(idx).calComments = s;
  _changed();
}

void TavaConfig::probeCalPointSet(index_t idx, index_t at, const calpoint_t& point) {
  probe_t& p = _probe(idx);
  if (at >= p.calData.size())
    return;
  p.calData[at] = point;
  // The edited point may move: with clearances 1, 2, 3, setting index 0 to 2.5 gives 2, 2.5, 3, so
  // the point is now at index 1.
  sortprobecals(p);
  _changed();
}

void TavaConfig::probeCalPointAdd(index_t idx, index_t at, const calpoint_t& point) {
  probe_t& p = _probe(idx);
  // An index equal to the size is allowed and appends. After the sort, at influences only the
  // order among equal clearances.
  if (at > p.calData.size() || p.calData.size() >= MAX_COUNT)
    return;
  p.calData.insert(at, &point, 1);
  sortprobecals(p);
  _changed();
}

void TavaConfig::probeCalPointDelete(index_t idx, index_t at) {
  probe_t& p = _probe(idx);
  if (at >= p.calData.size())
    return;
  // Removing a point keeps the rest ascending, so no sort is needed.
  p.calData.remove(at, 1);
  _changed();
}

void TavaConfig::probeCalData(index_t idx, const calpoint_t* points, index_t n) {
  probe_t& p = _probe(idx);
  // Excess points are cut off before sorting, so the first MAX_COUNT as passed are kept, not those
  // with the smallest clearances.
  p.calData.copy(points, std::min<index_t>(n, MAX_COUNT));
  sortprobecals(p);
  _changed();
}

// ---- relays and racks ----------------------------------------------------

void TavaConfig::relayUsage(index_t idx, relay_t::usage_t usage, index_t source) {
  relay_t& r = _relay(idx);
  r.sourceIndex = source;
  r.usage = usage;
  _changed();  // the hook sees the new usage with the previous derived fields
  _validate();
}

index_t TavaConfig::insertRack(index_t at, const UtilToken& hostname) {
  const index_t n = numRacks();
  if (n >= MAX_COUNT)
    return NONE;
  // An index past the end appends, and the clamped position is what the caller gets back.
  at = std::min(at, n);
  rack_t r;
  r.hostName = UtilString(hostname);
  for (probe_t& p : r.probes) {
    p.stageIndex = 0;
    p.stageAlarms = true;
    // Levels come straight from stage 0, matching the stageIndex set above; without any stage the
    // levels from construction remain.
    if (numStages())
      std::copy(_stages[0].alarmLevels, _stages[0].alarmLevels + NUM_ALARM_LEVELS, p.alarmLevels);
    p.calMode = probe_t::CALMODE_DEFAULT;
    importprobecals(p);
  }
  // Inserting before existing racks raises the index of every probe behind it by NUM_RACK_PROBES,
  // so indices held by callers must be refreshed.
  _racks.insert(at, &r, 1);
  _validate();
  _changed();
  return at;
}

// ---- lookups ---------------------------------------------------------------

const TavaConfig::stage_t* TavaConfig::stage(const UtilToken& name) const {
  // The first match wins, so a later stage with a duplicate name cannot be reached this way. The
  // other lookups by name work alike.
  for (index_t i = 0; i < numStages(); ++i)
    if (UtilToken(_stages[i].name) == name)
      return &_stages[i];
  return nullptr;
}

const TavaConfig::daq_t* TavaConfig::daq(const UtilToken& name, bool byhost) const {
  for (index_t i = 0; i < numDaqs(); ++i)
    if (UtilToken(byhost ? _daqs[i].hostName : _daqs[i].name) == name)
      return &_daqs[i];
  return nullptr;
}

const TavaConfig::rack_t* TavaConfig::rack(const UtilToken& name, bool usehost) const {
  for (index_t i = 0; i < numRacks(); ++i)
    if (UtilToken(usehost ? _racks[i].hostName : _racks[i].name) == name)
      return &_racks[i];
  return nullptr;
}

const TavaConfig::probe_t* TavaConfig::probe(const UtilToken& name) const {
  for (index_t i = 0; i < numProbes(); ++i)
    if (UtilToken(probe(i).name) == name)
      return &probe(i);
  return nullptr;
}

const TavaConfig::probe_t* TavaConfig::active(const UtilToken& name) const {
  for (index_t i = 0; i < numActives(); ++i)
    if (UtilToken(active(i).name) == name)
      return &active(i);
  return nullptr;
}

const TavaConfig::relay_t* TavaConfig::relay(const UtilToken& name) const {
  for (index_t i = 0; i < numRelays(); ++i)
    if (UtilToken(relay(i).name) == name)
      return &relay(i);
  return nullptr;
}

// ---- passwords -------------------------------------------------------------

bool TavaConfig::userPassword(const UtilToken& pw) const {
  const uint64_t user = _maintainer.userPassword;
  return user == 0 || user == _maintainer.adminPassword || user == pwhash(pw, "User");
}

bool TavaConfig::adminPassword(const UtilToken& pw) const {
  const uint64_t admin = _maintainer.adminPassword;
  return admin == 0 || admin == _maintainer.userPassword || admin == pwhash(pw, "Admin");
}

bool TavaConfig::userPassword(const UtilToken& admpw, const UtilToken& newpw) {
  // Changing the user password takes the admin password, not the old user one.
  if (!adminPassword(admpw))
    return false;
  _maintainer.userPassword = pwhash(newpw, "User");
  _changed();
  return true;
}

bool TavaConfig::adminPassword(const UtilToken& admpw, const UtilToken& newpw) {
  if (!adminPassword(admpw))
    return false;
  // The check above has to run against the old hash, before it is replaced here.
  _maintainer.adminPassword = pwhash(newpw, "Admin");
  _changed();
  return true;
}

// ---- timing offsets --------------------------------------------------------

double TavaConfig::probeTachToRevOffset(index_t idx) const {
  const probe_t& p = probe(idx);
  const stage_t& s = *p.stage;
  // Angles are in radians and become a fraction of a revolution, less half a blade pitch. With
  // both angles 0 and 4 blades, x is 0 - 0.125. The probe needs a stage with a non-zero blade
  // count.
  const double x = (p.radialPosition + s.oprToBlade0) / (2 * M_PI) - 0.5 / s.blades;
  // Adding one turn wraps -0.125 to 0.875. A single turn is enough only while x is not below -1.
  return x >= 0 ? x : x + 1;
}

double TavaConfig::probeTachToBladeOffset(index_t idx) const {
  const double y = probe(idx).stage->blades * probeTachToRevOffset(idx);
  // Keeps the fraction within one blade pitch: 4 blades times 0.875 is 3.5, which gives 0.5.
  return y - std::floor(y);
}

uint64_t TavaConfig::probeTachToRevOffset(index_t idx, uint64_t revsamples) const {
  // The fraction is cut, not rounded: 1001 samples times 0.875 is 875.875, which gives 875.
  return toCount(static_cast<double>(revsamples) * probeTachToRevOffset(idx));
}

uint64_t TavaConfig::probeTachToBladeOffset(index_t idx, uint64_t revsamples) const {
  return toCount(static_cast<double>(revsamples) * probeTachToBladeOffset(idx));
}
