// The rack controller against the stand-in rack over a real
// pseudo-terminal: the set-up sequence, the settling waits, the oscillator
// images, resets, the watchdog and the relays.
#include "RackBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Strings = std::vector<std::string>;

const std::vector<unsigned> kSlots = {0, 3, 11};

class RackSetUp : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bench.readyAndSettled()); }
  void report(const std::string& lines) { ASSERT_TRUE(bench.report(lines)); }
  void send(const Strings& words) { bench.send(words); }

  RackBench bench{kSlots};
  OpenRack& rack = *bench.rack;
  TavaFakeRack& fake = *bench.fake;
};

TEST(RackSetUpSequence, SendsTheWholeSetUpOneWordPerPrompt) {
  RackBench bench(kSlots);
  ASSERT_TRUE(bench.runToReady());
  OpenRack& rack = *bench.rack;
  TavaFakeRack& fake = *bench.fake;
  // The reset's report starts the set-up while the last wake-up word is
  // still under way: the set-up waits for its prompt. The watchdog's first
  // poll (30 s, during the settling waits) queues behind the set-up.
  EXPECT_EQ(bench.received(), joined({kWakeAndReset, setupWords(kSlots), kPoll}));
  EXPECT_EQ(fake.earlyWords(), 0u);
  EXPECT_EQ(bench.loop.count("response to reset or power-on detected, reinitializing\n"), 1u);
  EXPECT_EQ(bench.loop.count("SEND: ''\n"), 3u);
  EXPECT_EQ(bench.loop.count("RECV: 'channel 3 responds'\n"), 1u);
  EXPECT_EQ(bench.loop.count("PARSE: present = 1\n"), 3u);
  for (unsigned k = 0; k < 12; ++k) {
    bool present = k == 0 || k == 3 || k == 11;
    SCOPED_TRACE(k);
    EXPECT_EQ(rack.present(k), present ? 1 : 0);
    EXPECT_EQ(bench.host.count("oscillator " + std::to_string(k)), present ? 1u : 0u);
    if (!present)
      continue;
    EXPECT_EQ(std::memcmp(rack.oscillator(k)._data, fake.amp(k).image._data, 512), 0);
    EXPECT_TRUE(rack.oscillator(k).validCrc());
    const TavaDemodulator& d = rack.demodulator(k);
    EXPECT_EQ(d.osc, TavaDemodulator::OSC_ON);
    EXPECT_EQ(d.gain, TavaDemodulator::GAIN_NORMAL);
    EXPECT_EQ(d.ac, TavaDemodulator::AC_NORMAL);
    EXPECT_EQ(d.filter, TavaDemodulator::FILTER_400K);
    EXPECT_EQ(d.status, TavaDemodulator::STATUS_LOCKED);
  }
  EXPECT_EQ(bench.loop.count("RECV: [collecting 512 bytes of binary data for channel 11]\n"), 1u);
  EXPECT_EQ(bench.host.calls.back(), "ready");
  EXPECT_TRUE(bench.loop.warnings.empty());
}

struct ParseCase {
  const char* last;  // "gain" or "ac": the one of the two sent last
  const char* line;
  TavaRackProtocol::parse_t kind;
  int value;  // -1: the line changes nothing
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << "after " << c.last << ": " << c.line; }

class RackParse : public RackSetUp, public testing::WithParamInterface<ParseCase> {};

