// The connecting side of the server protocol, driven from the other end of
// a socket pair: status lines, blocks split at every byte, lines to be
// ignored, bounded and malformed blocks, link delay timing and commands.
#include "TavaServerLink.h"

#include "IpcManager.h"
#include "TavaProtocol.h"
#include "TavaSimulator.h"

#include <gtest/gtest.h>

#include "../core/ipc/IpcTestSupport.h"
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Demod = TavaDemodulator;

// Keeps each warning as its own entry, so tests can check that a fault is reported exactly once.
// The verbose flag goes to the base class, where it decides whether the link prints its delay.
class QuietManager : public IpcManager {
 public:
  explicit QuietManager(bool verbose = false) : IpcManager("test", verbose) {}
  void warning(const char* fmt, ...) override {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    warnings.push_back(text);
  }
  std::vector<std::string> warnings;
};

// Logs each hook; the clock is the test's.
class TestLink : public TavaServerLink {
 public:
  // The log and the flag belong to the fixture and are held by reference, so "closed" and the flag
  // can still be read after the link has gone.
  TestLink(int fd, IpcManager* mgr, std::vector<std::string>& log, bool& deleted)
      : TavaServerLink(fd, mgr), events(log), gone(deleted) {}
  ~TestLink() override { gone = true; }

  void _onHostName() override { events.push_back("hostname"); }
  void _onConfig() override { events.push_back("config"); }
  void _onStorage() override { events.push_back("storage"); }
  void _onRunning() override { events.push_back("running"); }
  void _onReady() override { events.push_back("ready"); }
  void _onData() override { events.push_back("data"); }
  void _onRelay(unsigned i) override { events.push_back("relay:" + std::to_string(i)); }
  void _onPresent(unsigned i) override { events.push_back("present:" + std::to_string(i)); }
  void _onOscillator(unsigned i) override { events.push_back("oscillator:" + std::to_string(i)); }
  void _onDemodulator(unsigned i) override { events.push_back("demodulator:" + std::to_string(i)); }
  void _onClose() override { events.push_back("closed"); }
  // Gives the time the test last put in now, so delays come out exact without waiting.
  UtilTime64 _now() const override { return now; }

  int readMode() const { return _readMode; }
  uint64_t lastCheck() const { return _lastCheck; }

  std::vector<std::string>& events;
  bool& gone;
  uint64_t now = 1700000000000000ull;
};

// The whole record, with the four bytes in front of the size field, as it travels in a data block.
std::string bytesOf(const TavaData& rec) { return std::string(reinterpret_cast<const char*>(&*rec), rec->size); }

// Samples depend on their index alone, so two calls give the same samples whatever the host or
// channel, and a test can rebuild the original to compare with.
TavaData revRecord(unsigned host, unsigned channel, uint64_t time, bool compressed) {
  TavaData r = TavaData::allocateRev(host);
  r->time = time;
  r->rev.channel = uint8_t(channel);
  r->rev.speed = 50;
  for (int i = 0; i < TavaData::REV_BLOCKSIZE; ++i)
    r->rev.data[i] = {int16_t(i), int16_t(i + 4), int16_t(i - 8), 0};
  // Compression comes last, so time, channel, speed and samples are all in place when it reads
  // them.
  return compressed ? r.compressRev() : r;
}

// The blade count is given at allocation because it fixes the size of the record.
TavaData bpsRecord(unsigned host, unsigned channel, uint64_t time, unsigned blades, bool multi = false) {
  TavaData r = multi ? TavaData::allocateMultiBps(host, blades) : TavaData::allocateSingleBps(host, blades);
  r->time = time;
  r->bps.channel = uint8_t(channel);
  r->bps.rms = 0.5f;
  return r;
}

// The count covers the records alone, not the header line; an empty string gives "data 0\n".
std::string dataBlock(const std::string& records) { return "data " + std::to_string(records.size()) + "\n" + records; }

class ServerLinkTest : public testing::Test {
 protected:
  // The flag has to be passed at construction because the manager takes it only in its
  // constructor; VerboseLinkTest is the one that sets it.
  explicit ServerLinkTest(bool verbose = false) : mgr(verbose) {}

  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Both ends must not block: the test writes, lets the link read and reads its replies in one
    // thread.
    IpcNet::socketBlocking(fds[0], false);
    IpcNet::socketBlocking(fds[1], false);
    link = new TestLink(fds[0], &mgr, events, deleted);
  }
  void TearDown() override { ::close(fds[1]); }

  // Runs passes until the link has read everything waiting for it (or is gone).
  void pump() { pumpUntilRead(mgr, fds[0], deleted); }

  // Sends everything, letting the link read while the socket is full.
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL makes a write to a closed link fail with an error instead of ending the test
      // program with SIGPIPE.
      ssize_t n = ::send(fds[1], bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      // A failed write means either a full socket, which the pass below empties before the next
      // try, or a link that is gone, which ends the sending.
      if (n > 0)
        done += size_t(n);
      else if (deleted)
        return;
      pump();
    }
    // Runs for an empty string too, so send("") is just another pass for the link.
    pump();
  }

  // What the link has written so far.
  std::string sent() {
    std::string out;
    char buf[4096];
    ssize_t n;
    // The socket does not block, so recv fails as soon as nothing is waiting and ends the loop.
    // What was read is used up: the next call returns only newer output.
    while ((n = ::recv(fds[1], buf, sizeof buf, 0)) > 0)
      out.append(buf, size_t(n));
    return out;
  }

  // The swap also empties the log, so each call gives the hooks since the last one.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }

  QuietManager mgr;
  int fds[2] = {-1, -1};
  std::vector<std::string> events;
  bool deleted = false;
  TestLink* link = nullptr;
};

