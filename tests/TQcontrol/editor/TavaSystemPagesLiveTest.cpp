// labels: long
// The system pages against the real TQserver with its simulator, both in
// one sandbox of their own: a new user's first walk through the wizard
// (New, every page, OK, Run, Monitor) ends with live data, and the
// simulator panel steers the server's simulated speed, which the monitor
// follows within the ramp the settings give.
#include "TQcontrolTestSupport.h"

#include "EditorTestSupport.h"
#include "FakeServerSupport.h"
#include "TQserverSupport.h"
#include "TavaSimulator.h"
#include "TavaSimulatorControl.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* kFlag = "TQ_SYSTEM_PAGES_LIVE_INSIDE";

TEST(SystemPagesLive, AgainstTheRealServerInItsOwnHost) { tqcontrol::runInSandbox(kFlag, 2); }

using editortest::enter;
using editortest::type;

class Inside : public tqcontrol::AppTest {
 protected:
  void SetUp() override {
    if (!tqcontrol::insideSandbox(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of SystemPagesLive";
    AppTest::SetUp();
  }
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[2]); }
  TavaSimulatorControl& simulator() { return *panel().simulator(); }
  void showSimulator() {
    panel()._tabs->value(panel().simulator());
    panel()._tabs->do_callback();
    pump();
  }
  // The speed of the newest blade-pass record of slot 0 (rpm) and its
  // data time (s); false without one.
  bool newest(double& rpm, double& seconds) {
    const TavaData r = app().bpsData(0);
    if (!r.isBps())
      return false;
    rpm = r->bps.speed * 60;
    seconds = double(uint64_t(r->time)) * 1e-6;
    return true;
  }
  // Sets a slider as the user drags it.
  static void slide(Fl_Valuator* v, double value) {
    v->value(value);
    v->do_callback();
  }

  fakeserver::Hosts hosts{tqcontrol::insideSandbox(kFlag) ? "127.0.0.1 localhost tqtest\n" : ""};
};

TEST_F(Inside, WizardWalkFromNewToLiveData) {
  tqserver::freshFolder("");
  tqserver::Server server;
  ASSERT_TRUE(server.start({"-s"}));
  app().doServerDetect(tqcontrol::sandboxHost());
  ASSERT_TRUE(waitFor([&] { return app().manager().server(tqcontrol::sandboxHost()) != nullptr; }, 60))
      << server.log();

  app()._doConfigNew();
  TavaConfigEditSetup& setup = *app()._editSetup;
  type(setup._name, "First walk");
  enter(setup._sampleRate, 1000);
  enter(setup._maximumSpeed, 6000);
  enter(setup._maxSpeedRate, 1000);
  app()._doEditPage(1);

  TavaConfigEditStages& stages = *app()._editStages;
  ASSERT_EQ(app().subPageIndex(), 1);
  enter(stages._stageBlades, 24);
  enter(stages._stageDiameter, 500);
  app()._doEditPage(1);

  TavaConfigEditComponents& components = *app()._editComponents;
  ASSERT_EQ(app().subPageIndex(), 2);
  int line = 0;
  for (int i = 1; i <= components._servers->size(); ++i)
    if (std::string(components._servers->text(i)).rfind(tqcontrol::sandboxHost(), 0) == 0)
      line = i;
  ASSERT_GT(line, 0);
  components._servers->select(line);
  components._doServerSelection();
  components._doRackAdd();
  components._doDaqAdd();
  ASSERT_TRUE(app()._buttonAccelNext->active());
  app()._doEditPage(1);

  TavaConfigEditConnections& connections = *app()._editConnections;
  ASSERT_EQ(app().subPageIndex(), 3);
  connections._doConnectAll();
  EXPECT_EQ(app().system().numActives(), 4u);
  while (app().subPageIndex() < 7 && app()._buttonAccelNext->active())
    app()._doEditPage(1);
  ASSERT_EQ(app().subPageIndex(), 7) << "every page reachable";
  app()._doEditApply();
  ASSERT_EQ(app().configs(), 1u);
  EXPECT_STREQ(app()._config(0)->name().text(), "First walk");

  app()._configBrowser->select(1);
  app()._doConfigSelection();
  app()._doConfigStart();
  ASSERT_TRUE(waitFor([&] { return app()._config(0)->running(); }, 60)) << server.log();
  app()._configBrowser->select(1);
  app()._doConfigSelection();
  app()._doMonitorStart();
  ASSERT_EQ(app().pageIndex(), 2);
  ASSERT_GE(app().simulators(), 1u);
  showSimulator();
  simulator()._start->do_callback();
  double rpm = 0, at = 0;
  ASSERT_TRUE(waitFor([&] { return newest(rpm, at) && rpm > 100 && app()._speedOutput[0]->value() > 100; }, 60))
      << server.log();
  GuiTest::screenshot(&app(), "live");
}

