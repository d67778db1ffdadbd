#include "TavaRelays.h"

#include <vector>

#include <gtest/gtest.h>

#include "TavaServerTestSupport.h"

namespace {

using namespace tqtest;
using relay_t = TavaConfig::relay_t;
using Commands = std::vector<std::pair<unsigned, int>>;

struct RelayApp : TavaRelays::app_t {
  TavaConfig cfg = makeServerConfig();
  std::vector<TavaRackLink*> links;
  const TavaConfig& config() const override { return cfg; }
  TavaRackLink* rackServer(index_t rack) override { return rack < links.size() ? links[rack] : nullptr; }
};

const UtilTime64 t0 = utc(2024, 1, 2, 12, 0, 0);

// A set of blade-pass records: channel -> {rms, blade amplitudes}.
struct channelData_t {
  unsigned channel;
  float rms;
  std::initializer_list<float> blades;
};
TavaData::set_t bpsSet(std::initializer_list<channelData_t> channels, unsigned host = 0) {
  TavaData::set_t s;
  s.hostIndex = host;
  for (const channelData_t& c : channels) {
    TavaData b = bpsRecord(t0, c.channel, 1, 100, c.rms, c.blades);
    b->host = uint16_t(host);
    s.bpsData[c.channel] = b;
  }
  return s;
}

// Board Daq1 with Probe101 (stage 0) on channel 0 and Probe102 (stage 1)
// on channel 1; rack 0 holds the probes and the relays under test.
class TavaRelaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.cfg.insertStage(1);
    app.cfg.probeStage(1, 1);
    app.cfg.alarmMode(TavaConfig::ALARM_DNS);
    app.links = {&rack};
  }
  void levels(index_t stage, double lowAlarm, double highAlarm, double hysteresis) {
    app.cfg.stageAlarms(stage, lowAlarm, lowAlarm + 0.5, highAlarm - 0.5, highAlarm, 0, 0, 0, 0);
    app.cfg.stageHysteresis(stage, hysteresis, 0, 0);
  }
  void use(index_t relay, relay_t::usage_t usage, index_t source = TavaConfig::NONE) {
    app.cfg.relayUsage(relay, usage, source);
    relays.reset();
  }
  // Channel 0 with the given smallest and largest blade clearances.
  void feed(float lo, float hi) { relays.update(bpsSet({{0, 1.0f, {lo, (lo + hi) / 2, hi}}})); }

  RelayApp app;
  FakeRack rack;
  TavaRelays relays{app};
};

// ---------------------------------------------------------------- levels and hysteresis

TEST_F(TavaRelaysTest, LowLevelOpensBelowAndClosesAboveTheHysteresisBand) {
  levels(0, 1.0, 5.0, 0.2);
  use(0, relay_t::RELAY_STAGE_LOW_ALARM, 0);
  struct step_t {
    float minimum;
    int state;
  };
  // The first decision (closed) agrees with the rack's report: no command.
  for (const step_t& s : {step_t{1.5f, 1}, {0.9f, 0}, {1.1f, 0}, {1.19f, 0}, {1.25f, 1}, {1.0f, 1}, {0.99f, 0}}) {
    feed(s.minimum, 2.0f);
    EXPECT_EQ(relays.status(0), s.state) << s.minimum;
  }
  EXPECT_EQ(rack.relayCommands, (Commands{{0, 0}, {0, 1}, {0, 0}}));
}

TEST_F(TavaRelaysTest, AMinimumAtTheLevelItselfChangesNothingWithoutHysteresis) {
  levels(0, 1.0, 5.0, 0.0);
  use(0, relay_t::RELAY_LOW_ALARM);
  feed(1.0f, 2.0f);  // closed stays closed
  EXPECT_EQ(relays.status(0), 1);
  feed(0.5f, 2.0f);
  feed(1.0f, 2.0f);  // open stays open
  EXPECT_EQ(relays.status(0), 0);
  EXPECT_EQ(rack.relayCommands, (Commands{{0, 0}}));
}

TEST_F(TavaRelaysTest, HighLevelOpensAboveAndClosesBelowTheHysteresisBand) {
  levels(0, 0.0, 3.0, 0.5);
  use(0, relay_t::RELAY_HIGH_ALARM);
  for (const auto& [maximum, state] : {std::pair{2.4f, 1}, {3.1f, 0}, {2.6f, 0}, {2.5f, 0}, {2.4f, 1}}) {
    feed(1.0f, maximum);
    EXPECT_EQ(relays.status(0), state) << maximum;
  }
  EXPECT_EQ(rack.relayCommands, (Commands{{0, 0}, {0, 1}}));
}

