// The configuration model: defaults, accessors, copying, the change hook and
// the repairs that rebuilding the derived fields makes.
#include "TavaConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <cmath>

namespace {

using C = TavaConfig;
using probe_t = C::probe_t;
using relay_t = C::relay_t;

// Counts the change hook's calls and what it saw.
class CountingConfig : public TavaConfig {
 public:
  using TavaConfig::TavaConfig;
  using TavaConfig::operator=;
  // Counting begins once the base class has been built: a virtual call made inside the base
  // constructor runs the base version, not this override.
  int calls = 0;
  // Optional. An empty std::function throws when called, so the hook tests it first.
  std::function<void(const CountingConfig&)> onChange;

 protected:
  // The count goes up before the callback runs, so a callback that reads it sees the current call
  // included. The callback gets a const reference and so cannot start another edit through it.
  void _onChange() override {
    ++calls;
    if (onChange)
      onChange(*this);
  }
};

// Loads a text into a fresh configuration (the way callers take outside text).
TavaConfig fromText(const char* text) {
  TavaConfig c;
  UtilScanner s(text);
  c.load(s);
  // The compiler may build the result in place or go through the copy or move constructor. Tests
  // that compare addresses inside the returned configuration hold either way only if its internal
  // pointers lead to its own records.
  return c;
}

TEST(TavaConfigDefaults, NewConfigurationHasOneDefaultStageAndNoEquipment) {
  // Read before construction, so the creation time can be equal or later but not earlier.
  const uint64_t before = UtilTime64::systemTime();
  TavaConfig c;
  EXPECT_EQ(c.numStages(), 1u);
  EXPECT_EQ(c.numDaqs(), 0u);
  EXPECT_EQ(c.numRacks(), 0u);
  EXPECT_EQ(c.numProbes(), 0u);
  EXPECT_EQ(c.numRelays(), 0u);
  EXPECT_EQ(c.numChannels(), 0u);
  EXPECT_EQ(c.numActives(), 0u);
  EXPECT_EQ(c.revision(), 0);
  EXPECT_FALSE(c.changed());

  const C::stage_t& s = c.stage(0);
  EXPECT_EQ(s.name, "Stage1");
  EXPECT_EQ(s.userName.len(), 0u);
  EXPECT_EQ(s.blades, 50);
  EXPECT_EQ(s.diameter, 1000);
  EXPECT_EQ(s.oprToBlade0, 0);
  // These values are all exact in binary floating point, so plain equality is enough here.
  const double levels[] = {0.5, 1, 4, 5, 2, 5, 2, 5};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(s.alarmLevels[i], levels[i]) << i;
  EXPECT_EQ(s.lowAlarm, 0.5);
  EXPECT_EQ(s.dynamicAlarm, 5);
  EXPECT_EQ(s.clearanceHysteresis, 1);
  EXPECT_EQ(s.staticHysteresis, 1);
  EXPECT_EQ(s.dynamicHysteresis, 1);
  EXPECT_EQ(s.index, 0u);
  EXPECT_EQ(s.parent, &c);

  // Names from the creation time and this machine's name.
  EXPECT_GE(uint64_t(c.creationTime()), before);
  EXPECT_EQ(c.modificationTime(), c.creationTime());
  // Times are in microseconds and the names use whole seconds; integer division drops the rest, so
  // 5999999 gives 5. Working from the stored creation time, not a second clock reading, keeps the
  // test from failing when a second ends in between.
  const unsigned long secs = uint64_t(c.creationTime()) / 1000000u;
  EXPECT_EQ(c.name(), UtilString(0, "TQ%lu", secs));
  // The buffer is zeroed and the call is told it is one byte shorter, so the last byte stays zero.
  // POSIX does not promise a terminator when a name is cut short.
  char host[HOST_NAME_MAX + 1] = {};
  gethostname(host, sizeof(host) - 1);
  EXPECT_EQ(c.fullName(), UtilString(0, "TQ-%s-%lu", host, secs));
}

TEST(TavaConfigDefaults, SettingsMatchTheFactoryTables) {
  TavaConfig c;
  EXPECT_EQ(c.revAveraging(), 100u);
  EXPECT_EQ(c.sampleRate(), 1e7);
  // The sample time is the reciprocal of the sample rate. 1e-7 has no exact binary form, so this
  // check allows a few units of rounding, while 1e7 is exact and is compared directly.
  EXPECT_DOUBLE_EQ(c.sampleTime(), 1e-7);
  EXPECT_EQ(c.lowSpeedFilter(), 60);
  EXPECT_EQ(c.lowSpeedUpdate(), 2);
  EXPECT_EQ(c.minUpdateInterval(), 0.05);
  EXPECT_EQ(c.alarmMode(), C::ALARM_BOTH);

  const C::maintainer_t& m = c.maintainer();
  // Lengths cannot be negative, so a total of zero means all four strings are empty.
  EXPECT_EQ(m.name.len() + m.phone.len() + m.email.len() + m.notes.len(), 0u);
  EXPECT_EQ(m.adminPassword, 0u);
  EXPECT_EQ(m.userPassword, 0u);

  const C::engine_t& e = c.engine();
  EXPECT_EQ(e.name.len() + e.location.len() + e.manufacturer.len() + e.serialNumber.len(), 0u);
  EXPECT_EQ(e.minLockSpeed, 200);
  EXPECT_EQ(e.maximumSpeed, 4000);
  EXPECT_EQ(e.maxSpeedRate, 500);
  EXPECT_FALSE(e.counterClockwise);
  EXPECT_EQ(e.units, 0);

  const C::advanced_t& a = c.advanced();
  EXPECT_TRUE(a.oscAutoSwitchEnable && a.acAutoSwitchEnable && a.oscReTuneEnable);
  EXPECT_EQ(a.oscAutoSwitchMinBps, 50);
  EXPECT_EQ(a.oscAutoSwitchMaxBps, 100);
  EXPECT_EQ(a.acAutoSwitchMinBps, 50);
  EXPECT_EQ(a.acAutoSwitchMaxBps, 100);
  EXPECT_EQ(a.oscReTuneInterval, 3600);
  EXPECT_TRUE(c.defaultAdvanced());

  const C::storage_t& st = c.storage();
  EXPECT_EQ(st.fullRateNumFiles, 480);
  EXPECT_EQ(st.mediumTermNumFiles, 540);
  EXPECT_EQ(st.longTermNumFiles, 1460);
  EXPECT_EQ(st.manualEnable, 3);
  EXPECT_FALSE(st.startStopEnable);
  EXPECT_EQ(st.fullRateDuration, 43200);
  // Exact comparison with 0.1 works only while the field holds a double; a float 0.1 widened to
  // double is a different number.
  EXPECT_EQ(st.fullRateScopeInterval, 0.1);
  EXPECT_EQ(st.mediumTermDuration, 7776000);
  EXPECT_EQ(st.mediumTermRevInterval, 1);
  EXPECT_EQ(st.mediumTermScopeInterval, 60);
  EXPECT_EQ(st.longTermDuration, 63072000);
  EXPECT_EQ(st.longTermRevInterval, 60);
  EXPECT_EQ(st.longTermScopeInterval, 600);
  EXPECT_EQ(st.startMinSpeed, 200);
  EXPECT_EQ(st.startMaxSpeed, 2800);
  EXPECT_EQ(st.stopMinSpeed, 150);
  EXPECT_EQ(st.stopMaxSpeed, 2900);
  EXPECT_EQ(st.startStopEventLength, 10);
  // 5 * 1024 * 1024 * 1024, written as a floating-point literal because it does not fit in 32
  // bits.
  EXPECT_EQ(st.startStopDiskUsage, 5368709120.0);
  EXPECT_EQ(st.manualDiskUsage, 5368709120.0);
}

TEST(TavaConfigDefaults, NewBoardAndNewRackHoldTheirTableValues) {
  TavaConfig c;
  // Set before the rack exists and to values unlike the stage defaults. The check for l + 1 below
  // then shows that new probes take their levels from stage 0 as it stands, not from the default
  // table.
  c.stageAlarms(0, 1, 2, 3, 4, 5, 6, 7, 8);
  c.insertDaq(0, "acq1");
  c.insertRack(0, "rack1");
  const C::daq_t& d = c.daq(0);
  EXPECT_EQ(d.hostName, "acq1");
  EXPECT_EQ(d.name, "Daq1");
  EXPECT_TRUE(d.oncePerRev);
  EXPECT_TRUE(d.isMaster);
  EXPECT_FALSE(d.hasClock);
  for (const C::channel_t& ch : d.channels) {
    EXPECT_EQ(ch.range, C::channel_t::RANGE_AUTO);
    EXPECT_EQ(ch.coupling, C::channel_t::COUPLING_DC);
  }
  const C::rack_t& r = c.rack(0);
  EXPECT_EQ(r.hostName, "rack1");
  EXPECT_EQ(r.name, "Rack1");
  // One rack brings twelve probes and twelve relays, at indices 0 to 11.
  for (index_t i = 0; i < 12; ++i) {
    const probe_t& p = c.probe(i);
    EXPECT_FALSE(p.present);
    EXPECT_EQ(p.demodulator, TavaDemodulator(3, 4, 2, 2, false));
    EXPECT_EQ(p.demodulator.status, TavaDemodulator::STATUS_NO_CARRIER);
    EXPECT_FALSE(p.oscillator.validCrc());
    EXPECT_EQ(p.oscillator._data[20], ' ');
    EXPECT_EQ(p.radialPosition + p.axialPosition + p.setBack, 0);
    EXPECT_EQ(p.stageIndex, 0u);
    EXPECT_TRUE(p.stageAlarms);
    for (int l = 0; l < 8; ++l)
      EXPECT_EQ(p.alarmLevels[l], l + 1);
    EXPECT_EQ(p.channelIndex, C::NONE);
    EXPECT_EQ(p.type, probe_t::TYPE_CAPACITANCE);
    EXPECT_EQ(p.calMode, probe_t::CALMODE_DEFAULT);
    EXPECT_EQ(p.calGain, TavaDemodulator::GAIN_NORMAL);
    EXPECT_EQ(p.calDate, "N/A");
    EXPECT_EQ(p.calDiscSerialNo, "N/A");
    EXPECT_EQ(p.calComments.len(), 0u);
    // An assertion rather than an expectation: the lines below index both entries, and a shorter
    // table would be read out of bounds. The two entries form a straight line from 0 to 5 on which
    // clearance, rms and dns are equal.
    ASSERT_EQ(p.calData.size(), 2u);
    EXPECT_EQ(p.calData[0].clearance + p.calData[0].rms + p.calData[0].dns, 0);
    EXPECT_EQ(p.calData[1].clearance, 5);
    EXPECT_EQ(p.calData[1].rms, 5);
    EXPECT_EQ(p.calData[1].dns, 5);
    EXPECT_EQ(c.relay(i).usage, relay_t::RELAY_UNUSED);
    EXPECT_EQ(c.relay(i).sourceIndex, C::NONE);
  }
  // The number is the rack number followed by a two-digit position counted from 1, so index 0
  // gives 101, index 9 gives 110 and index 11 gives 112.
  EXPECT_EQ(c.probe(0).name, "Probe101");
  EXPECT_EQ(c.probe(11).name, "Probe112");
  EXPECT_EQ(c.relay(9).name, "Relay110");
}

TEST(TavaConfigAccessors, UnitsScaleAndName) {
  // The scale is the number of units in one millimetre: an inch is 25.4 mm, so inches use 1 / 25.4
  // and mils 1000 / 25.4.
  struct {
    unsigned unit;
    double scale;
    const char* name;
  } const rows[] = {{0, 1.0, "mm"}, {1, 39.37007874015748, "mils"}, {2, 0.03937007874015748, "in"}};
  TavaConfig c;
  for (const auto& r : rows) {
    EXPECT_EQ(C::unitScale(r.unit), r.scale);
    EXPECT_STREQ(C::unitName(r.unit), r.name);
    // Settings blocks are changed by taking a copy, editing it and storing the whole block back.
    // The member accessors must then agree with the static ones for the stored unit.
    C::engine_t e = c.engine();
    e.units = uint8_t(r.unit);
    c.engine(e);
    EXPECT_EQ(c.unitScale(), r.scale);
    EXPECT_STREQ(c.unitName(), r.name);
  }
}

TEST(TavaConfigAccessors, PasswordStateFromTheTwoHashes) {
  // A zero hash means no password. Two equal hashes also count as neither being set, which is why
  // 9 and 9 give false twice.
  struct {
    uint64_t admin, user;
    bool adminSet, userSet;
  } const rows[] = {
      {0, 0, false, false}, {5, 0, true, false}, {0, 7, false, true}, {5, 7, true, true}, {9, 9, false, false}};
  for (const auto& r : rows) {
    TavaConfig c;
    C::maintainer_t m;
    m.adminPassword = r.admin;
    m.userPassword = r.user;
    c.maintainer(m);
    EXPECT_EQ(c.adminPassword(), r.adminSet) << r.admin << " " << r.user;
    EXPECT_EQ(c.userPassword(), r.userSet) << r.admin << " " << r.user;
  }
}

TEST(TavaConfigAccessors, MasterDaqIsTheFirstFlaggedBoard) {
  TavaConfig none;
  EXPECT_EQ(none.masterDaq(), C::NONE);
  // Loaded from text because inserting the first board already makes it the master; text can leave
  // board 0 unflagged and flag two others. With boards 1 and 2 both flagged, the lower index wins.
  const TavaConfig c = fromText(
      "numStages = 1\nnumHosts = 3\n"
      "Begin Host 0\nisMaster = FALSE\nEnd Host\n"
      "Begin Host 1\nisMaster = TRUE\nEnd Host\n"
      "Begin Host 2\nisMaster = TRUE\nEnd Host\nEnd Configuration\n");
  EXPECT_EQ(c.masterDaq(), 1u);
}

TEST(TavaConfigAccessors, RelayClassificationByUsageRange) {
  // Alarm usages run from 16 to 23, stage usages from 32 to 39 and probe usages from 64 to 71. The
  // rows take both ends of each range and the value just after it, so widening a range by one at
  // the top fails here.
  struct {
    int usage;
    bool alarm, stage, probe;
  } const rows[] = {{0, false, false, false},  {1, false, false, false},  {2, false, false, false},
                    {15, false, false, false}, {16, true, false, false},  {23, true, false, false},
                    {24, false, false, false}, {31, false, false, false}, {32, false, true, false},
                    {39, false, true, false},  {40, false, false, false}, {64, false, false, true},
                    {71, false, false, true},  {72, false, false, false}};
  for (const auto& r : rows) {
    relay_t rl;
    rl.usage = relay_t::usage_t(r.usage);
    EXPECT_EQ(C::relayIsAlarm(rl), r.alarm) << r.usage;
    EXPECT_EQ(C::relayIsStage(rl), r.stage) << r.usage;
    EXPECT_EQ(C::relayIsProbe(rl), r.probe) << r.usage;
  }
  TavaConfig c;
  c.insertRack(0);
  c.relayUsage(3, relay_t::RELAY_STAGE_HIGH_ALARM, 0);
  EXPECT_TRUE(c.relayIsStage(3));
  EXPECT_FALSE(c.relayIsAlarm(3));
  // Relay 2 still has the unused usage that inserting the rack gave it.
  EXPECT_FALSE(c.relayIsProbe(2));
}

// ---- copying -----------------------------------------------------------------

TEST(TavaConfigCopy, CopyEqualsSourceAndPointsIntoItsOwnRecords) {
  CountingConfig src;
  src.minUpdateInterval(0.25);
  src.insertStage(1);
  // The board, the rack and the second stage must exist before the lines below can refer to
  // channel 2, probe 5 and stage 1.
  src.insertDaq(0, "acq");
  src.insertRack(0, "rack");
  src.probeChannel(5, 2);
  src.probeStage(5, 1);
  src.relayUsage(0, relay_t::RELAY_PROBE_LOW_ALARM, 5);
  const int hookCalls = src.calls;

  // Equal saved text shows that the settings match but says nothing about addresses. The pointer
  // checks below cover that: a pointer still leading into the source would dangle once the source
  // is destroyed.
  const TavaConfig copy(src);
  EXPECT_EQ(copy.save(), src.save());
  EXPECT_EQ(copy.minUpdateInterval(), 0.25);
  EXPECT_EQ(copy.changed(), src.changed());
  EXPECT_EQ(copy.numActives(), 1u);
  // Probe 5 is the only probe with a channel, so it is the single entry in the active list.
  EXPECT_EQ(&copy.active(0), &copy.probe(5));
  EXPECT_EQ(copy.probe(5).channel, &copy.channel(2));
  EXPECT_EQ(copy.channel(2).probe, &copy.probe(5));
  EXPECT_EQ(copy.probe(5).stage, &copy.stage(1));
  EXPECT_EQ(copy.probe(5).parent, &copy.rack(0));
  EXPECT_EQ(copy.relay(0).probe, &copy.probe(5));
  EXPECT_EQ(copy.stage(1).parent, &copy);
  EXPECT_EQ(copy.stage(1).active[0], &copy.probe(5));

  CountingConfig target;
  // The cast selects the base class assignment. A plain assignment between two CountingConfig
  // objects would use the derived class's implicit one, which also copies the call count and the
  // callback, and the zero check below would then fail.
  static_cast<TavaConfig&>(target) = src;
  EXPECT_EQ(target.save(), src.save());
  EXPECT_EQ(target.calls, 0);  // assignment is not an edit
  EXPECT_EQ(src.calls, hookCalls);
}

TEST(TavaConfigCopy, ProbeDemodulatorIsClampedAndStatusNotTaken) {
  probe_t src;
  // None of these four numbers survives a copy: the result has to compare equal to a default
  // demodulator.
  src.demodulator.osc = TavaDemodulator::osc_t(7);
  src.demodulator.gain = TavaDemodulator::gain_t(-1);
  src.demodulator.ac = TavaDemodulator::ac_t(9);
  src.demodulator.filter = TavaDemodulator::filter_t(5);
  src.demodulator.status = TavaDemodulator::STATUS_LOCKED;

  const probe_t copied(src);
  EXPECT_EQ(copied.demodulator, TavaDemodulator(false));
  EXPECT_EQ(copied.demodulator.status, TavaDemodulator::STATUS_NO_CARRIER);

  probe_t assigned;
  assigned.demodulator.status = TavaDemodulator::STATUS_CARRIER_OUT_RANGE;
  assigned = src;
  // This equality holds although the status differs from that of the copied probe above, so
  // comparing demodulators leaves the status out. That is why the status has its own check each
  // time.
  EXPECT_EQ(assigned.demodulator, TavaDemodulator(false));
  EXPECT_EQ(assigned.demodulator.status, TavaDemodulator::STATUS_CARRIER_OUT_RANGE);
}

// ---- change hook -------------------------------------------------------------

TEST(TavaConfigChange, EditsCallTheHookButStoringAnImageDoesNot) {
  CountingConfig c;
  EXPECT_EQ(c.calls, 0);  // construction is not an edit
  EXPECT_FALSE(c.changed());
  c.insertRack(0);
  EXPECT_EQ(c.calls, 1);
  EXPECT_TRUE(c.changed());
  c.probeOscillator(0, TavaOscillator());
  EXPECT_EQ(c.calls, 1);
  // New probes start with stageAlarms set, so moving one makes two calls: 1 + 2 = 3.
  c.probeStage(0, 0);  // stage alarms follow: probeAlarms calls it once more
  EXPECT_EQ(c.calls, 3);
}

TEST(TavaConfigChange, RelayUsageHookSeesTheNewUsageBeforeTheRebuild) {
  CountingConfig c;
  c.insertRack(0);
  bool sawUsage = false;
  // Starts as a non-null address so that the null check below can pass only if the callback ran
  // and overwrote it.
  const void* sawSource = &c;
  // Installed after the rack is inserted, so only the relay edit reaches it. A hook may read the
  // new usage but must not rely on derived pointers such as the relay's stage, which are brought
  // up to date after it returns.
  c.onChange = [&](const CountingConfig& cfg) {
    sawUsage = cfg.relay(0).usage == relay_t::RELAY_STAGE_LOW_ALARM;
    sawSource = cfg.relay(0).stage;
  };
  c.relayUsage(0, relay_t::RELAY_STAGE_LOW_ALARM, 0);
  EXPECT_TRUE(sawUsage);
  EXPECT_EQ(sawSource, nullptr);  // the derived pointer of the previous state
  EXPECT_EQ(c.relay(0).stage, &c.stage(0));
}

// ---- repairs made by rebuilding the derived fields ----------------------------

TEST(TavaConfigValidate, RepairsIndicesThatNameNothing) {
  // With two stages, one board and one rack, the valid indices are stages 0 to 1, channels 0 to 3
  // and probes 0 to 11. The text names values on both sides of these limits.
  const TavaConfig c = fromText(
      "numStages = 2\nnumHosts = 1\nnumRacks = 1\n"
      "Begin Probe 0\nchannelIndex = 3\nstageIndex = 9\nEnd Probe\n"
      "Begin Probe 1\nchannelIndex = 3\nstageIndex = -1\nEnd Probe\n"
      "Begin Probe 2\nchannelIndex = 4\nEnd Probe\n"
      "Begin Relay 0\nusage = \"RELAY_STAGE_LOW_ALARM\"\nsourceIndex = 2\nEnd Relay\n"
      "Begin Relay 1\nusage = \"RELAY_PROBE_LOW_ALARM\"\nsourceIndex = 12\nEnd Relay\n"
      "Begin Relay 2\nusage = \"RELAY_PROBE_LOW_ALARM\"\nsourceIndex = 11\nEnd Relay\n"
      "Begin Relay 3\nusage = \"RELAY_LOW_ALARM\"\nsourceIndex = 1\nEnd Relay\n"
      "End Configuration\n");
  // Stage past the end and none: the last stage.
  EXPECT_EQ(c.probe(0).stageIndex, 1u);
  EXPECT_EQ(c.probe(1).stageIndex, 1u);
  EXPECT_EQ(c.probe(1).stage, &c.stage(1));
  // A channel named twice stays with the lower probe; one past the end is dropped.
  EXPECT_EQ(c.probe(0).channelIndex, 3u);
  EXPECT_EQ(c.probe(0).activeIndex, 0u);
  EXPECT_EQ(c.probe(1).channelIndex, C::NONE);
  EXPECT_EQ(c.probe(1).activeIndex, C::NONE);
  EXPECT_EQ(c.probe(2).channelIndex, C::NONE);
  // The counts follow the repaired indices: probes 0 and 1 both end up in stage 1, but only probe
  // 0 keeps a channel, so that stage has two probes and one active one.
  EXPECT_EQ(c.numActives(), 1u);
  EXPECT_EQ(c.daq(0).numUsed, 1u);
  EXPECT_EQ(c.rack(0).numUsed, 1u);
  EXPECT_EQ(c.stage(1).probes.size(), 2u);
  EXPECT_EQ(c.stage(1).active.size(), 1u);
  // Sources out of range make stage and probe relays unused; others keep their usage.
  EXPECT_EQ(c.relay(0).usage, relay_t::RELAY_UNUSED);
  EXPECT_EQ(c.relay(0).sourceIndex, C::NONE);
  EXPECT_EQ(c.relay(1).usage, relay_t::RELAY_UNUSED);
  EXPECT_EQ(c.relay(2).usage, relay_t::RELAY_PROBE_LOW_ALARM);
  // 11 is the last probe of the single rack, so this source stands, while 12 on the relay before
  // it does not.
  EXPECT_EQ(c.relay(2).probe, &c.probe(11));
  EXPECT_EQ(c.relay(3).usage, relay_t::RELAY_LOW_ALARM);
  // This usage lies outside the stage and probe ranges and takes no source, so the index is
  // cleared although 1 would be a valid stage.
  EXPECT_EQ(c.relay(3).sourceIndex, C::NONE);
  EXPECT_EQ(c.relay(3).stage, nullptr);
}

TEST(TavaConfigValidate, EqualPasswordHashesAreBothCleared) {
  struct {
    // Only equal pairs are cleared. A pair with one zero is unequal, so the password that is set
    // stays.
    uint64_t admin, user, adminAfter, userAfter;
  } const rows[] = {{7, 7, 0, 0}, {7, 8, 7, 8}, {0, 8, 0, 8}, {7, 0, 7, 0}};
  for (const auto& r : rows) {
    // The casts make the arguments match %llu on platforms where uint64_t is unsigned long. The
    // temporary string lives until the end of the full expression, so its text stays valid while
    // it is being loaded.
    const TavaConfig c = fromText(UtilString(0,
                                             "numStages = 1\nmaintainer.adminPassword = %llu\n"
                                             "maintainer.userPassword = %llu\nEnd Configuration\n",
                                             (unsigned long long)r.admin, (unsigned long long)r.user)
                                      .text());
    EXPECT_EQ(c.maintainer().adminPassword, r.adminAfter);
    EXPECT_EQ(c.maintainer().userPassword, r.userAfter);
  }
}

}  // namespace
