/*
 * Builds small FLTK windows around each layout group, resizes, clicks or relabels them, and
 * compares the resulting child rectangles, colours and active flags with numbers worked out by
 * hand. A group becomes the current one when constructed and collects the widgets created after it
 * until its end(), so the order of new and end() calls decides who owns what; the outer window
 * deletes the whole tree. Tests that measure text, draw or click need a display, while the purely
 * geometric ones run without one. The last test puts the groups together in one window for
 * screenshots.
 */
#include "GuiTest.h"

#include "Fl_BrowserGroup.h"
#include "Fl_CenterGroup.h"
#include "Fl_FluidGroup.h"
#include "Fl_FrameGroup.h"
#include "Fl_IconUtilities.h"
#include "Fl_ToggleGroup.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Lets a check compare four numbers at once; the stream operator below makes a failed comparison
// print both rectangles readably.
struct rect_t {
  int x, y, w, h;
  bool operator==(const rect_t&) const = default;
};
std::ostream& operator<<(std::ostream& out, const rect_t& r) {
  return out << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}
// FLTK positions are relative to the window, not to the enclosing group, so expected values
// include the group's own origin.
rect_t rectOf(const Fl_Widget* w) { return {w->x(), w->y(), w->w(), w->h()}; }

std::vector<int> columns(const Fl_Browser* browser) {
  std::vector<int> widths;
  // FLTK ends the width array with a 0, which is not a column; a browser without columns gives an
  // empty vector.
  for (const int* w = browser->column_widths(); *w; ++w)
    widths.push_back(*w);
  return widths;
}

TEST(BrowserGroup, ColumnsFollowTheHeadings) {
  Fl_Window window(400, 200);
  Fl_BrowserGroup* lone = new Fl_BrowserGroup(0, 0, 100, 100);
  Fl_Hold_Browser* alone = new Fl_Hold_Browser(0, 0, 100, 100);
  lone->end();
  Fl_BrowserGroup* group = new Fl_BrowserGroup(0, 100, 200, 100);
  new Fl_Box(0, 100, 80, 20, "Name");
  new Fl_Box(80, 100, 120, 20, "Value");
  Fl_Hold_Browser* browser = new Fl_Hold_Browser(0, 120, 200, 80);
  group->end();
  window.end();
  EXPECT_TRUE(columns(alone).empty());  // one child: no headings, no tabs
  // Each column takes the width of the heading box above it.
  EXPECT_EQ(columns(browser), (std::vector<int>{80, 120}));
  group->resize(0, 100, 400, 100);
  // The group goes from 200 to 400 wide, so the headings double and the column widths must follow:
  // 80 to 160 and 120 to 240.
  EXPECT_EQ(columns(browser), (std::vector<int>{160, 240}));
}

// Lines are drawn as they stand: a leading '@' is no formatting code (no
// red pixel for "@C1"), and lines ending in an empty column or empty
// altogether are drawn without reading past their text.
TEST(BrowserGroup, LinesAreShownAsTheyStand) {
  GUI_TEST_NEEDS_DISPLAY();
  Fl_Double_Window window(300, 140);
  Fl_BrowserGroup* group = new Fl_BrowserGroup(0, 0, 300, 140);
  new Fl_Box(0, 0, 100, 20, "Name");
  new Fl_Box(100, 0, 200, 20, "Value");
  Fl_Hold_Browser* browser = new Fl_Hold_Browser(0, 20, 300, 120);
  group->end();
  window.end();
  for (const char* line : {"@C1@lBig\t@-x", "", "@", "name\t", "\t@", "@\t"})
    browser->add(line);
  window.show();
  ASSERT_TRUE(GuiTest::waitUntilExposed(&window));
  const GuiTest::image_t image = GuiTest::render(&window);
  int red = 0, text = 0;
  // The margin of 2 pixels keeps the browser's own frame out of the count.
  for (int y = browser->y() + 2; y < browser->y() + browser->h() - 2; ++y)
    for (int x = browser->x() + 2; x < browser->x() + browser->w() - 2; ++x) {
      red += image.at(x, y) == GuiTest::rgbOf(FL_RED);
      text += image.at(x, y) == GuiTest::rgbOf(browser->textcolor());
    }
  EXPECT_EQ(red, 0);
  // Guards the check above: a browser that drew nothing would have no red pixel either.
  EXPECT_GT(text, 0);
}

