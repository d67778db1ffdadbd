// TavaConfig: the text form. One item per line ("name = value", written and
// read by the struct descriptions), inside Begin/End blocks per record, with
// count lines that size the record arrays. The same text is the
// configuration file, the body of the protocol's "config" block and the
// header of every data file, so the tables below are a stored format: names,
// order and widths must not change.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "File64.h"
#include "TavaConfig.h"
#include "UtilStructInfo.h"

// The tables name fields of TavaConfig (which has a virtual table) by their
// byte offsets; GCC lays such a class out predictably.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

struct TavaConfigText {
  using C = TavaConfig;
  using item_t = UtilStructInfo::item_t;
  using E = UtilEnumInfo::item_t;

  // ---- value tables: the last row's code stands for an unknown name ----
  static constexpr E channelrangevalues[] = {{0, "RANGE_0_5V"}, {1, "RANGE_1_0V"}, {2, "RANGE_2_5V"},
                                             {3, "RANGE_5_0V"}, {4, "RANGE_AUTO"}, {3, ""}};
  // Because of the last row, a misspelt coupling is read as 1, COUPLING_DC.
  static constexpr E channelcouplingvalues[] = {{0, "COUPLING_AC"}, {1, "COUPLING_DC"}, {1, ""}};
  // From 16 up, the low three bits of a code give the condition and the higher bits the kind of
  // source: 18, 34 and 66 are all a high warning, the last two for a stage and a probe. An unknown
  // name gives 0, so a mistyped relay is left unused.
  static constexpr E relayusagevalues[] = {{0, "RELAY_UNUSED"},
                                           {1, "RELAY_CONFIG_OPERATIONAL"},
                                           {2, "RELAY_PROBES_OPERATIONAL"},
                                           {16, "RELAY_LOW_ALARM"},
                                           {17, "RELAY_LOW_WARNING"},
                                           {18, "RELAY_HIGH_WARNING"},
                                           {19, "RELAY_HIGH_ALARM"},
                                           {20, "RELAY_STATIC_WARNING"},
                                           {21, "RELAY_STATIC_ALARM"},
                                           {22, "RELAY_DYNAMIC_WARNING"},
                                           {23, "RELAY_DYNAMIC_ALARM"},
                                           {32, "RELAY_STAGE_LOW_ALARM"},
                                           {33, "RELAY_STAGE_LOW_WARNING"},
                                           {34, "RELAY_STAGE_HIGH_WARNING"},
                                           {35, "RELAY_STAGE_HIGH_ALARM"},
                                           {36, "RELAY_STAGE_STATIC_WARNING"},
                                           {37, "RELAY_STAGE_STATIC_ALARM"},
                                           {38, "RELAY_STAGE_DYNAMIC_WARNING"},
                                           {39, "RELAY_STAGE_DYNAMIC_ALARM"},
                                           {64, "RELAY_PROBE_LOW_ALARM"},
                                           {65, "RELAY_PROBE_LOW_WARNING"},
                                           {66, "RELAY_PROBE_HIGH_WARNING"},
                                           {67, "RELAY_PROBE_HIGH_ALARM"},
                                           {68, "RELAY_PROBE_STATIC_WARNING"},
                                           {69, "RELAY_PROBE_STATIC_ALARM"},
                                           {70, "RELAY_PROBE_DYNAMIC_WARNING"},
                                           {71, "RELAY_PROBE_DYNAMIC_ALARM"},
                                           {0, ""}};
  static constexpr E probeoscvalues[] = {{0, "OSC_OFF"}, {1, "OSC_ON"}, {2, "OSC_REDUCED"}, {3, "OSC_AUTO"}, {1, ""}};
  // Serves two probe items, demodulator.gain and calGain; an unknown name gives GAIN_NORMAL in
  // both.
  static constexpr E probegainvalues[] = {{0, "GAIN_HIGH"}, {1, "GAIN_NORMAL"}, {2, "GAIN_MEDIUM"},
                                          {3, "GAIN_LOW"},  {4, "GAIN_AUTO"},   {1, ""}};
  // The rows are not in the order of their codes: the code is the number in the row, not its
  // position.
  static constexpr E probeacvalues[] = {{1, "AC_NORMAL"}, {0, "AC_SLOW"}, {2, "AC_AUTO"}, {1, ""}};
  static constexpr E probefiltervalues[] = {{0, "FILTER_90K"}, {1, "FILTER_200K"}, {2, "FILTER_400K"}, {2, ""}};
  static constexpr E probetypevalues[] = {{0, "TYPE_CAPACITANCE"}, {1, "TYPE_LASER"}, {0, ""}};
  static constexpr E probecalmodevalues[] = {{0, "CALMODE_DEFAULT"}, {1, "CALMODE_USER"}, {0, ""}};
  // An unknown mode falls back to ALARM_BOTH, the widest choice.
  static constexpr E alarmmodevalues[] = {{0, "ALARM_RMS"}, {1, "ALARM_DNS"}, {2, "ALARM_BOTH"}, {2, ""}};
  static constexpr E unitvalues[] = {{0, "UNIT_MM"}, {1, "UNIT_MIL"}, {2, "UNIT_IN"}, {0, ""}};

  static const item_t configitems[];
  static const item_t stageitems[];
  static const item_t daqitems[];
  static const item_t rackitems[];
  static const item_t channelitems[];
  static const item_t relayitems[];
  static const item_t probeitems[];
  static const item_t noitems[];

