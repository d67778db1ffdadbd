// Deterministic random input through the text link's framing, delivered in
// random chunk sizes: whatever the chunking, the link hands out the same
// pieces and raw blocks in the same order (chunks of one to three bytes are
// the reference); with a delimiter the pieces and blocks put together give
// back the input; a text past the line limit closes the link with a warning.
#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct run_t {
  std::vector<std::string> events;
  size_t warnings = 0;
  bool closed = false;
};

// A stream of words, lines, delimiters, "BLOCK n" headers with their blocks
// (a block starting with '+' and a digit asks for the next block) and
// random bytes.
std::string randomStream(std::mt19937& rng, bool overlong) {
  static const char* pieces[] = {"a", "bc", " ", "\t", "\n", "\r\n", "END", "EN", "D", "X", "  \n", "\x80\xff", "Zz"};
  std::string s;
  const unsigned n = 20 + rng() % 80;
  for (unsigned i = 0; i < n; ++i) {
    switch (rng() % 6) {
      case 0: {
        const unsigned size = rng() % 300;
        s += "BLOCK " + std::to_string(size) + "\n";
        std::string block(size, 'b');
        for (char& c : block)
          c = char(rng());
        if (size >= 2 && rng() % 3 == 0) {
          block[0] = '+';
          block[1] = char('0' + rng() % 10);
        }
        s += block;
        break;
      }
      case 1:
        s += char(rng());
        break;
      default:
        s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
  }
  if (overlong)
    s.insert(rng() % s.size(), std::string(IpcLinkText::maxLine + 400, 'q'));  // more than a block can take
  return s;
}

void blockProtocol(RecordingLink& link) {
  link.onToken = [](RecordingLink& l, const std::string& text) {
    if (text.rfind("BLOCK ", 0) == 0)
      l.readBlock(std::atoi(text.c_str() + 6));
  };
  link.onBlock = [](RecordingLink& l) {
    if (l.block.size() >= 2 && l.block[0] == '+' && l.block[1] >= '0' && l.block[1] <= '9')
      l.readBlock(l.block[1] - '0');
  };
}

// Sends the stream in chunks of 1..maxChunk bytes, the loop passing until
// the link has read each.
run_t deliver(const std::string& stream, int mode, const char* delim, std::mt19937& rng, size_t maxChunk) {
  run_t run;
  TestManager mgr;
  int fds[2];
  socketPair(fds);
  bool deleted = false;
  RecordingLink* link = new RecordingLink(fds[0], &mgr, run.events, mode, delim);
  link->deleted = &deleted;
  blockProtocol(*link);
  size_t done = 0;
  while (done < stream.size() && !deleted) {
    const size_t want = std::min(stream.size() - done, 1 + rng() % maxChunk);
    const ssize_t n = ::send(fds[1], stream.data() + done, want, MSG_NOSIGNAL);
    if (n > 0)
      done += size_t(n);
    pumpUntilRead(mgr, fds[0], deleted, 100000);
  }
  run.closed = deleted;
  run.warnings = mgr.warnings.size();
  if (!deleted) {
    link->close();
    mgr.update();
  }
  ::close(fds[1]);
  // The close event of the clean-up above is the test's own.
  if (!run.closed && !run.events.empty() && run.events.back() == "closed")
    run.events.pop_back();
  return run;
}

struct mode_t {
  int mode;
  const char* delim;
};

const mode_t kModes[] = {{IpcLinkText::SCAN_LINE, nullptr},
                         {IpcLinkText::SCAN_SPACE, nullptr},
                         {IpcLinkText::SCAN_STRING, "END"},
                         {IpcLinkText::SCAN_STRING, "\n"},
                         {IpcLinkText::SCAN_STRING, ""},
                         {IpcLinkText::SCAN_LINE | IpcLinkText::SCAN_TOUPPER, nullptr},
                         {IpcLinkText::SCAN_SPACE | IpcLinkText::SCAN_TOLOWER, nullptr}};

TEST(IpcLinkTextFuzz, ChunkingChangesNothing) {
  std::mt19937 rng(1111);
  for (int c = 0; c < 150; ++c) {
    const mode_t& m = kModes[rng() % (sizeof kModes / sizeof kModes[0])];
    const bool overlong = c % 25 == 24;
    const std::string stream = randomStream(rng, overlong);
    SCOPED_TRACE(std::to_string(c) + " mode " + std::to_string(m.mode));
    const run_t reference = deliver(stream, m.mode, m.delim, rng, overlong ? 64 : 3);
    const run_t chunked = deliver(stream, m.mode, m.delim, rng, 1 + rng() % 6000);
    ASSERT_EQ(chunked.events, reference.events);
    EXPECT_EQ(chunked.closed, reference.closed);
    // A run without a cut passes the limit, unless every byte is a piece.
    if (overlong) {
      EXPECT_EQ(reference.closed, !(m.mode == IpcLinkText::SCAN_STRING && m.delim[0] == 0));
    }
    if (reference.closed) {
      EXPECT_GT(reference.warnings, 0u);
      EXPECT_EQ(reference.events.back(), "closed");
    } else {
      EXPECT_EQ(reference.warnings, 0u);
    }
  }
}

TEST(IpcLinkTextFuzz, DelimitedPiecesAndBlocksMakeTheInput) {
  std::mt19937 rng(2222);
  for (int c = 0; c < 150; ++c) {
    const char* delim = c % 2 ? "END" : "\n";
    std::string stream = randomStream(rng, false);
    stream += delim;  // the last piece ends
    const run_t run = deliver(stream, IpcLinkText::SCAN_STRING, delim, rng, 1 + rng() % 500);
    ASSERT_FALSE(run.closed) << c;
    std::string rebuilt;
    for (const std::string& e : run.events)
      rebuilt += e.rfind("raw:", 0) == 0 ? e.substr(4) : e;
    // Nothing lost, doubled or reordered: the pieces and blocks are the
    // input from its start, all of it unless a block still waits for
    // bytes (at most the 299 a header can ask for).
    ASSERT_LE(rebuilt.size(), stream.size()) << c;
    EXPECT_EQ(rebuilt, stream.substr(0, rebuilt.size())) << c;
    EXPECT_LT(stream.size() - rebuilt.size(), 300u) << c;
  }
}

}  // namespace
