// The live monitor's plot page as the operator left it, while the servers
// report: presence, oscillator images, running states, configurations and
// closed links leave the plots, the grid, the selected cell and the chosen
// data line alone. The page comes back from the preferences when the
// monitor is shown again.
#include "TQcontrolTestSupport.h"

#include <FL/Fl.H>

#include <memory>
#include <string>

#include "EditorTestSupport.h"
#include "PlotPageFixture.h"
#include "TavaPlot.h"

namespace {

using tqcontrol::Peer;

// The margin of the selected cell, and of every other cell (the area's colour).
Fl_Color marked() { return GuiTest::rgbOf(177); }
Fl_Color unmarked() { return GuiTest::rgbOf(49); }

// The configuration runs on acquisition host "h0" with its rack "r0"; a
// third server, "other", is linked as well. The operator started the
// monitor, made the plot page 1 x 2 with a bar plot of probe 1 in cell 0
// and one of probe 2 in cell 1, then deleted the plot of cell 1 from the
// pop-up menu: cell 1 is left selected and probe 2's line chosen.
class ServerReports : public monitortest::PlotPageTest {
 public:
  std::unique_ptr<Peer> h0, r0, other;

 protected:
  void SetUp() override {
    AppTest::SetUp();  // not bound: the monitor starts as the operator starts it
    if (HasFatalFailure() || IsSkipped())
      return;
    cfg = monitortest::config(4, 2);
    h0 = std::make_unique<Peer>(app());
    r0 = std::make_unique<Peer>(app());
    other = std::make_unique<Peer>(app());
    h0->greet("h0", &cfg, 1);
    r0->greet("r0", nullptr, 0);
    other->greet("other", nullptr, 0);
    ASSERT_TRUE(waitFor(
        [&] { return app().configs() == 1 && app()._config(0)->running() && app().manager().server("other"); }));
    startMonitor();
    clickOn(button("@#6->"));  // one column more
    clickCell(0);
    addBar(2);
    clickCell(1);
    addBar(3);
    drawnPlot = middle(1);
    chooseFromMenu(1, "Delete Plot");
    ASSERT_EQ(area().plot(1), nullptr) << "the menu deleted the plot";
  }

  void startMonitor() {
    app()._configBrowser->select(1);
    app()._doConfigSelection();
    clickOn(app()._buttonAccelMonitor);
    ASSERT_EQ(app().pageIndex(), 2);
    panel()._tabs->value(area().parent()->parent());
    panel()._tabs->do_callback();
  }
  void clickOn(Fl_Widget* widget) {
    app().redraw();
    pump();
    GuiTest::click(&app(), widget->x() + widget->w() / 2, widget->y() + widget->h() / 2);
    pump();
  }
  // The operator's right click on the cell and the item chosen from the
  // pop-up menu with the keyboard.
  void chooseFromMenu(index_t cell, const char* item) {
    const int at = panel()._plotMenu->find_index(item);
    ASSERT_GE(at, 0) << item;
    struct script_t {
      int downs;
      int polls = 0;
      bool chosen = false;
      static void poll(void* data) {
        auto* s = static_cast<script_t*>(data);
        if (!Fl::grab()) {
          if (++s->polls < 6000)  // a hang guard of a minute
            Fl::repeat_timeout(0.01, poll, data);
          return;
        }
        for (int i = 0; i < s->downs; ++i)
          editortest::key(Fl::grab(), FL_Down);
        editortest::key(Fl::grab(), FL_Enter);
        s->chosen = true;
      }
    } script{at + 1};  // the menu opens with none chosen: the first Down chooses its first item
    Fl::add_timeout(0.01, script_t::poll, &script);
    int x, y;
    centre(cell, x, y);
    app().redraw();
    pump();
    GuiTest::mouse(&app(), FL_PUSH, x, y, FL_RIGHT_MOUSE);  // returns when the menu is closed
    GuiTest::mouse(&app(), FL_RELEASE, x, y, FL_RIGHT_MOUSE);
    Fl::remove_timeout(script_t::poll, &script);
    ASSERT_TRUE(script.chosen) << "the menu did not open";
    ASSERT_EQ(panel()._plotMenu->mvalue(), panel()._plotMenu->menu() + at) << "the item chosen";
  }
  Fl_Widget* createButton(const char* label) { return find(panel()._vibePlotAdd->parent(), label); }
  Fl_Widget* monitorButton(const char* label) { return find(app()._toolBars->child(2)->as_group(), label); }
  static Fl_Widget* find(Fl_Group* group, const char* label) {
    for (int i = 0; i < group->children(); ++i)
      if (group->child(i)->label() && std::string(group->child(i)->label()) == label)
        return group->child(i);
    ADD_FAILURE() << "no " << label;
    return group;
  }
  // The plots drawn on the page shown.
  int plotsShown() {
    int n = 0;
    for (index_t i = area().start(); i <= area().final(); ++i)
      n += area().plot(i) && area().plot(i)->visible_r();
    return n;
  }
  // The colour drawn in the middle of cell i.
  Fl_Color middle(index_t i) {
    int x, y;
    centre(i, x, y);
    app().redraw();
    pump();
    return GuiTest::render(&app()).at(x, y);
  }