TEST_P(RackParse, SetsOnlyTheReportedFieldTheLineNames) {
  const ParseCase& c = GetParam();
  ASSERT_TRUE(bench.lastSent(c.last));
  const int sentinel = 9;  // no field's value
  TavaDemodulator& reported = rack.amp(3).demodulator[0];
  reported.osc = TavaDemodulator::osc_t(sentinel);
  reported.gain = TavaDemodulator::gain_t(sentinel);
  reported.ac = TavaDemodulator::ac_t(sentinel);
  reported.filter = TavaDemodulator::filter_t(sentinel);
  reported.status = TavaDemodulator::status_t(sentinel);
  size_t calls = bench.host.count("demodulator 3"), presence = bench.host.count("present 3");
  report(c.line);
  auto expect = [&](TavaRackProtocol::parse_t kind) { return c.value >= 0 && kind == c.kind ? c.value : sentinel; };
  EXPECT_EQ(reported.status, expect(TavaRackProtocol::PARSE_STATUS));
  EXPECT_EQ(reported.osc, expect(TavaRackProtocol::PARSE_OSC));
  EXPECT_EQ(reported.gain, expect(TavaRackProtocol::PARSE_GAIN));
  EXPECT_EQ(reported.ac, expect(TavaRackProtocol::PARSE_AC));
  EXPECT_EQ(reported.filter, expect(TavaRackProtocol::PARSE_FILTER));
  EXPECT_EQ(bench.host.count("demodulator 3"), calls + (c.value >= 0 ? 1 : 0));
  EXPECT_EQ(bench.host.count("present 3"), presence);
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, RackParse,
    testing::Values(ParseCase{"ac", "Channel 3 set NOT LOCKED", TavaRackProtocol::PARSE_STATUS, 0},
                    ParseCase{"ac", "channel 3 set 1 : carrier out of range", TavaRackProtocol::PARSE_STATUS, 1},
                    ParseCase{"ac", "channel 3 setting no carrier", TavaRackProtocol::PARSE_STATUS, 2},
                    ParseCase{"ac", "channel 3 set 3 : locked", TavaRackProtocol::PARSE_STATUS, 3},
                    ParseCase{"gain", "channel 3 set high", TavaRackProtocol::PARSE_GAIN, 0},
                    ParseCase{"gain", "channel 3 set normal", TavaRackProtocol::PARSE_GAIN, 1},
                    ParseCase{"gain", "channel 3 set 2 : medium", TavaRackProtocol::PARSE_GAIN, 2},
                    ParseCase{"gain", "channel 3 setting low", TavaRackProtocol::PARSE_GAIN, 3},
                    ParseCase{"ac", "channel 3 set normal", TavaRackProtocol::PARSE_AC, 1},
                    ParseCase{"ac", "channel 3 set 0 : slow", TavaRackProtocol::PARSE_AC, 0},
                    ParseCase{"ac", "channel 3 set 90khz", TavaRackProtocol::PARSE_FILTER, 0},
                    ParseCase{"gain", "CHANNEL 3 SET 200KHZ", TavaRackProtocol::PARSE_FILTER, 1},
                    ParseCase{"ac", "channel 3 set 2 : 400khz", TavaRackProtocol::PARSE_FILTER, 2},
                    ParseCase{"ac", "channel 3 set off", TavaRackProtocol::PARSE_OSC, 0},
                    ParseCase{"ac", "channel 3 set 1 : on", TavaRackProtocol::PARSE_OSC, 1},
                    ParseCase{"ac", "channel  3\tset volts   reduced", TavaRackProtocol::PARSE_OSC, 2}));

INSTANTIATE_TEST_SUITE_P(
    Refused, RackParse,
    testing::Values(ParseCase{"ac", "channel 3 set 2 : locked", TavaRackProtocol::PARSE_STATUS, -1},
                    ParseCase{"gain", "channel 3 set slow", TavaRackProtocol::PARSE_AC, -1},
                    ParseCase{"ac", "channel 3 set high", TavaRackProtocol::PARSE_GAIN, -1},
                    ParseCase{"ac", "channel 3 set locked now", TavaRackProtocol::PARSE_STATUS, -1},
                    ParseCase{"ac", "channel 3 set 3 locked", TavaRackProtocol::PARSE_STATUS, -1},
                    ParseCase{"ac", "channel 3 set 3 :", TavaRackProtocol::PARSE_STATUS, -1},
                    ParseCase{"ac", "channel 3 set", TavaRackProtocol::PARSE_STATUS, -1},
                    ParseCase{"ac", "channel 3 sets locked", TavaRackProtocol::PARSE_STATUS, -1},
                    ParseCase{"ac", "channel 12 set locked", TavaRackProtocol::PARSE_STATUS, -1},
                    ParseCase{"ac", "channel -1 set locked", TavaRackProtocol::PARSE_STATUS, -1},
                    ParseCase{"ac", "channel 3 responds now", TavaRackProtocol::PARSE_PRESENT, -1}));

