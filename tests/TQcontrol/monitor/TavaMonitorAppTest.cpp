// The live monitor of TQcontrol against a scripted server: start behind the
// user password, the data interval, manual recording, the routing of data
// blocks into the channel slots and the panel, the paced redraw, the speed
// display, the tables with their units and alarm colours, leaving the
// monitor, and data that comes after it was left.
#include "TQcontrolTestSupport.h"

#include <FL/Fl_Light_Button.H>

#include <initializer_list>

#include "MonitorTestSupport.h"
#include "TavaPlotBar.h"
#include "TavaSimulator.h"
#include "UtilTime64.h"

namespace {

using tqcontrol::AppTest;
using tqcontrol::Peer;
using namespace monitortest;

constexpr uint64_t kSecond = 1000000;

// A "data" line with its block of records, as a server sends them.
std::string dataBlock(std::initializer_list<TavaData> records) {
  std::string bytes;
  for (const TavaData& r : records)
    bytes.append(reinterpret_cast<const char*>(&*r), r->size);
  return "data " + std::to_string(bytes.size()) + "\r\n" + bytes;
}

// One acquisition host "h0" (also its rack) with two probes on a stage of
// four blades, alarm levels 0.5 / 0.7 / 3 / 4 mm.
class MonitorApp : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    cfg = tqcontrol::configOf("h0", 1, 1, 2);
    cfg.stageBlades(0, 4);
    cfg.stageDiameter(0, 500);
    for (index_t p = 0; p < 2; ++p)
      cfg.probeAlarms(p, false, 0.5, 0.7, 3, 4, 1, 2, 1, 2);
    peer = std::make_unique<Peer>(app());
  }

  // Manual recording of raw, processed and CSV data allowed.
  void allowAllRecording() {
    TavaConfig::storage_t storage = cfg.storage();
    storage.manualEnable = 7;
    cfg.storage(storage);
  }
  // The server reports cfg running; its line is selected.
  void listRunning() {
    peer->greet("h0", &cfg, 1);
    ASSERT_TRUE(waitFor([&] { return app().configs() == 1 && app()._config(0)->running(); }));
    app()._configBrowser->select(1);
    peer->received();
  }
  void startMonitor() {
    listRunning();
    app()._doMonitorStart();
    ASSERT_EQ(app().pageIndex(), 2);
  }
  void send(const std::string& text, const std::function<bool()>& arrived) {
    peer->send(text);
    ASSERT_TRUE(waitFor(arrived));
  }
  // Sends a block and waits until slot 0 holds a record of that time.
  void sendBps(const TavaData& record) {
    send(dataBlock({record}), [&] {
      const TavaData slot = app().bpsData(record->bps.channel);
      return slot && slot->time == record->time;
    });
  }
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[2]); }
  // The monitor tool bar's button of that label.
  Fl_Widget* monitorButton(const char* label) {
    Fl_Group* bar = app()._toolBars->child(2)->as_group();
    for (int i = 0; i < bar->children(); ++i)
      if (bar->child(i)->label() && std::string(bar->child(i)->label()) == label)
        return bar->child(i);
    ADD_FAILURE() << "no " << label << " on the monitor tool bar";
    return bar;
  }
  // A click in the middle of the widget, as the operator makes it.
  void clickOn(Fl_Widget* widget) {
    app().redraw();
    pump();
    GuiTest::click(&app(), widget->x() + widget->w() / 2, widget->y() + widget->h() / 2);
    pump();
  }

  TavaConfig cfg;
  std::unique_ptr<Peer> peer;
};

TEST_F(MonitorApp, StartsBehindTheUserPasswordAndAsksForData) {
  ASSERT_TRUE(cfg.adminPassword("", "admin"));
  ASSERT_TRUE(cfg.userPassword("admin", "watch"));
  listRunning();
  dialogs.inputs = {nullptr};
  app()._doMonitorStart();
  EXPECT_EQ(app().pageIndex(), 0);
  pump();
  EXPECT_EQ(peer->received(), "");

  dialogs.inputs = {"admin?", "watch"};
  app()._doMonitorStart();
  ASSERT_EQ(app().pageIndex(), 2);
  ASSERT_EQ(dialogs.shown.size(), 3u);
  EXPECT_EQ(dialogs.shown[2].rfind("password: Invalid password!\nEnter user password for configuration ", 0), 0u)
      << dialogs.shown[2];
  EXPECT_STREQ(app().label(), (std::string("TQcontrol - Monitoring ") + cfg.name().text()).c_str());
  EXPECT_TRUE(waitFor([&] { return peer->received().find("data 500\n") != std::string::npos; }));
  EXPECT_EQ(app().simulators(), 1u);
  EXPECT_EQ(app().simulator(0)->index, 0);
  EXPECT_EQ(panel().probes().size(), 2u);
  EXPECT_EQ(panel().stages().size(), 1u);
  EXPECT_FALSE(panel().plotMode());
}