// Each level usage takes its own level of the stage: low alarm 1.0, low
// warning 1.5, high warning 2.5, high alarm 3.0.
TEST_F(TavaRelaysTest, EachUsageComparesWithItsOwnLevel) {
  levels(0, 1.0, 3.0, 0.0);
  use(0, relay_t::RELAY_LOW_ALARM);
  use(1, relay_t::RELAY_LOW_WARNING);
  use(2, relay_t::RELAY_HIGH_WARNING);
  use(3, relay_t::RELAY_HIGH_ALARM);
  feed(1.2f, 2.7f);  // below the low warning, above the high warning
  EXPECT_EQ(rack.relayCommands, (Commands{{1, 0}, {2, 0}}));
}

TEST_F(TavaRelaysTest, AlarmModeSelectsRmsBladesOrBoth) {
  levels(0, 1.0, 5.0, 0.0);
  use(0, relay_t::RELAY_LOW_ALARM);
  struct case_t {
    TavaConfig::alarmmode_t mode;
    float rms;
    std::initializer_list<float> blades;
    int state;
  };
  const case_t cases[] = {
      {TavaConfig::ALARM_RMS, 0.5f, {2, 2, 2}, 0},
      {TavaConfig::ALARM_RMS, 2.0f, {0.5f, 2, 2}, 1},
      {TavaConfig::ALARM_DNS, 0.5f, {2, 2, 2}, 1},
      {TavaConfig::ALARM_DNS, 2.0f, {0.5f, 2, 2}, 0},
      {TavaConfig::ALARM_BOTH, 0.5f, {2, 2, 2}, 0},
      {TavaConfig::ALARM_BOTH, 2.0f, {0.5f, 2, 2}, 0},
      {TavaConfig::ALARM_BOTH, 2.0f, {2, 2, 2}, 1},
      // A blade rejected by validation (negative amplitude) takes part.
      {TavaConfig::ALARM_DNS, 2.0f, {2, -1.5f, 2}, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " rms " << c.rms);
    app.cfg.alarmMode(c.mode);
    relays.reset();
    relays.update(bpsSet({{0, c.rms, c.blades}}));
    EXPECT_EQ(relays.status(0), c.state);
  }
}

TEST_F(TavaRelaysTest, MultiRecordsUseTheirExtremes) {
  levels(0, 1.0, 3.0, 0.0);
  use(0, relay_t::RELAY_LOW_ALARM);
  use(1, relay_t::RELAY_HIGH_ALARM);
  app.cfg.alarmMode(TavaConfig::ALARM_BOTH);
  TavaData::set_t s = bpsSet({{0, 2.0f, {2, 2, 2}}});
  s.bpsData[0] += bpsRecord(t0, 0, 2, 100, 2.0f, {2, 2, 2});  // a multi record
  ASSERT_TRUE(s.bpsData[0].isMultiBps());
  s.bpsData[0]->bps.multi.data[1].minAmplitude = 0.5f;
  s.bpsData[0]->bps.multi.maxRms = 3.5f;
  relays.update(s);
  EXPECT_EQ(rack.relayCommands, (Commands{{0, 0}, {1, 0}}));
}

// ---------------------------------------------------------------- groups

TEST_F(TavaRelaysTest, GroupsSeeOnlyTheirValidAndStableChannels) {
  levels(0, 1.0, 5.0, 0.0);
  levels(1, 1.0, 5.0, 0.0);
  use(0, relay_t::RELAY_STAGE_LOW_ALARM, 1);  // stage of channel 1
  use(1, relay_t::RELAY_PROBE_LOW_ALARM, 1);  // Probe102, channel 1
  use(2, relay_t::RELAY_PROBE_LOW_ALARM, 0);  // Probe101, channel 0
  rack.relays[0] = rack.relays[1] = 0;        // open, as the rack reports them
  feed(0.5f, 2.0f);                           // channel 0 only
  EXPECT_EQ(rack.relayCommands, (Commands{{2, 0}}));
  // Channel 1 not valid, then not stable: still nothing for its relays.
  for (auto flag : {&TavaData::info_t::valid, &TavaData::info_t::stable}) {
    TavaData::set_t s = bpsSet({{1, 2.0f, {2, 2, 2}}});
    s.bpsData[1]->bps.info.*flag = 0;
    relays.update(s);
  }
  EXPECT_EQ(rack.relayCommands.size(), 1u);
  relays.update(bpsSet({{1, 2.0f, {2, 2, 2}}}));
  EXPECT_EQ(rack.relayCommands, (Commands{{2, 0}, {0, 1}, {1, 1}}));
}

