/*
 * Runs the Fl_Utilities helpers on real FLTK objects and checks the state these report afterwards.
 * Helpers that share a signature are driven from tables of function pointers, so one loop covers
 * several of them. The widget tests share a small window, group and box that are never shown,
 * while the spinner test shows its window because it clicks on it. Screen and bounding box helpers
 * are checked by their returned coordinates alone.
 */
#include "GuiTest.h"

#include "Fl_Utilities.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <cmath>
#include <limits>

namespace {

// Nests the box in the group and the group in the window, so a redraw request to the box's parent
// shows up as damage on the group. The window owns both raw pointers.
class WidgetUtilities : public testing::Test {
 protected:
  WidgetUtilities() {
    window.begin();
    group = new Fl_Group(10, 10, 200, 100);
    box = new Fl_Box(20, 20, 30, 30);
    group->end();
    window.end();
  }
  Fl_Window window{0, 0, 300, 200};
  Fl_Group* group;
  Fl_Box* box;
};

TEST_F(WidgetUtilities, ActivityAndVisibilityRedrawTheParentOnlyOnChange) {
  struct step_t {
    // The pointer's type picks the overload for a single widget; setActive and setVisible also
    // exist for menu items.
    void (*set)(Fl_Widget*, bool);
    unsigned (Fl_Widget::*state)() const;
    bool on;
    bool redraws;
  };
  // The steps act on one box in this order, each starting from the state the previous one left.
  // The second "off" in a row therefore expects no redraw.
  const step_t steps[] = {
      {Fl_Utilities::setActive, &Fl_Widget::active, true, false},
      {Fl_Utilities::setActive, &Fl_Widget::active, false, true},
      {Fl_Utilities::setActive, &Fl_Widget::active, false, false},
      {Fl_Utilities::setActive, &Fl_Widget::active, true, true},
      {Fl_Utilities::setVisible, &Fl_Widget::visible, true, false},
      {Fl_Utilities::setVisible, &Fl_Widget::visible, false, true},
      {Fl_Utilities::setVisible, &Fl_Widget::visible, true, true},
  };
  for (const step_t& step : steps) {
    // Cleared before each step, or damage from an earlier step would count as a redraw by this
    // one.
    group->clear_damage();
    step.set(box, step.on);
    EXPECT_EQ((box->*step.state)() != 0, step.on);
    EXPECT_EQ((group->damage() & FL_DAMAGE_ALL) != 0, step.redraws) << "on " << step.on;
  }
}

TEST_F(WidgetUtilities, RangeOfWidgetFieldsAndOutputFlag) {
  struct {
    Fl_Widget* a;
    Fl_Widget* b;
    Fl_Widget* c;
  } fields{box, group, &window};
  // The range includes both ends: a and b are switched off, while c, the next field, stays active.
  // active() reads a widget's own flag, so the box's result does not come from its parent.
  Fl_Utilities::setActive(&fields.a, &fields.b, false);
  EXPECT_FALSE(box->active());
  EXPECT_FALSE(group->active());
  EXPECT_TRUE(window.active());

  Fl_Utilities::setOutput(box, true);
  EXPECT_TRUE(box->output());
  Fl_Utilities::setOutput(box, false);
  EXPECT_FALSE(box->output());
}

TEST(MenuItemUtilities, FlagsSetAndCleared) {
  struct {
    void (*set)(Fl_Menu_Item*, bool);
    int flag;
    bool setWhenOn;
  } cases[] = {
      {Fl_Utilities::setActive, FL_MENU_INACTIVE, false},
      {Fl_Utilities::setVisible, FL_MENU_INVISIBLE, false},
      {Fl_Utilities::setValue, FL_MENU_VALUE, true},
      {Fl_Utilities::setSubMenu, FL_SUBMENU_POINTER, true},
  };
  for (const auto& c : cases) {
    Fl_Menu_Item item{"item", 0, nullptr, nullptr, FL_MENU_TOGGLE | FL_MENU_DIVIDER, 0, 0, 0, 0};
    c.set(&item, true);
    EXPECT_EQ((item.flags & c.flag) != 0, c.setWhenOn) << c.flag;
    c.set(&item, false);
    EXPECT_EQ((item.flags & c.flag) != 0, !c.setWhenOn) << c.flag;
    EXPECT_EQ(item.flags & (FL_MENU_TOGGLE | FL_MENU_DIVIDER), FL_MENU_TOGGLE | FL_MENU_DIVIDER) << "others kept";
  }
}

TEST(BrowserUtilities, SizeAddsEmptyLinesAndDropsTheLast) {
  GUI_TEST_NEEDS_DISPLAY();  // a browser measures its text
  Fl_Hold_Browser browser(0, 0, 100, 100);
  Fl_Utilities::setSize(&browser, 3);
  ASSERT_EQ(browser.size(), 3);
  EXPECT_STREQ(browser.text(3), "");
  browser.text(1, "first");
  Fl_Utilities::setSize(&browser, 5);
  Fl_Utilities::setSize(&browser, 1);
  ASSERT_EQ(browser.size(), 1);
  EXPECT_STREQ(browser.text(1), "first");
  Fl_Utilities::setSize(&browser, 0);
  EXPECT_EQ(browser.size(), 0);

  Fl_Utilities::setSize(&browser, 2);
  Fl_Utilities::setVisible(&browser, 2, false);
  EXPECT_FALSE(browser.visible(2));
  Fl_Utilities::setVisible(&browser, 2, true);
  EXPECT_TRUE(browser.visible(2));
}

// A spinner filled from outside shows a bounded text whatever the value,
// and its arrows step from what it shows.
TEST(SpinnerUtilities, AnyValueIsShownBoundedAndTheArrowsStepFromIt) {
  GUI_TEST_NEEDS_DISPLAY();
  const double inf = std::numeric_limits<double>::infinity();
  // The step is 0.01. At 1e14 doubles lie 1/64 apart, so one step down lands on
  // 99999999999999.984375 and shows as .98. The huge and infinite values show as the nearer end of
  // the range, NaN as the minimum; a step down from 0.00 wraps to 1000.00.
  const struct {
    double value;
    const char* shown;
    const char* afterDown;  // after a click on the lower arrow
  } cases[] = {
      {5, "5.00", "4.99"},
      {2000, "2000.00", "1999.99"},  // outside the range, but shown as it is
      {-3, "-3.00", "1000.00"},      // below: the arrow wraps to the top as FLTK's does
      {1e14, "100000000000000.00", "99999999999999.98"},
      {1e300, "1000.00", "999.99"},
      {-1e300, "0.00", "1000.00"},
      {inf, "1000.00", "999.99"},
      {-inf, "0.00", "1000.00"},
      {std::nan(""), "0.00", "1000.00"},
  };
  Fl_Window window(200, 60);
  Fl_Spinner spinner(10, 10, 120, 30);
  spinner.type(FL_FLOAT_INPUT);
  spinner.range(0, 1000);
  spinner.step(0.01);
  window.end();
  window.show();
  ASSERT_TRUE(GuiTest::waitUntilExposed(&window));
  // The spinner is a group whose first child is its text input.
  const Fl_Input* input = static_cast<const Fl_Input*>(spinner.child(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Fl_Utilities::setValue(&spinner, c.value);
    EXPECT_STREQ(input->value(), c.shown);
    GuiTest::click(&window, spinner.x() + spinner.w() - 3, spinner.y() + spinner.h() - 3);
    EXPECT_STREQ(input->value(), c.afterDown);
  }
}

TEST(ScreenUtilities, PointsOnAndOffTheScreen) {
  GUI_TEST_NEEDS_DISPLAY();
  int sx, sy, sw, sh;
  Fl::screen_xywh(sx, sy, sw, sh, 0);
  EXPECT_EQ(Fl_Utilities::screenOf(sx, sy), 0);
  EXPECT_EQ(Fl_Utilities::screenOf(sx + sw - 1, sy + sh - 1), 0);
  // With more screens, a neighbour may hold the point just past the right edge.
  if (Fl::screen_count() == 1) {
    EXPECT_EQ(Fl_Utilities::screenOf(sx + sw, sy), -1);  // right edge exclusive
  }
  EXPECT_EQ(Fl_Utilities::screenOf(sx - 1, sy), -1);
  EXPECT_EQ(Fl_Utilities::screenOf(static_cast<Fl_Window*>(nullptr)), -1);

  int x = sx - 50, y = sy - 50;
  Fl_Utilities::adjustForScreen(0, x, y);  // on no screen: unchanged
  EXPECT_EQ(x, sx - 50);
  EXPECT_EQ(y, sy - 50);
  x = sx + 10;
  Fl_Utilities::adjustForScreen(0, x, y = sy + 10);  // already there
  EXPECT_EQ(x, sx + 10);
  Fl_Utilities::adjustForScreen(-1, x, y);
  EXPECT_EQ(x, sx + 10);
}

TEST(BoundingBox, SpansTheWidgetsAndLeavesOutputsAloneForNone) {
  Fl_Box a(10, 20, 30, 40), b(-5, 50, 10, 10), c(100, 0, 1, 1);
  const Fl_Widget* widgets[] = {&a, &b, &c};
  int x = 7, y = 7, w = 7, h = 7;
  Fl_Utilities::boundingBox(0, widgets, x, y, w, h);
  EXPECT_EQ(x + y + w + h, 28);
  // The boxes reach from x -5 to 101 and from y 0 to 60, hence the width 101 - (-5) = 106.
  Fl_Utilities::boundingBox(3, widgets, x, y, w, h);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 106);  // to 101
  EXPECT_EQ(h, 60);   // to 60
  // The outputs are overwritten, not merged with the previous box: only the first widget counts
  // now.
  Fl_Utilities::boundingBox(1, widgets, x, y, w, h);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(w, 30);
}

}  // namespace
