// Deterministic random streams into the server link, over a socket pair in
// random chunk sizes: sound streams end in the state they last reported;
// mangled ones (bytes changed, dropped or added, wrong block counts,
// garbage lines) leave a state within its ranges or close the link with a
// warning, never anything else.
#include "TavaServerLink.h"

#include "IpcManager.h"
#include "TavaProtocol.h"
#include "UtilScanner.h"

#include <gtest/gtest.h>

#include "../core/ipc/IpcTestSupport.h"
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Takes the place of the printing manager: a warning is counted and its text kept, so a test can
// ask whether the link complained and quote the complaint when it fails.
class QuietManager : public IpcManager {
 public:
  QuietManager() : IpcManager("fuzz", false) {}
  // vsnprintf cuts the text to the buffer and ends it with a null, so a long warning is shortened
  // here, not written past the end.
  void warning(const char* fmt, ...) override {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    last = text;
    ++warnings;
  }
  // Set back to zero by the fixture's open(); last is not, so it can still hold the text of an
  // earlier stream.
  int warnings = 0;
  std::string last;
};

// The link goes away by itself when it closes, so the destructor reports through a flag that the
// fixture owns and that outlives the link. After a close the flag is what may be read, not the
// link pointer.
class FuzzLink : public TavaServerLink {
 public:
  FuzzLink(int fd, IpcManager* mgr, bool& deleted) : TavaServerLink(fd, mgr), gone(deleted) {}
  ~FuzzLink() override { gone = true; }
  // A fixed clock keeps the delay worked out from echo lines the same on every run.
  UtilTime64 _now() const override { return 1700000000000000ull; }
  int readMode() const { return _readMode; }
  bool& gone;
};

// From the size field on: the reference count in front is the handle's own.
std::string bytesOf(const TavaData& r) { return std::string(reinterpret_cast<const char*>(&*r) + 4, r->size - 4); }

// Where two byte strings first differ; -1 when equal (keeps failure output short).
long firstDifference(const std::string& a, const std::string& b) {
  // Equal strings leave here, so the loop below ends at a differing byte or at the end of the
  // shorter string: "abc" against "abcd" gives 3.
  if (a == b)
    return -1;
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i])
    ++i;
  return long(i);
}

// What a sound stream last reported.
struct model_t {
  // The defaults below match a link that has been told nothing, so values a stream does not
  // mention still compare equal.
  std::string host;
  int running = 0, ready = 0, simulated = 0;
  int relays[12] = {}, present[12] = {};
  int demod[12][5] = {};
  // Empty at first; the sound-stream test fills in the blank image before it makes a stream.
  std::string image[12];
  // An empty string means that no record was sent for that channel.
  std::string rev[4], bps[4];  // record bytes, revs uncompressed
  std::string configName;
};

class StreamMaker {
 public:
  // The configuration texts are saved once here and reused, so a config item costs one draw and
  // its name is known without parsing the text.
  explicit StreamMaker(uint32_t seed) : rng(seed) {
    for (const char* name : {"alpha", "beta"}) {
      TavaConfig c;
      c.name(UtilString(name));
      c.insertDaq(0, UtilToken("Host1"));
      UtilString text = c.save(0);
      configs.emplace_back(name, std::string(text.str(), text.len()));
    }
  }

  // One sound item (a status line or a header line with its block) and its
  // effect on the model.
  std::string item(model_t& m) {
    // Slot and value are drawn for each item, even for kinds that use neither. Adding, removing or
    // moving a draw changes everything that follows from the same seed.
    const unsigned a = rng() % 12;
    const int v = int(rng() % 2);
    // Ten kinds have their own case; the eleventh value, 10, falls to the default and makes a data
    // block.
    switch (rng() % 11) {
      case 0:
        // This line ends in CR LF and the others in a bare LF, so one stream mixes both endings.
        m.host = "rig" + std::to_string(rng() % 100);
        return "hostname " + m.host + "\r\n";
      case 1:
        m.running = int(rng() % 3);
        return "running " + std::to_string(m.running) + "\n";
      case 2:
        m.ready = v;
        return "ready " + std::to_string(v) + "\n";
      case 3:
        m.simulated = v;
        return "simulated " + std::to_string(v) + "\n";
      case 4:
        m.relays[a] = v;
        return "relay " + std::to_string(a) + " " + std::to_string(v) + "\n";
      case 5:
        m.present[a] = v;
        return "present " + std::to_string(a) + " " + std::to_string(v) + "\n";
      case 6: {
        // The draws stay within the ranges the link clamps to, so the values must come back
        // unchanged. Braces evaluate from left to right, which fixes the order of the draws.
        const int d[5] = {int(rng() % 3), int(rng() % 4), int(rng() % 2), int(rng() % 3), int(rng() % 4)};
        std::memcpy(m.demod[a], d, sizeof d);
        std::string line = "demodulator " + std::to_string(a);
        for (int x : d)
          line.append(" ").append(std::to_string(x));
        return line + "\n";
      }
      case 7: {
        // Any byte may occur in the image, line feeds included, so the link has to go by the count
        // and not look for lines.
        std::string image(512, ' ');
        for (char& c : image)
          c = char(rng());
        m.image[a] = image;
        return "oscillator " + std::to_string(a) + " 512\n" + image;
      }
      case 8: {
        const auto& [name, text] = configs[rng() % configs.size()];
        m.configName = name;
        return "config " + std::to_string(text.size()) + "\n" + text;
      }
      case 9:
        // The model has no field for the delay, so this item must simply leave everything else
        // alone.
        return "echo delay " + std::to_string(rng() % 1000000) + "\n";
      default:
        return data(m);
    }
  }