  // Markers that end a scan; the position is the code returned.
  enum {
    // These values are positions in the list "ends" below: "End Configuration" is 0, "numStages =
    // *" is 1, "Begin Stage *" is 6. A line added to one must be added at the same place in the
    // other, or the markers after it are taken for their neighbours.
    END_CONFIGURATION,
    NUM_STAGES,
    NUM_HOSTS,
    NUM_RACKS,
    NUM_CALDATA,
    CALDATA,
    BEGIN_STAGE,
    BEGIN_HOST,
    BEGIN_RACK,
    BEGIN_CHANNEL,
    BEGIN_RELAY,
    BEGIN_PROBE,
    END_STAGE,
    // Six End lines close the list, so END_STAGE is 12 and END_PROBE 17. The four between need no
    // names, as the reader treats all End lines alike.
    END_PROBE = END_STAGE + 5
  };
  // These lines cannot be plain items at a fixed offset: counts resize arrays, Begin and End
  // change the record being filled, and calibration points go into an array of variable length.
  // The star stands for the part that varies.
  static constexpr char ends[] =
      "End Configuration\nnumStages = *\nnumHosts = *\nnumRacks = *\nnumCalData = *\ncalData[*\n"
      "Begin Stage *\nBegin Host *\nBegin Rack *\nBegin Channel *\nBegin Relay *\nBegin Probe *\n"
      "End Stage\nEnd Host\nEnd Rack\nEnd Channel\nEnd Relay\nEnd Probe";

  class reader_t;
};

// Offsets count from the start of the record named, so a table may only be used with a pointer to
// exactly that type.
#define FIELD(rec, field) index_t(offsetof(rec, field))
#define ROW_S(name, rec, field) \
  { name, {nullptr}, "S", index_t(sizeof(UtilString)), FIELD(rec, field) }
// The width is taken from the field itself, so the row follows when the field's type changes; only
// the kind letter has to be kept in step by hand.
#define ROW_N(name, kind, rec, field) \
  { name, {nullptr}, kind, index_t(sizeof(rec::field)), FIELD(rec, field) }
#define ROW_E(name, table, rec, field) \
  { name, {table}, "E", index_t(sizeof(rec::field)), FIELD(rec, field) }
// The null name marks the end of a table.
#define ROW_END \
  { nullptr, {nullptr}, "", 0, 0 }

using T = TavaConfigText;
using C = TavaConfig;
using stage_t = C::stage_t;
using daq_t = C::daq_t;
using rack_t = C::rack_t;
using channel_t = C::channel_t;
using relay_t = C::relay_t;
using probe_t = C::probe_t;

// The configuration-wide items, outside any block. A dotted name is plain text whose offset
// reaches into the nested structure. Revision and modification time are items as well, so both
// have to be final before the text is written.
const UtilStructInfo::item_t TavaConfigText::configitems[] = {
    ROW_S("name", C, _name),
    ROW_S("fullName", C, _fullName),
    {"creationTime", {nullptr}, "U", 8, FIELD(C, _creationTime)},
    {"modificationTime", {nullptr}, "U", 8, FIELD(C, _modificationTime)},
    ROW_N("revision", "I", C, _revision),
    ROW_N("sampleRate", "F", C, _sampleRate),
    ROW_N("lowSpeedFilter", "F", C, _lowSpeedFilter),
    ROW_N("lowSpeedUpdate", "F", C, _lowSpeedUpdate),
    ROW_N("minUpdateInterval", "F", C, _minUpdateInterval),
    ROW_N("revAveraging", "I", C, _revAveraging),
    ROW_E("alarmMode", alarmmodevalues, C, _alarmMode),
    ROW_S("maintainer.name", C, _maintainer.name),
    ROW_S("maintainer.phone", C, _maintainer.phone),
    ROW_S("maintainer.email", C, _maintainer.email),
    ROW_S("maintainer.notes", C, _maintainer.notes),
    ROW_N("maintainer.adminPassword", "U", C, _maintainer.adminPassword),
    ROW_N("maintainer.userPassword", "U", C, _maintainer.userPassword),
    ROW_S("engine.name", C, _engine.name),
    ROW_S("engine.location", C, _engine.location),
    ROW_S("engine.manufacturer", C, _engine.manufacturer),
    ROW_S("engine.serialNumber", C, _engine.serialNumber),
    ROW_N("engine.minLockSpeed", "F", C, _engine.minLockSpeed),
    ROW_N("engine.maximumSpeed", "F", C, _engine.maximumSpeed),
    ROW_N("engine.maxSpeedRate", "F", C, _engine.maxSpeedRate),
    ROW_E("engine.units", unitvalues, C, _engine.units),
    ROW_N("engine.counterClockwise", "B", C, _engine.counterClockwise),
    ROW_N("advanced.oscAutoSwitchEnable", "B", C, _advanced.oscAutoSwitchEnable),
    ROW_N("advanced.oscAutoSwitchMinBps", "F", C, _advanced.oscAutoSwitchMinBps),
    ROW_N("advanced.oscAutoSwitchMaxBps", "F", C, _advanced.oscAutoSwitchMaxBps),
    ROW_N("advanced.acAutoSwitchEnable", "B", C, _advanced.acAutoSwitchEnable),
    ROW_N("advanced.acAutoSwitchMinBps", "F", C, _advanced.acAutoSwitchMinBps),
    ROW_N("advanced.acAutoSwitchMaxBps", "F", C, _advanced.acAutoSwitchMaxBps),
    ROW_N("advanced.oscReTuneEnable", "B", C, _advanced.oscReTuneEnable),
    ROW_N("advanced.oscReTuneInterval", "F", C, _advanced.oscReTuneInterval),
    ROW_N("storage.fullRateNumFiles", "I", C, _storage.fullRateNumFiles),
    ROW_N("storage.fullRateDuration", "F", C, _storage.fullRateDuration),
    ROW_N("storage.fullRateScopeInterval", "F", C, _storage.fullRateScopeInterval),
    ROW_N("storage.mediumTermNumFiles", "I", C, _storage.mediumTermNumFiles),
    ROW_N("storage.mediumTermDuration", "F", C, _storage.mediumTermDuration),
    ROW_N("storage.mediumTermRevInterval", "F", C, _storage.mediumTermRevInterval),
    ROW_N("storage.mediumTermScopeInterval", "F", C, _storage.mediumTermScopeInterval),
    ROW_N("storage.longTermNumFiles", "I", C, _storage.longTermNumFiles),
    ROW_N("storage.longTermDuration", "F", C, _storage.longTermDuration),
    ROW_N("storage.longTermRevInterval", "F", C, _storage.longTermRevInterval),
    ROW_N("storage.longTermScopeInterval", "F", C, _storage.longTermScopeInterval),
    ROW_N("storage.startStopEnable", "B", C, _storage.startStopEnable),
    ROW_N("storage.manualDiskUsage", "F", C, _storage.manualDiskUsage),
    ROW_N("storage.manualEnable", "I", C, _storage.manualEnable),
    ROW_N("storage.startMinSpeed", "F", C, _storage.startMinSpeed),
    ROW_N("storage.startMaxSpeed", "F", C, _storage.startMaxSpeed),
    ROW_N("storage.stopMinSpeed", "F", C, _storage.stopMinSpeed),
    ROW_N("storage.stopMaxSpeed", "F", C, _storage.stopMaxSpeed),
    ROW_N("storage.startStopEventLength", "F", C, _storage.startStopEventLength),
    ROW_N("storage.startStopDiskUsage", "F", C, _storage.startStopDiskUsage),
    ROW_END};