TEST_F(MonitorApp, NothingStartsWithoutARunningSelection) {
  peer->greet("h0", &cfg, 0);
  ASSERT_TRUE(waitFor([&] { return app().configs() == 1; }));
  app()._doMonitorStart();  // nothing selected
  app()._configBrowser->select(1);
  app()._doMonitorStart();  // not running
  EXPECT_EQ(app().pageIndex(), 0);
  EXPECT_TRUE(dialogs.shown.empty());
}

struct manual_t {
  int32_t manualEnable;
  bool raw, processed, csv;
};

class MonitorRecordSwitches : public MonitorApp, public testing::WithParamInterface<manual_t> {};

TEST_P(MonitorRecordSwitches, FollowTheConfigurationsManualRecording) {
  TavaConfig::storage_t storage = cfg.storage();
  storage.manualEnable = GetParam().manualEnable;
  cfg.storage(storage);
  startMonitor();
  TavaControlApp& w = app();
  const std::pair<Fl_Light_Button*, bool> expected[] = {
      {w._recordRaw, GetParam().raw}, {w._recordProcessed, GetParam().processed}, {w._recordCsv, GetParam().csv}};
  for (const auto& [button, on] : expected) {
    EXPECT_EQ(button->active_r() != 0, on) << button->label();
    EXPECT_EQ(button->value() != 0, on) << button->label();
  }
}

INSTANTIATE_TEST_SUITE_P(Manual, MonitorRecordSwitches,
                         testing::Values(manual_t{5, true, true, false}, manual_t{3, false, true, true},
                                         manual_t{0, false, false, false}, manual_t{7, true, true, true}));

TEST_F(MonitorApp, RecordLocksOnlyTheSwitchesAndStopAndCloseStayUsable) {
  allowAllRecording();
  startMonitor();
  TavaControlApp& w = app();
  Fl_Light_Button* const switches[] = {w._recordRaw, w._recordProcessed, w._recordCsv};
  clickOn(w._recordCsv);
  EXPECT_EQ(w._recordCsv->value(), 0);
  ASSERT_TRUE(w._recordStart->active_r());
  clickOn(w._recordStart);
  EXPECT_FALSE(w._recordStart->active_r());
  for (Fl_Light_Button* b : switches)
    EXPECT_FALSE(b->active_r()) << b->label();
  for (Fl_Widget* usable :
       {static_cast<Fl_Widget*>(w._recordStop), monitorButton("Close"), static_cast<Fl_Widget*>(w._updateRate)})
    EXPECT_TRUE(usable->active_r()) << usable->label();
  ASSERT_TRUE(waitFor([&] { return peer->received().find("record 1 1 0\n") != std::string::npos; }));

  // Leaving and starting the monitor again keeps recording on.
  clickOn(monitorButton("Close"));
  EXPECT_EQ(w.pageIndex(), 0);
  w._configBrowser->select(1);
  w._doMonitorStart();
  ASSERT_EQ(w.pageIndex(), 2);
  EXPECT_TRUE(w._recordStop->active_r());
  for (Fl_Light_Button* b : switches)
    EXPECT_FALSE(b->active_r()) << b->label();

  clickOn(w._recordStop);
  EXPECT_TRUE(w._recordStart->active_r());
  EXPECT_FALSE(w._recordStop->active_r());
  for (Fl_Light_Button* b : switches)
    EXPECT_TRUE(b->active_r()) << b->label();
  EXPECT_TRUE(waitFor([&] { return peer->received().find("record 0 0 0\n") != std::string::npos; }));

  // No switch on (the restart turned them all on again): nothing to record.
  for (Fl_Light_Button* b : switches)
    clickOn(b);
  EXPECT_FALSE(w._recordStart->active_r());
}