// With several acquisition hosts each decides from its own board: a set of
// board 2 (channels 4..7) drives the relay of the probe on that board.
TEST_F(TavaRelaysTest, SetsOfAnotherBoardUseThatBoardsChannels) {
  app.cfg.insertDaq(1, UtilToken("Host2"));
  app.cfg.probeChannel(2, 4);  // Probe103 on board 2, channel 0
  app.cfg.probeStage(2, 0);
  levels(0, 1.0, 5.0, 0.0);
  use(0, relay_t::RELAY_PROBE_LOW_ALARM, 2);
  feed(0.5f, 2.0f);  // board 1, channel 0: not Probe103's
  EXPECT_TRUE(rack.relayCommands.empty());
  relays.update(bpsSet({{0, 1.0f, {0.5f, 2, 2}}}, 1));
  EXPECT_EQ(rack.relayCommands, (Commands{{0, 0}}));
}

// ---------------------------------------------------------------- operational and other usages

TEST_F(TavaRelaysTest, ConfigurationOperationalClosesAtTheFirstSetAndStaysClosed) {
  use(4, relay_t::RELAY_CONFIG_OPERATIONAL);
  rack.relays[4] = 0;
  feed(0.1f, 9.0f);
  feed(0.1f, 9.0f);
  relays.update(TavaData::set_t());
  EXPECT_EQ(rack.relayCommands, (Commands{{4, 1}}));
}

TEST_F(TavaRelaysTest, ProbesOperationalFollowsPresenceAndLockOfEveryWiredProbe) {
  use(5, relay_t::RELAY_PROBES_OPERATIONAL);
  feed(1, 2);
  rack.demodulators[1].status = TavaDemodulator::STATUS_NOT_LOCKED;
  feed(1, 2);
  rack.demodulators[1].status = TavaDemodulator::STATUS_LOCKED;
  feed(1, 2);
  rack.presentSlots[0] = 0;
  feed(1, 2);
  rack.presentSlots[0] = 1;
  rack.demodulators[7].status = TavaDemodulator::STATUS_NO_CARRIER;  // no probe wired there
  feed(1, 2);
  EXPECT_EQ(rack.relayCommands, (Commands{{5, 0}, {5, 1}, {5, 0}, {5, 1}}));
}

TEST_F(TavaRelaysTest, CommandsGoToTheRackOfTheRelayAndAMissingLinkSkipsIt) {
  app.cfg.insertRack(1, UtilToken("RackHost2"));
  FakeRack second;
  second.relays[3] = 0;
  app.links = {&rack, &second};
  use(12 + 3, relay_t::RELAY_PROBES_OPERATIONAL);  // rack 2, slot 3
  feed(1, 2);
  EXPECT_TRUE(rack.relayCommands.empty());
  EXPECT_EQ(second.relayCommands, (Commands{{3, 1}}));
  // Without the link of the probes' rack the probes are not operational;
  // without its own rack's link the relay is left alone.
  app.links = {nullptr, &second};
  feed(1, 2);
  EXPECT_EQ(second.relayCommands, (Commands{{3, 1}, {3, 0}}));
  app.links = {&rack};
  feed(1, 2);
  EXPECT_EQ(second.relayCommands.size(), 2u);
  EXPECT_EQ(relays.status(12 + 3), 0);
}

TEST_F(TavaRelaysTest, StaticAndDynamicUsagesAreNotSwitched) {
  levels(0, 1.0, 3.0, 0.0);
  const relay_t::usage_t usages[] = {relay_t::RELAY_STATIC_WARNING, relay_t::RELAY_DYNAMIC_ALARM,
                                     relay_t::RELAY_STAGE_STATIC_ALARM, relay_t::RELAY_PROBE_DYNAMIC_WARNING};
  for (index_t j = 0; j < 4; ++j) {
    use(j, usages[j], 0);
    rack.relays[j] = 0;
  }
  feed(2.0f, 2.0f);
  feed(0.1f, 9.0f);
  EXPECT_TRUE(rack.relayCommands.empty());
}

}  // namespace
