// labels: serial
// Where the keys go after the plot area's pop-up menu. The test holds the
// X focus in the program's window, which other tests' windows on the same
// display would take, so it runs alone.
#include "TQcontrolTestSupport.h"

#include <FL/x.H>

#include "EditorTestSupport.h"
#include "PlotPageFixture.h"

namespace {

using monitortest::Actions;
using MonitorPlots = monitortest::PlotPageTest;

// "Delete Cell" clicked in the pop-up menu leaves the keyboard focus on the
// plot area, where no stray key acts: a space or Return neither closes the
// monitor nor reaches a grid key. The focus was on a Create button, which
// goes inactive with the selection.
TEST_F(MonitorPlots, DeleteCellLeavesTheKeysWithThePlotArea) {
  // As on a desktop, the program's window holds the X focus.
  XSetInputFocus(fl_display, fl_xid(&app()), RevertToPointerRoot, CurrentTime);  // back to the pointer once it goes
  XSync(fl_display, False);
  pump();
  (panel().*Actions::grid)(1, 2, false);
  clickCell(1);
  panel()._plotDataBrowser->value(3);
  Fl_Widget* bar = createButton(" Add Bar Plot");
  ASSERT_NE(bar, nullptr);
  GuiTest::click(&app(), bar->x() + bar->w() / 2, bar->y() + bar->h() / 2);
  TavaPlot* behind = area().plot(1);
  ASSERT_NE(behind, nullptr);
  // Clicks the middle one of the menu's five items once it is up.
  struct script_t {
    int polls = 0;
    bool clicked = false;
    static void poll(void* data) {
      script_t* s = static_cast<script_t*>(data);
      Fl_Window* menu = Fl::grab();
      if (menu && menu->shown()) {
        GuiTest::click(menu, menu->w() / 2, menu->h() / 2);
        s->clicked = true;
      } else if (++s->polls > 6000 && menu) {  // a hang guard of a minute: close the menu, fail below
        editortest::key(menu, FL_Escape);
      } else {
        Fl::repeat_timeout(0.01, poll, data);
      }
    }
  } script;
  Fl::add_timeout(0.01, script_t::poll, &script);
  int x, y;
  centre(0, x, y);
  GuiTest::mouse(&app(), FL_PUSH, x, y, FL_RIGHT_MOUSE);  // the menu is up until a choice
  GuiTest::mouse(&app(), FL_RELEASE, x, y, FL_RIGHT_MOUSE);
  Fl::remove_timeout(script_t::poll, &script);
  ASSERT_TRUE(script.clicked);
  ASSERT_EQ(area().plot(0), behind) << "cell 0 deleted, the one behind it moved forward";

  // The focus events of the menu's grab and its end; then the window loses
  // the X focus to another program and gets it back: each time FLTK hands
  // the keyboard focus out again.
  XSync(fl_display, False);
  pump();
  EXPECT_EQ(Fl::focus(), panel()._plotArea);
  Fl::handle(FL_UNFOCUS, &app());
  Fl::handle(FL_FOCUS, &app());
  EXPECT_EQ(Fl::focus(), panel()._plotArea) << "after the window got the X focus back";
  // A key that pops up a choice's menu would wait there for a choice:
  // Escape closes it.
  struct strayMenu_t {
    int count = 0;
    static void close(void* data) {
      if (Fl_Window* menu = Fl::grab()) {
        ++static_cast<strayMenu_t*>(data)->count;
        editortest::key(menu, FL_Escape);
      }
      Fl::repeat_timeout(0.01, close, data);
    }
  } stray;
  Fl::add_timeout(0.01, strayMenu_t::close, &stray);
  for (int key : {int(' '), int(FL_Enter), int(' '), int(FL_Enter)}) {
    const char text[2] = {char(key == FL_Enter ? '\r' : key), 0};
    editortest::key(&app(), key, text);
    pump();
    EXPECT_TRUE(panel().visible_r()) << "the monitor closed by key " << key;
    EXPECT_EQ(Fl::focus(), panel()._plotArea) << "moved on by key " << key;
    EXPECT_EQ(area().rows(), 1u);
    EXPECT_EQ(area().columns(), 2u);
  }
  Fl::remove_timeout(strayMenu_t::close, &stray);
  EXPECT_EQ(stray.count, 0) << "a key popped up a menu";
  EXPECT_EQ(area().plot(0), behind);
}

}  // namespace
