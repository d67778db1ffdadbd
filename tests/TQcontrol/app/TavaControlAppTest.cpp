// The main window of TQcontrol: a first start, the menu and tool bars, page
// switching, the active controls of every page and configuration state,
// the label and the exit.
#include "TQcontrolTestSupport.h"

#include <FL/Fl_Menu_Item.H>

namespace {

using tqcontrol::AppTest;
using tqcontrol::Peer;

class ControlApp : public AppTest {};

TEST_F(ControlApp, FirstStartShowsAnEmptyMainPage) {
  TavaControlApp& w = app();
  EXPECT_TRUE(GuiTest::exposed(&w));  // on screen before a test acts on it
  EXPECT_EQ(w.pageIndex(), 0);
  EXPECT_EQ(w.configs(), 0u);
  EXPECT_EQ(w._configBrowser->size(), 0);
  EXPECT_EQ(w.manager().servers(), 0u);
  EXPECT_STREQ(w.label(), "TQcontrol");
  EXPECT_EQ(w.w(), 960);
  EXPECT_EQ(w.h(), 720);
  EXPECT_TRUE(w._menuFileNew->active());
  EXPECT_TRUE(w._menuFileOpen->active());
  for (const Fl_Menu_Item* item : {w._menuFileSave, w._menuFileSaveAs, w._menuFileClose, w._menuTasksSetup,
                                   w._menuTasksRun, w._menuTasksStop, w._menuTasksMonitor})
    EXPECT_FALSE(item->active()) << item->label();
  EXPECT_TRUE(w._menuFileExit->active());
  EXPECT_TRUE(w._menuTasksDataPlay->active());
  EXPECT_FALSE(w._serverDetect->active());
  GuiTest::screenshot(&w, "page0-empty");
}

TEST_F(ControlApp, MenuHasItsThirtySixItems) {
  EXPECT_EQ(TavaControlApp::menu_[0].size(), 36);
  EXPECT_EQ(TavaControlApp::_menuSetupPages - TavaControlApp::menu_, 26);
  // The hidden page list is reached only through " Setup".
  EXPECT_FALSE(TavaControlApp::menu_[25].visible());
  EXPECT_FALSE(TavaControlApp::menu_[25].active());
  const char* pages[] = {"Settings", "Stages", "Components", "Connections",
                         "Channels", "Calibration", "Relays", "Storage"};
  for (int i = 0; i < 8; ++i)
    EXPECT_STREQ(TavaControlApp::_menuSetupPages[i].label(), pages[i]);
}

TEST_F(ControlApp, LabelIsTheProgramNameAndTheText) {
  app()._updateLabel(UtilString("Configuring %s"));
  EXPECT_STREQ(app().label(), "TQcontrol - Configuring %s");
  app()._updateLabel(UtilString());
  EXPECT_STREQ(app().label(), "TQcontrol");
}

TEST_F(ControlApp, ExitOnlyFromTheMainPage) {
  TavaControlApp& w = app();
  for (int page : {1, 2, 3}) {
    w._doPage(page, 0);
    w.do_callback();  // the window manager's close, or Escape
    EXPECT_FALSE(w.stopped()) << "page " << page;
  }
  w._doPage(0, 0);
  w.do_callback();
  EXPECT_TRUE(w.stopped());
}

}  // namespace
