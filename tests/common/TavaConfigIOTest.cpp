// The configuration's text form: exact lines, round trips, the reader's
// handling of counts, indices and bad lines, and the file operations.
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "TavaConfig.h"

namespace {

using C = TavaConfig;
using probe_t = C::probe_t;
using relay_t = C::relay_t;
using channel_t = C::channel_t;

// Passes the length along, so that a zero byte inside the text is kept and compared instead of
// ending it.
std::string str(const UtilString& s) { return std::string(s.text(), s.len()); }

// Gives the reader the exact length, which lets damaged texts contain zero bytes. The result is
// true only if no line was refused and the end line was found; problems, if given, receives the
// reasons.
bool loadText(TavaConfig& c, const std::string& text, UtilString* problems = nullptr) {
  UtilScanner s(text.data(), index_t(text.size()));
  return c.load(s, problems);
}

// The lines from `first` up to and including `last` (the first such block).
std::string block(const std::string& text, const std::string& first, const std::string& last) {
  // If the first line is missing, the second search starts at npos and finds nothing either. The
  // empty result then fails the caller's comparison, where substr would have thrown.
  const size_t a = text.find(first);
  const size_t b = text.find(last, a);
  if (a == std::string::npos || b == std::string::npos)
    return "";
  return text.substr(a, b + last.size() - a);
}

// A configuration with every kind of record: several stages, two boards
// with every range and coupling, three racks whose relays take every usage,
// wired probes of both types and both calibration modes, awkward texts.
TavaConfig fullConfig() {
  TavaConfig c;
  // Quotes and a backslash have to be escaped in the text, and the digit behind the backslash must
  // not be taken as part of an escape.
  c.name("Test rig \"B\"\\7");
  c.sampleRate(2.5e6);
  c.lowSpeedFilter(45.5);
  c.lowSpeedUpdate(1.25);
  c.minUpdateInterval(0.1);
  c.alarmMode(C::ALARM_DNS);
  c.revAveraging(33);
  C::maintainer_t m;
  m.name = "Ann";
  m.phone = "+1 555\t0100";
  m.email = "ann@example.org";
  // An item is one line, so the line break, the control byte and the byte beyond ASCII all have to
  // come back from a single quoted text.
  m.notes = "line one\nline two\x01\xff";
  c.maintainer(m);
  // The admin password goes first because it is what authorises setting the user password in the
  // next line.
  c.adminPassword("", "boss");
  c.userPassword("boss", "crew");
  C::engine_t e;
  e.name = "E1";
  e.location = "Cell 3";
  e.manufacturer = "Works";
  e.serialNumber = "SN-42";
  e.minLockSpeed = 150.75;
  e.maximumSpeed = 12000;
  // A value this small shows whether the exponent survives writing and reading; a fixed number of
  // decimals would turn it into 0.
  e.maxSpeedRate = 1e-300;
  e.counterClockwise = true;
  e.units = C::UNIT_MIL;
  c.engine(e);
  C::advanced_t a;
  a.acAutoSwitchEnable = false;
  a.oscReTuneInterval = 0.3;
  c.advanced(a);
  C::storage_t st;
  st.startStopEnable = true;
  st.manualEnable = -2;
  st.manualDiskUsage = 1.5e12;
  c.storage(st);

  c.insertStage(1);
  c.insertStage(2);
  c.stageName(1, "HP \"1\"");
  c.stageBlades(2, 73);
  c.stageDiameter(2, 812.125);
  c.stageOprToBlade0(2, -0.7);
  // Includes a very small level and a negative zero, whose sign must not be lost between two saves
  // if the texts are to be equal.
  c.stageAlarms(2, 0.1, 0.2, 3.3, 4.4, 1e-9, 5.5, -0.0, 6.6);
  c.stageHysteresis(2, 0.01, 0.02, 0.03);

  c.insertDaq(0, "acq-a");
  c.insertDaq(1, "acq-b");
  c.daqName(1, "Second");
  c.daqAltNames(0, "acq-a.local 10.0.0.2");
  c.daqOncePerRev(1, false);
  c.daqHasClock(1, true);
  for (index_t ch = 0; ch < 8; ++ch) {
    // Two boards give channels 0 to 7, enough for ch % 5 to pass through all five ranges while the
    // coupling alternates.
    c.channelRange(ch, channel_t::range_t(ch % 5));
    c.channelCoupling(ch, channel_t::coupling_t(ch % 2));
  }

  for (index_t r = 0; r < 3; ++r)
    c.insertRack(r, UtilString(0, "rack-%u", r).text());
  c.rackName(2, "Spare");
  c.rackAltNames(0, "rack-0.lab");

  // All 27 usages fit into the 36 relays of three racks, one per relay, so the loop ends with the
  // list and the remaining relays stay unused.
  const int usages[] = {0,  1,  2,  16, 17, 18, 19, 20, 21, 22, 23, 32, 33, 34,
                        35, 36, 37, 38, 39, 64, 65, 66, 67, 68, 69, 70, 71};
  int u = 0;
  for (index_t rl = 0; rl < c.numRelays() && u < 27; ++rl, ++u) {
    const int usage = usages[u];
    // Usages from 64 on need a probe as source, those from 32 to 39 a stage, and the lower ones
    // none. Relay 11 has usage 32 and takes stage 11 % 3 = 2; relay 19 has usage 64 and takes
    // probe 19 * 7 % 36 = 25. The factor 7 spreads the sources over all three racks.
    const index_t source = usage >= 64 ? (rl * 7) % 36 : usage >= 32 ? rl % 3 : C::NONE;
    c.relayUsage(rl, relay_t::usage_t(usage), source);
  }

  c.probeName(0, "Tip one");
  c.probeType(1, probe_t::TYPE_LASER);
  c.probePosition(1, 1.2345678901234567, -3.5, 0.25);
  c.probeDemodulator(0, TavaDemodulator(TavaDemodulator::OSC_REDUCED, TavaDemodulator::GAIN_LOW,
                                        TavaDemodulator::AC_SLOW, TavaDemodulator::FILTER_90K, false));
  c.probeDemodulator(1, TavaDemodulator(TavaDemodulator::OSC_OFF, TavaDemodulator::GAIN_HIGH,
                                        TavaDemodulator::AC_NORMAL, TavaDemodulator::FILTER_200K, false));
  c.probeDemodulator(2, TavaDemodulator(TavaDemodulator::OSC_ON, TavaDemodulator::GAIN_MEDIUM, TavaDemodulator::AC_AUTO,
                                        TavaDemodulator::FILTER_400K, false));
  c.probeStage(3, 2);
  // Probe 4 stops following its stage, so its own levels must be stored; probe 3 above follows
  // stage 2 and takes that stage's levels.
  c.probeAlarms(4, false, 1, 2, 3, 4, 5, 6, 7, 8.125);
  c.probeChannel(0, 0);
  // Probe 13 is in the second rack and probe 30 in the third, yet both are wired to the second
  // board, channels 4 to 7. Wiring is not bound to matching rack and board positions.
  c.probeChannel(13, 7);
  c.probeChannel(30, 4);
  c.probeCalMode(1, probe_t::CALMODE_USER);
  c.probeCalGain(1, TavaDemodulator::GAIN_AUTO);
  c.probeCalDate(1, "2024-05-06");
  c.probeCalDiscSerialNo(1, "disc 9");
  c.probeCalComments(1, "by hand, \"careful\"");
  // The table starts with clearances 0 and 5. The two adds make it -0.5, 0, 1.25, 5, and the set
  // then replaces the last point, so all three given points stay in the table.
  c.probeCalPointAdd(1, 1, {1.25, 0.5, 0.75});
  c.probeCalPointAdd(1, 0, {-0.5, -1, 123456.123456});
  // Calibration values are written with six decimals, so the first two both appear as 7.000000 and
  // the third as 0.000000. Loading therefore changes these stored values slightly, but the next
  // text is the same.
  c.probeCalPointSet(1, 3, {7.0000004, 6.9999996, 1e-7});
  return c;
}

// Derived fields agree with the stored ones; a loaded text, however bad,
// must leave them so.
void expectConsistent(const TavaConfig& c) {
  ASSERT_GE(c.numStages(), 1u);
  index_t actives = 0;
  // A failing ASSERT returns from this helper only, and the calling test goes on. It also requires
  // the helper to return void.
  for (index_t i = 0; i < c.numProbes(); ++i) {
    const probe_t& p = c.probe(i);
    ASSERT_LT(p.stageIndex, c.numStages());
    ASSERT_EQ(p.stage, &c.stage(p.stageIndex));
    ASSERT_EQ(p.index, i);
    ASSERT_LE(p.calData.size(), index_t(C::MAX_COUNT));
    if (p.channelIndex == C::NONE) {
      ASSERT_EQ(p.channel, nullptr);
      continue;
    }
    ASSERT_LT(p.channelIndex, c.numChannels());
    // Probe and channel must point at each other, and the probe's activeIndex must lead back to
    // the probe. Together with the count compared below, this leaves no room for a stale entry in
    // the active list.
    ASSERT_EQ(p.channel, &c.channel(p.channelIndex));
    ASSERT_EQ(c.channel(p.channelIndex).probe, &p);
    ASSERT_EQ(&c.active(p.activeIndex), &p);
    ++actives;
  }
  ASSERT_EQ(actives, c.numActives());
  for (index_t i = 0; i < c.numRelays(); ++i) {
    const relay_t& r = c.relay(i);
    // The usage decides what sourceIndex refers to, a stage or a probe. For any other usage it
    // must be NONE, since a leftover index would be written into the text.
    if (C::relayIsStage(r))
      ASSERT_EQ(r.stage, &c.stage(r.sourceIndex));
    else if (C::relayIsProbe(r))
      ASSERT_EQ(r.probe, &c.probe(r.sourceIndex));
    else
      ASSERT_EQ(r.sourceIndex, C::NONE);
  }
}

// ---- exact text ---------------------------------------------------------------

TEST(TavaConfigText, DefaultConfigurationWritesTheseLines) {
  TavaConfig c;
  // Creation and modification times come from the clock. Loading fixed values first makes the
  // complete text predictable.
  ASSERT_TRUE(loadText(c,
                       "name = \"N\"\nfullName = \"F\"\ncreationTime = 1000000\n"
                       "modificationTime = 2000000\nEnd Configuration\n"));
  // Doubles are written with up to 18 significant digits. Seventeen are enough to identify a
  // double, so 0.05 looks odd as 0.0500000000000000028 but reads back as the same value.
  const char* expected = R"(Begin Configuration
numStages = 1
numRacks = 0
numHosts = 0
  name = "N"
  fullName = "F"
  creationTime = 1000000
  modificationTime = 2000000
  revision = 0
  sampleRate = 10000000
  lowSpeedFilter = 60
  lowSpeedUpdate = 2
  minUpdateInterval = 0.0500000000000000028
  revAveraging = 100
  alarmMode = "ALARM_BOTH"
  maintainer.name = ""
  maintainer.phone = ""
  maintainer.email = ""
  maintainer.notes = ""
  maintainer.adminPassword = 0
  maintainer.userPassword = 0
  engine.name = ""
  engine.location = ""
  engine.manufacturer = ""
  engine.serialNumber = ""
  engine.minLockSpeed = 200
  engine.maximumSpeed = 4000
  engine.maxSpeedRate = 500
  engine.units = "UNIT_MM"
  engine.counterClockwise = FALSE
  advanced.oscAutoSwitchEnable = TRUE
  advanced.oscAutoSwitchMinBps = 50
  advanced.oscAutoSwitchMaxBps = 100
  advanced.acAutoSwitchEnable = TRUE
  advanced.acAutoSwitchMinBps = 50
  advanced.acAutoSwitchMaxBps = 100
  advanced.oscReTuneEnable = TRUE
  advanced.oscReTuneInterval = 3600
  storage.fullRateNumFiles = 480
  storage.fullRateDuration = 43200
  storage.fullRateScopeInterval = 0.100000000000000006
  storage.mediumTermNumFiles = 540
  storage.mediumTermDuration = 7776000
  storage.mediumTermRevInterval = 1
  storage.mediumTermScopeInterval = 60
  storage.longTermNumFiles = 1460
  storage.longTermDuration = 63072000
  storage.longTermRevInterval = 60
  storage.longTermScopeInterval = 600
  storage.startStopEnable = FALSE
  storage.manualDiskUsage = 5368709120
  storage.manualEnable = 3
  storage.startMinSpeed = 200
  storage.startMaxSpeed = 2800
  storage.stopMinSpeed = 150
  storage.stopMaxSpeed = 2900
  storage.startStopEventLength = 10
  storage.startStopDiskUsage = 5368709120
  Begin Stage 0
    userName = ""
    blades = 50
    diameter = 1000
    oprToBlade0 = 0
    lowWarning = 1
    highWarning = 4
    lowAlarm = 0.5
    highAlarm = 5
    staticWarning = 2
    staticAlarm = 5
    dynamicWarning = 2
    dynamicAlarm = 5
    clearanceHysteresis = 1
    staticHysteresis = 1
    dynamicHysteresis = 1
  End Stage
End Configuration
)";
  EXPECT_EQ(str(c.save()), expected);
  UtilString indented("x");
  // The indented form appends to the string, so the "x" stays, and it puts four more spaces before
  // each line.
  c.save(indented, 4);
  // The 30 characters are the x, four spaces, the 19 of the first line, its line break, four
  // spaces and the n of numStages.
  EXPECT_EQ(str(indented).substr(0, 30), "x    Begin Configuration\n    n");
  EXPECT_NE(str(indented).find("\n      name = \"N\"\n"), std::string::npos);
  EXPECT_NE(str(indented).find("\n        blades = 50\n"), std::string::npos);
}