// ---------------------------------------------------------------- start

TEST_F(ServerLinkTest, StartsWithNothingReported) {
  EXPECT_EQ(link->hostName().len(), 0u);
  EXPECT_EQ(link->running(), 0);
  EXPECT_EQ(link->ready(), 0);
  EXPECT_EQ(link->simulated(), 0);
  EXPECT_EQ(link->delay(), 0.0);
  EXPECT_EQ(link->storage(0), 0.0);
  EXPECT_EQ(link->storage(1), 0.0);
  EXPECT_EQ(link->present(), 0u);
  EXPECT_EQ(link->readMode(), TavaServerLink::READ_OFF);
  for (unsigned i = 0; i < 12; ++i) {
    EXPECT_EQ(link->relay(i), 0);
    EXPECT_EQ(link->present(i), 0);
    // An image is blank, that is all spaces, until one arrives; first and last byte stand for the
    // rest.
    EXPECT_EQ(link->oscillator(i)._data[0], 0x20);
    EXPECT_EQ(link->oscillator(i)._data[511], 0x20);
    const Demod& d = link->demodulator(i);
    // The bitwise or is zero only if all five settings are zero, so one comparison covers them.
    EXPECT_EQ(int(d.osc) | int(d.gain) | int(d.ac) | int(d.filter) | int(d.status), 0);
  }
  for (unsigned c = 0; c < 4; ++c)
    EXPECT_FALSE(link->data().revData[c] || link->data().bpsData[c]);
}

// ---------------------------------------------------------------- status lines

struct StatusCase {
  const char* name;
  std::string line;
  // The hooks expected, in order; an empty list means the line must be stored without calling one.
  std::vector<std::string> events;
  std::function<void(const TavaServerLink&)> check;
};

class StatusLines : public ServerLinkTest, public testing::WithParamInterface<StatusCase> {};