// The warnings come before the alarms here: the stored order of the format.
const UtilStructInfo::item_t TavaConfigText::stageitems[] = {
    ROW_S("userName", stage_t, userName),
    ROW_N("blades", "I", stage_t, blades),
    ROW_N("diameter", "F", stage_t, diameter),
    ROW_N("oprToBlade0", "F", stage_t, oprToBlade0),
    ROW_N("lowWarning", "F", stage_t, lowWarning),
    ROW_N("highWarning", "F", stage_t, highWarning),
    ROW_N("lowAlarm", "F", stage_t, lowAlarm),
    ROW_N("highAlarm", "F", stage_t, highAlarm),
    ROW_N("staticWarning", "F", stage_t, staticWarning),
    ROW_N("staticAlarm", "F", stage_t, staticAlarm),
    ROW_N("dynamicWarning", "F", stage_t, dynamicWarning),
    ROW_N("dynamicAlarm", "F", stage_t, dynamicAlarm),
    ROW_N("clearanceHysteresis", "F", stage_t, clearanceHysteresis),
    ROW_N("staticHysteresis", "F", stage_t, staticHysteresis),
    ROW_N("dynamicHysteresis", "F", stage_t, dynamicHysteresis),
    ROW_END};

// The channels are stored in the board's record but have no row here; they are written in blocks
// of their own, numbered across the whole configuration.
const UtilStructInfo::item_t TavaConfigText::daqitems[] = {ROW_S("userName", daq_t, userName),
                                                           ROW_S("hostName", daq_t, hostName),
                                                           ROW_S("altNames", daq_t, altNames),
                                                           ROW_N("oncePerRev", "B", daq_t, oncePerRev),
                                                           ROW_N("isMaster", "B", daq_t, isMaster),
                                                           ROW_N("hasClock", "B", daq_t, hasClock),
                                                           ROW_END};

const UtilStructInfo::item_t TavaConfigText::rackitems[] = {ROW_S("userName", rack_t, userName),
                                                            ROW_S("hostName", rack_t, hostName),
                                                            ROW_S("altNames", rack_t, altNames), ROW_END};

const UtilStructInfo::item_t TavaConfigText::channelitems[] = {
    ROW_E("range", channelrangevalues, channel_t, range), ROW_E("coupling", channelcouplingvalues, channel_t, coupling),
    ROW_END};

// What sourceIndex counts depends on the usage: for a stage relay it is a stage.
const UtilStructInfo::item_t TavaConfigText::relayitems[] = {ROW_S("userName", relay_t, userName),
                                                             ROW_E("usage", relayusagevalues, relay_t, usage),
                                                             ROW_N("sourceIndex", "I", relay_t, sourceIndex), ROW_END};