TEST_F(MonitorApp, ToolBarShowsFlatRedLightsAndItsSizes) {
  allowAllRecording();
  startMonitor();
  TavaControlApp& w = app();
  Fl_Group* group = w._recordRaw->parent();
  EXPECT_EQ(group->x(), 210);
  EXPECT_EQ(group->children(), 3);
  w.redraw();
  pump();
  const GuiTest::image_t image = GuiTest::render(&w);
  for (Fl_Light_Button* b : {w._recordRaw, w._recordProcessed, w._recordCsv}) {
    EXPECT_EQ(b->parent(), group) << b->label();
    // A flat box draws no frame: its corner has the button's colour.
    EXPECT_EQ(image.at(b->x(), b->y()), GuiTest::rgbOf(FL_BACKGROUND_COLOR)) << b->label();
    bool red = false;
    for (int y = b->y(); y < b->y() + b->h(); ++y)
      for (int x = b->x(); x < b->x() + b->w(); ++x)
        red |= image.at(x, y) == GuiTest::rgbOf(FL_RED);
    EXPECT_TRUE(red) << b->label() << ": an on switch shows a red light";
  }
  EXPECT_EQ(w._updateRate->w(), 125);
  EXPECT_EQ(w._updateRate->h(), 35);
  EXPECT_EQ(w._speedOutput[0]->textsize(), 22);
  EXPECT_EQ(w._speedOutput[0]->textfont(), FL_HELVETICA_BOLD);
  GuiTest::screenshot(&w, "toolbar");
}

TEST_F(MonitorApp, RefreshIntervalIsClampedAndSent) {
  startMonitor();
  const std::pair<double, const char*> cases[] = {
      {0.0, "data 50\n"}, {10.05, "data 10000\n"}, {2.0, "data 2000\n"}, {-0.2, "data 50\n"}};
  for (const auto& [value, line] : cases) {
    app()._updateRate->value(value);
    app()._updateRate->do_callback();
    std::string sent;
    EXPECT_TRUE(waitFor([&] { return (sent += peer->received()).find(line) != std::string::npos; })) << value;
  }
  EXPECT_EQ(app()._updateRate->value(), 0.05);
}

TEST_F(MonitorApp, DataBlocksFillTheSlotsAndThePanel) {
  startMonitor();
  // An outlier among the blades is marked once, on the slot's own copy.
  TavaData p1 = singleBps(10 * kSecond, 7, {{1, 0.1f}, {1, 0.35f}, {1, 0.6f}, {1, 0.85f}}, 1u << 5, 0, 0);
  TavaData p2 = singleBps(10 * kSecond, 7, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {9, 0}},
                          1u << 5, 0, 1);
  send(dataBlock({rev(10 * kSecond, 0, 0), p1, p2}), [&] { return bool(app().bpsData(1)); });
  const TavaData slot = app().bpsData(1);
  EXPECT_LT(slot->bps.single.data[7].amplitude, 0);
  EXPECT_GT(peer->link->data().bpsData[1]->bps.single.data[7].amplitude, 0);
  EXPECT_TRUE(app().revData(0).isRev());
  EXPECT_FALSE(app().revData(1));
  ASSERT_EQ(panel().probes()[0].points(), 1u);
  ASSERT_EQ(panel().probes()[1].points(), 1u);
  EXPECT_TRUE(bool(panel().probes()[0].revData()));

  // A block without channel 1 leaves its record in the link's set: it is
  // neither marked again nor appended again.
  send(dataBlock({singleBps(11 * kSecond, 8, {{1, 0.1f}, {1, 0.35f}, {1, 0.6f}, {1, 0.85f}})}),
       [&] { return panel().probes()[0].points() == 2; });
  EXPECT_EQ(app().bpsData(1), slot);
  EXPECT_EQ(panel().probes()[1].points(), 1u);

  // A host that is not the configuration's is ignored.
  Peer stranger(app());
  stranger.send("hostname elsewhere\r\n" + dataBlock({singleBps(12 * kSecond, 9, {{2, 0}})}));
  EXPECT_TRUE(waitFor([&] { return bool(stranger.link->data().bpsData[0]); }));
  EXPECT_EQ(app().bpsData(0)->time, UtilTime64(11 * kSecond));
}