// The log must match exactly, so a hook called twice or an extra one fails as well as a missing
// one.
TEST_P(StatusLines, StoreTheValueThenCallTheHook) {
  const StatusCase& c = GetParam();
  send(c.line);
  EXPECT_EQ(take(), c.events);
  c.check(*link);
  EXPECT_FALSE(deleted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusLines,
    testing::Values(
        StatusCase{"HostName",
                   "hostname rig-7\r\n",
                   {"hostname"},
                   [](const TavaServerLink& l) { EXPECT_EQ(l.hostName(), "rig-7"); }},
        StatusCase{
            "SimulatedHasNoHook", "simulated 1\r\n", {}, [](const TavaServerLink& l) { EXPECT_EQ(l.simulated(), 1); }},
        StatusCase{"StorageAddsAThousandth",
                   "storage 0 0\r\n",
                   {"storage"},
                   [](const TavaServerLink& l) {
                     // A reported 0 reads back as 0.001, which keeps it apart from the 0.0 of a
                     // folder not yet reported.
                     EXPECT_DOUBLE_EQ(l.storage(0), 0.001);
                     EXPECT_DOUBLE_EQ(l.storage(1), 0.001);
                   }},
        StatusCase{"StorageTakesFloatingPoint",
                   "storage 1.5e9 2048\r\n",
                   {"storage"},
                   [](const TavaServerLink& l) {
                     EXPECT_DOUBLE_EQ(l.storage(0), 1.5e9 + 0.001);
                     EXPECT_DOUBLE_EQ(l.storage(3), 2048.001);  // folder index modulo 2
                   }},
        StatusCase{"Present",
                   "present 3 5\r\n",
                   {"present:3"},
                   [](const TavaServerLink& l) {
                     // Any value but zero is stored as 1, here the 5, and present() without a slot
                     // counts the slots that are set.
                     EXPECT_EQ(l.present(3), 1);
                     EXPECT_EQ(l.present(), 1u);
                   }},
        StatusCase{"Ready", "ready 2\r\n", {"ready"}, [](const TavaServerLink& l) { EXPECT_EQ(l.ready(), 2); }},
        StatusCase{
            "Running", "running -4\r\n", {"running"}, [](const TavaServerLink& l) { EXPECT_EQ(l.running(), -4); }},
        StatusCase{
            "LastRelay", "relay 11 7\r\n", {"relay:11"}, [](const TavaServerLink& l) { EXPECT_EQ(l.relay(11), 1); }},
        StatusCase{"DemodulatorValuesClampedToConcreteSettings",
                   "demodulator 0 3 4 2 9 -1\r\n",
                   {"demodulator:0"},
                   [](const TavaServerLink& l) {
                     // The line gives 3 4 2 9 -1, each beyond its range, and each goes to the
                     // nearest end: 2, 3, 1, 2 and 0.
                     const Demod& d = l.demodulator(0);
                     EXPECT_EQ(d.osc, Demod::OSC_REDUCED);
                     EXPECT_EQ(d.gain, Demod::GAIN_LOW);
                     EXPECT_EQ(d.ac, Demod::AC_NORMAL);
                     EXPECT_EQ(d.filter, Demod::FILTER_400K);
                     EXPECT_EQ(d.status, Demod::STATUS_NOT_LOCKED);
                   }},
        StatusCase{"DemodulatorLowEnds",
                   "demodulator 11 1 -3 0 1 7\r\n",
                   {"demodulator:11"},
                   [](const TavaServerLink& l) {
                     // Here -3 is raised to 0 and 7 lowered to 3, while the values 1, 0 and 1 lie
                     // in range and stay.
                     const Demod& d = l.demodulator(11);
                     EXPECT_EQ(d.osc, Demod::OSC_ON);
                     EXPECT_EQ(d.gain, Demod::GAIN_HIGH);
                     EXPECT_EQ(d.ac, Demod::AC_SLOW);
                     EXPECT_EQ(d.filter, Demod::FILTER_200K);
                     EXPECT_EQ(d.status, Demod::STATUS_LOCKED);
                   }},
        StatusCase{"LineFeedAloneTabsAndRuns",
                   "relay\t 2 \t 1\n",
                   {"relay:2"},
                   [](const TavaServerLink& l) { EXPECT_EQ(l.relay(2), 1); }},
        StatusCase{"WordsBeyondTenIgnored",
                   "running 1 a b c d e f g h i j\r\n",
                   {"running"},
                   [](const TavaServerLink& l) { EXPECT_EQ(l.running(), 1); }},
        StatusCase{"SeveralLinesInOneRead",
                   "running 1\r\nready 1\r\nhostname x\r\n",
                   {"running", "ready", "hostname"},
                   [](const TavaServerLink& l) { EXPECT_EQ(l.hostName(), "x"); }}),
    [](const testing::TestParamInfo<StatusCase>& i) { return i.param.name; });

TEST_F(ServerLinkTest, LaterLinesOverwrite) {
  send("relay 4 1\r\nrelay 4 0\r\npresent 0 1\r\npresent 1 1\r\npresent 0 0\r\n");
  EXPECT_EQ(link->relay(4), 0);
  // Slot 0 was set and cleared again, so only slot 1 counts.
  EXPECT_EQ(link->present(), 1u);
  // Five lines give five hooks: the hook is called for each line, also when it takes a value back.
  EXPECT_EQ(take().size(), 5u);
}

// ---------------------------------------------------------------- ignored lines

class IgnoredLines : public ServerLinkTest, public testing::WithParamInterface<const char*> {};

TEST_P(IgnoredLines, ChangeNothingAndKeepTheLinkOpen) {
  send(GetParam());
  send("ready 9\r\n");  // the stream goes on after the ignored line
  // One hook in all shows both that the ignored line called none and that the link was still
  // reading lines afterwards.
  EXPECT_EQ(take(), std::vector<std::string>{"ready"});
  EXPECT_FALSE(deleted);
  EXPECT_EQ(link->running(), 0);
  EXPECT_EQ(link->present(), 0u);
  for (unsigned i = 0; i < 12; ++i)
    EXPECT_EQ(link->relay(i), 0);
  EXPECT_EQ(link->demodulator(0).osc, Demod::OSC_OFF);
  EXPECT_EQ(link->hostName().len(), 0u);
  EXPECT_EQ(link->storage(0), 0.0);
  EXPECT_EQ(link->delay(), 0.0);
  // An ignored line is not answered either.
  EXPECT_EQ(sent(), "");
}

// The lines fail by a slot outside 0 to 11, too few words, a wrong keyword or a word that is no
// whole number in range. Numbers too large for an int are dropped, not clamped. A block header
// whose count is no number, such as "config many", is ignored too, whereas a whole number out of
// bounds closes the link.
INSTANTIATE_TEST_SUITE_P(Table, IgnoredLines,
                         testing::Values("relay 12 1\r\n", "present -1 1\r\n", "demodulator 0 1 2 3\r\n",
                                         "demodulator 12 1 1 1 1 1\r\n", "demodulator 0 1 1 x 1 1\r\n", "Running 1\r\n",
                                         "runningx 1\r\n", "running\r\n", "running 1.5\r\n", "running 99999999999\r\n",
                                         "running 0x10\r\n", "hostname\r\n", "relay 1\r\n", "relay a 1\r\n",
                                         "present 2 on\r\n", "storage 1\r\n", "storage a b\r\n", "echo delay\r\n",
                                         "echo later 5\r\n", "echo delay soon\r\n", "config\r\n", "config many\r\n",
                                         "data 1.5\n", "oscillator 3\r\n", "oscillator x 512\r\n", "unknown 1 2\r\n",
                                         "\r\n", " \t \r\n", "relay -1 1\r\n"));

// ---------------------------------------------------------------- blocks at every split

// Sends msg cut at every byte: each pass must give the same events and state.
template <class Check>
void everySplit(const std::string& msg, const std::vector<std::string>& expected, Check check,
                const std::function<std::vector<std::string>()>& take,
                const std::function<void(const std::string&)>& send) {
  // Both ends are included: cut 0 and cut msg.size() send the message in one piece. The same link
  // serves all passes, so values of the last pass are still there, and the hooks are what prove
  // that this pass was read.
  for (size_t cut = 0; cut <= msg.size(); ++cut) {
    // send lets the link read everything before it returns, so the link really meets the first
    // part alone.
    send(msg.substr(0, cut));
    send(msg.substr(cut));
    // Comes before the state check and empties the log, so the next pass starts with none of these
    // events.
    ASSERT_EQ(take(), expected) << "cut at " << cut;
    check(cut);
  }
}

TEST_F(ServerLinkTest, ConfigBlockAtEverySplit) {
  TavaConfig cfg;
  cfg.name(UtilString("split test"));
  cfg.sampleRate(2.5e6);
  cfg.insertDaq(0, UtilToken("daqhost"));
  UtilString text = cfg.save(0);
  std::string msg =
      "config " + std::to_string(text.len()) + "\r\n" + std::string(text.str(), text.len()) + "running 3\r\n";
  // The running line follows the text with nothing in between. One byte too many or too few taken
  // for the block would spoil it, so its hook shows that the block ended at the right place.
  everySplit(
      msg, {"config", "running"},
      [&](size_t cut) {
        ASSERT_EQ(link->config().fullName(), cfg.fullName()) << cut;
        ASSERT_EQ(link->config().sampleRate(), 2.5e6);
        ASSERT_EQ(link->config().numDaqs(), 1u);
        ASSERT_EQ(link->running(), 3);
        // After the last byte of the block the link must be back to reading lines.
        ASSERT_EQ(link->readMode(), TavaServerLink::READ_OFF);
      },
      [&] { return take(); }, [&](const std::string& s) { send(s); });
  // No cut may make the loader see a partial text, which would give a warning.
  EXPECT_TRUE(mgr.warnings.empty());
}

TEST_F(ServerLinkTest, OscillatorBlockAtEverySplit) {
  std::string image(512, '\0');
  // A step of 7 passes through all 256 byte values in 256 bytes, so zeros and line ends occur in
  // the image as well.
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = char(i * 7 + 1);
  // The image holds line feeds and "ready" text: none of it is scanned as lines.
  image.replace(100, 10, "\nready 5\r\n");
  std::string msg = "oscillator 5 512\r\n" + image + "ready 1\r\n";
  everySplit(
      msg, {"oscillator:5", "ready"},
      [&](size_t) {
        ASSERT_EQ(std::memcmp(link->oscillator(5)._data, image.data(), 512), 0);
        ASSERT_EQ(link->ready(), 1);
      },
      [&] { return take(); }, [&](const std::string& s) { send(s); });
  // The neighbouring slot must stay blank, which shows that the index in the header chose the
  // slot.
  EXPECT_EQ(link->oscillator(4)._data[0], 0x20);
}

TEST_F(ServerLinkTest, DataBlockAtEverySplit) {
  uint64_t t0 = 5000000;
  // A single bps, a compressed rev and a multi bps record in one block, so cuts fall inside
  // headers and contents of different kinds.
  std::string records =
      bytesOf(bpsRecord(1, 0, t0, 3)) + bytesOf(revRecord(1, 2, t0, true)) + bytesOf(bpsRecord(1, 3, t0, 2, true));
  std::string msg = dataBlock(records) + "running 1\r\n";
  // Three records but one "data": the hook is called once for the block, not for each record.
  everySplit(
      msg, {"data", "running"},
      [&](size_t cut) {
        const TavaData::set_t& s = link->data();
        ASSERT_TRUE(s.bpsData[0].isSingleBps()) << cut;
        ASSERT_EQ(s.bpsData[0]->bps.numBlades, 3u);
        // Sent compressed, held uncompressed: the link unpacks a rev before storing it.
        ASSERT_TRUE(s.revData[2].isUncompressedRev());
        ASSERT_TRUE(s.bpsData[3].isMultiBps());
        ASSERT_EQ(s.hostIndex, 1u);
      },
      [&] { return take(); }, [&](const std::string& s) { send(s); });
}

// ---------------------------------------------------------------- configuration

TEST_F(ServerLinkTest, PartialConfigTextDoesNotMixWithTheLastOne) {
  TavaConfig a;
  a.sampleRate(2e6);
  a.insertRack(0, UtilToken("rackhost"));
  UtilString text = a.save(0);
  send("config " + std::to_string(text.len()) + "\r\n" + std::string(text.str(), text.len()));
  // Makes sure the first configuration has arrived; otherwise the check for leftovers below would
  // prove nothing.
  ASSERT_EQ(link->config().numRacks(), 1u);
  // Cut before the names and the sample rate: those must not survive from a.
  std::string full(text.str(), text.len());
  // The text now ends before the first name entry, and the header below counts the shortened text,
  // so the block itself is complete and only its content is partial.
  std::string part = full.substr(0, full.find("  name ="));
  send("config " + std::to_string(part.size()) + "\r\n" + part);
  EXPECT_EQ(take(), (std::vector<std::string>{"config", "config"}));
  // Compared with a new configuration: the rate must be the default again, not the 2e6 of the
  // first block.
  EXPECT_EQ(link->config().sampleRate(), TavaConfig().sampleRate());
  // An incomplete text is reported but, unlike a bad count, does not close the link.
  EXPECT_FALSE(mgr.warnings.empty());
  EXPECT_FALSE(deleted);
}

TEST_F(ServerLinkTest, EmptyConfigBlockCompletesAtOnce) {
  // With no bytes to wait for, the hook must come at once and the ready line must be read as a
  // line, not as the block.
  send("config 0\r\nready 1\r\n");
  EXPECT_EQ(take(), (std::vector<std::string>{"config", "ready"}));
  EXPECT_FALSE(deleted);
}

// ---------------------------------------------------------------- bounds

class RefusedBlocks : public ServerLinkTest, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedBlocks, CloseTheLinkAndReadNothingMore) {
  // The line behind the header reaches the link as well, but a closed link must not act on it: the
  // log may hold "closed" and no "running".
  send(std::string(GetParam()) + "running 1\r\n");
  EXPECT_TRUE(deleted);
  EXPECT_EQ(take(), std::vector<std::string>{"closed"});
  // One warning exactly: the refusal is reported, and not repeated while the link closes.
  EXPECT_EQ(mgr.warnings.size(), 1u);
}