  TavaConfig cfg;
  Fl_Color drawnPlot = 0;  // in the middle of cell 1 before the delete
};

// A report, and the server that sends it; no text: the server's link closes.
struct report_t {
  const char* name;
  std::unique_ptr<Peer> ServerReports::*server;
  std::string (*text)(const TavaConfig& running);
};

class EveryReport : public ServerReports, public testing::WithParamInterface<report_t> {};

TEST_P(EveryReport, LeavesThePlotPageAsTheOperatorHasIt) {
  const Fl_Color empty = middle(1);
  ASSERT_NE(empty, drawnPlot);
  EXPECT_EQ(plotsShown(), 1);
  EXPECT_EQ(margin(1), marked());

  Peer& server = *(this->*GetParam().server);
  if (GetParam().text) {
    // A relay report changes nothing on show: once it is in, so is the report.
    server.send(GetParam().text(cfg) + "relay 11 1\r\n");
    ASSERT_TRUE(waitFor([&] { return server.link->relay(11) == 1; }));
  } else {
    server.hangUp();
    ASSERT_TRUE(waitFor([&] { return !app().manager().server("other"); }));
  }
  ASSERT_EQ(app().pageIndex(), 2) << "the monitored system still runs with all its hosts";
  EXPECT_EQ(plotsShown(), 1) << "the deleted plot stays deleted";
  EXPECT_TRUE(area().frame(1)->visible_r()) << "the grid stays 1 x 2";
  EXPECT_EQ(middle(1), empty);
  EXPECT_EQ(margin(1), marked());
  EXPECT_EQ(margin(0), unmarked());
  GuiTest::screenshot(&app());

  // Probe 2's line is still chosen: a polar plot of it goes into cell 1.
  Fl_Widget* polar = createButton(" Add Polar Plot");
  clickOn(polar);
  ASSERT_NE(area().plot(1), nullptr);
  EXPECT_STREQ(area().plot(1)->type(), "Polar");
  EXPECT_EQ(area().plot(1)->setupData(), &panel().probes()[1]);
}

std::string presence(const TavaConfig&) { return "present 0 1\r\n"; }
std::string oscillator(const TavaConfig&) { return "oscillator 0 512\r\n" + std::string(512, '\x5a'); }
std::string running(const TavaConfig&) { return "running 1\r\n"; }
std::string config(const TavaConfig& cfg) {
  const UtilString text = cfg.save(0);
  return "config " + std::to_string(text.len()) + "\r\n" + std::string(text.text(), text.len());
}
// Of the same full name: the list's entry takes it; the monitor goes on
// with the copy it started with.
std::string revisedConfig(const TavaConfig& cfg) {
  TavaConfig revised = cfg;
  revised.sampleRate(2e6);
  return config(revised);
}

INSTANTIATE_TEST_SUITE_P(Reports, EveryReport,
                         testing::Values(report_t{"Presence", &ServerReports::r0, presence},
                                         report_t{"Oscillator", &ServerReports::r0, oscillator},
                                         report_t{"Running", &ServerReports::other, running},
                                         report_t{"SameConfiguration", &ServerReports::h0, config},
                                         report_t{"RevisedConfiguration", &ServerReports::h0, revisedConfig},
                                         report_t{"LinkCloses", &ServerReports::other, nullptr}),
                         [](const testing::TestParamInfo<report_t>& info) { return std::string(info.param.name); });

// The monitor shown again shows the page as the operator left it: the
// deleted plot stays deleted.
TEST_F(ServerReports, TheMonitorShownAgainRestoresThePage) {
  clickOn(monitorButton("Close"));
  ASSERT_EQ(app().pageIndex(), 0);
  startMonitor();
  ASSERT_EQ(plotsShown(), 1) << "the deleted plot came back";
  ASSERT_NE(area().plot(0), nullptr);
  EXPECT_EQ(area().plot(0)->setupData(), &panel().probes()[0]);
  EXPECT_EQ(area().plot(1), nullptr);
  EXPECT_EQ(margin(0), unmarked());
  EXPECT_EQ(margin(1), unmarked());
}

}  // namespace