// The calibration points have no row, as their number varies; the numCalData and calData lines
// carry them. The low alarm precedes the low warning here, unlike in the stage table.
const UtilStructInfo::item_t TavaConfigText::probeitems[] = {
    ROW_S("userName", probe_t, userName),
    {"demodulator.osc", {probeoscvalues}, "E", 4, FIELD(probe_t, demodulator.osc)},
    {"demodulator.gain", {probegainvalues}, "E", 4, FIELD(probe_t, demodulator.gain)},
    {"demodulator.ac", {probeacvalues}, "E", 4, FIELD(probe_t, demodulator.ac)},
    {"demodulator.filter", {probefiltervalues}, "E", 4, FIELD(probe_t, demodulator.filter)},
    ROW_N("radialPosition", "F", probe_t, radialPosition),
    ROW_N("axialPosition", "F", probe_t, axialPosition),
    ROW_N("setBack", "F", probe_t, setBack),
    ROW_N("lowAlarm", "F", probe_t, lowAlarm),
    ROW_N("lowWarning", "F", probe_t, lowWarning),
    ROW_N("highWarning", "F", probe_t, highWarning),
    ROW_N("highAlarm", "F", probe_t, highAlarm),
    ROW_N("staticWarning", "F", probe_t, staticWarning),
    ROW_N("staticAlarm", "F", probe_t, staticAlarm),
    ROW_N("dynamicWarning", "F", probe_t, dynamicWarning),
    ROW_N("dynamicAlarm", "F", probe_t, dynamicAlarm),
    ROW_N("channelIndex", "I", probe_t, channelIndex),
    ROW_N("stageIndex", "I", probe_t, stageIndex),
    ROW_E("type", probetypevalues, probe_t, type),
    ROW_E("calMode", probecalmodevalues, probe_t, calMode),
    ROW_E("calGain", probegainvalues, probe_t, calGain),
    ROW_S("calDate", probe_t, calDate),
    ROW_S("calDiscSerialNo", probe_t, calDiscSerialNo),
    ROW_S("calComments", probe_t, calComments),
    ROW_N("stageAlarms", "B", probe_t, stageAlarms),
    ROW_END};

// The items of a block that is being skipped go nowhere.
const UtilStructInfo::item_t TavaConfigText::noitems[] = {ROW_END};

#pragma GCC diagnostic pop

// The widths the format gives its fields.
static_assert(sizeof(UtilTime64) == 8 && sizeof(C::alarmmode_t) == 4 && sizeof(bool) == 1);
// The rows read and write raw bytes of the given width, so a changed enumeration size has to stop
// the build rather than overwrite a neighbouring field.
static_assert(sizeof(channel_t::range_t) == 4 && sizeof(channel_t::coupling_t) == 4);
static_assert(sizeof(relay_t::usage_t) == 4 && sizeof(probe_t::type_t) == 4 && sizeof(probe_t::calmode_t) == 4);
// The engine's units take a single byte, where the other enumerations checked here take four.
static_assert(sizeof(TavaDemodulator::gain_t) == 4 && sizeof(C::engine_t::units) == 1);

namespace {

// Decimal text of a double as "%.6f" in the C locale, whatever the process
// locale (the format's decimal separator is the point).
void appendFixed6(UtilString& text, double v) {
  // Room for any finite double: the largest has 309 digits before the point, which with sign,
  // point and six decimals makes 317 characters. The conversion therefore cannot run out of space
  // and its error code needs no check.
  char buf[400];
  // For example, 1.5 becomes "1.500000".
  const auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 6);
  text += UtilToken(buf, index_t(r.ptr - buf));
}

// The count or index of a marker line: its last blank-separated word as an
// unsigned decimal number; anything else names nothing.
index_t getCount(const UtilScanner& line) {
  // Takes 3 from "numStages = 3" and 12 from "Begin Stage 12".
  const UtilToken word = line.token(-1, " \t", nullptr, true, 0, 0);
  // A word that is no number yields the fallback UINT64_MAX and so ends as NONE, like a number too
  // large.
  const uint64_t v = word.unsignedValue64(UINT64_MAX, 10);
  // The range is checked at 64 bits before narrowing: 4294967296 would otherwise become index 0
  // and name a real record.
  return v > 0xFFFFFFFEu ? TavaConfig::NONE : index_t(v);
}

}  // namespace

// ---- writing ---------------------------------------------------------------

void TavaConfig::save(UtilString& text, int indent) const { _write(text, indent); }

UtilString TavaConfig::save(int indent) const {
  UtilString text;
  _write(text, indent);
  return text;
}

