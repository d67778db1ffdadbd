// labels: long
// The monitor's plot page against the real TQserver with its simulator,
// both in one sandbox of their own: a page with one plot of each kind (and
// a polar plot of a single probe) fills with live data, as the screen
// shows it: each plot draws in the colours of its own data curves (or
// bars). Screenshots of the page are kept.
//
// The demonstration as scripts/demo runs it (its configuration, the
// simulator at its pulse levels and the stand-in rack bound over the
// sandbox's /dev/ttyS0) shows the same page with a cell selected, and the
// same page again after the window was rebuilt from its preferences (a
// restart); the marker blade, which the outlier test rejects in most
// updates, is no clearance there. It takes the rack's real settling time,
// about 75 s.
#include "TQcontrolTestSupport.h"

#include "PlotPageFixture.h"
#include "TQserverSupport.h"
#include "TavaPlot.h"

namespace {

constexpr const char* kFlag = "TQ_MONITOR_PLOTS_LIVE_INSIDE";
constexpr const char* kDemoFlag = "TQ_MONITOR_PLOTS_DEMO_INSIDE";

TEST(MonitorPlotsLive, AgainstTheRealServerInItsOwnHost) { tqcontrol::runInSandbox(kFlag, 1); }

TEST(MonitorPlotsLive, OnTheDemonstrationAcrossARestart) {
  if (!std::filesystem::exists("/dev/ttyS0"))
    GTEST_SKIP() << "no /dev/ttyS0 to bind the stand-in rack over";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a minute and a half of real settling time: run in the Release build only";
#endif
  ASSERT_FALSE(tqserver::demoPulseLevels().empty()) << "scripts/demo-rig has no pulse_levels line";
  tqcontrol::runInSandbox(kDemoFlag, 1);
}

// A cell of a 2 × 3 page, row by row: the kind's button and the line of
// the data browser (1: stage 0, 2 and 3: its probes; 4: stage 1, 5 and 6:
// its probes).
struct cell_t {
  const char* button;
  int line;
};
using page_t = std::vector<cell_t>;

// A stage's polar plot needs valid data of all its probes at once: the
// simulator gives those of stage 1.
const page_t kCells = {
    {" Add Scope Plot", 2}, {" Add Polar Plot", 4}, {" Add History Plot", 4},
    {" Add Vibe Plot", 2},  {" Add Bar Plot", 4},   {" Add Polar Plot", 2},
};
// The demonstration's first probe, whose marker blade the polar, history
// and bar plots show, and its stage's polar plot.
const page_t kDemoCells = {
    {" Add Scope Plot", 2}, {" Add Polar Plot", 2}, {" Add History Plot", 2},
    {" Add Vibe Plot", 2},  {" Add Bar Plot", 2},   {" Add Polar Plot", 4},
};

class Inside : public monitortest::PlotPageTest {
 protected:
  void SetUp() override {
    if (!tqcontrol::insideSandbox(kFlag) && !tqcontrol::insideSandbox(kDemoFlag))
      GTEST_SKIP() << "runs inside the sandbox of a MonitorPlotsLive test";
    AppTest::SetUp();
  }
  // Waits until the server runs its configuration, then starts its simulator.
  void startSimulator(const std::string& configText, const std::vector<int>& levels, double seconds) {
    ASSERT_TRUE(client.connect());
    // A simulator record sent before the server runs its configuration is not taken.
    bool running = false;
    for (std::string line; !running && !(line = client.expect("running", seconds)).empty();)
      running = line.rfind("running 1", 0) == 0;
    ASSERT_TRUE(running);
    client.send(tqserver::simulatorStart(configText, levels));
  }
  // Finds the server, starts monitoring its configuration and shows the
  // "Data Plots" tab.
  void monitor() {
    app().doServerDetect(tqcontrol::sandboxHost());
    ASSERT_TRUE(waitFor([&] { return app().configs() == 1 && app()._config(0)->running(); }, 60));
    app()._configBrowser->select(1);
    app()._doMonitorStart();
    ASSERT_EQ(app().pageIndex(), 2);
    panel()._tabs->value(area().parent()->parent());
  }
  void layOut(const page_t& cells) {
    (panel().*monitortest::Actions::grid)(2, 3, false);
    for (index_t i = 0; i < cells.size(); ++i) {
      area().selected(i);
      add(cells[i].button, cells[i].line);
      ASSERT_NE(area().plot(i), nullptr) << cells[i].button;
    }
  }
  // Pixels of the plot, drawn now, in the colours of its data: its bars
  // (one colour per probe) or its curves on the left y axis (the speed on
  // the right one does not count).
  static int dataPixels(TavaPlot* plot) {
    std::vector<Fl_Color> colours;
    if (std::string(plot->type()) == "Bar")
      for (index_t i = 0; i < plot->setupData()->numProbes(); ++i)
        colours.push_back(GuiTest::rgbOf(plot->curveColor(unsigned(i))));
    for (unsigned n = 0; n < plot->curves(plot->yAxis()); ++n)
      colours.push_back(GuiTest::rgbOf(plot->curveColor(plot->curve(n, plot->yAxis()))));
    const GuiTest::image_t image = GuiTest::render(plot);
    int count = 0;
    for (int y = 0; y < image.h; ++y)
      for (int x = 0; x < image.w; ++x)
        count += std::find(colours.begin(), colours.end(), image.at(x, y)) != colours.end();
    return count;
  }
  // The cells whose plots do not show data yet, as text.
  std::string empty(const page_t& cells) {
    std::string names;
    for (index_t i = 0; i < cells.size(); ++i)
      if (!area().plot(i) || dataPixels(area().plot(i)) < 100)
        names += std::string(cells[i].button) + " of line " + std::to_string(cells[i].line) + ";";
    return names;
  }
  // Turns the loop until every plot of the page shows data (a minute at most).
  void waitForData(const page_t& cells) {
    std::string waiting = empty(cells);
    for (int i = 0; i < 120 && !waiting.empty(); ++i) {
      waitFor([] { return false; }, 0.5);
      waiting = empty(cells);
    }
    EXPECT_EQ(waiting, "");
  }
  // Turns the loop until the first probe holds that much history (a
  // minute at most), for the history plots to show.
  void waitForHistory(double seconds) {
    const TavaMonitorData& probe = panel().probes()[0];
    EXPECT_TRUE(waitFor([&] { return probe.points() > 0 && probe.length(0) >= seconds; }, 60));
  }