TEST_F(RackSetUp, PresenceFollowsSettingsAndErrorReports) {
  report("Channel 5 set LOCKED");  // not in the reset report: present now
  EXPECT_EQ(rack.present(5), 1);
  EXPECT_EQ(bench.host.count("present 5"), 2u);  // the reset report's absence, then this
  report("Error : module 3 does not respond");
  EXPECT_EQ(rack.present(3), 0);
  EXPECT_EQ(rack.demodulator(3, TavaDemodulator(true)), -1);
  EXPECT_EQ(bench.loop.count("PARSE: present = 0\n"), 10u);  // nine at the reset, one now
  EXPECT_EQ(bench.loop.count("response to reset or power-on detected, reinitializing\n"), 1u);
}

TEST_F(RackSetUp, RequestsQueueOnlyTheSettingsThatDiffer) {
  size_t from = bench.received().size();
  EXPECT_EQ(rack.demodulator(3, TavaDemodulator(1, 1, 1, 0, true)), 1);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.receivedFrom(from), (Strings{"channel", "3", "filter", "0"}));
  EXPECT_EQ(rack.demodulator(3).filter, TavaDemodulator::FILTER_90K);
  from = bench.received().size();
  EXPECT_EQ(rack.demodulator(3, TavaDemodulator(1, 1, 1, 0, true)), 0);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.receivedFrom(from), (Strings{"channel", "3"}));
  from = bench.received().size();
  EXPECT_EQ(rack.demodulator(5, TavaDemodulator(true)), -1);  // absent
  // All amplifiers; automatic values are taken as the values an amplifier
  // takes (the oscillator stays on, so no switch).
  EXPECT_EQ(rack.demodulator(12, TavaDemodulator(TavaDemodulator::OSC_AUTO, 3, 0, 1, false)), 1);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.receivedFrom(from), (Strings{"channel", "all", "gain", "3", "ac", "0", "filter", "1"}));
  EXPECT_EQ(fake.amp(11).gain, 3);
  EXPECT_EQ(rack.amp(0).demodulator[1].osc, TavaDemodulator::OSC_ON);
}

TEST_F(RackSetUp, OscillatorSwitchesWaitForTheAmplifiersToSettle) {
  EXPECT_EQ(bench.settleWait(0), 10);  // on to off
  EXPECT_EQ(bench.settleWait(1), 25);  // off to on
  EXPECT_EQ(bench.settleWait(2), 40);  // on to reduced, the first time since on from off
  EXPECT_EQ(bench.settleWait(1), 25);  // reduced to on
  EXPECT_EQ(bench.settleWait(2), 5);   // on to reduced again
  EXPECT_EQ(bench.settleWait(0), 10);  // reduced to off
  std::string sent;
  EXPECT_EQ(bench.settleWait(2, &sent), 0);  // off to reduced: the amplifier is only asked
  EXPECT_EQ(sent, "?");
  EXPECT_EQ(fake.amp(3).osc, 0);
  EXPECT_EQ(fake.earlyWords(), 0u);
}

TEST(RackLegacy, EverySwitchToReducedWaitsTheLongTime) {
  RackBench bench({3}, TavaRackControl::options_t{true, -1, -1});
  ASSERT_TRUE(bench.readyAndSettled());
  EXPECT_EQ(bench.settleWait(2), 40);
  EXPECT_EQ(bench.settleWait(1), 25);
  EXPECT_EQ(bench.settleWait(2), 40);
}