// Counts are written ahead of the blocks because the reader sizes its arrays by them and skips a
// block whose index is not below its count. With w = 0 the outer lines start at column 0, the
// configuration's items and the Begin lines at 2, and the items of a block at 4.
void TavaConfig::_write(UtilString& t, int w) const {
  const int b = w + 2, in = w + 4;
  // "%*s" with an empty string prints w blanks, which is the indentation.
  t.sprintf("%*sBegin Configuration\n", w, "");
  t.sprintf("%*snumStages = %d\n", w, "", int(numStages()));
  t.sprintf("%*snumRacks = %d\n", w, "", int(numRacks()));
  t.sprintf("%*snumHosts = %d\n", w, "", int(numDaqs()));
  // The offsets in configitems count from the start of TavaConfig, hence the plain "this".
  UtilStructInfo{T::configitems}(t, b) += this;
  for (index_t k = 0; k < numStages(); ++k) {
    t.sprintf("%*sBegin Stage %u\n", b, "", k);
    UtilStructInfo{T::stageitems}(t, in) += &stage(k);
    t.sprintf("%*sEnd Stage\n", b, "");
  }
  for (index_t k = 0; k < numDaqs(); ++k) {
    t.sprintf("%*sBegin Host %u\n", b, "", k);
    UtilStructInfo{T::daqitems}(t, in) += &daq(k);
    t.sprintf("%*sEnd Host\n", b, "");
  }
  for (index_t k = 0; k < numRacks(); ++k) {
    t.sprintf("%*sBegin Rack %u\n", b, "", k);
    UtilStructInfo{T::rackitems}(t, in) += &rack(k);
    t.sprintf("%*sEnd Rack\n", b, "");
  }
  // Channels, relays and probes get no count line; when reading, their blocks are checked against
  // the numbers the configuration itself reports.
  for (index_t k = 0; k < numChannels(); ++k) {
    t.sprintf("%*sBegin Channel %u\n", b, "", k);
    UtilStructInfo{T::channelitems}(t, in) += &channel(k);
    t.sprintf("%*sEnd Channel\n", b, "");
  }
  for (index_t k = 0; k < numRelays(); ++k) {
    t.sprintf("%*sBegin Relay %u\n", b, "", k);
    UtilStructInfo{T::relayitems}(t, in) += &relay(k);
    t.sprintf("%*sEnd Relay\n", b, "");
  }
  for (index_t k = 0; k < numProbes(); ++k) {
    const probe_t& p = probe(k);
    t.sprintf("%*sBegin Probe %u\n", b, "", k);
    UtilStructInfo{T::probeitems}(t, in) += &p;
    // The count has to precede the points: the reader refuses a point whose index is not below it.
    t.sprintf("%*snumCalData = %u\n", in, "", p.calData.size());
    for (index_t i = 0; i < p.calData.size(); ++i) {
      const probe_t::calpoint_t& pt = p.calData[i];
      // Gives a line such as "calData[0] = { 1.500000, 0.250000, 0.125000 }", the shape that
      // _calData() checks piece by piece.
      t.sprintf("%*scalData[%d] = { ", in, "", int(i));
      appendFixed6(t, pt.clearance);
      t += ", ";
      appendFixed6(t, pt.rms);
      t += ", ";
      appendFixed6(t, pt.dns);
      t += " }\n";
    }
    t.sprintf("%*sEnd Probe\n", b, "");
  }
  t.sprintf("%*sEnd Configuration\n", w, "");
}

// ---- reading ---------------------------------------------------------------

// State of one reading: the block being filled and what was dropped.
class TavaConfigText::reader_t {
 public:
  reader_t(TavaConfig& cfg, UtilScanner& scanner, UtilString* problems)
      : _cfg(cfg), _scanner(scanner), _problems(problems) {
    // The whole rest of the text as one token: where line numbers count from.
    UtilScanner rest = scanner;
    // Taken from a copy, so the caller's scanner stays where it is.
    const UtilToken all = rest.token(nullptr, nullptr, false, 0, 0);
    _counted = all.str();
    // Calibration points the text may create: never more than its bytes,
    // as every point is written on a line of its own.
    _pointBudget = all.len();
  }

  bool run();

 private:
  void _marker(int code, const UtilToken& line);
  void _beginBlock(int code, index_t k, const UtilToken& line);
  bool _selectOpen();
  // Called after each accepted count of stages, hosts or racks. It reports only a block that was
  // being filled and has now lost its record; a block already skipped was reported when it began.
  void _reselect(const UtilToken& line) {
    const bool wasOpen = _table != noitems;
    if (!_selectOpen() && wasOpen)
      _drop(line, "the open block no longer exists; its items are skipped");
  }
  void _calData(const UtilToken& line);
  void _drop(const UtilToken& line, const char* why);
  // Table, record and probe change only together, so items never go through one table into a
  // record of another type. The probe is set only inside a probe block that has a record.
  void _select(const UtilStructInfo::item_t* table, void* record, probe_t* probe) {
    _table = table;
    _record = record;
    _probe = probe;
  }

  TavaConfig& _cfg;
  UtilScanner& _scanner;
  UtilString* _problems;
  // Reading starts outside any block, with the configuration's own items.
  const UtilStructInfo::item_t* _table = configitems;
  void* _record = &_cfg;
  probe_t* _probe = nullptr;
  int _openCode = -1;  // the open block's marker, -1 for none
  index_t _openIndex = 0;
  // Once set it stays set, and run() then returns false even if the text is complete.
  bool _dropped = false;
  index_t _pointBudget = 0;
  // Moves forward together with _line: _line is the number of the line that _counted points into.
  const char* _counted = nullptr;  // text counted for line numbers so far
  index_t _line = 1;
  index_t _reports = 0;
};

// Alternates between two steps: the scan stores items through the current table until it meets a
// marker, then _marker() chooses the table and record for the next scan. True means that "End
// Configuration" was reached and nothing was dropped.
bool TavaConfigText::reader_t::run() {
  while (!_scanner.done()) {
    const int code = API_UtilStructInfoScan(_table, _record, _scanner, UtilToken(ends));
    if (code < 0)
      break;
    const UtilToken line = _scanner.last();
    // Stops right after the end line, so whatever follows the configuration, such as the data
    // behind a file header, is left to the caller.
    if (code == END_CONFIGURATION)
      return !_dropped;
    _marker(code, line);
  }
  // The empty token tells _drop() that there is no line to quote.
  _drop(UtilToken(), "the text ends without \"End Configuration\"");
  return false;
}