  tqserver::Client client;  // the test's own link to the server, while it runs
};

TEST_F(Inside, APageOfEveryKindFillsWithLiveData) {
  if (!tqcontrol::insideSandbox(kFlag))
    GTEST_SKIP() << "the other test's sandbox";
  // No rack reports a demodulator change here, so the automatic AC switch
  // would leave its probe settling (its data invalid) for 600 s right
  // after the first settled sets: a plot of that probe would show data
  // only if looked at within that moment.
  std::string configText = tqserver::demoConfig(tqcontrol::sandboxHost());
  tqserver::replaceAll(configText, "advanced.acAutoSwitchEnable = TRUE", "advanced.acAutoSwitchEnable = FALSE");
  tqserver::freshFolder(configText);
  tqserver::Server server;
  ASSERT_TRUE(server.start({"-v", "-s"}));
  startSimulator(configText, {}, 60);
  ASSERT_FALSE(HasFatalFailure()) << server.log();

  monitor();
  ASSERT_FALSE(HasFatalFailure()) << server.log();
  layOut(kCells);
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "created");
  waitForData(kCells);
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "live");
}

TEST_F(Inside, TheDemonstrationsPageComesBackAfterARestart) {
  if (!tqcontrol::insideSandbox(kDemoFlag))
    GTEST_SKIP() << "the other test's sandbox";
  const std::string configText = tqserver::demoConfig(tqcontrol::sandboxHost());
  tqserver::freshFolder(configText);
  tqserver::Server rack, server;
  ASSERT_TRUE(rack.start({"-b", "/dev/ttyS0"}, tqserver::kRoot + "/rack.log", {}, "tools/tqfakerack"));
  ASSERT_TRUE(waitFor([&] { return rack.log().find("port") != std::string::npos; }, 30)) << rack.log();
  ASSERT_TRUE(server.start({"-v", "-s", "0"}));
  // The rack settles its oscillators for about 75 s before the server runs;
  // the bound is for a server that never does.
  startSimulator(configText, tqserver::demoPulseLevels(), 240);
  ASSERT_FALSE(HasFatalFailure()) << server.log();

  monitor();
  ASSERT_FALSE(HasFatalFailure()) << server.log();
  layOut(kDemoCells);
  // A change of pages stores how many pages are in use.
  (panel().*monitortest::Actions::page)(1);
  (panel().*monitortest::Actions::page)(0);
  waitForData(kDemoCells);
  waitForHistory(15);
  clickCell(1);
  ASSERT_EQ(area().selected(), 1u);
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "selected");

  close();
  open();
  monitor();
  ASSERT_FALSE(HasFatalFailure()) << server.log();
  EXPECT_EQ(area().rows(), 2u);
  EXPECT_EQ(area().columns(), 3u);
  for (index_t i = 0; i < kDemoCells.size(); ++i)
    ASSERT_NE(area().plot(i), nullptr) << kDemoCells[i].button << " restored";
  waitForData(kDemoCells);
  waitForHistory(15);
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "restarted");
}

}  // namespace