TEST_F(RackSetUp, SettlingLockHoldsTheNextOscAndEverythingBehindIt) {
  send({"channel", "3", "osc", "0", "channel", "0", "refresh", "channel", "3", "osc", "?", "refresh"});
  ASSERT_TRUE(bench.pump());
  // The switch of amplifier 3 went out; words for others pass; its next
  // "osc" waits at the head with everything behind it.
  Strings tail(bench.received().end() - 7, bench.received().end());
  EXPECT_EQ(tail, (Strings{"osc", "0", "channel", "0", "refresh", "channel", "3"}));
  EXPECT_EQ(rack.busy() & TavaRackControl::BUSY_OSCLOCK, TavaRackControl::BUSY_OSCLOCK0 << 3);
  bench.clock.advance(9.9);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "3");
  bench.clock.advance(0.1);
  ASSERT_TRUE(bench.pump());
  tail.assign(bench.received().end() - 3, bench.received().end());
  EXPECT_EQ(tail, (Strings{"osc", "?", "refresh"}));

  // All amplifiers selected, two of them on: no lock bit, all sending
  // stops for the settling time.
  send({"channel", "all", "osc", "0", "refresh"});
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "0");
  EXPECT_EQ(rack.busy(), int(TavaRackControl::BUSY_TIMEOUT));
  bench.clock.advance(9.9);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "0");
  bench.clock.advance(0.1);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "refresh");
}

TEST_F(RackSetUp, AnOscillatorAlreadyThereIsOnlyAskedFor) {
  send({"channel", "3", "osc", "1"});
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "?");
  EXPECT_EQ(rack.busy(), 0);
}

TEST_F(RackSetUp, ShortImageTimesOutAndKeepsThePreviousImage) {
  TavaOscillator before = rack.oscillator(3);
  fake.setShortImage(3, 100);
  send({"channel", "3", "data", "refresh"});
  ASSERT_TRUE(bench.pumpUntil([&] { return bench.received().back() == "data"; }));
  ASSERT_TRUE(bench.pumpUntil([&] { return rack.imageBytesMissing() == 412; }));
  bench.clock.advance(9.9);
  EXPECT_TRUE(rack.readingImage());
  bench.clock.advance(0.1);
  EXPECT_FALSE(rack.readingImage());
  ASSERT_EQ(bench.loop.warnings.size(), 1u);
  EXPECT_NE(bench.loop.warnings[0].find("(100 of 512 bytes)"), std::string::npos) << bench.loop.warnings[0];
  EXPECT_EQ(std::memcmp(rack.oscillator(3)._data, before._data, 512), 0);
  EXPECT_EQ(bench.host.count("oscillator 3"), 1u);
  // Back to reading lines: the rack's next prompt releases the queue.
  EXPECT_TRUE(rack.awaitingPrompt());
  fake.prompt();
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "refresh");
}

TEST_F(RackSetUp, AnErrorReportInPlaceOfTheImageIsUnderstood) {
  fake.setPresent(3, false);  // the rack lost the amplifier; the controller does not know yet
  send({"channel", "3", "data", "refresh"});
  const int answer = int(std::strlen("Error : module 3 does not respond\r\n->"));
  ASSERT_TRUE(bench.pumpUntil([&] { return rack.imageBytesMissing() == 512 - answer; }));
  bench.clock.advance(10);
  EXPECT_FALSE(rack.readingImage());
  EXPECT_EQ(rack.present(3), 0);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "refresh");
}

TEST(RackMultiplex, OneAmplifierStandsForAllTwelve) {
  RackBench bench({2, 7}, TavaRackControl::options_t{false, -1, 2});
  ASSERT_TRUE(bench.runToReady());
  for (unsigned k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(bench.rack->present(k), 1);
    EXPECT_EQ(bench.host.count("oscillator " + std::to_string(k)), 1u);
    // Amplifier 7's own image is read too, but not announced.
    const TavaOscillator& expected = bench.fake->amp(k == 7 ? 7 : 2).image;
    EXPECT_EQ(std::memcmp(bench.rack->oscillator(k)._data, expected._data, 512), 0);
  }
  ASSERT_TRUE(bench.lastSent("gain"));
  size_t calls = bench.host.calls.size();
  ASSERT_TRUE(bench.report("Channel 2 set HIGH\r\nchannel 7 set low"));
  for (unsigned k = 0; k < 12; ++k)
    EXPECT_EQ(bench.rack->demodulator(k).gain, TavaDemodulator::GAIN_HIGH) << k;
  EXPECT_EQ(bench.host.calls.size(), calls + 12);
}