// Counts one above the limit for config and data, negative ones, one too large for any integer
// type, and oscillator sizes other than 512. The link cannot tell where such a block would end, so
// it cannot find the next line.
INSTANTIATE_TEST_SUITE_P(Table, RefusedBlocks,
                         testing::Values("config 1048577\r\n", "config -1\r\n", "data 16777217\n", "data -8\n",
                                         "data 99999999999999999999\n", "oscillator 2 511\r\n", "oscillator 2 0\r\n"));

TEST_F(ServerLinkTest, BlocksAtTheirLimitsAreRead) {
  // 1 MiB of text the loader skips; the link stays open.
  std::string text(TavaProtocol::MAX_CONFIG_BLOCK, ' ');
  // Breaks the text into lines of 80 spaces; the total stays exactly at the limit, and one byte
  // more is refused above.
  for (size_t i = 80; i < text.size(); i += 81)
    text[i] = '\n';
  send("config " + std::to_string(text.size()) + "\r\n" + text + "ready 1\r\n");
  EXPECT_FALSE(deleted);
  EXPECT_EQ(take(), (std::vector<std::string>{"config", "ready"}));
}

TEST_F(ServerLinkTest, OscillatorForSlotOutOfRangeDropsItsBytes) {
  std::string image(512, 'x');
  // The text is 11 bytes long and replaces 11, so the image keeps its 512 bytes. If the link
  // skipped the header but not the block, it would read this as a line and running would become 4.
  image.replace(0, 11, "running 4\r\n");
  send("oscillator 12 512\r\n" + image + "ready 1\r\n");
  // Nothing is reported for the dropped image, and the ready line behind it is read normally.
  EXPECT_EQ(take(), std::vector<std::string>{"ready"});
  EXPECT_EQ(link->running(), 0);
  for (unsigned i = 0; i < 12; ++i)
    EXPECT_EQ(link->oscillator(i)._data[0], 0x20);
}