TEST(TavaConfigText, RecordBlocksWriteTheseLinesInKindOrder) {
  TavaConfig c;
  c.insertDaq(0, "acq");
  c.insertRack(0, "rk");
  // One board and one rack give channels 0 to 3, relays 0 to 11 and probes 0 to 11, so the blocks
  // checked below include the last channel and the last relay.
  const std::string t = str(c.save());
  EXPECT_EQ(block(t, "  Begin Host 0", "End Host\n"), R"(  Begin Host 0
    userName = ""
    hostName = "acq"
    altNames = ""
    oncePerRev = TRUE
    isMaster = TRUE
    hasClock = FALSE
  End Host
)");
  EXPECT_EQ(block(t, "  Begin Rack 0", "End Rack\n"), R"(  Begin Rack 0
    userName = ""
    hostName = "rk"
    altNames = ""
  End Rack
)");
  EXPECT_EQ(block(t, "  Begin Channel 3", "End Channel\n"), R"(  Begin Channel 3
    range = "RANGE_AUTO"
    coupling = "COUPLING_DC"
  End Channel
)");
  // An index of NONE appears in the text as -1, here for the relay's source and below for the
  // probe's channel.
  EXPECT_EQ(block(t, "  Begin Relay 11", "End Relay\n"), R"(  Begin Relay 11
    userName = ""
    usage = "RELAY_UNUSED"
    sourceIndex = -1
  End Relay
)");
  EXPECT_EQ(block(t, "  Begin Probe 0", "End Probe\n"), R"(  Begin Probe 0
    userName = ""
    demodulator.osc = "OSC_AUTO"
    demodulator.gain = "GAIN_AUTO"
    demodulator.ac = "AC_AUTO"
    demodulator.filter = "FILTER_400K"
    radialPosition = 0
    axialPosition = 0
    setBack = 0
    lowAlarm = 0.5
    lowWarning = 1
    highWarning = 4
    highAlarm = 5
    staticWarning = 2
    staticAlarm = 5
    dynamicWarning = 2
    dynamicAlarm = 5
    channelIndex = -1
    stageIndex = 0
    type = "TYPE_CAPACITANCE"
    calMode = "CALMODE_DEFAULT"
    calGain = "GAIN_NORMAL"
    calDate = "N/A"
    calDiscSerialNo = "N/A"
    calComments = ""
    stageAlarms = TRUE
    numCalData = 2
    calData[0] = { 0.000000, 0.000000, 0.000000 }
    calData[1] = { 5.000000, 5.000000, 5.000000 }
  End Probe
)");
  // The counts stand before the blocks because the reader checks a block's index against the count
  // it knows at that moment. Blocks written first could be refused as out of range.
  const size_t order[] = {t.find("numRacks = 1"),    t.find("numHosts = 1"),   t.find("Begin Stage 0"),
                          t.find("Begin Host 0"),    t.find("Begin Rack 0"),   t.find("Begin Channel 0"),
                          t.find("Begin Channel 3"), t.find("Begin Relay 0"),  t.find("Begin Relay 11"),
                          t.find("Begin Probe 0"),   t.find("Begin Probe 11"), t.find("End Configuration")};
  for (size_t i = 1; i < std::size(order); ++i) {
    // A text that is not found gives npos, the largest value, which would pass the order check as
    // the last entry.
    ASSERT_NE(order[i], std::string::npos) << i;
    EXPECT_LT(order[i - 1], order[i]) << i;
  }
}

