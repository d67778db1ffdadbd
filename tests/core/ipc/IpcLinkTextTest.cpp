/*
 * Drives a text link over a real socket pair and checks which events it reports, in which order
 * and in which pass of the manager's loop. The test writes to fds[1], the link reads from fds[0]
 * during mgr.update(), and RecordingLink appends every piece, raw block and close to a log. The
 * Framing table covers how input is cut, LinkTest covers closing, errors, nested passes and length
 * limits, and FullSocket covers output that the peer does not take. A closed link is deleted by
 * the loop, so tests watch the deleted flag before they use the pointer again.
 */
#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Expects the socket to take all bytes in one call, so it suits only input that fits the socket
// buffer. A failed ASSERT ends this helper, not the calling test.
void sendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

// A line "BLOCK n" asks for n raw bytes; a block starting with '+' and a
// digit asks for another block of that size (chaining from _onReadDirect).
void blockProtocol(RecordingLink& link) {
  // The block is requested while its header is being handled, so the bytes right after the line
  // feed, even in the same read, already count as raw.
  link.onToken = [](RecordingLink& l, const std::string& text) {
    if (text.rfind("BLOCK ", 0) == 0)
      l.readBlock(std::atoi(text.c_str() + 6));
  };
  link.onBlock = [](RecordingLink& l) {
    // Only a block of exactly two bytes chains: "+3" asks for three more bytes.
    if (l.block.size() == 2 && l.block[0] == '+')
      l.readBlock(l.block[1] - '0');
  };
}

struct FramingCase {
  const char* name;
  int mode;
  const char* delim;
  std::vector<std::string> chunks;    // written one per pass
  std::vector<std::string> expected;  // "pass:event"
};

// Test logs and CTest name each case by this, not by its bytes.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class Framing : public testing::TestWithParam<FramingCase> {};

// Each chunk gets one pass, and each event is stamped with the pass that produced it. This checks
// not only the cuts but also that a piece appears as soon as its last byte is there: "ab" then
// "c\nd" must give "1:abc\n".
TEST_P(Framing, CutsAsExpected) {
  const FramingCase& c = GetParam();
  TestManager mgr;
  int fds[2];
  socketPair(fds);
  std::vector<std::string> log;
  RecordingLink* link = new RecordingLink(fds[0], &mgr, log, c.mode, c.delim);
  blockProtocol(*link);
  std::vector<std::string> seen;
  size_t taken = 0;
  // taken marks how much of the log is already stamped, so each event keeps the number of the pass
  // in which it first appeared.
  auto collect = [&](size_t pass) {
    for (; taken < log.size(); ++taken)
      seen.push_back(std::to_string(pass) + ":" + log[taken]);
  };
  size_t pass = 0;
  for (; pass < c.chunks.size(); ++pass) {
    sendAll(fds[1], c.chunks[pass]);
    mgr.update();
    collect(pass);
  }
  // Bytes a raw read left in the socket come in the following passes.
  mgr.addTimeOut(
      int64_t(0), [](void*) {}, nullptr);
  // The timer is due at once, so this pass does not depend on input being there.
  // "BlockOverSeveralReads" needs it: its third chunk "fg\n" completes the block with 'f', and
  // "g\n" follows in pass 3.
  mgr.update();
  collect(pass);
  EXPECT_EQ(seen, c.expected);
  ::close(fds[1]);
}