TEST(CenterGroup, KeepsItsChildrenCentred) {
  Fl_Window window(600, 400);
  Fl_CenterGroup* group = new Fl_CenterGroup(20, 30, 400, 300);
  Fl_Button* a = new Fl_Button(0, 0, 60, 50);
  Fl_Button* b = new Fl_Button(70, 10, 30, 20);
  group->end();
  window.end();
  // The geometry is the one the group already has, yet the children must end up centred.
  group->resize(20, 30, 400, 300);  // a block of 100 x 50 in 400 x 300
  // The spare room is 400 - 100 and 300 - 50, so the block starts 150 right of and 125 below the
  // group's corner. The second button keeps its offset of (70, 10) inside the block, which gives
  // 220 and 135.
  EXPECT_EQ(rectOf(a), (rect_t{20 + 150, 30 + 125, 60, 50}));
  EXPECT_EQ(rectOf(b), (rect_t{20 + 220, 30 + 135, 30, 20}));
  group->resize(0, 0, 99, 49);  // one pixel short: halves round down
  // (99 - 100) / 2 is -0.5, which has to become -1; plain int division would truncate to 0.
  EXPECT_EQ(rectOf(a), (rect_t{-1, -1, 60, 50}));
  EXPECT_EQ(rectOf(group), (rect_t{0, 0, 99, 49}));

  // Without children there is no block to centre, and the group must simply take its new geometry.
  Fl_CenterGroup empty(0, 0, 10, 10);
  empty.end();
  empty.resize(5, 5, 20, 20);
  EXPECT_EQ(rectOf(&empty), (rect_t{5, 5, 20, 20}));
}

TEST(FluidGroup, FillsItsParentAndScalesWithIt) {
  Fl_Window window(300, 200);
  Fl_FluidGroup* page = new Fl_FluidGroup(0, 0, 150, 100);
  Fl_Box* box = new Fl_Box(10, 10, 50, 20);
  page->end();
  window.end();
  // Without a resizable widget a window leaves its children as they are when its size changes.
  window.resizable(page);
  // Nothing has been resized yet, so the page must have filled its parent by its end(). It was
  // designed at 150 x 100 and is now 300 x 200, so the box doubles from (10, 10, 50, 20).
  EXPECT_EQ(rectOf(page), (rect_t{0, 0, 300, 200}));
  EXPECT_EQ(rectOf(box), (rect_t{20, 20, 100, 40}));
  window.size(600, 400);
  // Four times the design size now: 10 becomes 40 and the width 50 becomes 200.
  EXPECT_EQ(rectOf(box), (rect_t{40, 40, 200, 80}));

  Fl_Window other(400, 300);
  Fl_Group* holder = new Fl_Group(10, 20, 200, 100);
  Fl_FluidGroup* inner = new Fl_FluidGroup(0, 0, 50, 50);
  inner->end();
  holder->end();
  other.end();
  // The parent does not start at the origin, so the group must take over its position as well as
  // its size.
  EXPECT_EQ(rectOf(inner), (rect_t{10, 20, 200, 100}));
}

// Frame and title of a group at (0, 0, 200, 100) in the default label
// size 14, laid out around the content box (cx, cy, cw, ch).
struct frame_case_t {
  const char* name;
  // Without a child, content is the box the group assumes by itself: margins of 10 at the sides
  // and bottom and 25 at the top.
  bool withChild;
  rect_t content;
};

class FrameGroup : public testing::TestWithParam<frame_case_t> {};