void TavaConfigText::reader_t::_marker(int code, const UtilToken& line) {
  // Worked out for each marker, but used only by the count and Begin lines; for a calibration
  // point the last word is "}", which is no number.
  const index_t k = getCount(UtilScanner(line));
  switch (code) {
    case NUM_STAGES:
      // A count that is no number arrives as NONE and is refused here as out of range. At least
      // one stage is required, as in removeStage().
      if (k < 1 || k > TavaConfig::MAX_COUNT) {
        _drop(line, "the number of stages must be 1 to 4095");
      } else {
        _cfg._stages.size(k);
        // The open block's record may have moved, so the pointer is fetched anew before another
        // item is stored.
        _reselect(line);
      }
      break;
    case NUM_HOSTS:
      if (k > TavaConfig::MAX_COUNT) {
        _drop(line, "the number of hosts must be 0 to 4095");
      } else {
        _cfg._daqs.size(k);
        _reselect(line);
      }
      break;
    case NUM_RACKS:
      if (k > TavaConfig::MAX_COUNT) {
        _drop(line, "the number of racks must be 0 to 4095");
      } else {
        _cfg._racks.size(k);
        _reselect(line);
      }
      break;
    case NUM_CALDATA:
      // _probe is also null inside a probe block that is being skipped, so its calibration lines
      // are reported here too.
      if (!_probe) {
        _drop(line, "a calibration count outside a probe block");
      } else if (k > TavaConfig::MAX_COUNT) {
        _drop(line, "the number of calibration points must be 0 to 4095");
      } else {
        const index_t had = _probe->calData.size();
        // Without this limit a short text could claim 4095 points for each of many probes and use
        // up memory. Only growth is charged: going from 10 to 30 points costs 20.
        if (k > had && k - had > _pointBudget) {
          _drop(line, "more calibration points than the text can hold");
          break;
        }
        // Shrinking gives nothing back, so repeated counts cannot get round the limit.
        if (k > had)
          _pointBudget -= k - had;
        const index_t n = _probe->calData.size(k);
        // New points start at zero, since the text may announce more than it lists. The loop runs
        // to the size the array really reached.
        for (index_t i = had; i < n; ++i)
          _probe->calData[i] = {0, 0, 0};
      }
      break;
    case CALDATA:
      _calData(line);
      break;
    case BEGIN_STAGE:
    case BEGIN_HOST:
    case BEGIN_RACK:
    case BEGIN_CHANNEL:
    case BEGIN_RELAY:
    case BEGIN_PROBE:
      _beginBlock(code, k, line);
      break;
    default:  // End Stage .. End Probe, whichever block is open
      _openCode = -1;
      // Items after an End line belong to the configuration again.
      _select(configitems, &_cfg, nullptr);
      break;
  }
}

// A Begin line replaces the open block even if no End line came before it. An unreadable index is
// NONE, which is not below any count, so that block is skipped as well.
void TavaConfigText::reader_t::_beginBlock(int code, index_t k, const UtilToken& line) {
  _openCode = code;
  _openIndex = k;
  if (!_selectOpen())
    _drop(line, "the block's index is beyond its count; its items are skipped");
}

// Points the reader at the open block's record, or at nothing when its index
// is not below its count. Run again after every count line: resizing an
// array moves its records.
bool TavaConfigText::reader_t::_selectOpen() {
  TavaConfig& c = _cfg;
  const index_t k = _openIndex;
  index_t count = 0;
  // The count is found first, so a single range check covers all six kinds before any record is
  // fetched.
  switch (_openCode) {
    case BEGIN_STAGE:
      count = c.numStages();
      break;
    case BEGIN_HOST:
      count = c.numDaqs();
      break;
    case BEGIN_RACK:
      count = c.numRacks();
      break;
    case BEGIN_CHANNEL:
      count = c.numChannels();
      break;
    case BEGIN_RELAY:
      count = c.numRelays();
      break;
    case BEGIN_PROBE:
      count = c.numProbes();
      break;
    default:  // no block open
      _select(configitems, &c, nullptr);
      return true;
  }
  if (k >= count) {
    // The items go nowhere, but _openCode and _openIndex stay. If a later count line makes room,
    // the block is filled from there on: stage 3 with a count of 2 is skipped until "numStages =
    // 5" arrives.
    _select(noitems, &c, nullptr);
    return false;
  }
  switch (_openCode) {
    case BEGIN_STAGE:
      _select(stageitems, &c._stage(k), nullptr);
      break;
    case BEGIN_HOST:
      _select(daqitems, &c._daq(k), nullptr);
      break;
    case BEGIN_RACK:
      _select(rackitems, &c._rack(k), nullptr);
      break;
    case BEGIN_CHANNEL:
      _select(channelitems, &c._channel(k), nullptr);
      break;
    case BEGIN_RELAY:
      _select(relayitems, &c._relay(k), nullptr);
      break;
    default:
      // Passed twice: as the record for the plain items and as the probe that takes the
      // calibration lines.
      _select(probeitems, &c._probe(k), &c._probe(k));
      break;
  }
  return true;
}