  // A random item mangled: bytes changed, dropped or added, a count off.
  std::string mangled(model_t& scratch) {
    // Four times in five the start is a sound item, else a garbage line. The scratch model takes
    // the item's effect but no longer describes what the link will hold after the edits.
    std::string s = rng() % 5 ? item(scratch) : garbage();
    const unsigned edits = 1 + rng() % 4;
    // Edits can empty the string; the check keeps the modulo below from dividing by zero.
    for (unsigned k = 0; k < edits && !s.empty(); ++k) {
      const size_t at = rng() % s.size();
      switch (rng() % 5) {
        case 0:
          s[at] = char(rng());
          break;
        case 1:
          // erase stops at the end of the string, so a count that reaches past it does no harm.
          s.erase(at, 1 + rng() % 8);
          break;
        case 2:
          s.insert(at, 1 + rng() % 8, char(rng()));
          break;
        // When a block is cut, the link takes the start of the next items as the missing bytes,
        // which puts the two sides out of step.
        case 3:
          s.resize(at);  // the rest of the item never comes
          break;
        default: {
          // The first number of the line another number.
          const size_t d = s.find_first_of("0123456789");
          // Only the header line is searched, not the block behind it. Without a line feed find
          // gives npos, which is larger than any position, so the number is still replaced.
          if (d != std::string::npos && d < s.find('\n')) {
            // 511 and 513 lie on either side of the oscillator's 512 bytes; 1048577 and 16777217
            // are one more than a config and a data block may have.
            static const char* counts[] = {
                "-1", "0", "1", "511", "513", "16777216", "16777217", "99999999999999999999", "1048577", "24"};
            // In "data 132\n" the digits start at 5 and end before 8, so three characters are
            // replaced. If digits run to the end of the string, the length becomes huge and
            // replace limits it.
            s.replace(d, s.find_first_not_of("0123456789", d) - d, counts[rng() % 10]);
          }
        }
      }
    }
    return s;
  }

  // Public because the tests draw chunk sizes and item choices from it too; one seed thus drives
  // both the content and the way it is cut.
  std::mt19937 rng;

 private:
  // Gives 0 to 63 characters, about three in four printable. Half the time no line feed follows,
  // so the next item is glued to the garbage and spoiled with it.
  std::string garbage() {
    std::string s(rng() % 64, ' ');
    for (char& c : s)
      c = char(rng() % 4 ? 32 + rng() % 95 : rng());
    return s + (rng() % 2 ? "\n" : "");
  }