TEST_F(ServerLinkTest, ConnectionEndingInsideABlockHandsNothingOn) {
  std::string image(512, 'q');
  // 300 of the 512 bytes arrive, so the link is waiting for 212 more when the connection ends.
  send("oscillator 1 512\r\n" + image.substr(0, 300));
  send("");
  ::shutdown(fds[1], SHUT_WR);
  // The shutdown ended only the sending direction; in this pass the link meets the end of the
  // stream and closes, without calling the oscillator hook.
  pump();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(take(), std::vector<std::string>{"closed"});
}

TEST_F(ServerLinkTest, PartialOscillatorImageLeavesTheSlotAlone) {
  send("oscillator 1 512\r\n" + std::string(300, 'q'));
  // The mode carries the slot, here 1, so the link knows where the image belongs when the rest
  // comes.
  EXPECT_EQ(link->readMode(), TavaServerLink::READ_OSCILLATOR + 1);
  // The slot is written when the image is complete; until then a reader sees the old image, not a
  // mixture.
  EXPECT_EQ(link->oscillator(1)._data[0], 0x20);
  EXPECT_TRUE(take().empty());
}

// ---------------------------------------------------------------- data blocks

TEST_F(ServerLinkTest, DataRecordsGoToTheirSlots) {
  uint64_t t = 7000000;
  // One rev goes as it is and one compressed, and the hosts differ, so slots and host index can be
  // told apart.
  std::string records = bytesOf(revRecord(2, 1, t, false)) + bytesOf(revRecord(2, 2, t, true)) +
                        bytesOf(bpsRecord(2, 0, t, 5)) + bytesOf(bpsRecord(3, 3, t + 10, 1, true));
  send(dataBlock(records));
  EXPECT_EQ(take(), std::vector<std::string>{"data"});
  const TavaData::set_t& s = link->data();
  EXPECT_FALSE(s.revData[0]);
  ASSERT_TRUE(s.revData[1].isUncompressedRev());
  ASSERT_TRUE(s.revData[2].isUncompressedRev());
  EXPECT_EQ(s.revData[2]->size, uint32_t(TavaData::REV_SIZE));
  // The same record built again without compression, as the reference for what the link unpacked.
  TavaData original = revRecord(2, 2, t, false);
  EXPECT_EQ(s.revData[2]->rev.data[100].average, original->rev.data[100].average);
  // The last sample tells whether the record was taken to its end. The reference was made for
  // channel 2, but the samples do not depend on the channel.
  EXPECT_EQ(s.revData[1]->rev.data[4095].minimum, original->rev.data[4095].minimum);
  EXPECT_TRUE(s.bpsData[0].isSingleBps());
  EXPECT_TRUE(s.bpsData[3].isMultiBps());
  EXPECT_EQ(s.hostIndex, 3u);  // the last record's host
  EXPECT_EQ(s.bpsData[3]->time, t + 10);
}