TEST(TavaConfigText, RelayUsagesAndValueNamesAreWrittenByName) {
  // The quotes are part of each name searched for, so a longer name that merely contains it does
  // not count as a match.
  const std::string t = str(fullConfig().save());
  for (const char* name : {"\"RELAY_CONFIG_OPERATIONAL\"", "\"RELAY_PROBES_OPERATIONAL\"", "\"RELAY_DYNAMIC_ALARM\"",
                           "\"RELAY_STAGE_LOW_ALARM\"", "\"RELAY_STAGE_DYNAMIC_ALARM\"", "\"RELAY_PROBE_LOW_ALARM\"",
                           "\"RELAY_PROBE_DYNAMIC_ALARM\"", "\"RANGE_0_5V\"", "\"RANGE_5_0V\"", "\"COUPLING_AC\"",
                           "\"OSC_REDUCED\"", "\"GAIN_MEDIUM\"", "\"AC_SLOW\"", "\"FILTER_90K\"", "\"FILTER_200K\"",
                           "\"TYPE_LASER\"", "\"CALMODE_USER\"", "\"ALARM_DNS\"", "\"UNIT_MIL\""})
    EXPECT_NE(t.find(name), std::string::npos) << name;
  EXPECT_NE(t.find("    calData[0] = { -0.500000, -1.000000, 123456.123456 }\n"), std::string::npos);
  EXPECT_NE(t.find("    calData[3] = { 7.000000, 7.000000, 0.000000 }\n"), std::string::npos);
  EXPECT_NE(t.find("  name = \"Test rig \\\"B\\\"\\\\7\"\n"), std::string::npos);
}