  std::string data(model_t& m) {
    std::string block;
    const unsigned n = 1 + rng() % 4;
    for (unsigned i = 0; i < n; ++i) {
      // Several records of one block may share a channel; the later one then overwrites the
      // earlier in the model, as it must in the link.
      const unsigned ch = rng() % 4;
      TavaData r;
      // About one record in twelve is a rev, the others are bps records with 0 to 39 blades.
      if (rng() % 12 == 0) {
        r = TavaData::allocateRev(0);
        r->rev.channel = uint8_t(ch);
        for (unsigned k = 0; k < TavaData::REV_BLOCKSIZE; k += 7)
          r->rev.data[k].average = int16_t(rng());
        if (rng() % 2)
          r = r.compressRev();
      } else {
        const bool multi = rng() % 2;
        const unsigned blades = rng() % 40;
        r = multi ? TavaData::allocateMultiBps(0, blades) : TavaData::allocateSingleBps(0, blades);
        r->bps.channel = uint8_t(ch);
        r->bps.rms = float(rng() % 1000);
      }
      // Must come before the bytes are copied into the model below, or the expected record would
      // carry another time.
      r->time = 1000 + rng() % 1000;
      // The link holds revs uncompressed, so a compressed one is unpacked for the model with the
      // same conversion before its bytes are kept.
      if (r.isRev())
        m.rev[ch] = bytesOf(r.isCompressedRev() ? r.uncompressRev() : r);
      else
        m.bps[ch] = bytesOf(r);
      block.append(reinterpret_cast<const char*>(&*r), r->size);  // as it travels, count included
    }
    return "data " + std::to_string(block.size()) + "\n" + block;
  }

  std::vector<std::pair<std::string, std::string>> configs;
};

class ServerLinkFuzz : public testing::Test {
 protected:
  // Each stream gets a new socket pair and a new link through open(), so no state passes from one
  // stream to the next.
  void SetUp() override { open(); }
  // A link still open is closed and given a pass to finish. Only the test's end is closed here,
  // since the other descriptor was handed to the link.
  void TearDown() override {
    if (!deleted) {
      link->close();
      pump();
    }
    ::close(fds[1]);
  }

  void open() {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Test and link share one thread, so a blocking read or write on either end would wait for a
    // side that cannot run.
    IpcNet::socketBlocking(fds[0], false);
    IpcNet::socketBlocking(fds[1], false);
    // Has to be cleared before the new link exists; the flag still tells of the previous one.
    deleted = false;
    mgr.warnings = 0;
    link = new FuzzLink(fds[0], &mgr, deleted);
  }

  void reopen() {
    if (!deleted) {
      link->close();
      pump();
    }
    ::close(fds[1]);
    open();
  }

  void pump() { pumpUntilRead(mgr, fds[0], deleted); }