// Pieces keep the byte or delimiter that ended them, while pieces of blanks alone are dropped: "a
// b\n" gives "a " and "b\n", and nothing for the second space. A delimiter may be split between
// reads, as in "yE" and "ND". An empty block still reports its completion, before the next line.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    testing::Values(
        FramingCase{"LineKeepsCarriageReturn", IpcLinkText::SCAN_LINE, nullptr, {"abc\r\n"}, {"0:abc\r\n"}},
        FramingCase{"BlankAndEmptyLinesYieldNothing", IpcLinkText::SCAN_LINE, nullptr, {" \t \n\nx\n"}, {"0:x\n"}},
        FramingCase{
            "LineOverSeveralReads", IpcLinkText::SCAN_LINE, nullptr, {"ab", "c\nd", "\n"}, {"1:abc\n", "2:d\n"}},
        FramingCase{"WordsKeepTheirCuttingByte", IpcLinkText::SCAN_SPACE, nullptr, {"a  b\n"}, {"0:a ", "0:b\n"}},
        FramingCase{"Delimiter", IpcLinkText::SCAN_STRING, "END", {"xxENDyE", "ND"}, {"0:xxEND", "1:yEND"}},
        FramingCase{"EmptyDelimiterCutsEveryByte", IpcLinkText::SCAN_STRING, "", {"ab"}, {"0:a", "0:b"}},
        FramingCase{"ToLower", IpcLinkText::SCAN_LINE | IpcLinkText::SCAN_TOLOWER, nullptr, {"AbC\n"}, {"0:abc\n"}},
        FramingCase{"ToUpper", IpcLinkText::SCAN_SPACE | IpcLinkText::SCAN_TOUPPER, nullptr, {"ab "}, {"0:AB "}},
        FramingCase{"BothCaseFlagsCancel", IpcLinkText::SCAN_LINE | 256 | 512, nullptr, {"AbC\n"}, {"0:AbC\n"}},
        FramingCase{"UnknownModeIsLine", 1024 + 5, nullptr, {"a b\n"}, {"0:a b\n"}},
        FramingCase{"HeaderBlockAndNextLineInOneRead",
                    IpcLinkText::SCAN_LINE,
                    nullptr,
                    {"BLOCK 5\nHELLOnext\n"},
                    {"0:BLOCK 5\n", "0:raw:HELLO", "0:next\n"}},
        FramingCase{"BlockHoldsLineFeeds",
                    IpcLinkText::SCAN_LINE,
                    nullptr,
                    {"BLOCK 4\na\nb\nz\n"},
                    {"0:BLOCK 4\n", "0:raw:a\nb\n", "0:z\n"}},
        FramingCase{"EmptyBlockCompletesAtOnce",
                    IpcLinkText::SCAN_LINE,
                    nullptr,
                    {"BLOCK 0\nx\n"},
                    {"0:BLOCK 0\n", "0:raw:", "0:x\n"}},
        FramingCase{"BlockOverSeveralReads",
                    IpcLinkText::SCAN_LINE,
                    nullptr,
                    {"BLOCK 6\nabc", "de", "fg\n"},
                    {"0:BLOCK 6\n", "2:raw:abcdef", "3:g\n"}},
        FramingCase{"ChainedBlocks",
                    IpcLinkText::SCAN_LINE,
                    nullptr,
                    {"BLOCK 2\n+3xyzq\n"},
                    {"0:BLOCK 2\n", "0:raw:+3", "0:raw:xyz", "0:q\n"}}));

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    socketPair(fds);
    link = new RecordingLink(fds[0], &mgr, log);
    // The link sets this flag when it is deleted, which tells a test that its raw pointer is no
    // longer valid.
    link->deleted = &deleted;
  }
  // Only the peer's end is closed here, as fds[0] was handed to the link.
  void TearDown() override { ::close(fds[1]); }

  TestManager mgr;
  int fds[2];
  std::vector<std::string> log;
  RecordingLink* link;
  bool deleted = false;
};

TEST_F(LinkTest, LargeBlockSpreadOverManyReadsCompletesOnceAfterTheLastByte) {
  blockProtocol(*link);
  std::string block(10000, '\0');
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>('a' + i % 26);
  sendAll(fds[1], "BLOCK 10000\n" + block.substr(0, 10));
  mgr.update();
  EXPECT_EQ(log, std::vector<std::string>{"BLOCK 10000\n"});
  // After the first 10 bytes 9990 remain, exactly ten sends of 999. The last one starts at 9001,
  // and only then may the second event appear.
  for (size_t at = 10; at < block.size(); at += 999) {
    sendAll(fds[1], block.substr(at, 999));
    mgr.update();
    bool last = at + 999 >= block.size();
    ASSERT_EQ(log.size(), last ? 2u : 1u) << "at " << at;
  }
  EXPECT_EQ(log[1], "raw:" + block);
}