TEST(RackReset, AReportWhileAWordIsUnderWayStartsTheSetUpAfterItsPrompt) {
  RackBench bench(kSlots);
  // The rack restarts while it answers the first "gain" of the set-up: the
  // word after it is then under way, and the new set-up waits for it.
  bool done = false;
  bench.onTranscript = [&](const std::string& line) {
    if (line == "< gain" && !done) {
      done = true;
      bench.fake->powerOn(false);
    }
  };
  ASSERT_TRUE(bench.runToReady());
  Strings setup = setupWords(kSlots);
  size_t gain = size_t(std::find(setup.begin(), setup.end(), "gain") - setup.begin());
  Strings first(setup.begin(), setup.begin() + long(gain) + 2);
  EXPECT_EQ(bench.received(), joined({kWakeAndReset, first, setup, kPoll}));
  EXPECT_EQ(bench.fake->earlyWords(), 0u);
  EXPECT_EQ(bench.loop.count("response to reset or power-on detected, reinitializing\n"), 2u);
  EXPECT_EQ(bench.host.count("oscillator 0"), 1u);
}

TEST(RackWatchDog, NoPromptInTheFirst30SecondsMeansNoRack) {
  RackBench bench(kSlots);
  bench.fake->setSilent(true);
  ASSERT_TRUE(bench.pumpUntil([&] { return bench.received().size() == 1; }));
  bench.clock.advance(29.9);
  EXPECT_FALSE(bench.rack->ready());
  EXPECT_EQ(bench.rack->present(0), 0);  // no reset report: no amplifier yet
  bench.clock.advance(0.1);
  EXPECT_TRUE(bench.rack->ready());
  EXPECT_EQ(bench.loop.count("serial communication timeout, deactivating\n"), 1u);
  EXPECT_EQ(bench.host.calls, (Strings{"present", "ready"}));
}

TEST(RackWatchDog, ReadyAtTheLatest120SecondsAfterTheSetUpStarted) {
  RackBench bench(kSlots);
  bench.onTranscript = [&](const std::string& line) {
    if (line == "< filter")
      bench.fake->setSilent(true);  // stops answering in the middle of the set-up
  };
  ASSERT_TRUE(bench.pumpUntil([&] { return !bench.received().empty() && bench.received().back() == "filter"; }));
  // The watchdog looks at 30 s, then every 60 s: at 90 s it is too early.
  bench.clock.advance(149);
  EXPECT_FALSE(bench.rack->ready());
  bench.clock.advance(1);
  EXPECT_TRUE(bench.rack->ready());
  EXPECT_EQ(bench.rack->present(3), 1);  // not silent for 300 s yet
}

TEST_F(RackSetUp, WatchDogPollsAndDeclaresASilentRackAbsentUntilItsNextPrompt) {
  size_t from = bench.received().size();
  bench.clock.advance(60);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.receivedFrom(from), kPoll);
  fake.setSilent(true);
  UtilTime64 lastPrompt = bench.clock.current;
  from = bench.received().size();
  bench.clock.advance(300);  // not more than 300 s yet
  EXPECT_EQ(rack.present(3), 1);
  // The next poll's first word goes out, unanswered; the rest waits.
  ASSERT_TRUE(bench.pumpUntil([&] { return bench.received().size() > from; }));
  EXPECT_EQ(bench.receivedFrom(from), Strings{"refresh"});
  bench.clock.advance(60);
  EXPECT_LT(bench.clock.current - lastPrompt, 361000000);
  EXPECT_EQ(rack.present(3), 0);
  EXPECT_EQ(bench.loop.count("serial communication timeout, deactivating\n"), 1u);
  EXPECT_EQ(bench.host.calls.back(), "present");
  bench.clock.advance(900);
  EXPECT_EQ(bench.loop.count("serial communication timeout, deactivating\n"), 1u);
  fake.setSilent(false);
  fake.prompt();
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(rack.present(3), 1);
  EXPECT_EQ(bench.host.count("present"), 2u);
  EXPECT_EQ(bench.received().back(), "?");  // the polls queued meanwhile go out
}

