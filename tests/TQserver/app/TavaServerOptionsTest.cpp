// The server's command line: options, the rack's port and file mode.
#include "TavaServerOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TavaServerOptions parsed(std::vector<const char*> words, bool* ok = nullptr) {
  words.insert(words.begin(), "TQserver");
  TavaServerOptions o;
  const bool result = o.parse(int(words.size()), words.data());
  if (ok)
    *ok = result;
  return o;
}

TEST(TavaServerOptions, PortAndMultiplexFollowTheLastWordThatSetsThem) {
  struct {
    std::vector<const char*> words;
    int port, multiplex;
  } cases[] = {
      {{}, -1, -1},       {{"3"}, 3, -1},     {{"3", "-x"}, -1, -1}, {{"-m5"}, -1, 5},
      {{"-m12"}, -1, -1}, {{"-m-1"}, -1, -1}, {{"-m"}, -1, -1},      {{"-v", "-s", "-l", "7"}, 7, -1},
  };
  for (const auto& c : cases) {
    TavaServerOptions o = parsed(c.words);
    EXPECT_EQ(o.rack.port, c.port) << (c.words.empty() ? "" : c.words[0]);
    EXPECT_EQ(o.rack.multiplex, c.multiplex) << (c.words.empty() ? "" : c.words[0]);
    EXPECT_FALSE(o.fileMode());
  }
}

// Any third word after "-f" means file mode, an empty one too (the replay
// then reports that it cannot open the file instead of acquiring live).
TEST(TavaServerOptions, FileModeNeedsThreeWordsWhateverTheyAre) {
  for (const char* data : {"capture.raw", ""}) {
    bool ok = false;
    TavaServerOptions o = parsed({"-s", "-f", "rig.cfg", "1001", data, "-v"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(o.fileMode()) << '"' << data << '"';
    EXPECT_EQ(std::string(o.configFile.text()), "rig.cfg");
    EXPECT_EQ(o.role, 1001);
    EXPECT_EQ(std::string(o.dataFile.text()), data);
    EXPECT_TRUE(o.verbose) << "reading goes on after the third word";
  }
  bool ok = true;
  EXPECT_FALSE(parsed({"-f", "rig.cfg", "1"}, &ok).fileMode());
  EXPECT_FALSE(ok);
}

}  // namespace