// Closing from inside a handler takes effect after the chunk: the lines already read are still
// handed out, and "closed" comes last.
TEST_F(LinkTest, LinkClosingItselfMidChunkStillGetsTheRestOfTheChunk) {
  link->onToken = [](RecordingLink& l, const std::string& text) {
    if (text == "CLOSE\n")
      l.close();
  };
  sendAll(fds[1], "one\nCLOSE\ntwo\nthree\n");
  mgr.update();
  EXPECT_EQ(log, (std::vector<std::string>{"one\n", "CLOSE\n", "two\n", "three\n", "closed"}));
  EXPECT_TRUE(deleted);
  EXPECT_EQ(mgr.links(), 0u);
}

TEST_F(LinkTest, EndOfInputClosesButNothingYetDoesNot) {
  // Nothing has been sent, so the read finds no data. That must not be taken for the end of the
  // input, which also yields no bytes.
  link->_onInput();  // readable by mistake: would block
  EXPECT_EQ(mgr.links(), 1u);
  EXPECT_FALSE(deleted);
  sendAll(fds[1], "last\n");
  ::shutdown(fds[1], SHUT_WR);
  // Two passes leave room for the line and the end of the input to be noticed separately.
  mgr.update();
  mgr.update();
  EXPECT_EQ(log, (std::vector<std::string>{"last\n", "closed"}));
  EXPECT_TRUE(deleted);
}

// The peer sends its last line and hangs up before reading the answer: the
// answer fails, but the line is still handled before the link ends.
TEST_F(LinkTest, WriteErrorKeepsTheLinkUntilItsInputEnds) {
  sendAll(fds[1], "last\n");
  ::close(fds[1]);
  // Keeps TearDown from closing the same number again, which might by then belong to another
  // descriptor.
  fds[1] = -1;
  EXPECT_EQ(link->write("answer\n"), 0);
  EXPECT_EQ(mgr.links(), 1u);
  EXPECT_EQ(link->write("more\n"), 0);
  // Output that failed is dropped, not queued, so the link does not wait to send to a peer that
  // has gone.
  EXPECT_EQ(link->pending(), 0);
  ASSERT_TRUE(runUntil(mgr, [&] { return deleted; }));
  EXPECT_EQ(log, (std::vector<std::string>{"last\n", "closed"}));
}