TEST_P(FrameGroup, FrameAndTitleAroundTheContent) {
  GUI_TEST_NEEDS_DISPLAY();
  const frame_case_t& c = GetParam();
  Fl_Window window(300, 200);
  Fl_FrameGroup* group = new Fl_FrameGroup(0, 0, 200, 100, "Settings");
  if (c.withChild)
    new Fl_Input(c.content.x, c.content.y, c.content.w, c.content.h);
  group->end();
  window.end();
  const rect_t& b = c.content;
  // The title strip is as high as the top margin, but at least the label size of 14.
  const int top = std::max(b.y, 14);
  // Half of the widest of the left, right and bottom margins: 10 >> 1 = 5 for "Margins", 20 >> 1 =
  // 10 for "AroundChild".
  const int u = std::max({b.x, 200 - (b.x + b.w), 100 - (b.y + b.h)}) >> 1;
  // For "Margins" this is (4, 13, 192, 83). The frame is child 0 and the title strip child 1,
  // ahead of the content, so FLTK draws them first.
  EXPECT_EQ(rectOf(group->child(0)),
            (rect_t{b.x - u - 1, b.y - (top >> 1), b.w + 2 * u + 2, b.h + u + (top >> 1) + 1}));
  EXPECT_EQ(group->child(0)->box(), FL_ENGRAVED_FRAME);
  EXPECT_EQ(rectOf(group->child(1)), (rect_t{0, 0, 200, top}));
  Fl_Widget* title = static_cast<Fl_Group*>(group->child(1))->child(0);
  // fl_width() measures in the current font, so the label's font must be set before it.
  fl_font(group->labelfont(), group->labelsize());
  EXPECT_EQ(rectOf(title), (rect_t{b.x, u, static_cast<int>(fl_width("Settings") * 1.1), top - 2 * u}));
  EXPECT_EQ(title->labelcolor(), fl_inactive(group->labelcolor()));
  EXPECT_STREQ(group->label(), "Settings");
  // The qualified call reads the base class's label, which stays null so that FLTK does not draw
  // the text a second time.
  EXPECT_EQ(group->Fl_Group::label(), nullptr);
}

// Content far from the right edge makes the widest margin large; the title
// still gets a label's height inside the top margin, not a negative one.
TEST(FrameGroupTitle, KeepsALabelsHeightWhenOneMarginIsWide) {
  GUI_TEST_NEEDS_DISPLAY();
  Fl_Window window(300, 200);
  Fl_FrameGroup* group = new Fl_FrameGroup(10, 10, 200, 100, "Narrow");
  // The margins are 30 left, 70 right, 40 below and 40 above. Half the widest is 35, and 40 - 2 *
  // 35 would give the title a height of -30.
  new Fl_Input(40, 50, 100, 20);
  group->end();
  window.end();
  Fl_Widget* title = static_cast<Fl_Group*>(group->child(1))->child(0);
  EXPECT_EQ(title->h(), 14);                          // the label size
  EXPECT_EQ(title->y(), 10 + (40 - 14) / 2);          // centred in the top margin of 40
  EXPECT_EQ(rectOf(group->child(0)).x, 40 - 35 - 1);  // the frame keeps the widest margin's half (35)
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameGroup,
                         testing::Values(frame_case_t{"Margins", false, {10, 25, 180, 65}},
                                         frame_case_t{"AroundChild", true, {20, 35, 160, 45}}),
                         [](const testing::TestParamInfo<frame_case_t>& info) { return info.param.name; });

TEST(FrameGroupTitle, NewTextIsLaidOutAgain) {
  GUI_TEST_NEEDS_DISPLAY();
  Fl_Window window(300, 200);
  Fl_FrameGroup* group = new Fl_FrameGroup(0, 0, 200, 100, "A");
  group->end();
  window.end();
  Fl_Widget* title = static_cast<Fl_Group*>(group->child(1))->child(0);
  const int before = title->w();
  // The title pointer was taken before this call, so the new text must go to the same widget, not
  // to a replacement.
  group->label("A much longer title");
  EXPECT_GT(title->w(), before);
  EXPECT_STREQ(title->label(), "A much longer title");
}