  // Sends the stream in random chunks of 1 to maxChunk bytes, the link
  // reading after each; the link's replies are drained as they come.
  void send(const std::string& bytes, std::mt19937& rng, size_t maxChunk) {
    size_t done = 0;
    while (done < bytes.size() && !deleted) {
      // For example, with 5 bytes left and a draw of 2000, 5 are sent.
      const size_t want = std::min(bytes.size() - done, 1 + rng() % maxChunk);
      // The link may have closed its end; without MSG_NOSIGNAL the write would raise SIGPIPE and
      // end the whole test program.
      const ssize_t n = ::send(fds[1], bytes.data() + done, want, MSG_NOSIGNAL);
      // A full socket gives -1 and leaves done as it is; the pass below makes room and the same
      // bytes are tried again.
      if (n > 0)
        done += size_t(n);
      pump();
      char sink[4096];
      while (::recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
    }
    pump();
  }

  // What holds for any stream that left the link open.
  void checkSound() {
    const int mode = link->readMode();
    // While an image is read the mode is READ_OSCILLATOR plus the slot. The limit allows 12, one
    // past the last slot, because a block for a slot out of range is still read to its end.
    EXPECT_TRUE(mode >= TavaServerLink::READ_OFF && mode <= TavaServerLink::READ_OSCILLATOR + 12) << mode;
    for (unsigned i = 0; i < 12; ++i) {
      EXPECT_TRUE(link->relay(i) == 0 || link->relay(i) == 1);
      EXPECT_TRUE(link->present(i) == 0 || link->present(i) == 1);
      const TavaDemodulator& d = link->demodulator(i);
      EXPECT_TRUE(d.osc >= 0 && d.osc <= 2 && d.gain >= 0 && d.gain <= 3 && d.ac >= 0 && d.ac <= 1 && d.filter >= 0 &&
                  d.filter <= 2 && d.status >= 0 && d.status <= 3)
          << i;
    }
    for (unsigned c = 0; c < 4; ++c) {
      if (const TavaData& r = link->data().revData[c]) {
        // checkRecord gives a null pointer for a sound record, otherwise something to report.
        EXPECT_EQ(TavaData::checkRecord(&*r, r->size), nullptr);
        EXPECT_TRUE(r.isUncompressedRev() && r.channel() == c);
      }
      if (const TavaData& b = link->data().bpsData[c]) {
        EXPECT_EQ(TavaData::checkRecord(&*b, b->size), nullptr);
        EXPECT_TRUE(b.isBps() && b.channel() == c);
      }
    }
  }

  QuietManager mgr;
  int fds[2] = {-1, -1};
  bool deleted = false;
  FuzzLink* link = nullptr;
};

TEST_F(ServerLinkFuzz, SoundStreamsInRandomChunksEndInTheLastReportedState) {
  StreamMaker maker(4242);
  for (int s = 0; s < 40; ++s) {
    SCOPED_TRACE(s);
    model_t m;
    // A slot that receives no image must still hold the bytes of a new oscillator, so the model
    // starts from them.
    const TavaOscillator blank;
    for (std::string& img : m.image)
      img.assign(reinterpret_cast<const char*>(blank._data), 512);
    std::string stream;
    for (int i = 0; i < 40; ++i)
      stream += maker.item(m);
    // Every fourth stream goes out in pieces of at most 7 bytes, which cuts header lines and
    // counts apart; the others may hold several items in one piece.
    send(stream, maker.rng, s % 4 ? 3000 : 7);
    // Must stop the test here: the checks below use the link pointer, which is dangling once the
    // link is gone.
    ASSERT_FALSE(deleted) << mgr.last;
    EXPECT_EQ(mgr.warnings, 0);
    // Each item is complete, so the link must be back in line mode with no block pending.
    EXPECT_EQ(link->readMode(), TavaServerLink::READ_OFF);
    checkSound();
    EXPECT_EQ(std::string(link->hostName().text()), m.host);
    EXPECT_EQ(link->running(), m.running);
    EXPECT_EQ(link->ready(), m.ready);
    EXPECT_EQ(link->simulated(), m.simulated);
    for (unsigned i = 0; i < 12; ++i) {
      EXPECT_EQ(link->relay(i), m.relays[i]) << i;
      EXPECT_EQ(link->present(i), m.present[i]) << i;
      const TavaDemodulator& d = link->demodulator(i);
      EXPECT_EQ((std::vector<int>{d.osc, d.gain, d.ac, d.filter, d.status}),
                (std::vector<int>(m.demod[i], m.demod[i] + 5)))
          << i;
      EXPECT_EQ(firstDifference(std::string(reinterpret_cast<const char*>(link->oscillator(i)._data), 512), m.image[i]),
                -1)
          << i;
    }
    for (unsigned c = 0; c < 4; ++c) {
      const TavaData& r = link->data().revData[c];
      const TavaData& b = link->data().bpsData[c];
      // An empty slot is compared as an empty string, so a record that turns up in a channel never
      // sent fails as well.
      EXPECT_EQ(firstDifference(r ? bytesOf(r) : std::string(), m.rev[c]), -1) << c;
      EXPECT_EQ(firstDifference(b ? bytesOf(b) : std::string(), m.bps[c]), -1) << c;
    }
    if (!m.configName.empty()) {
      EXPECT_EQ(std::string(link->config().name().text()), m.configName);
    }
    reopen();
  }
}

TEST_F(ServerLinkFuzz, MangledStreamsKeepASoundStateOrClose) {
  StreamMaker maker(777);
  int closed = 0;
  for (int s = 0; s < 150; ++s) {
    SCOPED_TRACE(s);
    model_t scratch;
    std::string stream;
    // One item in four is mangled on average, so damage usually lands between sound items and the
    // link has to find its way back.
    for (int i = 0; i < 30; ++i)
      stream += maker.rng() % 4 ? maker.item(scratch) : maker.mangled(scratch);
    send(stream, maker.rng, s % 4 ? 2000 : 40);
    if (deleted) {
      // Only a refused block closes the link, and never silently.
      EXPECT_GT(mgr.warnings, 0);
      ++closed;
    } else {
      checkSound();
      // Whatever the stream left half done, a sound stream after it is
      // read once the link is back in line mode.
      if (link->readMode() == TavaServerLink::READ_OFF) {
        // The leading line feed ends any partial line left over: "rel" becomes a line of its own
        // and is ignored, and the relay line after it is read whole.
        send("\nrelay 11 1\nhostname after\n", maker.rng, 4);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(link->relay(11), 1);
        EXPECT_STREQ(link->hostName().text(), "after");
      }
    }
    // Stops at the first failing stream, which the trace names by its number.
    if (HasFailure())
      return;
    reopen();
  }
  // The mangling reaches both outcomes.
  EXPECT_GT(closed, 10);
  // Were nearly all 150 links closed, or hardly any, one of the two branches above would hardly be
  // tested.
  EXPECT_LT(closed, 140);
}

}  // namespace