// ---- round trips ---------------------------------------------------------------

TEST(TavaConfigText, SaveLoadSaveIsByteIdentical) {
  const TavaConfig src = fullConfig();
  const UtilString text = src.save();
  TavaConfig loaded;
  UtilString problems;
  EXPECT_TRUE(loadText(loaded, str(text), &problems));
  EXPECT_EQ(problems.len(), 0u) << problems.text();
  // Equal text alone would not reveal a value that is lost in writing, since it would be missing
  // from both texts. The fields below are therefore compared with the source as well.
  EXPECT_EQ(str(loaded.save()), str(text));
  expectConsistent(loaded);

  // Stored fields the text carries, beyond the bytes of the text.
  EXPECT_EQ(loaded.name(), src.name());
  EXPECT_EQ(loaded.creationTime(), src.creationTime());
  EXPECT_EQ(loaded.maintainer().notes, src.maintainer().notes);
  EXPECT_EQ(loaded.maintainer().adminPassword, src.maintainer().adminPassword);
  EXPECT_TRUE(loaded.userPassword("crew"));
  // Exact comparison is right here because the digits written identify the double; only
  // calibration points are rounded.
  EXPECT_EQ(loaded.engine().maxSpeedRate, 1e-300);
  EXPECT_EQ(loaded.stage(1).name, "HP \"1\"");
  // The text stores just the channel index. The pointer has to be rebuilt and must lead into the
  // loaded object.
  EXPECT_EQ(loaded.probe(13).channel, &loaded.channel(7));
  EXPECT_EQ(loaded.probe(1).radialPosition, 1.2345678901234567);
  EXPECT_EQ(loaded.probe(1).calData.size(), 4u);
  EXPECT_EQ(loaded.probe(1).calData[3].clearance, 7.0);
  EXPECT_EQ(loaded.probe(1).demodulator, src.probe(1).demodulator);
  for (index_t i = 0; i < src.numRelays(); ++i) {
    EXPECT_EQ(loaded.relay(i).usage, src.relay(i).usage) << i;
    EXPECT_EQ(loaded.relay(i).sourceIndex, src.relay(i).sourceIndex) << i;
  }
}

TEST(TavaConfigText, CarriageReturnLineEndsLoad) {
  const std::string text = str(fullConfig().save());
  std::string crlf;
  for (char ch : text)
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  TavaConfig loaded;
  EXPECT_TRUE(loadText(loaded, crlf));
  // The carriage returns are taken as part of the line ends: none stays in a value, and saving
  // writes plain line feeds again.
  EXPECT_EQ(str(loaded.save()), text);
}

TEST(TavaConfigText, NumbersIgnoreTheProcessLocale) {
  // setlocale returns null if the locale is not installed, and then the process locale is
  // unchanged.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "no decimal-comma locale on this machine";
  const std::string text = str(fullConfig().save());
  TavaConfig loaded;
  const bool complete = loadText(loaded, text);
  const std::string again = str(loaded.save());
  // The locale belongs to the whole process, so it is put back before the first check. Both saves
  // and the load have run under the decimal comma by then.
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(complete);
  EXPECT_NE(text.find("calData[1] = { 0.000000, 0.000000, 0.000000 }"), std::string::npos);
  EXPECT_NE(text.find("lowSpeedUpdate = 1.25\n"), std::string::npos);
  EXPECT_EQ(again, text);
}

// ---- the reader: counts, indices and bad lines ---------------------------------

// Counts up to the limit: the text of n stages, boards and racks is read
// and written back in time linear in its size (tens of megabytes at 4095).
class TavaConfigLarge : public ::testing::TestWithParam<int> {};

TEST_P(TavaConfigLarge, LoadsAndSavesEveryRecord) {
  const std::string n = std::to_string(GetParam());
  // Only the counts are given, so the first load creates all records with their defaults. The
  // saved text then holds a block for each of them, and the second load has to read every one.
  const std::string text =
      "Begin Configuration\nnumStages = " + n + "\nnumHosts = " + n + "\nnumRacks = " + n + "\nEnd Configuration\n";
  TavaConfig c;
  UtilString problems;
  ASSERT_TRUE(loadText(c, text, &problems)) << problems.text();
  const UtilString saved = c.save();
  TavaConfig back;
  ASSERT_TRUE(loadText(back, str(saved), &problems)) << problems.text();
  EXPECT_EQ(back.numStages(), index_t(GetParam()));
  EXPECT_EQ(back.numDaqs(), index_t(GetParam()));
  EXPECT_EQ(back.numProbes(), index_t(GetParam()) * C::NUM_RACK_PROBES);
  // Compared as a plain truth value, because EXPECT_EQ would print both texts on failure, tens of
  // megabytes at the largest count.
  EXPECT_TRUE(back.save() == saved);
}

INSTANTIATE_TEST_SUITE_P(Counts, TavaConfigLarge, ::testing::Values(256, 1024, 4095));

// One text for the reader. The field complete is the expected result of the load: false if a line
// is refused or the end line is missing. It says nothing about the other lines, which still take
// effect; check looks at those.
struct ReaderCase {
  const char* what;
  const char* text;
  bool complete;
  std::function<void(const TavaConfig&)> check;
};