// The window member is constructed before SetUp() runs and is still the current group then, so the
// widgets created there join it. It also deletes them, which is why the other members are plain
// pointers.
class ToggleGroup : public testing::Test {
 protected:
  void SetUp() override {
    GUI_TEST_NEEDS_DISPLAY();
    group = new Fl_ToggleGroup(10, 10, 200, 100, "Enabled");
    first = new Fl_Input(40, 50, 100, 20);
    second = new Fl_Input(40, 75, 100, 20);
    group->end();
    window.end();
    window.resizable(group);
    group->callback(
        [](Fl_Widget*, void* me) {
          auto* self = static_cast<ToggleGroup*>(me);
          self->calls.push_back(self->first->active() != 0);  // switched before the callback?
        },
        this);
  }
  // Relies on the title strip being child 1 and the check button its first child; the casts check
  // nothing at run time.
  Fl_Check_Button* button() { return static_cast<Fl_Check_Button*>(static_cast<Fl_Group*>(group->child(1))->child(0)); }

  Fl_Window window{0, 0, 300, 200};
  Fl_ToggleGroup* group = nullptr;
  Fl_Input* first = nullptr;
  Fl_Input* second = nullptr;
  std::vector<bool> calls;
};

TEST_F(ToggleGroup, ValueSwitchesTheWidgetsInside) {
  group->value(0);
  EXPECT_EQ(group->value(), 0);
  // active() reports a widget's own flag, not its parents', so each input must have been switched
  // itself. The group and its title have to stay active, or the button could not be clicked to
  // switch them on again.
  EXPECT_FALSE(first->active());
  EXPECT_FALSE(second->active());
  EXPECT_TRUE(group->child(0)->active());
  EXPECT_TRUE(group->child(1)->active());
  EXPECT_TRUE(button()->active());
  group->value(1);
  EXPECT_TRUE(first->active());
  EXPECT_TRUE(second->active());
  EXPECT_TRUE(calls.empty());  // only a click runs the callback
}

TEST_F(ToggleGroup, AClickSwitchesThenRunsTheGroupsCallback) {
  window.show();
  group->value(1);
  Fl_Check_Button* b = button();
  // 8 pixels from the left edge hits the check box rather than the text.
  GuiTest::click(&window, b->x() + 8, b->y() + b->h() / 2);
  EXPECT_EQ(group->value(), 0);
  // The entry is the first input's state at the time of the callback: false shows that it was
  // already switched off.
  EXPECT_EQ(calls, std::vector<bool>{false});
  GuiTest::click(&window, b->x() + 8, b->y() + b->h() / 2);
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));
  window.hide();
}

// The check box needs the title's height beside the text, and the title
// reads as active, after any resize as after end().
TEST_F(ToggleGroup, TitleKeepsRoomForTheCheckBoxWhenResized) {
  fl_font(group->labelfont(), group->labelsize());
  Fl_Check_Button* b = button();
  const int text = static_cast<int>(fl_width("Enabled") * 1.1);
  // The box is square, so it adds the title's height to the text width. The height is read again
  // after the resize because it may have changed, while the text width has not.
  EXPECT_EQ(b->w(), text + b->h());
  EXPECT_EQ(b->labelcolor(), group->labelcolor());
  window.size(600, 400);
  EXPECT_EQ(b->w(), text + b->h());
  EXPECT_EQ(b->labelcolor(), group->labelcolor());
}