TEST_F(MonitorApp, TimeDisplayShowsTheNewestRecordOfEachDispatch) {
  startMonitor();
  panel()._timeZone->value(0);
  send(dataBlock({singleBps(5 * kSecond, 1, {{1, 0}}, 1u << 5, 0, 0), singleBps(3 * kSecond, 1, {{1, 0}}, 1u << 5, 0, 1)}),
       [&] { return bool(app().bpsData(1)); });
  EXPECT_STREQ(panel()._timeDisplay->label(), "1970-Jan-01 00:00:05.00");
  sendBps(singleBps(4 * kSecond, 2, {{1, 0}}));
  EXPECT_STREQ(panel()._timeDisplay->label(), "1970-Jan-01 00:00:04.00");
}

TEST_F(MonitorApp, FullPlotRefreshesAtMostOncePerSecondOfDataTime) {
  startMonitor();
  TavaMonitor& p = panel();
  p.show(UtilTime64(0));
  p.refresh();
  EXPECT_FALSE(p.slowRefresh());
  p.show(UtilTime64(600000));
  EXPECT_FALSE(p.slowRefresh());
  p.show(UtilTime64(1200000));
  EXPECT_TRUE(p.slowRefresh());
  p.refresh();
  p.show(UtilTime64(1900000));
  EXPECT_FALSE(p.slowRefresh());  // 0.7 s after 1.2 s
  p.show(UtilTime64(0));          // a jump back of more than a second
  EXPECT_TRUE(p.slowRefresh());
  // In immediate mode every refresh is full.
  p.plotMode(true);
  p.refresh();
  p.show(UtilTime64(100000));
  EXPECT_TRUE(p.slowRefresh());
}

TEST_F(MonitorApp, AnInactiveTabKeepsThePreviousOne) {
  startMonitor();
  Fl_Tabs* tabs = panel()._tabs;
  tabs->value(panel()._clearanceTable->parent());
  tabs->do_callback();
  Fl_Widget* simulator = tabs->child(tabs->children() - 1);
  simulator->deactivate();
  tabs->value(simulator);
  tabs->do_callback();
  EXPECT_EQ(tabs->value(), panel()._clearanceTable->parent());
}

TEST_F(MonitorApp, SpeedDisplayTakesTheFirstRecordOfABlock) {
  startMonitor();
  struct speed_t {
    float speed;
    uint32_t sync;
    unsigned host;
    double rpm;
    const char* source;
  };
  const speed_t cases[] = {{25.0f, 0x03, 1, 1500.0, "CH5"},     {25.0f, 0x11, 0, 1500.0, "1/rev"},
                           {25.0f, 0, 0, 1500.0, "1/rev"},      {0, 0, 0, 0, "N/A"},
                           {12.3456f, 0x04, 0, 740.7, "CH2"}};
  for (const speed_t& c : cases) {
    TavaData r = singleBps(0, 0, {{1, 0}}, c.sync, c.host);
    r->bps.speed = c.speed;
    app()._showSpeed(r);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(app()._speedOutput[i]->value(), c.rpm, 1e-9) << c.speed;
      EXPECT_STREQ(app()._speedSource[i]->value(), c.source) << c.sync;
    }
  }
  app()._showSpeed(TavaData());
  EXPECT_STREQ(app()._speedSource[0]->value(), "CH2");
}

struct pacing_t {
  const char* name;
  double delay;            // seconds
  double rate;             // spinner, seconds
  uint64_t times[4];       // block times, microseconds
  uint64_t lastRedraw[4];  // after each block
  double finalRate;
};

class MonitorPacing : public MonitorApp, public testing::WithParamInterface<pacing_t> {};

