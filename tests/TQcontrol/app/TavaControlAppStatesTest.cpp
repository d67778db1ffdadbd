// Which commands the window offers: one row per page and state of the
// configuration in hand, page switching, and the editor's Back and Next
// over configurations with and without racks, boards and active probes.
#include "TQcontrolTestSupport.h"

#include <FL/Fl_Menu_Item.H>

#include <string>
#include <vector>

namespace {

using tqcontrol::AppTest;
using tqcontrol::Peer;
using tqcontrol::configOf;

// The state of the controls as letters: N New, O Open, S Save, A Save As,
// C Close, X Exit, E Setup, R Run, T Stop, M Monitor, D Replay Data; '-'
// where inactive.
std::string controls(TavaControlApp& w) {
  const Fl_Menu_Item* items[] = {w._menuFileNew,   w._menuFileOpen,   w._menuFileSave,  w._menuFileSaveAs,
                                 w._menuFileClose, w._menuFileExit,   w._menuTasksSetup, w._menuTasksRun,
                                 w._menuTasksStop, w._menuTasksMonitor, w._menuTasksDataPlay};
  const char letters[] = "NOSACXERTMD";
  std::string out;
  for (size_t i = 0; i < std::size(items); ++i)
    out += items[i]->active() ? letters[i] : '-';
  return out;
}

// The tool-bar buttons follow their menu items.
void expectButtonsFollowMenu(TavaControlApp& w) {
  const std::pair<Fl_Widget*, const Fl_Menu_Item*> pairs[] = {
      {w._buttonAccelNew, w._menuFileNew},     {w._buttonAccelDataPlay, w._menuTasksDataPlay},
      {w._buttonAccelSave, w._menuFileSave},   {w._buttonAccelClose, w._menuFileClose},
      {w._buttonAccelSetup, w._menuTasksSetup}, {w._buttonAccelRun, w._menuTasksRun},
      {w._buttonAccelStop, w._menuTasksStop},   {w._buttonAccelMonitor, w._menuTasksMonitor},
      {w._buttonAccelExit, w._menuFileExit}};
  for (const auto& [button, item] : pairs)
    EXPECT_EQ(bool(button->active_r()), bool(item->active())) << button->label();
}

struct row_t {
  const char* name;
  int page;
  // What the configuration in hand is: "" none selected, "plain" without
  // probes, "probes" with active probes, "changed", "active" (a server
  // runs it, not all hosts running), "running".
  const char* state;
  const char* expected;
};

class ControlStates : public AppTest, public testing::WithParamInterface<row_t> {};

TEST_P(ControlStates, MatchTheTable) {
  const row_t& row = GetParam();
  TavaControlApp& w = app();
  const std::string state = row.state;
  std::unique_ptr<Peer> server;
  if (state == "active" || state == "running") {
    // The server reports a configuration that its link alone serves.
    TavaConfig cfg = configOf("rig", 1, 1, 2);
    if (state == "active")
      cfg.insertDaq(1, UtilToken("elsewhere"));
    server = std::make_unique<Peer>(w);
    server->greet("rig", &cfg, 1);
    ASSERT_TRUE(waitFor([&] { return w.configs() == 1 && w._config(0)->activated(); }));
    if (state == "running") {
      ASSERT_TRUE(waitFor([&] { return w._config(0)->running(); }));
    }
  } else if (!state.empty()) {
    TavaConfig cfg = state == "plain" ? TavaConfig() : configOf("rig", 1, 1, 2);
    if (state == "changed") {
      cfg.name(UtilString("edited"));
      dialogs.choices = {2};  // not saved at exit
    }
    new TavaControlApp::system_t(cfg, w.manager());
    w._showConfigs();
  }
  if (!state.empty() && row.page == 0) {
    w._configBrowser->select(1);
    w._doConfigSelection();
  }
  if (row.page != 0) {
    if (!state.empty())
      w.system() = *w._config(0);
    w._doPage(row.page, 0);
  }
  EXPECT_EQ(controls(w), row.expected);
  expectButtonsFollowMenu(w);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ControlStates,
    // Replay Data acts where Exit does, and on the replay to choose other
    // files: the editor is left by OK or Cancel, the monitor by Close.
    testing::Values(row_t{"NothingSelected", 0, "", "NO---X----D"},
                    row_t{"NoProbes", 0, "plain", "NO-ACXE---D"},
                    row_t{"WithProbes", 0, "probes", "NO-ACXER--D"},
                    row_t{"Changed", 0, "changed", "NOSACXER--D"},
                    row_t{"ActiveOnAServer", 0, "active", "NO-A-X-RT-D"},
                    row_t{"Running", 0, "running", "NO-A-X--TMD"},
                    row_t{"EditorOfPlain", 1, "plain", "---A--E----"},
                    row_t{"EditorOfChanged", 1, "changed", "--SA--E----"},
                    row_t{"EditorOfRunning", 1, "running", "---A-------"},
                    row_t{"Monitor", 2, "running", "---A-------"},
                    row_t{"Replay", 3, "probes", "---A------D"}),
    [](const testing::TestParamInfo<row_t>& info) { return std::string(info.param.name); });

class Pages : public AppTest {};

TEST_F(Pages, EachPageShowsItsToolBarAndPage) {
  TavaControlApp& w = app();
  for (int page : {1, 2, 3, 0}) {
    w._doPage(page, 0);
    EXPECT_EQ(w.pageIndex(), page);
    EXPECT_EQ(w._toolBars->value(), w._toolBars->child(page));
    EXPECT_EQ(w._pager->value(), w._pages[page]);
  }
  EXPECT_EQ(w._pages[2], w._pages[3]) << "live monitor and replay share the panel";
  for (int sub = 0; sub < 8; ++sub) {
    w._doPage(1, sub);
    EXPECT_EQ(w._editPages->value(), w._editPages->child(sub));
    EXPECT_EQ(w._editToolBars->value(), w._editToolBars->child(sub));
    EXPECT_EQ(w.subPageIndex(), sub);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(bool(w._menuSetupPages[i].value()), i == sub) << "check mark of page item " << i;
    EXPECT_TRUE(w._menuTasksSetup->flags & FL_SUBMENU_POINTER);
  }
  w._doPage(0, 0);
  EXPECT_FALSE(w._menuTasksSetup->flags & FL_SUBMENU_POINTER);
}

TEST_F(Pages, EditorFrameOfAnEmptyPage) {
  TavaControlApp& w = app();
  dialogs.choices = {2};  // discard at Cancel
  w._doConfigNew();
  EXPECT_EQ(w.pageIndex(), 1);
  EXPECT_STREQ(w.label(), ("TQcontrol - Configuring " + std::string(w.system().name().text())).c_str());
  GuiTest::screenshot(&w, "editor");
  w._doEditCancel();
  EXPECT_EQ(w.pageIndex(), 0);
  EXPECT_STREQ(w.label(), "TQcontrol");
}

struct walk_t {
  const char* name;
  unsigned racks, daqs, probes;
  int lastReachable;  // the last editor page Next reaches from page 0
};

class EditorWalk : public AppTest, public testing::WithParamInterface<walk_t> {};

// Next and Back are clicked as a user would: an inactive button does
// nothing.
TEST_P(EditorWalk, NextStopsBeforeUnreachablePagesAndBackAtTheFirst) {
  const walk_t& walk = GetParam();
  TavaControlApp& w = app();
  w._doConfigNew();
  TavaSystem& edited = w.system();
  for (unsigned i = 0; i < walk.racks; ++i)
    edited.insertRack(i, UtilToken("rig"));
  for (unsigned i = 0; i < walk.daqs; ++i)
    edited.insertDaq(i, UtilToken("rig"));
  for (unsigned p = 0; p < walk.probes; ++p)
    edited.probeChannel(p, p);
  auto click = [&](Fl_Widget* b) { GuiTest::click(&w, b->x() + b->w() / 2, b->y() + b->h() / 2); };
  EXPECT_FALSE(w._buttonAccelBack->active());
  for (int i = 0; i < 10; ++i)
    click(w._buttonAccelNext);
  EXPECT_EQ(w.subPageIndex(), walk.lastReachable);
  EXPECT_FALSE(w._buttonAccelNext->active());
  for (int i = 0; i < 10; ++i)
    click(w._buttonAccelBack);
  EXPECT_EQ(w.subPageIndex(), 0);
  EXPECT_FALSE(w._buttonAccelBack->active());
  dialogs.choices = {2};  // the edits are discarded
  w._doEditCancel();
}

INSTANTIATE_TEST_SUITE_P(Configurations, EditorWalk,
                         testing::Values(walk_t{"Empty", 0, 0, 0, 2}, walk_t{"RackOnly", 1, 0, 0, 2},
                                         walk_t{"BoardOnly", 0, 1, 0, 2}, walk_t{"RackAndBoard", 1, 1, 0, 3},
                                         walk_t{"ActiveProbes", 1, 1, 2, 7}),
                         [](const testing::TestParamInfo<walk_t>& info) { return std::string(info.param.name); });

}  // namespace