// Each case is read into a configuration that already holds three stages,
// a board, a rack and a sample rate of 5 MHz.
TEST(TavaConfigReader, CountsIndicesAndBadLines) {
  const ReaderCase cases[] = {
      {"zero stages is refused, reading goes on",
       "numStages = 0\nBegin Stage 0\nblades = 7\nEnd Stage\nEnd Configuration\n", false,
       [](const TavaConfig& c) {
         // The refused count leaves the three stages as they were, and the block that follows
         // still finds its stage.
         EXPECT_EQ(c.numStages(), 3u);
         EXPECT_EQ(c.stage(0).blades, 7);
       }},
      {"fewer stages drop the others", "numStages = 2\nEnd Configuration\n", true,
       [](const TavaConfig& c) {
         EXPECT_EQ(c.numStages(), 2u);
         // The setup put probe 0 on stage 2. That stage is gone, so the probe moves to the new
         // last one, index 1.
         EXPECT_EQ(c.probe(0).stageIndex, 1u);
       }},
      {"no boards and no racks are valid", "numHosts = 0\nnumRacks = 0\nEnd Configuration\n", true,
       [](const TavaConfig& c) { EXPECT_EQ(c.numDaqs() + c.numRacks(), 0u); }},
      {"a stage block past the count is skipped with its items",
       "numStages = 3\nBegin Stage 3\nblades = 9\nname = \"X\"\nEnd Stage\nBegin Stage 2\nblades = 8\nEnd Stage\n"
       "End Configuration\n",
       false,
       [](const TavaConfig& c) {
         // Index 3 is the first past three stages. The skipped block must swallow its items up to
         // its End line; otherwise the name line would count as outside any block and rename the
         // configuration.
         EXPECT_EQ(c.stage(2).blades, 8);
         EXPECT_EQ(c.stage(1).blades, 50);
         EXPECT_EQ(c.name(), "Base");
       }},
      {"channel 7 of two boards",
       "numHosts = 2\nBegin Channel 7\nrange = \"RANGE_1_0V\"\nEnd Channel\nEnd Configuration\n", true,
       [](const TavaConfig& c) { EXPECT_EQ(c.channel(7).range, channel_t::RANGE_1_0V); }},
      {"channel 8 of two boards",
       "numHosts = 2\nBegin Channel 8\nrange = \"RANGE_1_0V\"\nEnd Channel\nEnd Configuration\n", false,
       [](const TavaConfig& c) { EXPECT_EQ(c.numChannels(), 8u); }},
      {"probe 12 of one rack", "Begin Probe 12\nuserName = \"P\"\nEnd Probe\nEnd Configuration\n", false,
       [](const TavaConfig& c) { EXPECT_EQ(c.probe("P"), nullptr); }},
      {"relay 12 of one rack", "Begin Relay 12\nusage = \"RELAY_LOW_ALARM\"\nEnd Relay\nEnd Configuration\n", false,
       [](const TavaConfig& c) { EXPECT_EQ(c.relay(11).usage, relay_t::RELAY_UNUSED); }},
      {"calibration point at and below the count",
       "Begin Probe 0\nnumCalData = 2\ncalData[2] = { 1, 1, 1 }\ncalData[1] = { 2.5, 3, 4 }\nEnd Probe\n"
       "End Configuration\n",
       false,
       [](const TavaConfig& c) {
         const probe_t& p = c.probe(0);
         ASSERT_EQ(p.calData.size(), 2u);
         // Index 2 equals the count and is refused, so point 0 is unchanged; the line for point 1
         // after it is still taken.
         EXPECT_EQ(p.calData[0].clearance, 0);
         EXPECT_EQ(p.calData[1].clearance, 2.5);
         EXPECT_EQ(p.calData[1].rms, 3);
         EXPECT_EQ(p.calData[1].dns, 4);
       }},
      {"points a count creates and no line fills are zero",
       "Begin Probe 0\nnumCalData = 4\ncalData[3] = { 9, 9, 9 }\nEnd Probe\nEnd Configuration\n", true,
       [](const TavaConfig& c) {
         const probe_t& p = c.probe(0);
         ASSERT_EQ(p.calData.size(), 4u);
         // The count enlarges the table from two points to four: points 0 and 1 keep their values,
         // point 2 is filled with zeros and point 3 is set by its line.
         EXPECT_EQ(p.calData[1].clearance, 5);  // kept from before
         EXPECT_EQ(p.calData[2].clearance + p.calData[2].rms + p.calData[2].dns, 0);
         EXPECT_EQ(p.calData[3].dns, 9);
       }},
      {"calibration lines of the wrong shape",
       "Begin Probe 0\ncalData[0] = { 1, 2 }\ncalData[x] = { 1, 2, 3 }\ncalData[-1] = { 1, 2, 3 }\n"
       "calData[0] = { 1, 2, z }\ncalData[0] = ( 1, 2, 3 )\nEnd Probe\nEnd Configuration\n",
       false, [](const TavaConfig& c) { EXPECT_EQ(c.probe(0).calData[0].clearance, 0); }},
      {"calibration outside a probe", "numCalData = 3\ncalData[0] = { 1, 2, 3 }\nEnd Configuration\n", false,
       [](const TavaConfig& c) { EXPECT_EQ(c.probe(0).calData.size(), 2u); }},
      {"more calibration points than the text could fill",
       "Begin Probe 0\nnumCalData = 4000\nEnd Probe\nEnd Configuration\n", false,
       [](const TavaConfig& c) { EXPECT_EQ(c.probe(0).calData.size(), 2u); }},
      {"counts beyond their limits",
       "numStages = 4096\nnumRacks = 4096\nnumHosts = 99999\nnumStages = 4294967297\nnumHosts = two\n"
       "numRacks = -1\nEnd Configuration\n",
       false,
       [](const TavaConfig& c) {
         // 4294967297 is 2 to the power of 32 plus 1. Cut to 32 bits it would be a valid count of
         // 1, so the limit has to be checked on the full number.
         EXPECT_EQ(c.numStages(), 3u);
         EXPECT_EQ(c.numRacks(), 1u);
         EXPECT_EQ(c.numDaqs(), 1u);
       }},
      {"unknown value names take the table's last row",
       "alarmMode = \"ALARM_X\"\nengine.units = \"UNIT_FT\"\nBegin Channel 0\nrange = \"RANGE_9V\"\n"
       "coupling = \"X\"\nEnd Channel\nBegin Relay 0\nusage = \"RELAY_X\"\nEnd Relay\nBegin Probe 0\n"
       "demodulator.osc = \"X\"\ndemodulator.gain = \"X\"\ndemodulator.ac = \"X\"\ndemodulator.filter = "
       "\"FILTER_1M\"\ntype = \"X\"\ncalMode = \"X\"\ncalGain = \"X\"\nEnd Probe\nEnd Configuration\n",
       true,
       [](const TavaConfig& c) {
         // An unknown name is not reported as a problem: the load counts as complete, and the
         // field takes a definite value instead of keeping its old one.
         EXPECT_EQ(c.alarmMode(), C::ALARM_BOTH);
         EXPECT_EQ(c.engine().units, C::UNIT_MM);
         EXPECT_EQ(c.channel(0).range, channel_t::RANGE_5_0V);
         EXPECT_EQ(c.channel(0).coupling, channel_t::COUPLING_DC);
         EXPECT_EQ(c.relay(0).usage, relay_t::RELAY_UNUSED);
         const probe_t& p = c.probe(0);
         EXPECT_EQ(p.demodulator, TavaDemodulator(1, 1, 1, 2, false));
         EXPECT_EQ(p.type, probe_t::TYPE_CAPACITANCE);
         EXPECT_EQ(p.calMode, probe_t::CALMODE_DEFAULT);
         EXPECT_EQ(p.calGain, TavaDemodulator::GAIN_NORMAL);
       }},
      {"any End line closes the open block",
       "Begin Probe 0\nuserName = \"P\"\nEnd Stage\nuserName = \"Q\"\nname = \"Z\"\nEnd Configuration\n", true,
       [](const TavaConfig& c) {
         // The End Stage line closes the probe block, so "Q" belongs to no block and is ignored
         // without a report, while the name line reaches the configuration.
         EXPECT_EQ(c.probe(0).name, "P");
         EXPECT_EQ(c.name(), "Z");
       }},
      {"an omitted item keeps its value", "Begin Configuration\nrevision = 4\nEnd Configuration\n", true,
       [](const TavaConfig& c) {
         // The 5 MHz comes from the setup and not from the text. Loading changes what the text
         // mentions and does not reset the rest.
         EXPECT_EQ(c.sampleRate(), 5e6);
         EXPECT_EQ(c.revision(), 4);
       }},
      {"a text without its end line", "revision = 5\nBegin Stage 1\nblades = 3\n", false,
       [](const TavaConfig& c) {
         // The load returns false for want of the end line, but the items read before that stay,
         // even those of a block left open.
         EXPECT_EQ(c.revision(), 5);
         EXPECT_EQ(c.stage(1).blades, 3);
       }},
      {"count lines inside an open block keep filling it",
       "Begin Stage 0\nnumStages = 3000\nblades = 5\nnumStages = 3\nblades = 6\nEnd Stage\n"
       "Begin Probe 0\nnumRacks = 400\nuserName = \"P\"\nEnd Probe\nnumRacks = 1\nEnd Configuration\n",
       true,
       [](const TavaConfig& c) {
         // Growing to 3000 stages and back may move the records in memory. The open block must
         // still reach the present stage 0, which a pointer kept from the Begin line would not
         // ensure.
         EXPECT_EQ(c.numStages(), 3u);
         EXPECT_EQ(c.stage(0).blades, 6);
         EXPECT_EQ(c.probe(0).name, "P");
       }},
      {"a block that a count line removes takes no more items",
       "Begin Probe 0\nnumRacks = 0\nuserName = \"P\"\nnumCalData = 1\nnumRacks = 1\nEnd Probe\n"
       "End Configuration\n",
       false,
       [](const TavaConfig& c) {
         // Dropping the rack removes the open probe, and the rack created later does not reopen
         // the block. Its new probe 0 has no points at all, unlike one from insertRack, so a size
         // of 0 also shows that numCalData = 1 was ignored.
         EXPECT_EQ(c.numRacks(), 1u);
         EXPECT_EQ(c.probe("P"), nullptr);
         EXPECT_EQ(c.probe(0).calData.size(), 0u);
       }},
      {"indices in every number form",
       "Begin Stage 02\nblades = 6\nEnd Stage\nBegin Stage 0x1\nblades = 6\nEnd Stage\n"
       "End Configuration\n",
       false,
       [](const TavaConfig& c) {
         // A leading zero is still read as decimal, so 02 is stage 2. The form 0x1 is not accepted
         // as an index: its block is skipped and stage 1 keeps its 50 blades.
         EXPECT_EQ(c.stage(2).blades, 6);
         EXPECT_EQ(c.stage(1).blades, 50);
       }},
  };
  for (const ReaderCase& k : cases) {
    SCOPED_TRACE(k.what);
    TavaConfig c;
    c.name("Base");
    c.sampleRate(5e6);
    c.insertStage(1);
    c.insertStage(2);
    c.insertDaq(0);
    c.insertRack(0);
    c.probeStage(0, 2);
    const bool wasChanged = c.changed();
    UtilString problems;
    EXPECT_EQ(loadText(c, k.text, &problems), k.complete);
    // The problems text and the result must agree: it is empty exactly if the load was complete.
    EXPECT_EQ(problems.len() == 0, k.complete) << problems.text();
    // Loading is not an edit, so the changed flag must keep the value the setup gave it.
    EXPECT_EQ(c.changed(), wasChanged);
    k.check(c);
    expectConsistent(c);
  }
}