void TavaConfigText::reader_t::_calData(const UtilToken& line) {
  if (!_probe) {
    _drop(line, "a calibration point outside a probe block");
    return;
  }
  UtilToken tok[10];
  UtilScanner s(line);
  // Blanks and commas only separate, while brackets, braces and "=" are tokens themselves. A point
  // therefore has ten: the name, "[", the index, "]", "=", "{", three numbers and "}".
  const index_t n = s.scan(tok, 10, " \t,", "=[]{}", true, 0, 0);
  // The order of the tests matters: the token count comes first, so no later test looks at a token
  // that was not filled.
  const bool shaped = n == 10 && tok[0] == UtilToken("calData") && tok[1] == UtilToken("[") && tok[2].isInteger(10) &&
                      tok[3] == UtilToken("]") && tok[4] == UtilToken("=") && tok[5] == UtilToken("{") &&
                      UtilToken::isNumeric(tok + 6, 3) && tok[9] == UtilToken("}");
  if (!shaped) {
    _drop(line, "a calibration point of the wrong shape");
    return;
  }
  // An index that cannot be converted becomes -1 and is refused with the negative ones.
  const int64_t i = tok[2].integerValue64(-1, 10);
  if (i < 0 || uint64_t(i) >= _probe->calData.size()) {
    _drop(line, "a calibration point beyond the probe's count");
    return;
  }
  // Points may come in any order, and a repeated index overwrites the earlier point.
  _probe->calData[index_t(i)] = {tok[6].numericValue(0), tok[7].numericValue(0), tok[8].numericValue(0)};
}

void TavaConfigText::reader_t::_drop(const UtilToken& line, const char* why) {
  // Set before anything can return, so the loss counts even when nobody asked for the list of
  // problems.
  _dropped = true;
  if (!_problems)
    return;
  enum { MAX_REPORTS = 100 };
  // The first 100 problems are listed, the 101st adds a single closing remark, and later ones are
  // only counted.
  if (++_reports > MAX_REPORTS) {
    if (_reports == MAX_REPORTS + 1)
      *_problems += "further problems not listed\n";
    return;
  }
  if (!line.str()) {
    _problems->sprintf("%s\n", why);
    return;
  }
  for (; _counted && _counted < line.str(); ++_counted)
    _line += *_counted == '\n';
  // At most 80 bytes of the line are quoted, which keeps the report short for very long lines.
  _problems->sprintf("line %u: \"%.*s\" ignored: %s\n", _line, int(std::min<index_t>(line.len(), 80)), line.str(), why);
}

bool TavaConfig::_read(UtilScanner& scanner, UtilString* problems) {
  TavaConfigText::reader_t reader(*this, scanner, problems);
  const bool complete = reader.run();
  // Needed even after an incomplete reading: what was accepted stays in the configuration, and its
  // indices and derived fields must fit together.
  _validate();
  return complete;
}

bool TavaConfig::load(UtilScanner& scanner, UtilString* problems) { return _read(scanner, problems); }

// ---- files -----------------------------------------------------------------

// A regular file is replaced only once its successor is complete, so a
// crash or a full disk never leaves a torn configuration behind. Anything
// else (a device, a pipe), and a writable file in a folder that takes no new
// file, is written in place. A symbolic link is followed, so the file it
// names is replaced and the link stays.
static UtilString savedFile(const UtilString& path) {
  // symlink_status looks at the link itself; a plain status would follow it and never report one.
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path.text(), ec)))
    return path;
  // canonical fails when the link's target does not exist; the path is then used as given.
  const std::filesystem::path resolved = std::filesystem::canonical(path.text(), ec);
  return ec ? path : UtilString(resolved.c_str());
}

// The result tells save() how to proceed: the path itself means writing in place, any other name
// means writing there and renaming afterwards.
static UtilString savingName(const UtilString& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path.text(), ec);
  // Renaming onto a device or a pipe would put a regular file in its place, so these are written
  // directly.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return path;
  if (std::filesystem::is_regular_file(status)) {
    std::filesystem::path folder = std::filesystem::path(path.text()).parent_path();
    // A bare file name has no parent part, and its folder is the current one.
    if (folder.empty())
      folder = ".";
    // Creating a file needs both write and search permission on the folder. AT_EACCESS asks with
    // the effective ids, the ones that count when the file is opened.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        ::faccessat(AT_FDCWD, path.text(), W_OK, AT_EACCESS) == 0)
      return path;
  }
  // The new name lies in the same folder, so the later rename does not have to cross file systems.
  return path + ".new";
}