TEST_F(ServerLinkTest, SlotsABlockDoesNotCarryKeepEarlierRecords) {
  // Fills a bps and a rev slot; the next block carries only the bps one.
  send(dataBlock(bytesOf(bpsRecord(1, 0, 1000, 2)) + bytesOf(revRecord(1, 1, 1000, false))));
  send(dataBlock(bytesOf(bpsRecord(1, 0, 2000, 4))));
  EXPECT_EQ(link->data().bpsData[0]->bps.numBlades, 4u);
  ASSERT_TRUE(link->data().revData[1]);
  // Still the time of the first block, since a block replaces only the slots it has records for.
  EXPECT_EQ(link->data().revData[1]->time, 1000u);
}

TEST_F(ServerLinkTest, EmptyDataBlockChangesNoRecordAndSendsNoEcho) {
  send(dataBlock(bytesOf(bpsRecord(2, 1, 9000000, 2))));
  // The first block was answered with an echo; reading it away here lets the check at the end see
  // only what the empty block caused.
  sent();
  // Keeps a handle to the record, to compare with the slot after the empty block.
  TavaData before = link->data().bpsData[1];
  send("data 0\n");
  EXPECT_EQ(take(), (std::vector<std::string>{"data", "data"}));
  EXPECT_EQ(link->data().bpsData[1], before);
  // The host index describes the last block, so it returns to 0 although the record of host 2 is
  // still held.
  EXPECT_EQ(link->data().hostIndex, 0u);
  EXPECT_EQ(sent(), "");
}

// A block with a bad record closes the link, and even its sound records
// are not taken.
struct BadRecord {
  const char* name;
  // A function, so the bytes are built when the test runs and not while the table is set up.
  std::function<std::string()> records;
};

class MalformedData : public ServerLinkTest, public testing::WithParamInterface<BadRecord> {};