TEST(TavaConfigReader, ProblemsNameTheLineAndTheReason) {
  TavaConfig c;
  UtilString problems;
  EXPECT_FALSE(loadText(c, "Begin Configuration\nnumStages = 1\nBegin Stage 5\nEnd Stage\n", &problems));
  // Lines count from 1. The End line of the skipped block is consumed with it and adds no message
  // of its own.
  EXPECT_EQ(str(problems),
            "line 3: \"Begin Stage 5\" ignored: the block's index is beyond its count; its items "
            "are skipped\nthe text ends without \"End Configuration\"\n");
}

TEST(TavaConfigReader, ReadingStopsAtTheEndLine) {
  TavaConfig c;
  const std::string text = "numStages = 2\nEnd Configuration\nrest of the stream";
  UtilScanner s(text.data(), index_t(text.size()));
  EXPECT_TRUE(c.load(s));
  EXPECT_EQ(c.numStages(), 2u);
  // The scanner stops directly behind the end line, so a caller can go on reading whatever follows
  // in the same stream.
  EXPECT_EQ(s.tell(), text.find("rest"));
}

// Every prefix of a full text loads without harm, keeps what it held, and
// leaves a configuration whose own text reads back unchanged.
TEST(TavaConfigReader, TruncatedTextsLoadWhatTheyHold) {
  const std::string text = str(fullConfig().save());
  // Steps of 97 characters keep the number of loads down while the cuts fall at changing places
  // within the lines. The first one, 0, is the empty text.
  for (size_t cut = 0; cut < text.size(); cut += 97) {
    TavaConfig c;
    loadText(c, text.substr(0, cut));
    expectConsistent(c);
    const UtilString once = c.save();
    TavaConfig again;
    // However little was read, the configuration must be valid in itself: its own text loads
    // completely and comes out the same again.
    EXPECT_TRUE(loadText(again, str(once))) << cut;
    ASSERT_EQ(str(again.save()), str(once)) << cut;
  }
}

