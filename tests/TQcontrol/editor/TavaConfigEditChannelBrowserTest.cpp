// The probe channel browser: its list lines, and in the channels page of
// the wizard its selection, the oscillator identity and its refresh.
#include "TavaProbePagesFixture.h"

#include "TavaConfigEditCalibration.h"
#include "TavaConfigEditChannels.h"

#include <string>

namespace {

using probe_t = TavaConfig::probe_t;

// A line holds rack:slot, board:input and the name, parted by tabs. A rack has twelve slots and a
// board four inputs, both counted from 0: probe 13 is slot 1 of rack 2, channel 7 is input 3 of
// board 2 (7 = 1 * 4 + 3).
TEST(ChannelBrowserLines, RackSlotBoardInputAndName) {
  TavaConfig c = probeRig::config();
  c.probeChannel(11, 7);  // rack 1 slot 11 takes input 3 of board 2 from "Tip H"
  // A copy, so the first case still finds "Tip A" in c.probe(0).
  probe_t unnamed = c.probe(0);
  unnamed.name = UtilString();
  const std::pair<const probe_t*, std::string> cases[] = {
      {&c.probe(0), "1:00\t1:0\tTip A"},
      {&c.probe(13), "2:01\t2:1\tTip F"},
      {&c.probe(11), "1:11\t2:3\tProbe112"},
      {&unnamed, "1:00\t1:0\t"},  // ends after the A/D field
  };
  for (const auto& [probe, line] : cases)
    EXPECT_EQ(std::string(tavaConfigEditChannelBrowser::lineText(*probe).text()), line);
}

class ChannelBrowser : public ProbePagesTest {
 protected:
  tavaConfigEditChannels::channelbrowser_t& browser() { return *app()._editChannels->_channelBrowser; }
  void click(int line) { selectProbe(browser(), line); }
  // Joins the four identity fields with '|', so that one comparison covers them all and a failure
  // prints the whole set.
  std::string identity() {
    auto& b = browser();
    return std::string(b._probeSerialNo->value()) + "|" + b._oscSerialNo->value() + "|" + b._extSerialNo->value() +
           "|" + b._oscFreq->value();
  }
};

TEST_F(ChannelBrowser, ListsTheActiveProbesAndShowsTheSelectedOscillator) {
  edit(PAGE_CHANNELS);
  Fl_Browser* list = browser()._probes;
  ASSERT_EQ(list->size(), 8);
  EXPECT_STREQ(list->text(1), "1:00\t1:0\tTip A");
  EXPECT_STREQ(list->text(8), "2:03\t2:3\tTip H");
  EXPECT_EQ(list->value(), 1);
  EXPECT_EQ(browser().probe(), &working().probe(0));
  EXPECT_EQ(identity(), "PRB-100|OSC-77|EXT-5|0.350MHz");
  click(4);  // blank image: N/A, the line stays selected
  EXPECT_EQ(identity(), "N/A|N/A|N/A|N/A");
  EXPECT_EQ(list->value(), 4);
  EXPECT_EQ(browser().probe(), &working().probe(3));
  EXPECT_STREQ(app()._editChannels->_name->value(), "Tip D");
}

TEST_F(ChannelBrowser, AClickOnTheSelectedLineShowsTheProbeAgain) {
  edit(PAGE_CHANNELS);
  click(2);
  // Written straight into the working system, so nothing tells the page. Only the second click on
  // the same line makes it read the probe again.
  working().probeName(1, "Behind its back");
  click(2);
  EXPECT_STREQ(app()._editChannels->_name->value(), "Behind its back");
  EXPECT_STREQ(browser()._probes->text(2), "1:01\t1:1\tBehind its back");
}

TEST_F(ChannelBrowser, ARefreshKeepsTheLineOrTakesTheFirst) {
  edit(PAGE_CHANNELS);
  click(7);
  app()._editChannels->show();
  EXPECT_EQ(browser()._probes->value(), 7);
  EXPECT_STREQ(app()._editChannels->_name->value(), "Tip G");
  for (index_t slot = 0; slot < 4; ++slot)
    working().probeChannel(12 + slot, TavaConfig::NONE);  // rack 2 leaves: four lines
  app()._editChannels->show();
  EXPECT_EQ(browser()._probes->size(), 4);
  EXPECT_EQ(browser()._probes->value(), 1);
  EXPECT_STREQ(app()._editChannels->_name->value(), "Tip A");
}

TEST_F(ChannelBrowser, Screenshot) {
  edit(PAGE_CALIBRATION);
  // The calibration page has a channel browser of its own, with the same identity fields.
  tavaConfigEditCalibration::channelbrowser_t& calibrationBrowser = *app()._editCalibration->_channelBrowser;
  selectProbe(calibrationBrowser, 2);
  EXPECT_STREQ(calibrationBrowser._probeSerialNo->value(), "PRB-101");
  shoot("filled");
}

}  // namespace