TEST_P(MonitorPacing, RedrawsFollowRecordTimeAndLinkDelay) {
  const pacing_t& c = GetParam();
  startMonitor();
  app()._updateRate->value(c.rate);
  // The link delay is what the echo of our clock says.
  const uint64_t sent = uint64_t(UtilTime64::systemTime()) - uint64_t(c.delay * 1e6);
  send("echo delay " + std::to_string(sent) + "\r\n", [&] { return peer->link->delay() >= c.delay; });
  for (int i = 0; i < 4; ++i) {
    sendBps(singleBps(c.times[i], i, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}));
    EXPECT_EQ(uint64_t(app().lastRedraw()), c.lastRedraw[i]) << "block " << i;
  }
  EXPECT_NEAR(app()._updateRate->value(), c.finalRate, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Pacing, MonitorPacing,
    testing::Values(
        // Strictly later than the interval after the last redraw.
        pacing_t{"fastLink", 0, 0.5, {500000, 500001, 900000, 1100000}, {0, 500001, 500001, 1100000}, 0.5},
        // Once per second of data time, whatever the interval.
        pacing_t{"slowLink", 2, 0.1, {1500000, 2000000, 2600000, 2700000}, {1500000, 1500000, 2600000, 2600000}, 0.1},
        pacing_t{"slowerLink", 4, 0.1, {1500000, 2000000, 2600000, 2700000}, {1500000, 1500000, 2600000, 2600000},
                 0.1},
        // Each late block asks for data less often, without a redraw.
        pacing_t{"overloadedLink", 6, 0.5, {600000, 700000, 1300000, 1400000}, {0, 0, 0, 0}, 0.7},
        // Data time going back (a restarted server) paces from the new time.
        pacing_t{"timeGoesBack", 0, 0.5, {5000000, 1000000, 1200000, 1600000}, {5000000, 1000000, 1000000, 1600000},
                 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorApp, LeavesWhenTheServerStopsRunningOrGoes) {
  startMonitor();
  peer->send("running 0\r\n");
  ASSERT_TRUE(waitFor([&] { return app().pageIndex() == 0; }));
  EXPECT_TRUE(waitFor([&] { return peer->received().find("data 0\n") != std::string::npos; }));
  EXPECT_STREQ(app().label(), "TQcontrol");

  peer->send("running 1\r\n");
  ASSERT_TRUE(waitFor([&] { return app()._config(0)->running(); }));
  app()._configBrowser->select(1);
  app()._doMonitorStart();
  ASSERT_EQ(app().pageIndex(), 2);
  peer->hangUp();
  EXPECT_TRUE(waitFor([&] { return app().pageIndex() == 0; }));
}

// A slow link's block may come after the monitor was left. Its data sets
// point into the working system of the monitor: once Setup has replaced
// and edited that system, nothing may reach them.
TEST_F(MonitorApp, ABlockAfterLeavingReachesNeitherSlotsNorPanel) {
  startMonitor();
  sendBps(singleBps(10 * kSecond, 1, {{1, 0}}));
  clickOn(monitorButton("Close"));
  ASSERT_EQ(app().pageIndex(), 0);
  // The acquisition stops, so the configuration may be edited.
  peer->config(tqcontrol::withFullName(TavaConfig(), "TQ-idle"));
  peer->send("running 0\r\n");
  ASSERT_TRUE(waitFor([&] { return !app()._config(0)->activated(); }));
  app()._configBrowser->select(1);
  app()._doConfigSelection();
  clickOn(app()._buttonAccelSetup);
  ASSERT_EQ(app().pageIndex(), 1);
  app().system().insertRack(0, UtilToken("h1"));  // the probes move

  const TavaData before = app().bpsData(0);
  peer->send(dataBlock({singleBps(11 * kSecond, 2, {{1, 0}})}));
  ASSERT_TRUE(waitFor([&] {
    const TavaData late = peer->link->data().bpsData[0];
    return late && late->time == UtilTime64(11 * kSecond);
  }));
  EXPECT_EQ(app().bpsData(0), before);
  EXPECT_EQ(panel().probes()[0].points(), 1u);
}

class MonitorTables : public MonitorApp {
 protected:
  // Probe 1 (slot 0) with blades in every alarm band, probe 2 (slot 1)
  // valid but not stable.
  void fill() {
    startMonitor();
    TavaData unstable = singleBps(10 * kSecond, 7, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, 1u << 5, 0, 1);
    unstable->bps.info.stable = 0;
    unstable->bps.info.osc = 1;
    unstable->bps.info.status = 3;
    unstable->bps.range = 2.5f;
    TavaData bands = singleBps(10 * kSecond, 7, {{0.4f, 0.12f}, {0.6f, 0.37f}, {3.5f, 0.62f}, {4.5f, 0.87f}});
    send(dataBlock({bands, unstable}), [&] { return bool(app().bpsData(1)); });
    app().redraw();
    pump();
  }
  TavaMonitor::table_t& clearance() { return *panel()._clearanceTable; }
  // The colour drawn in the middle of cell (r, c) of a table, away from its text.
  Fl_Color drawn(TavaMonitor::table_t& table, int r, int c) {
    int x, y, w, h;
    table.find_cell(Fl_Table::CONTEXT_CELL, r, c, x, y, w, h);
    return GuiTest::render(&app()).at(x + 4, y + h / 2);
  }
  void showTab(Fl_Widget* table) {
    panel()._tabs->value(table->parent());
    panel()._tabs->do_callback();
    app().redraw();
    pump();
  }
};

TEST_F(MonitorTables, ClearancesWithUnitsAndAlarmColours) {
  fill();
  TavaMonitor::table_t& t = clearance();
  showTab(&t);
  const char* probe1 = cfg.probe(0).name.text();
  EXPECT_EQ(std::string(t.headerText(false, 0).text()), std::string(probe1) + "\n(mm)");
  EXPECT_STREQ(t.headerText(true, 1).text(), "DNS Minimum");
  EXPECT_STREQ(t.headerText(true, 6).text(), "DNS Blade4");
  EXPECT_STREQ(t.headerText(true, 7).text(), "");
  const std::pair<int, const char*> rows[] = {{0, "1.50"}, {1, "0.40"}, {2, "4.50"}, {3, "0.40"},
                                              {4, "0.60"}, {5, "3.50"}, {6, "4.50"}, {7, ""}};
  for (const auto& [row, text] : rows)
    EXPECT_STREQ(t.cellText(row, 0).text(), text) << "row " << row;
  for (int row : {0, 6})
    EXPECT_STREQ(t.cellText(row, 1).text(), "N/A") << "row " << row;
  EXPECT_STREQ(t.cellText(7, 1).text(), "");

  const std::pair<int, Fl_Color> colours[] = {{3, tavaControlApp::lowAlarmColor()},
                                              {4, tavaControlApp::lowWarningColor()},
                                              {5, tavaControlApp::highWarningColor()},
                                              {6, tavaControlApp::highAlarmColor()},
                                              {0, FL_BACKGROUND2_COLOR}};
  for (const auto& [row, colour] : colours) {
    Fl_Color background;
    t.cellText(row, 0, &background);
    EXPECT_EQ(background, colour) << "row " << row;
    EXPECT_EQ(drawn(t, row, 0), GuiTest::rgbOf(colour)) << "row " << row;
  }
  GuiTest::screenshot(&app(), "clearances-mm");

  // The unit choice switches the clearance and tip-timing tables.
  panel()._plotUnits->value(1);
  panel()._plotUnits->do_callback();
  EXPECT_EQ(std::string(t.headerText(false, 0).text()), std::string(probe1) + "\n(mils)");
  EXPECT_STREQ(t.cellText(0, 0).text(), "59.06");
  EXPECT_EQ(panel()._displacementTable->units, 1u);
  pump();
  GuiTest::screenshot(&app(), "clearances-mils");
  panel()._plotUnits->value(2);
  panel()._plotUnits->do_callback();
  EXPECT_STREQ(t.cellText(0, 0).text(), "0.06");
  EXPECT_EQ(std::string(t.headerText(false, 0).text()), std::string(probe1) + "\n(in)");
}

TEST_F(MonitorTables, BladesTheServerKeptShowTheirClearance) {
  // The server rejected blade 12, a marker, and kept blade 8, 0.12 mm off
  // its neighbours; left out of the spread, the marker would no longer
  // hold blade 8 in.
  cfg.stageBlades(0, 12);
  startMonitor();
  const float amps[] = {1.5f, 1.52f, 1.48f, 1.5f, 1.51f, 1.49f, 1.5f, 1.62f, 1.5f, 1.5f, 1.5f, -1.2f};
  std::vector<blade_t> blades;
  for (float a : amps)
    blades.push_back({a, 0});
  sendBps(singleBps(10 * kSecond, 7, blades));
  TavaMonitor::table_t& t = clearance();
  showTab(&t);
  const std::pair<int, const char*> rows[] = {{1, "1.48"}, {2, "1.62"}, {10, "1.62"}, {14, "N/A"}};
  for (const auto& [row, text] : rows)
    EXPECT_STREQ(t.cellText(row, 0).text(), text) << t.headerText(true, row).text();
  GuiTest::screenshot(&app(), "clearances-marker");
}

TEST_F(MonitorTables, SummaryShowsTheChannelState) {
  fill();
  TavaMonitor::table_t& t = *panel()._summaryTable;
  showTab(&t);
  EXPECT_STREQ(t.headerText(true, 1).text(), cfg.probe(1).name.text());
  EXPECT_STREQ(t.headerText(true, 2).text(), "");
  const char* row1[] = {"On", "High", "Slow", "90kHz", "Locked", "2.5V", "No", "Yes", ""};
  for (int c = 0; c < 9; ++c)
    EXPECT_STREQ(t.cellText(1, c).text(), row1[c]) << "column " << c;
  EXPECT_STREQ(t.cellText(2, 0).text(), "");
  GuiTest::screenshot(&app(), "summary");
}

TEST_F(MonitorTables, TipTimingNeedsItsRevolutions) {
  cfg.revAveraging(2);
  fill();
  TavaMonitor::table_t& t = *panel()._displacementTable;
  EXPECT_STREQ(t.cellText(1, 0).text(), "N/A");
  sendBps(singleBps(11 * kSecond, 8, {{0.4f, 0.12f}, {0.6f, 0.37f}, {3.5f, 0.62f}, {4.5f, 0.87f}}));
  showTab(&t);
  EXPECT_EQ(std::string(t.headerText(false, 1).text()), std::string(cfg.probe(0).name.text()) + "\nDynamic\n(mm)");
  EXPECT_STREQ(t.headerText(true, 3).text(), "Blade4");
  // Blade 2 arrives at 0.37 of a revolution, 0.005 before the middle of its sector.
  EXPECT_STREQ(t.cellText(1, 0).text(), "-7.85");
  EXPECT_STREQ(t.cellText(1, 1).text(), "0.00");
  EXPECT_STREQ(t.cellText(1, 2).text(), "N/A");  // probe 2 has one revolution
  EXPECT_STREQ(t.cellText(4, 0).text(), "");
  GuiTest::screenshot(&app(), "tiptiming");
}

TEST_F(MonitorTables, TimeDisplayFollowsTheTimeZone) {
  fill();
  TavaMonitor& p = panel();
  p._timeZone->value(0);
  p.show(UtilTime64(1299243909250000ull));  // 2011-03-04 13:05:09.25 UTC
  EXPECT_STREQ(p._timeDisplay->label(), "2011-Mar-04 13:05:09.25");
  p._timeZone->value(1);
  p.show(UtilTime64(1299243909250000ull));
  EXPECT_STREQ(p._timeDisplay->label(),
               UtilTime64(1299243909250000ull)
                   .format(-UtilTime64::systemTimeZone(UtilTime64(1299243909250000ull)), 2)
                   .text());
  // Without replay files "Recorder" is hidden and falls back to "Local".
  p._timeZone->value(2);
  p.show();
  EXPECT_EQ(p._timeZone->value(), 1);
  EXPECT_FALSE(TavaMonitor::_recorderTime->visible());
}

TEST_F(MonitorTables, PlotTabShowsABarPlotOfTheLiveData) {
  fill();
  TavaMonitor& p = panel();
  TavaPlotBar* bar = new TavaPlotBar(&p.probes()[0]);
  p._plotArea->plot(0, bar);
  p._tabs->value(p._plotArea->parent()->parent());
  p._tabs->do_callback();
  app().redraw();
  pump();
  ASSERT_TRUE(bar->visible_r());
  // The bar of blade 3 (3.5 mm) and, after the next block, its new height.
  auto drawnAt = [&](double mm) {
    return GuiTest::render(&app()).at(int(bar->xAxis()->mapX(3)), int(bar->yAxis()->mapY(mm)));
  };
  const Fl_Color barColour = GuiTest::rgbOf(bar->curveColor(0u));
  EXPECT_EQ(drawnAt(3.3), barColour);
  EXPECT_NE(drawnAt(3.7), barColour);
  GuiTest::screenshot(&app(), "bar");
  send(dataBlock({singleBps(11 * kSecond, 8, {{0.4f, 0.12f}, {0.6f, 0.37f}, {1.0f, 0.62f}, {4.5f, 0.87f}})}),
       [&] { return p.probes()[0].points() == 2; });
  pump();
  EXPECT_EQ(drawnAt(0.8), barColour);
  EXPECT_NE(drawnAt(1.2), barColour);

  p._plotUnits->value(1);
  p._plotUnits->do_callback();
  EXPECT_EQ(bar->units(), 1u);
  // Rebuilding the data sets takes the plots that point into them away.
  p.show();
  EXPECT_EQ(p._plotArea->plot(0), nullptr);
}

}  // namespace