// Random damage: bytes replaced, lines dropped or repeated.
TEST(TavaConfigReader, GarbledTextsLoadWhatTheyCan) {
  const std::string text = str(fullConfig().save());
  // The fixed seed gives the same damage in every run, so a failing round can be repeated by its
  // number.
  std::mt19937 rng(12345);
  // The array holds a zero byte of its own. Using its size less one leaves out just the
  // terminator, where strlen would stop early.
  const char alphabet[] = "0123456789-=[]{},. \t\r\n\"\\xE\0\xff";
  for (int round = 0; round < 300; ++round) {
    std::string t = text;
    const int edits = 1 + int(rng() % 20);
    for (int e = 0; e < edits; ++e) {
      // At most 20 edits cannot use up a text this long, so the size is not zero here.
      const size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0:
          t[at] = alphabet[rng() % (sizeof(alphabet) - 1)];
          break;
        case 1: {
          // Cuts off the rest of the line but leaves its line break, so the next line is not
          // joined to it.
          const size_t end = t.find('\n', at);
          t.erase(at, end == std::string::npos ? std::string::npos : end - at);
          break;
        }
        default: {
          // The copied piece starts with the line break before the line and ends before its own,
          // so inserting it at the end repeats the line whole. If at is itself a line break, start
          // equals end and nothing is added; the first line has no break before it and is not
          // repeated.
          const size_t start = t.rfind('\n', at);
          const size_t end = t.find('\n', at);
          if (start != std::string::npos && end != std::string::npos)
            t.insert(end, t.substr(start, end - start));
          break;
        }
      }
    }
    TavaConfig c;
    UtilString problems;
    // The result is not checked, since some damage still leaves a complete text. What matters is
    // that the configuration left behind is sound.
    loadText(c, t, &problems);
    expectConsistent(c);
    const UtilString once = c.save();
    TavaConfig again;
    EXPECT_TRUE(loadText(again, str(once))) << round;
    ASSERT_EQ(str(again.save()), str(once)) << round;
  }
}

// ---- files ---------------------------------------------------------------------

class TavaConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id gives each test process a folder of its own; TearDown removes it even after a
    // failed assertion.
    _dir = std::filesystem::path(TQ_BINARY_DIR) / ("TavaConfigFile-" + std::to_string(getpid()));
    std::filesystem::create_directories(_dir);
  }
  void TearDown() override { std::filesystem::remove_all(_dir); }
  UtilString path(const char* name) const { return UtilString((_dir / name).string().c_str()); }

  std::filesystem::path _dir;
};

TEST_F(TavaConfigFile, SaveThenLoadGivesTheSameText) {
  TavaConfig src = fullConfig();
  ASSERT_TRUE(src.save(path("rig.cfg")));
  TavaConfig loaded;
  UtilString problems;
  EXPECT_TRUE(loaded.load(path("rig.cfg"), &problems));
  EXPECT_EQ(problems.len(), 0u) << problems.text();
  // The source's text is taken after its save to the file. That save raised the revision, and a
  // text from before it would differ.
  EXPECT_EQ(str(loaded.save()), str(src.save()));
  EXPECT_FALSE(src.changed());
}

TEST_F(TavaConfigFile, SavingAChangedConfigurationRaisesTheRevisionOnce) {
  TavaConfig c;
  c.sampleRate(1e6);
  const UtilTime64 before = c.modificationTime();
  // Lets the clock move on, so that the modification time set by the save can be told from the
  // earlier one.
  UtilTime64::timeOut(1000);
  ASSERT_TRUE(c.save(path("a.cfg")));
  EXPECT_EQ(c.revision(), 1);
  EXPECT_FALSE(c.changed());
  EXPECT_GT(c.modificationTime(), before);
  const UtilTime64 saved = c.modificationTime();
  // Nothing was edited in between, so this save succeeds but leaves both the revision and the
  // modification time alone.
  ASSERT_TRUE(c.save(path("a.cfg")));
  EXPECT_EQ(c.revision(), 1);
  EXPECT_EQ(c.modificationTime(), saved);
  TavaConfig loaded;
  ASSERT_TRUE(loaded.load(path("a.cfg")));
  EXPECT_EQ(loaded.revision(), 1);  // the file carries the new revision
  EXPECT_EQ(loaded.modificationTime(), saved);
}

TEST_F(TavaConfigFile, AFileThatCannotBeWrittenKeepsTheChanges) {
  // The stream is a temporary and closes at the end of the statement. A regular file cannot serve
  // as a folder, so the path below it cannot be created; /dev/full answers writes as a full disk
  // would.
  std::ofstream(_dir / "plain") << "x";
  const UtilString unwritable[] = {path("plain/sub.cfg"), UtilString("/dev/full")};
  for (const UtilString& p : unwritable) {
    TavaConfig c;
    c.sampleRate(1e6);
    const UtilTime64 modified = c.modificationTime();
    EXPECT_FALSE(c.save(p)) << p.text();
    EXPECT_TRUE(c.changed());
    // A failed save must not leave the raised revision or the new time behind; otherwise a later
    // successful one would count twice.
    EXPECT_EQ(c.revision(), 0);
    EXPECT_EQ(c.modificationTime(), modified);
  }
}

TEST_F(TavaConfigFile, AFailedSaveLeavesTheOldFileWhole) {
  TavaConfig old = fullConfig();
  ASSERT_TRUE(old.save(path("rig.cfg")));
  // Taken after the save, so that it carries the revision the file has.
  const UtilString oldText = old.save();
  // The successor cannot be created: the old file must stay as it was.
  std::filesystem::create_directory(_dir / "rig.cfg.new");
  TavaConfig c;
  c.sampleRate(1e6);
  EXPECT_FALSE(c.save(path("rig.cfg")));
  EXPECT_TRUE(c.changed());
  TavaConfig loaded;
  ASSERT_TRUE(loaded.load(path("rig.cfg")));
  EXPECT_EQ(str(loaded.save()), str(oldText));
  std::filesystem::remove(_dir / "rig.cfg.new");
  // With the folder out of the way the same object can be saved: the failed attempt left it
  // usable, and its successor file does not stay behind.
  ASSERT_TRUE(c.save(path("rig.cfg")));
  EXPECT_FALSE(std::filesystem::exists(_dir / "rig.cfg.new"));
}