TEST_P(MalformedData, ClosesTheLinkAndAdoptsNothing) {
  send(dataBlock(bytesOf(bpsRecord(1, 0, 1000, 2))));
  // Drops the "data" of the first, sound block; only the hooks of the malformed one count below.
  take();
  // A sound record in front of the bad one: by the time the link meets the fault it has already
  // passed a record it could have stored.
  std::string good = bytesOf(bpsRecord(1, 1, 5000000, 2));
  send(dataBlock(good + GetParam().records()));
  EXPECT_TRUE(deleted);
  EXPECT_EQ(take(), std::vector<std::string>{"closed"});
  EXPECT_EQ(mgr.warnings.size(), 1u);
}

// Overwrites the size field, which lies at byte 4 behind the reference count. The record is passed
// by value, so the caller's string stays as it was.
std::string withSize(std::string rec, uint32_t size) {
  std::memcpy(&rec[4], &size, 4);
  return rec;
}

// Each entry follows a sound record within a block whose own count is right, so the link must find
// the fault in the records themselves.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedData,
    testing::Values(
        BadRecord{"SizeZero", [] { return withSize(bytesOf(bpsRecord(1, 2, 1, 2)), 0); }},
        BadRecord{"SizeBelowHeader", [] { return withSize(bytesOf(bpsRecord(1, 2, 1, 2)), 16); }},
        BadRecord{"RunsPastTheBlock", [] { return bytesOf(bpsRecord(1, 2, 1, 2)).substr(0, 100); }},
        BadRecord{"TailShorterThanAHeader", [] { return std::string(10, '\0'); }},
        BadRecord{"SizeDisagreesWithBlades", [] { return withSize(bytesOf(bpsRecord(1, 2, 1, 2)) + "12345678", 120); }},
        BadRecord{"ChannelFour", [] { return bytesOf(bpsRecord(1, 4, 1, 2)); }},
        BadRecord{"RevChannelNine", [] { return bytesOf(revRecord(1, 9, 1, true)); }},
        BadRecord{"RawKind",
                  [] {
                    std::string r = bytesOf(bpsRecord(1, 2, 1, 2));
                    // Byte 8 holds the kind of the record. The size stays right, so the kind alone
                    // must cause the refusal.
                    r[8] = TavaData::TYPE_RAW;
                    return r;
                  }},
        BadRecord{"UnknownKind",
                  [] {
                    std::string r = bytesOf(bpsRecord(1, 2, 1, 2));
                    // No such kind exists, which must be refused like the known but unwanted one
                    // above.
                    r[8] = 9;
                    return r;
                  }},
        BadRecord{"RevOfWrongSize", [] { return withSize(bytesOf(revRecord(1, 0, 1, true)).substr(0, 16000), 16000); }},
        BadRecord{"CompressedShiftOutOfRange",
                  [] {
                    std::string r = bytesOf(revRecord(1, 0, 1, true));
                    // Length and kind remain those of a sound compressed rev, so the fault shows
                    // only when the compressed content itself is checked.
                    r[26] = 40;
                    return r;
                  }}),
    [](const testing::TestParamInfo<BadRecord>& i) { return i.param.name; });

TEST_F(ServerLinkTest, MalformedBlockKeepsEarlierRecords) {
  send(dataBlock(bytesOf(bpsRecord(1, 0, 1000, 2))));
  // A second handle to the stored record; it keeps the record alive after the link is deleted.
  TavaData kept = link->data().bpsData[0];
  // The first record is sound and meant for the same slot, the second has size 0. All records must
  // therefore be checked before the first one is stored.
  send(dataBlock(bytesOf(bpsRecord(1, 0, 2000, 3)) + withSize(bytesOf(bpsRecord(1, 1, 1, 2)), 0)));
  ASSERT_TRUE(deleted);
  // The link is gone; what it held was never replaced (the handle still shares it).
  EXPECT_EQ(kept->bps.numBlades, 2u);
}

// ---------------------------------------------------------------- link delay

TEST_F(ServerLinkTest, EchoAtMostOncePerTwoSecondsOfRecordTime) {
  const uint64_t t0 = 1700000000000000ull;
  // Far from the record times on purpose: the echo must carry the link's clock, while the interval
  // between echoes is measured by the records.
  link->now = 42424242;
  send(dataBlock(bytesOf(bpsRecord(0, 0, t0, 1))));
  EXPECT_EQ(sent(), "echo delay 42424242\n");
  // The time of the record that caused the echo is kept, not the clock value that was sent.
  EXPECT_EQ(link->lastCheck(), t0);
  send(dataBlock(bytesOf(bpsRecord(0, 0, t0 + 1000000, 1))));
  EXPECT_EQ(sent(), "");
  send(dataBlock(bytesOf(bpsRecord(0, 0, t0 + 2000000, 1))));  // exactly 2 s: not more
  EXPECT_EQ(sent(), "");
  link->now = 42424243;
  // 2.5 s after the record of the last echo but only 0.5 s after the last block: blocks without an
  // echo must not restart the interval.
  send(dataBlock(bytesOf(bpsRecord(0, 0, t0 + 2500000, 1))));
  EXPECT_EQ(sent(), "echo delay 42424243\n");
  EXPECT_EQ(link->lastCheck(), t0 + 2500000);
}