// A handler may run nested passes (waiting for another link) while more
// input for its own link arrives: that input waits for the handler to end,
// and nothing of the chunk being scanned is lost or reordered.
TEST_F(LinkTest, NestedPassesFromAHandlerKeepItsInputWholeAndInOrder) {
  // Counts the nested passes that had nothing to do. All three must be idle although "c\n" is
  // waiting in the socket, because the link is still inside its handler.
  int idle = 0;
  link->onToken = [&](RecordingLink&, const std::string& text) {
    if (text != "a\n")
      return;
    sendAll(fds[1], "c\n");
    mgr.setIdle([](void* n) { ++*static_cast<int*>(n); }, &idle);
    for (int i = 0; i < 3; ++i)
      mgr.update();
    mgr.setIdle(nullptr, nullptr);
  };
  // The 'b' belongs to the chunk being scanned when the handler runs. It must survive the nested
  // passes and join the later "c\n" as "bc\n".
  sendAll(fds[1], "a\nb");
  mgr.update();
  EXPECT_EQ(idle, 3);  // the nested passes gave the busy link nothing
  runUntil(
      mgr, [&] { return log.size() == 2; }, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a\n", "bc\n"}));
}

TEST_F(LinkTest, OverlongLineClosesWithWarning) {
  std::string junk(8192, 'x');
  // At most 40 * 8192 = 327680 bytes without a line feed are sent, and the loop stops once the
  // link is gone.
  for (int i = 0; i < 40 && !deleted; ++i) {
    ::send(fds[1], junk.data(), junk.size(), 0);
    mgr.update();
  }
  EXPECT_TRUE(deleted);
  ASSERT_EQ(mgr.warnings.size(), 1u);
  EXPECT_NE(mgr.warnings[0].find("no end of text"), std::string::npos);
  // The unfinished text is not handed out as a piece.
  EXPECT_EQ(log, std::vector<std::string>{"closed"});
}

TEST_F(LinkTest, LineOfExactlyTheLimitIsDelivered) {
  // The limit includes the line feed, so maxLine - 1 letters and the '\n' make the longest line
  // allowed.
  std::string line(IpcLinkText::maxLine - 1, 'y');
  line += '\n';
  size_t sent = 0;
  while (sent < line.size()) {
    // The socket may take only part of the line. The pass below reads what arrived and so makes
    // room for the rest.
    ssize_t n = ::send(fds[1], line.data() + sent, line.size() - sent, 0);
    if (n > 0)
      sent += static_cast<size_t>(n);
    mgr.update();
  }
  while (log.empty())
    mgr.update();
  EXPECT_EQ(log[0].size(), IpcLinkText::maxLine);
  EXPECT_FALSE(deleted);
}

// The peer's socket is full: output queues in order, the manager hears of
// it once, and everything arrives once the peer reads.
class FullSocket : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    int small = 4096;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    char fill[1024];
    std::memset(fill, '.', sizeof fill);
    // Sends past the link, directly on its socket, until nothing more fits. The link's own queue
    // stays empty, so the first write in a test is the one that starts it.
    while (IpcNet::send(fds[0], fill, sizeof fill) > 0)
      filled += 1;  // counts sends, not bytes: only "was filled" matters
  }
  // Reads everything the link manages to send, passing the loop as needed.
  std::string drain() {
    std::string got;
    char buffer[65536];
    for (;;) {
      ssize_t n;
      while ((n = ::recv(fds[1], buffer, sizeof buffer, 0)) > 0)
        got.append(buffer, static_cast<size_t>(n));
      if (!link->pending())
        break;
      // Reading made room, so this pass lets the link send more of its queue. A queue far larger
      // than the small socket buffers takes many such rounds.
      mgr.update();
    }
    while (::recv(fds[1], buffer, sizeof buffer, 0) > 0) {
    }
    return got;
  }
  int filled = 0;
};

TEST_F(FullSocket, QueuesInOrderAndDrains) {
  ASSERT_GT(filled, 0);
  // Queued bytes count as written: the full length is returned though the socket takes nothing.
  EXPECT_EQ(link->write("hello", 5), 5);
  EXPECT_EQ(link->pending(), 1);
  EXPECT_EQ(link->write(" world"), 6);
  std::string big(1 << 20, '\0');
  // The pattern repeats every 251 bytes, so a part lost or moved by a power of two would not
  // match.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i % 251);
  EXPECT_EQ(link->write(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
  EXPECT_EQ(mgr.pendingCalls, std::vector<bool>{true});  // once, when the queue began
  std::string got = drain();
  std::string expected = "hello world" + big;
  ASSERT_GE(got.size(), expected.size());
  // The dots from SetUp come out first, so only the end of what was read is compared.
  EXPECT_TRUE(got.compare(got.size() - expected.size(), expected.size(), expected) == 0);
  // The second call, with false, reports that the queue has run empty.
  EXPECT_EQ(mgr.pendingCalls, (std::vector<bool>{true, false}));
  EXPECT_EQ(link->write("", 0), 0);
}

TEST_F(FullSocket, PeerThatNeverReadsIsCutOffAtTheQueueLimit) {
  std::string chunk(1 << 20, 'q');
  int accepted = 0;
  // The count of 80 only keeps the loop finite. It is meant to end when write returns 0 at the
  // queue limit.
  while (!deleted && accepted < 80) {
    int n = link->write(chunk.data(), static_cast<int>(chunk.size()));
    if (n == 0)
      break;
    ++accepted;
  }
  EXPECT_EQ(accepted, static_cast<int>(IpcLink::maxQueued / chunk.size()));
  ASSERT_EQ(mgr.warnings.size(), 1u);
  EXPECT_NE(mgr.warnings[0].find("does not take"), std::string::npos);
  // The manager forgets the link at once, but the object itself lives until the next pass.
  EXPECT_EQ(mgr.links(), 0u);
  mgr.update();  // deleted after the pass
  EXPECT_TRUE(deleted);
}

}  // namespace
