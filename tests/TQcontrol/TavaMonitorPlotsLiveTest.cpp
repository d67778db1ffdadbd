// The monitor's plot page against the real TQserver with its simulator,
// both in one sandbox of their own: a page with one plot of each kind (and
// a polar plot of a single probe) fills with live data, as the screen
// shows it: each plot draws in the colours of its own data curves (or
// bars). Screenshots of the page are kept.
#include "TQcontrolTestSupport.h"

#include "PlotPageFixture.h"
#include "TQserverSupport.h"
#include "TavaPlot.h"

namespace {

constexpr const char* kFlag = "TQ_MONITOR_PLOTS_LIVE_INSIDE";

TEST(MonitorPlotsLive, AgainstTheRealServerInItsOwnHost) { tqcontrol::runInSandbox(kFlag, 1); }

// The cells of the 2 × 3 page, row by row: the kind's button and the line
// of the data browser (1: stage 0, 2 and 3: its probes; 4: stage 1, 5
// and 6: its probes). A stage's polar plot needs valid data of all its
// probes at once: the simulator gives those of stage 1.
struct cell_t {
  const char* button;
  int line;
};
constexpr cell_t kCells[] = {
    {" Add Scope Plot", 2}, {" Add Polar Plot", 4}, {" Add History Plot", 4},
    {" Add Vibe Plot", 2},  {" Add Bar Plot", 4},   {" Add Polar Plot", 2},
};

class Inside : public monitortest::PlotPageTest {
 protected:
  void SetUp() override {
    if (!tqcontrol::insideSandbox(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of MonitorPlotsLive";
    AppTest::SetUp();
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
  std::string empty() {
    std::string names;
    for (index_t i = 0; i < std::size(kCells); ++i)
      if (dataPixels(area().plot(i)) < 100)
        names += std::string(kCells[i].button) + " of line " + std::to_string(kCells[i].line) + ";";
    return names;
  }
};

TEST_F(Inside, APageOfEveryKindFillsWithLiveData) {
  // No rack reports a demodulator change here, so the automatic AC switch
  // would leave its probe settling (its data invalid) for 600 s right
  // after the first settled sets: a plot of that probe would show data
  // only if looked at within that moment.
  std::string configText = tqserver::demoConfig(tqcontrol::sandboxHost());
  tqserver::replaceAll(configText, "advanced.acAutoSwitchEnable = TRUE", "advanced.acAutoSwitchEnable = FALSE");
  tqserver::freshFolder(configText);
  tqserver::Server server;
  ASSERT_TRUE(server.start({"-v", "-s"}));
  tqserver::Client client;
  ASSERT_TRUE(client.connect());
  // A simulator record sent before the server runs its configuration is not taken.
  bool running = false;
  for (std::string line; !running && !(line = client.expect("running", 60)).empty();)
    running = line.rfind("running 1", 0) == 0;
  ASSERT_TRUE(running) << server.log();
  client.send(tqserver::simulatorStart(configText));

  app().doServerDetect(tqcontrol::sandboxHost());
  ASSERT_TRUE(waitFor([&] { return app().configs() == 1 && app()._config(0)->running(); }, 60)) << server.log();
  app()._configBrowser->select(1);
  app()._doMonitorStart();
  ASSERT_EQ(app().pageIndex(), 2);
  panel()._tabs->value(area().parent()->parent());
  (panel().*monitortest::Actions::grid)(2, 3, false);
  for (index_t i = 0; i < std::size(kCells); ++i) {
    area().selected(i);
    add(kCells[i].button, kCells[i].line);
    ASSERT_NE(area().plot(i), nullptr) << kCells[i].button;
  }
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "created");

  std::string waiting = empty();
  for (int i = 0; i < 120 && !waiting.empty(); ++i) {
    waitFor([] { return false; }, 0.5);
    waiting = empty();
  }
  EXPECT_EQ(waiting, "") << server.log();
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "live");
}

}  // namespace