TEST_F(ServerLinkTest, EchoedLineGivesTheRoundTrip) {
  link->now = 1000000000;
  send(dataBlock(bytesOf(bpsRecord(0, 0, 5000000, 1))));
  std::string echo = sent();
  ASSERT_EQ(echo, "echo delay 1000000000\n");
  // The clock moves on by 250000 microseconds, so the returned line must give 0.25 s.
  link->now = 1000250000;
  send(echo + "\r\n");  // returned as it came, then an empty line
  EXPECT_DOUBLE_EQ(link->delay(), 0.25);
  // The delay has no hook; the one event comes from the data block that started the echo.
  EXPECT_EQ(take(), std::vector<std::string>{"data"});
  EXPECT_FALSE(deleted);
}

class VerboseLinkTest : public ServerLinkTest {
 protected:
  VerboseLinkTest() : ServerLinkTest(true) {}
};

TEST_F(VerboseLinkTest, VerboseManagerPrintsTheDelay) {
  // Sent before the capture starts, to give the link the host name that the printed line contains.
  send("hostname rig\r\n");
  // 3500000 less the 1000000 in the line is 2500000 microseconds, printed as 2.50s.
  link->now = 3500000;
  testing::internal::CaptureStdout();
  send("echo delay 1000000\n\r\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Link delay on rig = 2.50s\n");
}

// ---------------------------------------------------------------- commands

TEST_F(ServerLinkTest, DataIntervalIsTruncatedToWholeMilliseconds) {
  // 0.0999 s is 99.9 ms and gives 99, and 0.0009 s gives 0. An interval too large for an int is
  // held at 2147483647.
  const std::pair<double, const char*> cases[] = {
      {0.05, "data 50\n"},  {0.0, "data 0\n"},    {0.0999, "data 99\n"},      {0.0015, "data 1\n"},
      {0.0009, "data 0\n"}, {0.25, "data 250\n"}, {1e12, "data 2147483647\n"}};
  for (const auto& [interval, line] : cases) {
    // There is no pass between this call and sent(), so the command must be written during the
    // call itself.
    link->data(interval);
    EXPECT_EQ(sent(), line) << interval;
  }
}

TEST_F(ServerLinkTest, CommandLines) {
  link->storage();
  EXPECT_EQ(sent(), "storage\n");
  link->record(true, false, true);
  // The three flags travel as 1 or 0 in the order of the arguments.
  EXPECT_EQ(sent(), "record 1 0 1\n");
  link->relay(11, 1);
  EXPECT_EQ(sent(), "relay 11 1\n");
  // Automatic settings are replaced by the download defaults.
  link->demodulator(3, Demod(Demod::OSC_AUTO, Demod::GAIN_AUTO, Demod::AC_AUTO, Demod::FILTER_90K, false));
  // The three automatic settings go out as 1; the filter was concrete and keeps its 0. The last
  // constructor argument does not appear in the line.
  EXPECT_EQ(sent(), "demodulator 3 1 1 1 0\n");
  link->demodulator(0, Demod(Demod::OSC_REDUCED, Demod::GAIN_LOW, Demod::AC_SLOW, Demod::FILTER_200K, false));
  // Concrete settings pass unchanged: 2, 3, 0 and 1.
  EXPECT_EQ(sent(), "demodulator 0 2 3 0 1\n");
}

TEST_F(ServerLinkTest, ConfigCommandSendsTheTextAsABlock) {
  TavaConfig cfg;
  cfg.insertRack(0, UtilToken("r1"));
  UtilString text = cfg.save(0);
  link->config(cfg);
  // The block ends with the text, with no line end added, and the count in the header is the
  // length of the same text saved here.
  EXPECT_EQ(sent(), "config " + std::to_string(text.len()) + "\r\n" + std::string(text.str(), text.len()));
}

TEST_F(ServerLinkTest, SimulatorCommandSendsTheRecordWhole) {
  TavaConfig cfg;
  TavaSimulator sim(cfg);
  // Changed from its default so the comparison below covers a value set by the test.
  sim.index = 2;
  link->simulator(sim);
  std::string out = sent();
  // The header has 14 characters and the record 64 bytes, so 78 bytes are expected and nothing
  // after them.
  ASSERT_EQ(out.size(), std::string("simulator 64\r\n").size() + 64);
  EXPECT_EQ(out.substr(0, 14), "simulator 64\r\n");
  // The record is sent as it lies in memory, so a change to the layout of the type also changes
  // what goes over the link.
  EXPECT_EQ(std::memcmp(out.data() + 14, &sim, 64), 0);
}

}  // namespace