// Every group and utility in one window, at its design size and enlarged,
// for a person to look at (build/.../screenshots).
TEST(LayoutScreenshot, EveryGroupAndUtilityAtTwoSizes) {
  GUI_TEST_NEEDS_DISPLAY();
  std::vector<uchar> pixels;  // a 24 x 24 blue disc with soft edges
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      // 11.5 is the middle of pixels 0 to 23.
      const double d = std::hypot(x - 11.5, y - 11.5);
      // Opaque up to a distance of 9, then fading to 0 at 11; a distance of 10 gives 127.
      const int a = d < 9 ? 255 : d < 11 ? static_cast<int>((11 - d) * 127) : 0;
      pixels.insert(pixels.end(), {40, 90, 200, static_cast<uchar>(a)});
    }
  // The image refers to the pixels without copying them, so the vector must outlive it and stay
  // unchanged.
  Fl_RGB_Image disc(pixels.data(), 24, 24, 4);
  Fl_IconUtilities icons;

  Fl_Double_Window window(480, 320, "layout");
  Fl_FluidGroup* page = new Fl_FluidGroup(0, 0, 480, 320);
  Fl_Menu_Bar* menu = new Fl_Menu_Bar(0, 0, 480, 30);
  // A fixed item array, as layouts make them (menus built by add() own
  // their label texts and would free the labels set below).
  Fl_Menu_Item items[] = {{"File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
                          {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                          {nullptr, 0, nullptr, nullptr, FL_MENU_INACTIVE, 0, 0, 0, 0},
                          {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                          {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
  // The menu uses this array in place, so labels set on the items later still show up in it.
  menu->menu(items);
  Fl_FrameGroup* frame = new Fl_FrameGroup(10, 40, 220, 120, "Probe");
  new Fl_Input(90, 70, 120, 25, "Name:");
  new Fl_Input(90, 105, 120, 25, "Gain:");
  frame->end();
  Fl_ToggleGroup* toggle = new Fl_ToggleGroup(250, 40, 220, 120, "Recording");
  new Fl_Input(330, 70, 120, 25, "Folder:");
  new Fl_Input(330, 105, 120, 25, "Interval:");
  toggle->end();
  // Comes after end(), when the inputs to be switched off exist.
  toggle->value(0);
  Fl_BrowserGroup* table = new Fl_BrowserGroup(10, 170, 300, 140);
  new Fl_Box(FL_THIN_UP_BOX, 10, 170, 100, 20, "Host");
  new Fl_Box(FL_THIN_UP_BOX, 110, 170, 100, 20, "State");
  new Fl_Box(FL_THIN_UP_BOX, 210, 170, 100, 20, "Disk");
  Fl_Hold_Browser* browser = new Fl_Hold_Browser(10, 190, 300, 120);
  table->end();
  // Tabs separate the columns, one for each of the three headings.
  browser->add("rack1\tready\t81 %");
  browser->add("daq1\trunning\t64 %");
  Fl_CenterGroup* buttons = new Fl_CenterGroup(320, 170, 150, 140);
  Fl_Button* run = new Fl_Button(345, 190, 100, 40, "Run");
  Fl_Button* stop = new Fl_Button(345, 240, 100, 40, "Stop");
  buttons->end();
  page->end();
  window.end();
  window.resizable(page);
  icons.icon(run, &disc, FL_BACKGROUND_COLOR, 0.33);
  icons.icon(stop, &disc, FL_BACKGROUND_COLOR, 0.33);
  run->align(FL_ALIGN_IMAGE_NEXT_TO_TEXT);
  stop->align(FL_ALIGN_IMAGE_NEXT_TO_TEXT);
  Fl_Utilities::setActive(stop, false);
  for (int i = 1; i <= 2; ++i) {
    // A null text ends a FLTK menu, so both entries need their label before the window is shown;
    // otherwise the submenu would be empty.
    disc.label(&items[i]);
    icons.icon(&items[i], i == 1 ? " Open" : " Close", 0.33);
  }

  window.show();
  GuiTest::screenshot(&window, "480x320");
  // Taken before the window grows, since the point must match the layout in the small image.
  const int stopX = stop->x() + 14, stopY = stop->y() + stop->h() / 2;  // inside the faded disc
  GuiTest::image_t small = GuiTest::render(&window);
  window.size(720, 480);
  Fl::flush();
  GuiTest::screenshot(&window, "720x480");
  GuiTest::image_t large = GuiTest::render(&window);
  EXPECT_EQ(large.w, 720);
  // The centre group keeps the buttons' size and centres them.
  EXPECT_EQ(run->w(), 100);
  // The group grows to x 480 and width 225, the button goes to 480 + 62 = 542, and both middles
  // are 592.
  EXPECT_EQ(run->x() + run->w() / 2, buttons->x() + buttons->w() / 2);
  // The faded disc of the inactive button must still stand out from the background.
  EXPECT_NE(small.at(stopX, stopY), GuiTest::rgbOf(FL_BACKGROUND_COLOR));
  window.hide();
}

}  // namespace
