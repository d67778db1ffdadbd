// Editing operations of the configuration: setters, structural edits and
// what they renumber, wiring, relays, calibration points, passwords and the
// probe timing offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <unistd.h>

#include "TavaConfig.h"
#include "UtilCrc64.h"

namespace {

using C = TavaConfig;
using probe_t = C::probe_t;
using relay_t = C::relay_t;
using calpoint_t = probe_t::calpoint_t;

// Saving is the one edit that clears the changed flag. CTest runs the tests
// of this file as parallel processes, so each saves to a file of its own.
struct ScratchFile {
  // A failed ASSERT leaves the test by a plain return, so the destructor still removes the file.
  // The object must live in the test body for as long as the saves go on.
  const UtilString path{0, "%s/TavaConfigEditTest.%d.cfg", TQ_BINARY_DIR, int(::getpid())};
  ~ScratchFile() { ::unlink(path.text()); }
};

// Counts the calls of the change hook, so that a test can tell one notification from none or
// several. The changed flag alone would hide a repeated call.
class CountingConfig : public TavaConfig {
 public:
  int calls = 0;

 protected:
  void _onChange() override { ++calls; }
};

// Copies the clearances in table order, so that one comparison with a vector checks the count, the
// values and the sorting together.
std::vector<double> clearances(const probe_t& p) {
  std::vector<double> v;
  for (index_t i = 0; i < p.calData.size(); ++i)
    v.push_back(p.calData[i].clearance);
  return v;
}

// An image whose CRC matches, with the given points (clearance scale 2,
// rms and dns scale 10), written at the image's byte offsets.
TavaOscillator validImage(const std::vector<calpoint_t>& pts) {
  TavaOscillator o;
  uint8_t* d = o._data;
  d[210] = TavaDemodulator::GAIN_LOW;
  const char date[] = "010203";
  // Copies the six characters without their terminating zero: the date fills bytes 84 to 89 and
  // the comment text starts right behind it at 90.
  std::copy(date, date + 6, d + 84);
  d[68 + 2] = 'D';
  d[68 + 3] = '7';
  d[90] = 'o';
  d[91] = 'k';
  d[207] = 2;   // clearance scale
  d[208] = 10;  // rms scale
  d[209] = 10;  // dns scale
  d[211] = uint8_t(pts.size());
  // Stores v as a fraction of scale in 16 bits, high byte first, cut to a whole step. For example,
  // 1.5 at scale 2 gives 0.75 * 65536 = 49152, bytes 0xC0 and 0x00. The value must be at least 0
  // and below the scale: v equal to scale gives 65536, whose two stored bytes are both 0.
  auto word = [](uint8_t* at, double v, double scale) {
    const unsigned w = unsigned(v / scale * 65536);
    at[0] = uint8_t(w >> 8);
    at[1] = uint8_t(w & 255);
  };
  for (size_t i = 0; i < pts.size(); ++i) {
    // The image order differs from calpoint_t, whose braces give clearance, rms, dns. Point 1
    // starts at 212 + 6 = 218, and 50 points end exactly at byte 511, the last one the CRC covers.
    uint8_t* p = d + 212 + 6 * i;  // clearance, dns, rms words
    word(p, pts[i].clearance, 2);
    word(p + 2, pts[i].dns, 10);
    word(p + 4, pts[i].rms, 10);
  }
  // Covers bytes 3 to 511, so it must follow every write above. The result goes into bytes 1 and
  // 2, which lie outside that range; otherwise storing it would change what it was calculated
  // from.
  const uint16_t crc = TavaOscillator::crc16(d + 3, 509);
  d[1] = uint8_t(crc >> 8);
  d[2] = uint8_t(crc & 255);
  return o;
}

// ---- every edit marks the configuration changed -------------------------

TEST(TavaConfigEdit, EverySetterMarksChangedAndCallsTheHookOnce) {
  // The indices in these rows exist because the loop below builds two stages, two boards and two
  // racks. A row that needs more must extend that setup, since structural edits ignore an index
  // past the end and the row would then fail.
  const std::vector<std::pair<const char*, std::function<void(C&)>>> edits = {
      {"sampleRate", [](C& c) { c.sampleRate(5e6); }},
      {"lowSpeedFilter", [](C& c) { c.lowSpeedFilter(30); }},
      {"lowSpeedUpdate", [](C& c) { c.lowSpeedUpdate(3); }},
      {"minUpdateInterval", [](C& c) { c.minUpdateInterval(0.5); }},
      {"alarmMode", [](C& c) { c.alarmMode(C::ALARM_RMS); }},
      {"revAveraging", [](C& c) { c.revAveraging(7); }},
      {"engine", [](C& c) { c.engine(C::engine_t()); }},
      {"maintainer", [](C& c) { c.maintainer(C::maintainer_t()); }},
      {"advanced", [](C& c) { c.advanced(C::advanced_t()); }},
      {"advancedDefaults", [](C& c) { c.advancedDefaults(); }},
      {"storage", [](C& c) { c.storage(C::storage_t()); }},
      {"stageName", [](C& c) { c.stageName(0, "Fan"); }},
      {"stageBlades", [](C& c) { c.stageBlades(0, 3); }},
      {"stageDiameter", [](C& c) { c.stageDiameter(0, 3); }},
      {"stageOprToBlade0", [](C& c) { c.stageOprToBlade0(0, 3); }},
      {"stageAlarms", [](C& c) { c.stageAlarms(0, 1, 2, 3, 4, 5, 6, 7, 8); }},
      {"stageHysteresis", [](C& c) { c.stageHysteresis(0, 1, 2, 3); }},
      {"daqName", [](C& c) { c.daqName(0, "A"); }},
      {"daqHostName", [](C& c) { c.daqHostName(0, "h"); }},
      {"daqAltNames", [](C& c) { c.daqAltNames(0, "h2 h3"); }},
      {"daqOncePerRev", [](C& c) { c.daqOncePerRev(0, false); }},
      {"daqIsMaster", [](C& c) { c.daqIsMaster(0, false); }},
      {"daqHasClock", [](C& c) { c.daqHasClock(0, true); }},
      {"rackName", [](C& c) { c.rackName(0, "R"); }},
      {"rackHostName", [](C& c) { c.rackHostName(0, "r"); }},
      {"rackAltNames", [](C& c) { c.rackAltNames(0, "r2"); }},
      {"channelRange", [](C& c) { c.channelRange(1, C::channel_t::RANGE_1_0V); }},
      {"channelCoupling", [](C& c) { c.channelCoupling(1, C::channel_t::COUPLING_AC); }},
      {"probeName", [](C& c) { c.probeName(1, "P"); }},
      {"probeType", [](C& c) { c.probeType(1, probe_t::TYPE_LASER); }},
      {"probePosition", [](C& c) { c.probePosition(1, 1, 2, 3); }},
      {"probeDemodulator", [](C& c) { c.probeDemodulator(1, TavaDemodulator(true)); }},
      {"probeAlarms", [](C& c) { c.probeAlarms(1, false, 1, 2, 3, 4, 5, 6, 7, 8); }},
      {"probeChannel", [](C& c) { c.probeChannel(1, 2); }},
      {"probeCalMode", [](C& c) { c.probeCalMode(1, probe_t::CALMODE_USER); }},
      {"probeCalGain", [](C& c) { c.probeCalGain(1, TavaDemodulator::GAIN_HIGH); }},
      {"probeCalDate", [](C& c) { c.probeCalDate(1, "d"); }},
      {"probeCalDiscSerialNo", [](C& c) { c.probeCalDiscSerialNo(1, "s"); }},
      {"probeCalComments", [](C& c) { c.probeCalComments(1, "x"); }},
      {"probeCalPointSet",
       [](C& c) {
         c.probeCalPointSet(1, 0, {1, 1, 1});
       }},
      {"probeCalPointAdd",
       [](C& c) {
         c.probeCalPointAdd(1, 0, {1, 1, 1});
       }},
      {"probeCalPointDelete", [](C& c) { c.probeCalPointDelete(1, 0); }},
      {"probeCalData", [](C& c) { c.probeCalData(1, nullptr, 0); }},
      {"relayUsage", [](C& c) { c.relayUsage(1, relay_t::RELAY_LOW_ALARM, 0); }},
      {"insertStage", [](C& c) { c.insertStage(1); }},
      {"removeStage", [](C& c) { c.removeStage(1); }},
      {"swapStages", [](C& c) { c.swapStages(0, 1); }},
      {"insertDaq", [](C& c) { c.insertDaq(0); }},
      {"removeDaq", [](C& c) { c.removeDaq(0); }},
      {"swapDaqs", [](C& c) { c.swapDaqs(0, 1); }},
      {"insertRack", [](C& c) { c.insertRack(0); }},
      {"removeRack", [](C& c) { c.removeRack(0); }},
      {"swapRacks", [](C& c) { c.swapRacks(0, 1); }},
      {"userPassword", [](C& c) { c.userPassword("", "u"); }},
      {"adminPassword", [](C& c) { c.adminPassword("", "a"); }},
  };
  const ScratchFile file;
  for (const auto& [name, edit] : edits) {
    CountingConfig c;
    c.insertStage(1);
    c.insertDaq(0);
    c.insertDaq(1);
    c.insertRack(0);
    c.insertRack(1);
    ASSERT_TRUE(c.save(file.path));  // clears the flag
    ASSERT_FALSE(c.changed());
    // Taken after the setup, whose inserts have already called the hook, so that only the edit
    // under test is counted.
    const int before = c.calls;
    edit(c);
    EXPECT_TRUE(c.changed()) << name;
    EXPECT_EQ(c.calls, before + 1) << name;
  }
}

TEST(TavaConfigEdit, EditsThatChangeNothingDoNotMarkChanged) {
  // The rows ask for what is already there, use an index past the end, give a wrong password, or
  // hand over an oscillator image, which is no edit. A probe starts with two calibration points:
  // index 2 is therefore past the end for set and delete, while add takes 2 as an append and
  // refuses only 3.
  const std::vector<std::pair<const char*, std::function<void(C&)>>> edits = {
      {"daqAltNames equal", [](C& c) { c.daqAltNames(0, "x y"); }},
      {"rackAltNames equal", [](C& c) { c.rackAltNames(0, "r s"); }},
      {"probeCalMode same", [](C& c) { c.probeCalMode(0, probe_t::CALMODE_DEFAULT); }},
      {"probeOscillator", [](C& c) { c.probeOscillator(0, TavaOscillator()); }},
      {"removeStage last", [](C& c) { c.removeStage(0); }},
      {"removeStage past end", [](C& c) { c.removeStage(5); }},
      {"swapStages same", [](C& c) { c.swapStages(0, 0); }},
      {"removeDaq past end", [](C& c) { c.removeDaq(1); }},
      {"swapDaqs out of range", [](C& c) { c.swapDaqs(0, 1); }},
      {"removeRack past end", [](C& c) { c.removeRack(1); }},
      {"swapRacks out of range", [](C& c) { c.swapRacks(1, 0); }},
      {"probeCalPointSet past end",
       [](C& c) {
         c.probeCalPointSet(0, 2, {1, 1, 1});
       }},
      {"probeCalPointAdd past end",
       [](C& c) {
         c.probeCalPointAdd(0, 3, {1, 1, 1});
       }},
      {"probeCalPointDelete past end", [](C& c) { c.probeCalPointDelete(0, 2); }},
      {"adminPassword refused", [](C& c) { c.adminPassword("wrong", "new"); }},
      {"userPassword refused", [](C& c) { c.userPassword("wrong", "new"); }},
  };
  const ScratchFile file;
  for (const auto& [name, edit] : edits) {
    CountingConfig c;
    c.insertDaq(0);
    c.insertRack(0);
    c.daqAltNames(0, "x y");
    c.rackAltNames(0, "r s");
    // Both password rows depend on this. With no admin password set, any text is accepted as the
    // current one and the edits would go through.
    c.adminPassword("", "secret");
    ASSERT_TRUE(c.save(file.path));
    // Comparing the whole text catches an edit that alters stored data without marking it, which
    // the flag and the hook count would both miss.
    const UtilString before = c.save();
    const int calls = c.calls;
    edit(c);
    EXPECT_FALSE(c.changed()) << name;
    EXPECT_EQ(c.calls, calls) << name;
    EXPECT_EQ(c.save(), before) << name;
  }
}

TEST(TavaConfigEdit, NewNameMakesANewConfiguration) {
  TavaConfig c;
  const UtilTime64 created = c.creationTime();
  // Lets the clock move on. Without the wait both creation times could be equal and the strict
  // comparison below would fail.
  UtilTime64::timeOut(1000);
  c.name("Rig7");
  EXPECT_EQ(c.name(), "Rig7");
  EXPECT_GT(c.creationTime(), created);
  EXPECT_EQ(c.modificationTime(), c.creationTime());
}

TEST(TavaConfigEdit, NameSettersSelectTheDefaultForEmptyOrDefaultNames) {
  struct {
    const char* given;
    const char* userName;
    const char* name;
  } const rows[] = {
      {"Fan", "Fan", "Fan"}, {"", "", "Stage1"}, {"Stage1", "", "Stage1"}, {"Stage2", "Stage2", "Stage2"}};
  for (const auto& r : rows) {
    TavaConfig c;
    // Starts from a name that is set, so an empty userName afterwards comes from the given name
    // and not from the initial state.
    c.stageName(0, "Other");
    c.stageName(0, r.given);
    EXPECT_EQ(c.stage(0).userName, r.userName) << r.given;
    EXPECT_EQ(c.stage(0).name, r.name) << r.given;
  }
  TavaConfig c;
  c.insertDaq(0);
  c.insertRack(0);
  c.daqName(0, "Daq1");
  c.rackName(0, "Rack1");
  c.probeName(1, "Probe102");
  // Lengths are not negative, so a sum of 0 means that all three user names are empty. Default
  // names count from 1 and a probe's carries its rack: probe index 1 is the second of the first
  // rack, hence Probe102.
  EXPECT_EQ(c.daq(0).userName.len() + c.rack(0).userName.len() + c.probe(1).userName.len(), 0u);
  c.probeName(1, "Tip");
  EXPECT_EQ(c.probe(1).name, "Tip");
  EXPECT_EQ(c.probe("Tip"), &c.probe(1));
}

// ---- stages ----------------------------------------------------------------

// Three stages with distinct blades, a rack whose probes 0..2 sit on stages
// 0..2, and relays 0..2 watching stages 0..2.
CountingConfig threeStages() {
  CountingConfig c;
  c.insertStage(1);
  c.insertStage(2);
  for (index_t s = 0; s < 3; ++s)
    c.stageBlades(s, int(10 + s));
  // The rack must exist before the wiring, since probes and relays come with racks, twelve of
  // each.
  c.insertRack(0);
  for (index_t s = 0; s < 3; ++s) {
    c.probeStage(s, s);
    c.relayUsage(s, relay_t::RELAY_STAGE_HIGH_ALARM, s);
  }
  // The tests compare stage pointers with the object they receive, so those pointers must lead
  // into the returned configuration and not into this local one.
  return c;
}

TEST(TavaConfigStages, InsertAtFrontCopiesTheFirstAndRenumbers) {
  CountingConfig c = threeStages();
  c.stageName(0, "Fan");
  // Position 0 has no previous stage to copy, so the old first stage serves as the model and
  // stages 0 and 1 both have 10 blades.
  EXPECT_EQ(c.insertStage(0), 0u);
  ASSERT_EQ(c.numStages(), 4u);
  EXPECT_EQ(c.stage(0).blades, 10);
  EXPECT_EQ(c.stage(0).name, "Stage1");  // the copy takes its default name
  EXPECT_EQ(c.stage(1).name, "Fan");
  for (index_t s = 0; s < 3; ++s) {
    // The index grows by one while the blade count stays the same: the probe has to follow its
    // stage in both the index and the pointer.
    EXPECT_EQ(c.probe(s).stageIndex, s + 1);
    EXPECT_EQ(c.probe(s).stage->blades, int(10 + s));
    EXPECT_EQ(c.relay(s).sourceIndex, s + 1);
    EXPECT_EQ(c.relay(s).stage, &c.stage(s + 1));
  }
}

TEST(TavaConfigStages, InsertClampsAndCopiesThePreviousStage) {
  CountingConfig c = threeStages();
  // With three stages, 99 is clamped to 3, the position behind the last. The new stage copies
  // stage 2 and so has 12 blades, and the probes on earlier stages keep their indices.
  EXPECT_EQ(c.insertStage(99), 3u);
  EXPECT_EQ(c.stage(3).blades, 12);
  EXPECT_EQ(c.stage(3).name, "Stage4");
  EXPECT_EQ(c.probe(2).stageIndex, 2u);
}

TEST(TavaConfigStages, InsertIntoAFullTableDoesNothing) {
  TavaConfig c;
  // Loading the count fills the table in one step. 4095 is the largest count the reader accepts,
  // so the next insert finds no room and must return NONE without touching the stages.
  UtilScanner s("numStages = 4095\nEnd Configuration\n");
  c.load(s);
  ASSERT_EQ(c.numStages(), 4095u);
  EXPECT_EQ(c.insertStage(0), C::NONE);
  EXPECT_EQ(c.numStages(), 4095u);
}

TEST(TavaConfigStages, RemoveMovesItsProbesToTheLastStageAndFreesItsRelays) {
  CountingConfig c = threeStages();
  c.removeStage(1);
  ASSERT_EQ(c.numStages(), 2u);
  EXPECT_EQ(c.probe(0).stageIndex, 0u);
  EXPECT_EQ(c.probe(1).stageIndex, 1u);  // its stage went: the new last stage
  EXPECT_EQ(c.probe(2).stageIndex, 1u);  // followed its stage down
  EXPECT_EQ(c.probe(2).stage->blades, 12);
  EXPECT_EQ(c.relay(0).usage, relay_t::RELAY_STAGE_HIGH_ALARM);
  // A relay whose stage is gone is released. If it kept index 1, it would silently watch the
  // former third stage, which has moved into that place.
  EXPECT_EQ(c.relay(1).usage, relay_t::RELAY_UNUSED);
  EXPECT_EQ(c.relay(1).sourceIndex, C::NONE);
  EXPECT_EQ(c.relay(2).sourceIndex, 1u);
  // The former third stage has no user name, so its default name follows its new position.
  EXPECT_EQ(c.stage(1).name, "Stage2");
}

TEST(TavaConfigStages, SwapKeepsProbesAndRelaysWithTheirStage) {
  CountingConfig c = threeStages();
  // The two records trade places and the indices that refer to them are exchanged to match. Probe
  // 0 therefore shows index 2 but still has 10 blades, while probe 1 on the middle stage is
  // untouched.
  c.swapStages(0, 2);
  EXPECT_EQ(c.stage(0).blades, 12);
  EXPECT_EQ(c.stage(2).blades, 10);
  EXPECT_EQ(c.probe(0).stageIndex, 2u);
  EXPECT_EQ(c.probe(0).stage->blades, 10);
  EXPECT_EQ(c.probe(2).stage->blades, 12);
  EXPECT_EQ(c.probe(1).stageIndex, 1u);
  EXPECT_EQ(c.relay(0).stage->blades, 10);
  EXPECT_EQ(c.relay(2).sourceIndex, 0u);
}

TEST(TavaConfigStages, ProbeStageBringsTheStageLevelsWhenTheProbeFollowsIt) {
  TavaConfig c;
  c.insertStage(1);
  // Eight different levels make a mixed-up order visible: the fourth comes back as highAlarm and
  // the eighth as dynamicAlarm.
  c.stageAlarms(1, 1, 2, 3, 4, 5, 6, 7, 8);
  c.insertRack(0);
  // Probe 1 gets levels of its own and stops following its stage, so the move to stage 1 below
  // must leave its 9s alone.
  c.probeAlarms(1, false, 9, 9, 9, 9, 9, 9, 9, 9);
  c.probeStage(0, 1);
  c.probeStage(1, 1);
  EXPECT_EQ(c.probe(0).highAlarm, 4);
  EXPECT_EQ(c.probe(1).highAlarm, 9);
  // Passing true makes the probe follow its stage again. The zeros are not kept; the levels come
  // from the stage, so dynamicAlarm is 8.
  c.probeAlarms(1, true, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(c.probe(1).stageAlarms);
  EXPECT_EQ(c.probe(1).dynamicAlarm, 8);
}

// ---- boards, channels, wiring ------------------------------------------------

TEST(TavaConfigDaqs, MasterAndClockFlags) {
  TavaConfig c;
  c.insertDaq(0);
  c.insertDaq(1);
  // The first board becomes master on insertion and the second does not take the flag over.
  // Setting master or clock on one board takes it from the other, so the two never hold the same
  // flag together.
  EXPECT_TRUE(c.daq(0).isMaster);
  EXPECT_FALSE(c.daq(1).isMaster);
  c.daqIsMaster(1, true);
  EXPECT_FALSE(c.daq(0).isMaster);
  EXPECT_TRUE(c.daq(1).isMaster);
  c.daqIsMaster(0, false);
  EXPECT_TRUE(c.daq(1).isMaster);  // off clears only its own board
  c.daqHasClock(0, true);
  c.daqHasClock(1, true);
  EXPECT_FALSE(c.daq(0).hasClock);
  EXPECT_TRUE(c.daq(1).hasClock);
}

TEST(TavaConfigDaqs, ProbeChannelTakesTheChannelFromItsHolder) {
  TavaConfig c;
  c.insertDaq(0);
  c.insertRack(0);
  c.probeChannel(3, 2);
  // Channel 2 can feed one probe at a time. Giving it to probe 5 unwires probe 3, which also
  // leaves the list of active probes.
  c.probeChannel(5, 2);
  EXPECT_EQ(c.probe(3).channelIndex, C::NONE);
  EXPECT_EQ(c.probe(5).channelIndex, 2u);
  EXPECT_EQ(c.channel(2).probe, &c.probe(5));
  EXPECT_EQ(c.numActives(), 1u);
  // Lookup among the active probes finds only wired ones: index 5 is Probe106, while Probe104,
  // index 3, still exists but has lost its channel.
  EXPECT_EQ(c.active("Probe106"), &c.probe(5));
  EXPECT_EQ(c.active("Probe104"), nullptr);
  // NONE unwires both ends: the channel's pointer back to the probe has to be cleared too, or it
  // would name a probe that no longer uses it.
  c.probeChannel(5, C::NONE);
  EXPECT_EQ(c.numActives(), 0u);
  EXPECT_EQ(c.channel(2).probe, nullptr);
}

TEST(TavaConfigDaqs, RemovingABoardKeepsTheWiringWithTheBoardPosition) {
  TavaConfig c;
  c.insertDaq(0, "first");
  c.insertDaq(1, "second");
  c.insertRack(0);
  c.probeChannel(0, 1);  // first board
  c.probeChannel(1, 5);  // second board
  // Each board has four channels, so one board leaves channels 0 to 3. Index 1 stays valid and now
  // means an input of the second board, while index 5 no longer exists and becomes NONE. The
  // wiring does not follow the board that moved down.
  c.removeDaq(0);
  EXPECT_EQ(c.daq(0).hostName, "second");
  EXPECT_EQ(c.probe(0).channelIndex, 1u);  // now an input of the former second board
  EXPECT_EQ(c.probe(0).channel->parent, &c.daq(0));
  EXPECT_EQ(c.probe(1).channelIndex, C::NONE);
  EXPECT_EQ(c.daq(0).numUsed, 1u);
}

TEST(TavaConfigDaqs, SwapExchangesBoardsWhole) {
  TavaConfig c;
  c.insertDaq(0, "a");
  c.insertDaq(1, "b");
  // Channel 5 is input 1 of the second board, so after the swap it must appear as channel 1 with
  // its parent pointer changed to board 0.
  c.channelRange(5, C::channel_t::RANGE_2_5V);
  c.daqName(1, "Bee");
  c.swapDaqs(0, 1);
  EXPECT_EQ(c.daq(0).hostName, "b");
  EXPECT_EQ(c.daq(0).name, "Bee");
  EXPECT_EQ(c.channel(1).range, C::channel_t::RANGE_2_5V);
  EXPECT_EQ(c.channel(1).parent, &c.daq(0));
  // The master flag travels with the board that had it, here host "a", and is not tied to position
  // 0.
  EXPECT_FALSE(c.daq(0).isMaster);
  EXPECT_EQ(c.daq(1).name, "Daq2");
  // With true as the second argument the lookup goes by host name, without it by display name.
  // That is why "b" is found the first time and not the last.
  EXPECT_EQ(c.daq("b", true), &c.daq(0));
  EXPECT_EQ(c.daq("Bee"), &c.daq(0));
  EXPECT_EQ(c.daq("b"), nullptr);
}

TEST(TavaConfigRacks, SwapLeavesProbeRelaysWatchingTheSamePosition) {
  TavaConfig c;
  c.insertRack(0, "r1");
  c.insertRack(1, "r2");
  c.probeName(2, "Watched");
  c.relayUsage(0, relay_t::RELAY_PROBE_HIGH_ALARM, 2);
  // With twelve probes and twelve relays per rack, probe 2 of the first rack becomes probe 14 and
  // its relay 0 becomes relay 12. The relay's source index is not translated, so it no longer
  // watches the probe named "Watched".
  c.swapRacks(0, 1);
  EXPECT_EQ(c.rack(0).hostName, "r2");
  EXPECT_EQ(c.rack("r1", true), &c.rack(1));
  EXPECT_EQ(c.probe(14).name, "Watched");
  EXPECT_EQ(c.probe("Watched"), &c.probe(14));
  // The relay moved with its rack and still watches global probe 2.
  EXPECT_EQ(c.relay(12).usage, relay_t::RELAY_PROBE_HIGH_ALARM);
  EXPECT_EQ(c.relay(12).sourceIndex, 2u);
  EXPECT_EQ(c.relay(12).probe, &c.probe(2));
  EXPECT_EQ(c.relay(12).name, "Relay201");
  EXPECT_EQ(c.relay("Relay201"), &c.relay(12));
}

TEST(TavaConfigRacks, RemovingARackDropsRelaysThatWatchedItsProbes) {
  TavaConfig c;
  c.insertRack(0);
  c.insertRack(1);
  // Both relays belong to rack 0 and survive the removal. Probe 20 lies in rack 1, which holds
  // probes 12 to 23, so relay 0 is released, while relay 1 keeps probe 3 of the remaining rack.
  c.relayUsage(0, relay_t::RELAY_PROBE_LOW_ALARM, 20);
  c.relayUsage(1, relay_t::RELAY_PROBE_LOW_ALARM, 3);
  c.removeRack(1);
  EXPECT_EQ(c.numRacks(), 1u);
  EXPECT_EQ(c.relay(0).usage, relay_t::RELAY_UNUSED);
  EXPECT_EQ(c.relay(1).probe, &c.probe(3));
}

TEST(TavaConfigRacks, InsertClampsAndNamesByPosition) {
  TavaConfig c;
  // With no rack present, 7 is clamped to 0. The second insert at 0 then pushes "a" to index 1,
  // where its default name becomes Rack2 and its first probe is number 12.
  EXPECT_EQ(c.insertRack(7, "a"), 0u);
  EXPECT_EQ(c.insertRack(0, "b"), 0u);
  EXPECT_EQ(c.rack(0).hostName, "b");
  EXPECT_EQ(c.rack(1).name, "Rack2");
  EXPECT_EQ(c.probe(12).name, "Probe201");
  EXPECT_EQ(c.insertDaq(9), 0u);
  EXPECT_EQ(c.daq(0).hostName.len(), 0u);
}

// ---- calibration -----------------------------------------------------------

TEST(TavaConfigCalibration, PointEditsKeepTheTableSorted) {
  // Every row starts from the two points a new probe has, with clearances 0 and 5. An edit sorts
  // the table again, so a point's index may change: setting point 0 to clearance 9 gives 5, 9, and
  // the edited point is now point 1.
  struct {
    const char* what;
    std::function<void(C&)> edit;
    std::vector<double> result;
  } const rows[] = {
      {"add at end",
       [](C& c) {
         c.probeCalPointAdd(0, 2, {2, 1, 1});
       },
       {0, 2, 5}},
      {"add at front",
       [](C& c) {
         c.probeCalPointAdd(0, 0, {7, 1, 1});
       },
       {0, 5, 7}},
      {"add past end",
       [](C& c) {
         c.probeCalPointAdd(0, 3, {2, 1, 1});
       },
       {0, 5}},
      {"set re-sorts",
       [](C& c) {
         c.probeCalPointSet(0, 0, {9, 1, 1});
       },
       {5, 9}},
      {"set past end",
       [](C& c) {
         c.probeCalPointSet(0, 2, {9, 1, 1});
       },
       {0, 5}},
      {"delete", [](C& c) { c.probeCalPointDelete(0, 0); }, {5}},
      {"delete past end", [](C& c) { c.probeCalPointDelete(0, 2); }, {0, 5}},
  };
  for (const auto& r : rows) {
    TavaConfig c;
    c.insertRack(0);
    r.edit(c);
    EXPECT_EQ(clearances(c.probe(0)), r.result) << r.what;
  }
}

// Points are told apart by their rms. The exchange sort moves tied points
// past each other where a stable sort would not (cases 2 and 3).
TEST(TavaConfigCalibration, EqualClearancesTakeTheExchangeSortOrder) {
  // In the second row, comparing position 0 with each later one exchanges the first and the last
  // point. That carries rms 1 behind rms 2, and the tie between them is then left alone, giving 3,
  // 2, 1. A stable sort would give 3, 1, 2.
  struct {
    std::vector<calpoint_t> given;
    std::vector<double> rmsOrder;
  } const rows[] = {
      {{{3, 1, 0}, {3, 2, 0}, {3, 3, 0}}, {1, 2, 3}},
      {{{1, 1, 0}, {1, 2, 0}, {0, 3, 0}}, {3, 2, 1}},
      {{{2, 1, 0}, {1, 2, 0}, {1, 3, 0}, {0, 4, 0}}, {4, 3, 2, 1}},
  };
  for (const auto& r : rows) {
    TavaConfig c;
    c.insertRack(0);
    c.probeCalData(0, r.given.data(), index_t(r.given.size()));
    std::vector<double> rms;
    for (index_t k = 0; k < c.probe(0).calData.size(); ++k)
      rms.push_back(c.probe(0).calData[k].rms);
    EXPECT_EQ(rms, r.rmsOrder);
  }
  // Single edits sort the same way.
  TavaConfig c;
  c.insertRack(0);
  c.probeCalPointAdd(0, 1, {5, 1, 1});  // before the old {5, 5, 5}
  c.probeCalPointAdd(0, 3, {5, 2, 2});  // after it
  ASSERT_EQ(c.probe(0).calData.size(), 4u);
  // The three points at clearance 5 tie and ties are not exchanged here, so their order is the one
  // the insert positions gave: 1, 5, 2.
  EXPECT_EQ(c.probe(0).calData[1].rms, 1);
  EXPECT_EQ(c.probe(0).calData[2].rms, 5);
  EXPECT_EQ(c.probe(0).calData[3].rms, 2);
}

TEST(TavaConfigCalibration, TablesStopAtTheLargestCountTheTextCarries) {
  TavaConfig c;
  c.insertRack(0);
  std::vector<calpoint_t> pts;
  for (int i = 5000; i > 0; --i)  // descending: one sort must order them all
    pts.push_back({double(i), double(i) / 2, 0});
  // The table is cut to the first 4095 points before it is sorted. Given in descending order, the
  // points lost are the smallest, 905 down to 1.
  c.probeCalData(0, pts.data(), index_t(pts.size()));
  const probe_t& p = c.probe(0);
  ASSERT_EQ(p.calData.size(), index_t(C::MAX_COUNT));
  EXPECT_EQ(p.calData[0].clearance, 906);  // the first 4095 given, sorted
  EXPECT_EQ(p.calData[4094].clearance, 5000);
  EXPECT_EQ(p.calData[4094].rms, 2500);
  // A full table refuses the add. After one delete there is room for a single point, which shows
  // that the limit itself can be reached.
  c.probeCalPointAdd(0, 0, {1, 1, 1});
  EXPECT_EQ(p.calData.size(), index_t(C::MAX_COUNT));
  c.probeCalPointDelete(0, 0);
  c.probeCalPointAdd(0, 0, {1, 1, 1});
  EXPECT_EQ(p.calData[0].clearance, 1);
}

TEST(TavaConfigCalibration, ModeSwitchImportsFromTheImageOnlyInDefaultMode) {
  TavaConfig c;
  c.insertRack(0);
  c.probeCalMode(0, probe_t::CALMODE_USER);
  c.probeCalPointAdd(0, 2, {3, 3, 3});
  c.probeCalDate(0, "user date");
  c.probeCalComments(0, "kept");
  c.probeOscillator(0, TavaOscillator());  // user mode: nothing imported
  EXPECT_EQ(clearances(c.probe(0)), (std::vector<double>{0, 3, 5}));
  // In user mode the data counts as valid although the image is blank; back in default mode the
  // same blank image makes it invalid.
  EXPECT_TRUE(c.probeCalValid(0));

  c.probeCalMode(0, probe_t::CALMODE_DEFAULT);  // blank image: the placeholder line
  const probe_t& p = c.probe(0);
  EXPECT_EQ(clearances(p), (std::vector<double>{0, 5}));
  // Switching back replaces the points, gain, date and serial number that were entered by hand.
  // With this blank image only the comments survive.
  EXPECT_EQ(p.calGain, TavaDemodulator::GAIN_NORMAL);
  EXPECT_EQ(p.calDate, "N/A");
  EXPECT_EQ(p.calDiscSerialNo, "N/A");
  EXPECT_EQ(p.calComments, "kept");
  EXPECT_FALSE(c.probeCalValid(0));
}

TEST(TavaConfigCalibration, ValidImageSuppliesGainTextsAndSortedPoints) {
  CountingConfig c;
  c.insertRack(0);
  const int calls = c.calls;
  c.probeOscillator(0, validImage({{1.5, 2, 3}, {0.5, 1, 1.5}, {1.0, 1.5, 2}}));
  const probe_t& p = c.probe(0);
  EXPECT_EQ(c.calls, calls);  // run-time information: no edit
  EXPECT_TRUE(c.probeCalValid(0));
  EXPECT_EQ(p.calGain, TavaDemodulator::GAIN_LOW);
  EXPECT_EQ(p.calDate, "010203");
  EXPECT_EQ(p.calDiscSerialNo, "D7");
  EXPECT_EQ(p.calComments, "ok");
  // These clearances are exact fractions of the scale, such as 0.5 / 2 * 65536 = 16384, so they
  // can be compared for equality.
  EXPECT_EQ(clearances(p), (std::vector<double>{0.5, 1.0, 1.5}));
  // 2 / 10 * 65536 is 13107.2, which is stored as 13107 and reads back as about 1.99997, so the
  // comparison needs a tolerance.
  EXPECT_NEAR(p.calData[2].rms, 2, 1e-3);
  EXPECT_NEAR(p.calData[2].dns, 3, 1e-3);
}

// ---- passwords ---------------------------------------------------------------

TEST(TavaConfigPasswords, HashesCarryTheRoleAndAnEmptyPasswordRemovesIt) {
  TavaConfig c;
  EXPECT_TRUE(c.adminPassword("anything"));  // none set
  EXPECT_TRUE(c.adminPassword("", "boss"));
  // The current password given here is the admin's, even though the user password is the one being
  // set.
  EXPECT_TRUE(c.userPassword("boss", "boss"));  // same text, other role
  const uint64_t admin = c.maintainer().adminPassword;
  const uint64_t user = c.maintainer().userPassword;
  EXPECT_NE(admin, 0u);
  EXPECT_NE(admin, user);
  // The stored form: CRC-64 of role, password and the fixed suffix.
  EXPECT_EQ(admin, API_UtilCrc64(0, "AdminbossRunoGlex", 17));
  EXPECT_EQ(user, API_UtilCrc64(0, "UserbossRunoGlex", 16));
  EXPECT_TRUE(c.adminPassword() && c.userPassword());

  struct {
    const char* pw;
    bool admin, user;
  } const checks[] = {{"boss", true, true}, {"bos", false, false}, {"", false, false}, {nullptr, false, false}};
  // Once a password is set, a shortened, an empty and a null one are all refused; null must not
  // count as "none given".
  for (const auto& k : checks) {
    EXPECT_EQ(c.adminPassword(k.pw), k.admin) << (k.pw ? k.pw : "null");
    EXPECT_EQ(c.userPassword(k.pw), k.user) << (k.pw ? k.pw : "null");
  }
  EXPECT_FALSE(c.userPassword("wrong", "x"));
  EXPECT_EQ(c.maintainer().userPassword, user);
  // An empty new password stores 0, the value that stands for no password, after which any text is
  // accepted.
  EXPECT_TRUE(c.userPassword("boss", ""));
  EXPECT_EQ(c.maintainer().userPassword, 0u);
  EXPECT_TRUE(c.userPassword("whatever"));
}

// ---- timing offsets --------------------------------------------------------

TEST(TavaConfigTiming, OffsetsFromPositionBladeZeroAndBladeCount) {
  // The revolution offset is (radial + opr) / 2 pi less half a blade spacing, plus 1 if that is
  // negative. Row 1: 0 - 0.5 / 50 = -0.01, so 0.99. Row 3: 0.25 + 0.25 - 0.125 = 0.375. The blade
  // offset is the fraction left after multiplying by the blade count: 0.375 * 4 = 1.5, so 0.5.
  struct {
    double radial, opr;
    int blades;
    double rev, blade;
  } const rows[] = {
      {0, 0, 50, 0.99, 0.5},
      {M_PI, 0, 50, 0.49, 0.5},
      {M_PI / 2, M_PI / 2, 4, 0.375, 0.5},
      {0.1, 0, 1, 1.0159154943091895 - 0.5, 0.5159154943091895},
      {4 * M_PI, 0, 2, 1.75, 0.5},  // one or more revolutions is not reduced
  };
  for (const auto& r : rows) {
    TavaConfig c;
    c.stageBlades(0, r.blades);
    c.stageOprToBlade0(0, r.opr);
    c.insertRack(0);
    c.probePosition(0, r.radial, 0, 0);
    EXPECT_NEAR(c.probeTachToRevOffset(0), r.rev, 1e-12) << r.radial;
    EXPECT_NEAR(c.probeTachToBladeOffset(0), r.blade, 1e-9) << r.radial;
    // The form with a sample count scales the fraction and cuts it to a whole number, for example
    // 0.375 * 100000 = 37500.
    EXPECT_EQ(c.probeTachToRevOffset(0, 100000), uint64_t(100000 * c.probeTachToRevOffset(0)));
    EXPECT_EQ(c.probeTachToBladeOffset(0, 100000), uint64_t(100000 * c.probeTachToBladeOffset(0)));
  }
}

TEST(TavaConfigTiming, SampleCountsOfAStageWithoutBladesAreZero) {
  TavaConfig c;
  // Half a blade spacing is a division by the blade count. With none the fraction is not finite,
  // and converting such a value to an integer is undefined, so the sample counts have to be 0.
  c.stageBlades(0, 0);
  c.insertRack(0);
  EXPECT_EQ(c.probeTachToRevOffset(0, 1000), 0u);
  EXPECT_EQ(c.probeTachToBladeOffset(0, 1000), 0u);
}

}  // namespace
