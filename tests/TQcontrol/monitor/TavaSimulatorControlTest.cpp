// The simulator panel bound to the program's window: its rows serve the
// simulator records of the simulated boards, and every change is written
// into every record and sent to the boards' servers.
#include "TQcontrolTestSupport.h"

#include "TavaSimulator.h"
#include "TavaSimulatorControl.h"

#include <FL/Fl_Double_Window.H>
#include <cstring>
#include <memory>
#include <string>

namespace {

using tqcontrol::AppTest;
using tqcontrol::Peer;

// The window's simulator records are made when monitoring starts; the
// panel's tests make them themselves.
struct SimulatorRecords : tavaControlApp {
  // A protected member may be named this way only through the derived struct. The pointer still
  // has the base's type, so it applies to an ordinary tavaControlApp and no SimulatorRecords
  // object is needed.
  static UtilArray<TavaSimulator*, 0u>& of(tavaControlApp& app) {
    return app.*(&SimulatorRecords::_simulators);
  }
};

// Holds a window with the panel in it, apart from the program's own window. A test sets the
// configuration and links its peers, then calls records(), then bind(), and reads what the peers
// got through Received.
class SimulatorPanel : public AppTest {
 protected:
  std::unique_ptr<Fl_Double_Window> window;
  // Owned by the window: it is created while the window is the current group and so becomes its
  // child.
  TavaSimulatorControl* panel = nullptr;

  void SetUp() override {
    AppTest::SetUp();
    if (IsSkipped())
      return;
    window = std::make_unique<Fl_Double_Window>(745, 460);
    panel = new TavaSimulatorControl(0, 0, 745, 460);
    window->end();
  }
  void TearDown() override {
    // The panel goes with the window, while the program it was bound to still exists.
    window.reset();
    AppTest::TearDown();
  }
  // Records for these boards of the working configuration.
  void records(std::initializer_list<uint8_t> boards) {
    for (uint8_t board : boards) {
      TavaSimulator* sim = new TavaSimulator(app().system());
      // Ties the record to its board; its place in the array may differ. After records({0, 2}) the
      // record at place 1 has index 2.
      sim->index = board;
      SimulatorRecords::of(app()).size(SimulatorRecords::of(app()).size() + 1);
      SimulatorRecords::of(app()).last() = sim;
    }
  }
  // Call it after records(): with no records the whole panel is inactive.
  void bind() {
    panel->show(&app());
    window->show();
    panel->show();
    Fl::check();
  }
  // What a peer received, gathered over several reads.
  struct Received {
    Peer& peer;
    std::string text;
    // The simulator records received so far, in order.
    std::vector<TavaSimulator> records() {
      // The text is kept and scanned from its start each time, so every call returns all records
      // since this object was made, not just the new ones.
      text += peer.received();
      std::vector<TavaSimulator> out;
      const std::string head = "simulator 64\r\n";
      for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at)) {
        at += head.size();
        TavaSimulator sim(TavaConfig{});
        // When this fails the scan stops, but the bytes stay in text and the next call tries the
        // record again with what has arrived since.
        if (!sim.fromBytes(text.data() + at, text.size() - at))
          break;
        out.push_back(sim);
        // Skips the record's bytes, so that the search for the next header does not look inside
        // them.
        at += sizeof sim;
      }
      return out;
    }
  };
};

TEST_F(SimulatorPanel, WithoutSimulatedServerTheWholePanelIsInactive) {
  bind();
  EXPECT_FALSE(panel->active());
  for (int r = 0; r < 12; ++r) {
    EXPECT_EQ(panel->_pulseValue[r]->value(), 0);
    EXPECT_EQ(panel->_noiseValue[r]->value(), 0);
  }
}

TEST_F(SimulatorPanel, RowsServeTheirRecordsAndEveryChangeIsSent) {
  TavaConfig cfg = tqcontrol::configOf("acq0", 0, 3, 0);
  cfg.daqHostName(1, UtilString("acq1"));
  cfg.daqHostName(2, UtilString("acq2"));
  TavaConfig::engine_t e = cfg.engine();
  e.maximumSpeed = 12000;
  e.maxSpeedRate = 5;  // below the sliders' least value
  cfg.engine(e);
  app().system() = cfg;
  // No peer is linked for "acq1", so the records belong to boards 0 and 2, with a gap between.
  Peer acq0(app()), acq2(app());
  acq0.greet("acq0", nullptr, 0);
  acq2.greet("acq2", nullptr, 0);
  ASSERT_TRUE(waitFor([&] { return app().system().daqServer(0) && app().system().daqServer(2); }));
  records({0, 2});
  bind();
  EXPECT_TRUE(panel->active());
  EXPECT_EQ(panel->_speedValue->maximum(), 12000);
  EXPECT_EQ(panel->_speedValue->value(), 6000) << "half the maximum speed";
  EXPECT_GE(panel->_speedRate->maximum(), panel->_speedRate->minimum());
  // Two records of four channels serve rows 0 to 7; row 8 is the first without a record.
  EXPECT_TRUE(panel->_pulseValue[7]->parent()->active());
  EXPECT_FALSE(panel->_pulseValue[8]->parent()->active());
  EXPECT_EQ(panel->_noiseValue[8]->value(), 0);
  EXPECT_TRUE(panel->_start->active());
  EXPECT_FALSE(panel->_stop->active());
  // Drops what was sent up to here, so that the counts below cover the three changes alone.
  acq0.received();
  acq2.received();
  Received at0{acq0, {}}, at2{acq2, {}};

  panel->_pulseDip->value(12.7);
  panel->_pulseDip->do_callback();
  panel->_pulseValue[5]->value(80);
  panel->_pulseValue[5]->do_callback();
  // The third change after the dip and the level, so only the last of the three records sent
  // carries the start flag.
  panel->_start->do_callback();
  EXPECT_FALSE(panel->_start->active());
  EXPECT_TRUE(panel->_stop->active());
  EXPECT_TRUE(app().simulator(1)->start);
  std::vector<TavaSimulator> to0, to2;
  EXPECT_TRUE(waitFor([&] {
    to0 = at0.records();
    to2 = at2.records();
    return to0.size() >= 3 && to2.size() >= 3;
  }));
  ASSERT_EQ(to0.size(), 3u) << "every change sends every record";
  ASSERT_EQ(to2.size(), 3u);
  EXPECT_EQ(to0.back().index, 0);
  EXPECT_EQ(to2.back().index, 2);
  EXPECT_EQ(to2.back().pulseDip, 12);
  EXPECT_EQ(to2.back().pulseValue[1], 80) << "row 5 is channel 1 of the second record";
  // Row 1 was not touched and keeps the level its record began with.
  EXPECT_EQ(to0.back().pulseValue[1], 60);
  EXPECT_TRUE(to0.back().start);
  EXPECT_FALSE(to0.front().start);

  panel->_sweepEnable->value(1);
  // Setting value() from code does not run the callback, so the test runs it as a click would.
  panel->_sweepEnable->do_callback();
  EXPECT_TRUE(panel->_speedValue->output());
  EXPECT_TRUE(app().simulator(0)->sweepEnable);
  panel->_sweepEnable->value(0);
  panel->_sweepEnable->do_callback();
  EXPECT_FALSE(panel->_speedValue->output());

  panel->_stop->do_callback();
  EXPECT_TRUE(panel->_start->active());
  EXPECT_FALSE(app().simulator(0)->start);
  GuiTest::screenshot(window.get());
}

}  // namespace