TEST_F(Inside, SimulatorPanelSteersTheServer) {
  const std::string configText = tqserver::demoConfig(tqcontrol::sandboxHost());
  tqserver::freshFolder(configText);
  tqserver::Server server;
  ASSERT_TRUE(server.start({"-s"}));
  app().doServerDetect(tqcontrol::sandboxHost());
  ASSERT_TRUE(waitFor([&] { return app().configs() == 1 && app()._config(0)->running(); }, 60)) << server.log();
  app()._configBrowser->select(1);
  app()._doConfigSelection();
  app()._doMonitorStart();
  ASSERT_EQ(app().pageIndex(), 2);
  ASSERT_EQ(app().simulators(), 1u);
  showSimulator();
  TavaSimulatorControl& panel = simulator();
  EXPECT_EQ(panel._speedValue->maximum(), 6000);
  EXPECT_EQ(panel._speedValue->value(), 3000) << "half the engine's maximum speed";

  // Started at 2400 rpm: the monitor reads that speed.
  slide(panel._speedValue, 2400);
  slide(panel._speedRate, 400);
  panel._pulseShape->value(6);
  panel._pulseShape->do_callback();
  panel._start->do_callback();
  double rpm = 0, at = 0;
  ASSERT_TRUE(waitFor([&] { return newest(rpm, at) && std::fabs(rpm - 2400) < 24; }, 60))
      << rpm << " rpm\n" << server.log();
  EXPECT_NEAR(app()._speedOutput[0]->value(), 2400, 24);
  GuiTest::screenshot(&app(), "started");

  // Up to 3600 rpm at 400 rpm/s: three seconds of data, never faster.
  slide(panel._speedValue, 3600);
  const double slope = 400, block = 262144 / 1e6;  // rpm/s; the simulator's step, one block of data
  std::vector<std::pair<double, double>> seen{{at, rpm}};
  ASSERT_TRUE(waitFor(
      [&] {
        if (newest(rpm, at) && at > seen.back().first)
          seen.push_back({at, rpm});
        return std::fabs(rpm - 3600) < 36;
      },
      60))
      << rpm << " rpm";
  bool between = false;
  for (size_t i = 1; i < seen.size(); ++i) {
    const double dt = seen[i].first - seen[i - 1].first, dv = seen[i].second - seen[i - 1].second;
    EXPECT_LE(dv, slope * (dt + block) + 30) << "at " << seen[i].first << " s";
    EXPECT_GE(dv, -30) << "at " << seen[i].first << " s";
    between = between || (seen[i].second > 2500 && seen[i].second < 3500);
  }
  EXPECT_TRUE(between) << "the monitor saw the ramp, not a jump";
  EXPECT_GE(seen.back().first - seen.front().first, (3600 - 2400 - 60) / slope - block) << "no faster than the rate";

  // Sweep: the speed runs away from the set value; cleared, it comes back.
  panel._sweepEnable->value(1);
  panel._sweepEnable->do_callback();
  EXPECT_TRUE(panel._speedValue->output());
  ASSERT_TRUE(waitFor([&] { return newest(rpm, at) && rpm > 4000; }, 60)) << rpm << " rpm";
  panel._sweepEnable->value(0);
  panel._sweepEnable->do_callback();
  slide(panel._speedRate, 500);
  slide(panel._speedValue, 3000);
  ASSERT_TRUE(waitFor([&] { return newest(rpm, at) && std::fabs(rpm - 3000) < 30; }, 60)) << rpm << " rpm";
  GuiTest::screenshot(&app(), "simulator");

  // Stop: every record says so.
  panel._stop->do_callback();
  EXPECT_FALSE(app().simulator(0)->start);
}

}  // namespace