// A rack that answers one word every 20 s, slower than the polls queue
// them: a poll is skipped while the last poll's words still wait, so the
// queue never holds more than one poll.
TEST_F(RackSetUp, ASlowRackGetsNoNewPollWhileTheLastOneWaits) {
  fake.setSilent(true);
  for (int minute = 0; minute < 20; ++minute) {
    for (int k = 0; k < 3; ++k) {
      bench.clock.advance(20);
      report("");  // only a prompt: the next word goes out
    }
    EXPECT_LE(rack.queued(), kPoll.size()) << "after " << minute + 1 << " minutes";
  }
  EXPECT_EQ(rack.present(3), 1) << "a slow rack is not a silent one";
}

TEST_F(RackSetUp, RelaysForOneAndForAll) {
  EXPECT_EQ(rack.relay(5, true), 1);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(rack.relay(5), 1);
  EXPECT_EQ(fake.relay(5), 1);
  EXPECT_EQ(bench.host.count("relay 5"), 1u);
  EXPECT_EQ(rack.relay(12, true), 1);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "set");
  EXPECT_EQ(bench.host.count("relay 5"), 1u);  // already closed
  EXPECT_EQ(bench.host.count("relay 11"), 1u);
  EXPECT_EQ(rack.relay(12, false), 0);
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "clear");
  for (unsigned k = 0; k < 12; ++k)
    EXPECT_EQ(rack.relay(k), 0) << k;
  EXPECT_EQ(bench.host.count("relay 5"), 2u);
  report("Relay 4 closed");
  EXPECT_EQ(rack.relay(4), 1);
  // A restart of the rack sets the relays up as last requested.
  rack.relay(7, true);
  rack.relay(9, true);
  ASSERT_TRUE(bench.pump());
  size_t from = bench.received().size();
  fake.powerOn(true);
  ASSERT_TRUE(bench.pumpUntil([&] { return !rack.ready(); }));
  ASSERT_TRUE(bench.runToReady());
  Strings words = bench.receivedFrom(from);
  Strings expected = setupWords(kSlots, {7, 9});
  EXPECT_EQ(Strings(words.begin(), words.begin() + long(std::min(words.size(), expected.size()))), expected);
}

TEST_F(RackSetUp, NoiseWithoutAPromptIsDroppedAndTheLineStaysOpen) {
  fake.sendGarbage(40000);
  ASSERT_TRUE(bench.pumpUntil([&] { return !bench.loop.warnings.empty(); }));
  EXPECT_NE(bench.loop.warnings[0].find("without a prompt dropped"), std::string::npos);
  send({"refresh"});
  ASSERT_TRUE(bench.pump());
  EXPECT_EQ(bench.received().back(), "refresh");
  EXPECT_EQ(bench.host.count("closed"), 0u);
}

TEST_F(RackSetUp, ALostLineClosesTheControllerAndTellsTheHost) {
  delete bench.fake;  // the rack's end of the line goes away
  bench.fake = nullptr;
  ASSERT_TRUE(bench.pumpUntil([&] { return bench.host.count("closed") == 1; }));
  bench.rack = nullptr;  // deleted by the loop after the pass
}

TEST(RackTimers, DeletingTheControllerCancelsItsTimers) {
  RackBench bench(kSlots, {}, true);
  const void* link = static_cast<IpcLink*>(bench.rack);
  EXPECT_EQ(bench.loop.timers(link), 1u);  // the watchdog
  // Up to the set-up's first settling wait, on the loop's real clock.
  ASSERT_TRUE(bench.pumpUntil([&] { return bench.rack->busy() & TavaRackControl::BUSY_TIMEOUT; }));
  EXPECT_EQ(bench.loop.timers(link), 2u);
  delete bench.rack;
  bench.rack = nullptr;
  EXPECT_EQ(bench.loop.timers(link), 0u);
}

TEST(RackOpen, APortThatDoesNotOpenGivesNoController) {
  RackLoop loop;
  RecordingHost host;
  EXPECT_EQ(TavaRackControl::open(TavaRackControl::options_t{false, 99, -1}, &loop, &host), nullptr);
  EXPECT_EQ(TavaRackControl::open(TavaRackControl::options_t{}, &loop, &host), nullptr);
}

}  // namespace