// The successor keeps the owner, group and access rights of the file it
// replaces, as far as the process may set them.
static void keepAttributes(const UtilString& from, const UtilString& to) {
  struct stat st;
  // On a first save there is nothing to copy from, and the new file keeps the rights it was
  // created with.
  if (::stat(from.text(), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  // Giving a file to another owner usually needs privilege, so the group alone is tried next; an
  // owner of -1 means unchanged. The access rights follow last because chown may clear the
  // set-user-ID and set-group-ID bits.
  if (::chown(to.text(), st.st_uid, st.st_gid) != 0) {
    const int groupOnly = ::chown(to.text(), uid_t(-1), st.st_gid);
    (void)groupOnly;  // failing that too, it keeps the process's own: still saved
  }
  ::chmod(to.text(), st.st_mode & 07777);
}

bool TavaConfig::save(const UtilString& where) {
  const UtilString path = savedFile(where);
  const UtilString target = savingName(path);
  // Opened before any field changes, so a failure here leaves the configuration as it was.
  File64 file(target, "w");
  if (!file.opened())
    return false;
  // Kept so that a failed save can be undone in memory.
  const bool wasChanged = _isChanged;
  const int32_t oldRevision = _revision;
  const UtilTime64 oldModification = _modificationTime;
  // Has to happen before the text is made, which contains both values. Changes saved at revision 7
  // are stored as 8; saving again without an edit keeps 8 and its time.
  if (_isChanged) {
    _isChanged = false;
    ++_revision;
    _modificationTime = UtilTime64::systemTime();
  }
  const UtilString text = save(0);
  const bool written = file.fwrite(text.text(), 1, text.len()) == text.len();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, because buffered data may fail to reach the disk only then.
  bool saved = file.fclose() && written;
  // Owner and rights are set before the rename, so the file never appears under its final name
  // with the wrong ones.
  if (target != path) {
    if (saved)
      keepAttributes(path, target);
    // rename replaces the old file in one step; until then the old file is untouched.
    saved = saved && ::rename(target.text(), path.text()) == 0;
    if (!saved)
      ::unlink(target.text());
  }
  if (saved)
    return true;
  // Not saved: the configuration still holds unsaved changes.
  _isChanged = wasChanged;
  // The number goes back as well, so a failed attempt uses up no revision.
  _revision = oldRevision;
  _modificationTime = oldModification;
  return false;
}

namespace {

// The whole of an open file: read to the end rather than trusting the
// reported size, which a file being written or a special file may not give.
std::string readWhole(File64& file, UtilString* problems) {
  std::string buf;
  // The limit is the largest value of a signed 32-bit integer, so the length also fits the index_t
  // it is converted to later.
  enum : size_t { CHUNK = 65536, MAX_TEXT = 0x7FFFFFFF };
  const int64_t reported = file.fsize();
  // The reported size only saves reallocations; a wrong one does not affect what is read.
  if (reported > 0)
    buf.reserve(size_t(std::min<int64_t>(reported, MAX_TEXT)));
  char chunk[CHUNK];
  size_t n = 0;
  // The last request is cut to the room left, so the buffer never exceeds the limit. A read that
  // returns nothing ends the loop.
  while (buf.size() < MAX_TEXT && (n = file.fread(chunk, 1, std::min<size_t>(CHUNK, MAX_TEXT - buf.size()))) > 0)
    buf.append(chunk, n);
  if (buf.size() >= MAX_TEXT && problems)
    *problems += "the file is too large: only its first 2 GiB are read\n";
  return buf;
}

// Why a text is no configuration at all, empty when it may be one: a
// configuration is text (no zero byte) whose first line that is not blank
// is "Begin Configuration"; what comes after that is the reader's to judge.
UtilString notAConfiguration(const std::string& text) {
  const size_t zero = text.find('\0');
  if (zero != std::string::npos)
    return UtilString(0, "holds binary data (a zero byte at offset %zu)", zero);
  // The carriage return counts as blank, so files with CRLF line ends are accepted.
  const char* blank = " \t\r\f\v";
  unsigned number = 1;
  for (size_t at = 0; at < text.size(); ++number) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const size_t first = text.find_first_not_of(blank, at);
    // In a blank line the search stops at the line end itself, or finds nothing at all in the last
    // line; both fail this test.
    if (first < end) {
      // The line holds at least one character that is not blank, so this search cannot fall back
      // before "first".
      const size_t last = text.find_last_not_of(blank, end - 1);
      const std::string_view line(text.data() + first, last + 1 - first);
      if (line == "Begin Configuration")
        return UtilString();
      return UtilString(0, "line %u \"%.*s\" is not \"Begin Configuration\"", number,
                        int(std::min<size_t>(line.size(), 80)), line.data());
    }
    // Steps over the line end; after a last line without one, this passes the size and ends the
    // loop.
    at = end + 1;
  }
  return UtilString("is empty");
}

}  // namespace

// True means that the file was opened and its text handed to the reader. Whether the text was
// complete shows only in "problems", unlike in load() from a scanner, which returns exactly that.
bool TavaConfig::load(const UtilString& path, UtilString* problems) {
  // Only a regular file holds a configuration: a FIFO would block the
  // open for ever and a device such as /dev/zero never ends.
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.text(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  File64 file(path, "r");
  if (!file.opened())
    return false;
  const std::string buf = readWhole(file, problems);
  // The buffer has to outlive the scanner, which works on its bytes.
  UtilScanner scanner(buf.data(), index_t(buf.size()));
  _read(scanner, problems);
  return true;
}

// Stricter than load(): a text that does not start as a configuration is refused, and "why" gets a
// phrase that can follow the file's name.
bool TavaConfig::loadFile(const UtilString& path, UtilString& why) {
  // A FIFO would block the open for ever and a device may never end.
  struct stat st;
  // A missing path or a directory passes this test, so that fopenToRead() can give the reason.
  if (::stat(path.text(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    why = "is not a regular file";
    return false;
  }
  File64 file;
  if (!file.fopenToRead(path, why))
    return false;
  const std::string buf = readWhole(file, nullptr);
  // Checked before _read(), so a wrong file leaves the present configuration untouched. This also
  // empties "why" when there is nothing to object to.
  why = notAConfiguration(buf);
  if (why.len())
    return false;
  UtilScanner scanner(buf.data(), index_t(buf.size()));
  // Lines dropped by the reader are neither listed nor turned into a failure here.
  _read(scanner, nullptr);
  return true;
}