TEST_F(TavaConfigFile, SavingThroughALinkReplacesTheFileItNamesWithItsRights) {
  ASSERT_TRUE(TavaConfig().save(path("rig.cfg")));
  namespace fs = std::filesystem;
  // Narrows the rights to the owner, so a successor created with ordinary default rights would
  // show in the comparison below.
  fs::permissions(_dir / "rig.cfg", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("rig.cfg", _dir / "link.cfg");
  TavaConfig c = fullConfig();
  ASSERT_TRUE(c.save(path("link.cfg")));
  // Renaming the successor onto the link's own path would replace the link and leave rig.cfg with
  // its old content. The save has to follow the link first.
  EXPECT_TRUE(fs::is_symlink(_dir / "link.cfg"));
  EXPECT_EQ(fs::status(_dir / "rig.cfg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  TavaConfig loaded;
  ASSERT_TRUE(loaded.load(path("rig.cfg")));
  EXPECT_EQ(str(loaded.save()), str(c.save()));
  EXPECT_FALSE(fs::exists(_dir / "rig.cfg.new"));
}

TEST_F(TavaConfigFile, TheSuccessorKeepsTheOwnerAndGroup) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root may give a file to another user";
  ASSERT_TRUE(TavaConfig().save(path("rig.cfg")));
  // Gives the old file to another user. A successor created by root would belong to root unless
  // the save passes the owner and group on.
  ASSERT_EQ(chown(path("rig.cfg").text(), 65534, 65534), 0);
  ASSERT_TRUE(fullConfig().save(path("rig.cfg")));
  struct stat st;
  ASSERT_EQ(stat(path("rig.cfg").text(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// A folder that takes no new file: the writable file itself is written.
// Root may write anywhere, so the saving part runs as "nobody" then.
TEST_F(TavaConfigFile, AWritableFileInALockedFolderIsWrittenInPlace) {
  // mkdtemp writes the folder's final name over the X characters, so this must be a writable array
  // and not a pointer to a literal.
  char tmpl[] = "/tmp/tavaconfig.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path folder = tmpl, file = folder / "rig.cfg";
  ASSERT_TRUE(TavaConfig().save(UtilString(file.c_str())));
  const bool root = geteuid() == 0;
  // Run as root, the folder stays root's and mode 0755 already keeps "nobody" from creating files
  // in it. An ordinary user owns the folder, so there the write right itself has to go.
  chmod(folder.c_str(), root ? 0755 : 0555);
  chmod(file.c_str(), 0666);
  // The block runs in a child process, so giving up root does not affect the other tests. The
  // group is changed first, since without root rights that would no longer be allowed. Exit codes
  // 2, 3 and 4 tell a failed change of user, a failed save and a wrong reload apart.
  EXPECT_EXIT(
      {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0))
          _exit(2);
        TavaConfig c = fullConfig();
        if (!c.save(UtilString(file.c_str())))
          _exit(3);
        TavaConfig back;
        _exit(back.load(UtilString(file.c_str())) && str(back.save()) == str(c.save()) ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(folder / "rig.cfg.new"));
  // An ordinary owner needs the write right back before the folder's contents can be removed.
  chmod(folder.c_str(), 0755);
  std::filesystem::remove_all(folder);
}

TEST_F(TavaConfigFile, AMissingFileLeavesTheConfigurationAlone) {
  TavaConfig c;
  c.sampleRate(1e6);
  const UtilString before = c.save();
  // The load must find out that the file cannot be opened before it changes anything; the edit
  // made above is still in the text.
  EXPECT_FALSE(c.load(path("missing.cfg")));
  EXPECT_EQ(c.save(), before);
}

TEST_F(TavaConfigFile, ADamagedFileLoadsWhatItHolds) {
  const std::string text = str(fullConfig().save());
  std::string crlf;
  for (char ch : text.substr(0, text.find("Begin Relay 0")))
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::ofstream(_dir / "cut.cfg", std::ios::binary) << crlf;
  TavaConfig c;
  UtilString problems;
  // Reading from a file returns true once the file has been read, even without the end line.
  // Reading from a scanner returns false for the same text, so here the problems text is what
  // reports the cut.
  EXPECT_TRUE(c.load(path("cut.cfg"), &problems));
  EXPECT_EQ(str(problems), "the text ends without \"End Configuration\"\n");
  // The counts stand at the top of the text, so all three racks exist although no relay or probe
  // block is left in the file.
  EXPECT_EQ(c.numRacks(), 3u);
  EXPECT_EQ(c.channel(1).range, channel_t::RANGE_1_0V);
  EXPECT_EQ(c.stage(1).name, "HP \"1\"");
  expectConsistent(c);
}

// A FIFO would block the open for ever and /dev/zero never ends: only a
// regular file is read, anything else is refused as unopenable. The alarm
// only guards against a hang (it interrupts a blocked open or read).
volatile std::sig_atomic_t hangGuardFired = 0;
// Setting a flag of this type is among the few things a signal handler may do. Having a handler
// also matters in itself, since an unhandled SIGALRM would end the process.
void onHangGuard(int) { hangGuardFired = 1; }

TEST_F(TavaConfigFile, OnlyARegularFileIsRead) {
  ASSERT_EQ(mkfifo((_dir / "fifo.cfg").c_str(), 0600), 0);
  struct sigaction guard = {}, previous = {};
  guard.sa_handler = onHangGuard;  // no SA_RESTART: a blocked call returns
  ASSERT_EQ(sigaction(SIGALRM, &guard, &previous), 0);
  for (const std::string& name : {_dir.string(), std::string("/dev/zero"), (_dir / "fifo.cfg").string()}) {
    TavaConfig c;
    c.name(UtilString("kept"));
    hangGuardFired = 0;
    alarm(30);
    EXPECT_FALSE(c.load(UtilString(name.c_str()))) << name;
    alarm(0);
    // A false result alone would not prove a refusal, because an open or read broken off by the
    // alarm fails too. The flag tells the two apart.
    EXPECT_FALSE(hangGuardFired) << name << " held the reader until the guard fired";
    EXPECT_EQ(c.name(), "kept") << name;
  }
  // Puts the former handler back for the tests that follow in this process.
  sigaction(SIGALRM, &previous, nullptr);
}

}  // namespace
