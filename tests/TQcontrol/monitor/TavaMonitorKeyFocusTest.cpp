// labels: serial
// The plot area's pop-up menu as the operator meets it: every click and key
// of the flows is a real X event (xdotool) on the program's window, so the
// menu's grab, its own event loop and X's focus events reach FLTK as they
// do on a desktop, live and in a replay. The pointer and the X focus are
// the display's own, which other tests' windows would take, so the tests
// run alone.
#include "TQcontrolTestSupport.h"

#include <FL/Fl_Browser.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Wizard.H>
#include <FL/x.H>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PlotPageFixture.h"
#include "XInputSteps.h"
#include "TavaFile.h"

namespace {

constexpr uint64_t kStart = 1700000000000000;  // the recording's start, us

constexpr int kDeletePlot = 1, kDeleteCell = 2, kEscape = -1;  // menu items chosen

// Whether the menu window shows an item as chosen: drawn in the selection
// colour.
bool showsChosenItem(Fl_Window* menu) {
  Fl::flush();
  XSync(fl_display, False);
  XImage* image =
      XGetImage(fl_display, fl_xid(menu), 0, 0, unsigned(menu->w()), unsigned(menu->h()), AllPlanes, ZPixmap);
  if (!image)
    return false;
  uchar r, g, b;
  Fl::get_color(FL_SELECTION_COLOR, r, g, b);
  const unsigned long chosen = (unsigned long)r << 16 | (unsigned long)g << 8 | b;
  int count = 0;
  for (int y = 0; y < menu->h(); ++y)
    for (int x = 0; x < menu->w(); ++x)
      count += (XGetPixel(image, x, y) & 0xFFFFFF) == chosen;
  XDestroyImage(image);
  return count > menu->w();  // a row's worth: more than a stray pixel of text
}

class PlotMenu : public monitortest::PlotPageTest {
 protected:
  using command_t = XInputSteps::command_t;
  using step_t = XInputSteps::step_t;

  void SetUp() override {
    PlotPageTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    ASSERT_EQ(std::system("xdotool version >/dev/null 2>&1"), 0) << "xdotool is missing";
  }

  // A flow ends with the menu closed.
  bool drive(std::vector<step_t> steps) {
    return _input.drive(std::move(steps), [this](const std::function<bool()>& done, double seconds) {
      return waitFor(done, seconds);
    });
  }

  // The pointer moved to (x, y) in the window; a click of `button` there.
  std::string moveTo(int x, int y) {
    return "mousemove --window " + std::to_string(fl_xid(&app())) + " --sync " + std::to_string(x) + " " +
           std::to_string(y);
  }
  std::string clickAt(int x, int y, int button = 1) { return moveTo(x, y) + " click " + std::to_string(button); }
  static std::string xdotool(const std::string& arguments) { return "xdotool " + arguments; }
  step_t click(std::function<bool()> ready, Fl_Widget* w, int button = 1) {
    return {std::move(ready), [=, this] { return xdotool(clickAt(w->x() + w->w() / 2, w->y() + w->h() / 2, button)); }};
  }
  step_t clickCell(std::function<bool()> ready, index_t i, int button = 1) {
    return {std::move(ready), [=, this] {
              int x, y;
              centre(i, x, y);
              return xdotool(clickAt(x, y, button));
            }};
  }
  // The first line of the plot data list.
  step_t clickFirstData(std::function<bool()> ready) {
    Fl_Browser* data = panel()._plotDataBrowser;
    return {std::move(ready), [=, this] {
              return xdotool(
                  clickAt(data->x() + data->w() / 2, data->y() + Fl::box_dy(data->box()) + data->textsize() / 2 + 2));
            }};
  }
  // The "Data Plots" tab.
  step_t clickPlotsTab() {
    return {nullptr, [this] {
              Fl_Tabs* tabs = panel()._tabs;
              const int y = tabs->y() + 10;
              int x = tabs->x();
              while (x < tabs->x() + tabs->w() && tabs->which(x, y) != area().parent()->parent())
                ++x;
              return xdotool(clickAt(x + 10, y));
            }};
  }
  // A click on item k of the menu that is up (five items of one height).
  static step_t clickItem(int k) {
    return {menuShown, [k] {
              Fl_Window* menu = Fl::grab();
              return xdotool("mousemove --sync " + std::to_string(menu->x() + menu->w() / 2) + " " +
                             std::to_string(menu->y() + menu->h() * (2 * k + 1) / 10) + " click 1");
            }};
  }
  // The menu is on the screen, where the operator can click it.
  static bool menuShown() { return Fl::grab() && GuiTest::exposed(Fl::grab()); }
  static bool menuGone() { return !Fl::grab(); }
  // Key n of a row, the pointer over the plot area, then a move of the
  // pointer there that the next key waits for: X delivers it after the key.
  step_t key(const char* name, int n) {
    return {[this] { return pointerMoved(); },
            [=, this] {
              int x, y;
              centre(area().final(), x, y);
              _pointer = {x + n % 2, y};
              return xdotool(std::string("key ") + name + " " + moveTo(_pointer.first, _pointer.second));
            }};
  }
  bool pointerMoved() const { return Fl::event_x() == _pointer.first && Fl::event_y() == _pointer.second; }

  // Saves the whole screen as the operator sees it (menus included).
  static step_t screen(std::function<bool()> ready, const char* suffix) {
    return {std::move(ready), [suffix] {
              const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
              std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" + suffix;
              for (char& c : name)
                if (c == '/')
                  c = '_';
              const std::filesystem::path folder = std::filesystem::path(TQ_BINARY_DIR) / "screenshots";
              std::filesystem::create_directories(folder);
              return "import -window root '" + (folder / (name + ".png")).string() + "'";
            }};
  }

  // The replay of a recording of probe 0 of the page's configuration,
  // started from the main page's Replay button.
  void startReplay() {
    const std::string folder = home.path() + "/data";
    std::filesystem::create_directories(folder);
    const TavaConfig cfg = monitortest::config(4, 2);
    const UtilString name = TavaFile::name(UtilToken(folder.c_str()), cfg, 0, kStart, "qrx");
    {
      std::unique_ptr<TavaFile> file(TavaFile::create(cfg, name));
      ASSERT_TRUE(file);
      for (uint64_t rev = 1; rev <= 50; ++rev)
        ASSERT_TRUE(file->write(
            monitortest::singleBps(kStart + rev * 20000, rev, {{1, 0.1f}, {1, 0.3f}, {1, 0.6f}, {1, 0.8f}})));
    }
    app()._doPage(0, 0);
    dialogs.files.push_back({name.text()});
    ASSERT_TRUE(drive({click(nullptr, app()._buttonAccelDataPlay)}));
    ASSERT_TRUE(waitFor([this] { return app().pageIndex() == 3; }));
  }
  // The tool bar's first button on the page shown: the monitor's Close or
  // a replay's Stop.
  Fl_Widget* firstToolButton() { return static_cast<Fl_Group*>(app()._toolBars->value())->child(0); }

  // On "Data Plots" (the tab clicked) at 2 x 2: the first data line, the
  // first cell and " Add Bar Plot" clicked; the button keeps the focus.
  std::vector<step_t> barPlotInFirstCell() {
    Fl_Widget* bar = createButton(" Add Bar Plot");
    EXPECT_NE(bar, nullptr);
    return {
        clickPlotsTab(),
        click([this] { return area().visible_r(); }, button("@#9->")),
        clickFirstData([this] { return area().rows() == 2 && area().columns() == 2; }),
        clickCell([this] { return panel()._plotDataBrowser->value() == 1; }, 0),
        click([this] { return area().selected() == 0; }, bar),
    };
  }
  // " Add Bar Plot" again, once the menu has emptied the first cell.
  step_t barPlotAgain() {
    return click([this] { return !Fl::grab() && area().plot(0) == nullptr; }, createButton(" Add Bar Plot"));
  }
  // The menu on the first cell, once it holds a plot.
  step_t menuOnFirstCell() {
    return clickCell([this] { return area().plot(0) != nullptr && !Fl::grab(); }, 0, 3);
  }
  // Item k of the menu chosen, or Escape pressed on it.
  static step_t choose(int k) {
    return k == kEscape ? step_t{menuShown, [] { return xdotool("key Escape"); }} : clickItem(k);
  }
  // Once the menu has gone: *first takes the first cell's plot; then space,
  // Return, space and Return with the pointer over the plot area.
  void strayKeys(std::vector<step_t>& steps, TavaPlot** first) {
    steps.push_back({menuGone, [this, first] {
                       *first = area().plot(0);
                       _pointer = {Fl::event_x(), Fl::event_y()};
                       return std::string("true");
                     }});
    const char* names[] = {"space", "Return", "space", "Return"};
    for (int n = 0; n < 4; ++n)
      steps.push_back(key(names[n], n));
    steps.push_back({[this] { return pointerMoved(); }, [] { return std::string("true"); }});
  }

  std::pair<int, int> _pointer;  // where the last key's move took the pointer

 private:
  XInputSteps _input;
};

struct flow_t {
  const char* name;
  bool replay;
  int earlier;  // the item chosen on the cell's menu before (its plot then added again), or kEscape for none
  int item;     // the item chosen at last, or kEscape
};

class StrayKeys : public PlotMenu, public testing::WithParamInterface<flow_t> {};

// The monitor (live or replaying) on "Data Plots" at 2 x 2; a bar plot put
// into the first cell with the " Add Bar Plot" button, which keeps the
// focus; the pop-up menu on that cell, then "Delete Cell", or Escape (the
// menu opened once before, on "Delete Plot", and the plot added again).
// Space and Return with the pointer over the plot area change nothing
// after it: the monitor stays open, a replay goes on, no plot comes or goes.
TEST_P(StrayKeys, ChangeNothingAfterThePlotMenu) {
  const flow_t flow = GetParam();
  if (flow.replay) {
    ASSERT_NO_FATAL_FAILURE(startReplay());
  }
  const int page = app().pageIndex();
  panel().firstTab();
  app().redraw();
  std::vector<step_t> steps = barPlotInFirstCell();
  if (flow.earlier != kEscape) {
    steps.push_back(menuOnFirstCell());
    steps.push_back(choose(flow.earlier));
    steps.push_back(barPlotAgain());
  }
  steps.push_back(menuOnFirstCell());
  steps.push_back(screen(menuShown, "menu"));
  steps.push_back(choose(flow.item));
  TavaPlot* first = nullptr;
  strayKeys(steps, &first);
  ASSERT_TRUE(drive(steps));
  app().redraw();
  pump();
  GuiTest::screenshot(&app(), "after-keys");
  EXPECT_EQ(app().pageIndex(), page) << (flow.replay ? "the replay stopped" : "the monitor closed");
  EXPECT_NE(Fl::focus(), firstToolButton()) << "the tool bar's first button has the focus frame";
  EXPECT_EQ(Fl::focus(), panel()._plotArea) << "the keys left the plot area for a control";
  EXPECT_EQ(first == nullptr, flow.item == kDeleteCell) << "Delete Cell empties the first cell, Escape keeps its plot";
  EXPECT_EQ(area().rows(), 2u);
  EXPECT_EQ(area().columns(), 2u);
  EXPECT_EQ(area().plot(0), first);
  for (index_t i = 1; i < 4; ++i)
    EXPECT_EQ(area().plot(i), nullptr) << "cell " << i;
}

INSTANTIATE_TEST_SUITE_P(Monitor, StrayKeys,
                         testing::Values(flow_t{"LiveDeleteCell", false, kEscape, kDeleteCell},
                                         flow_t{"LiveEscape", false, kDeletePlot, kEscape},
                                         flow_t{"ReplayDeleteCell", true, kEscape, kDeleteCell},
                                         flow_t{"ReplayEscape", true, kDeletePlot, kEscape}),
                         [](const testing::TestParamInfo<flow_t>& info) { return std::string(info.param.name); });

using PopUp = PlotMenu;

// The pop-up menu opens as a context menu does, whatever was chosen on it
// before: its first item ("Revert") at the pointer, none shown as chosen.
TEST_F(PopUp, OpensWithItsFirstItemAtThePointer) {
  struct seen_t {
    int pointerX = 0, pointerY = 0;
    int x = 0, y = 0, w = 0, h = 0;
    bool chosen = true;
  } seen[2];
  int shown = 0;
  // Where the menu and the pointer are, and what the menu shows.
  auto look = [&] {
    Fl_Window* menu = Fl::grab();
    Window root, child;
    int wx, wy;
    unsigned mask;
    seen_t& s = seen[shown];
    XQueryPointer(fl_display, RootWindow(fl_display, fl_screen), &root, &child, &s.pointerX, &s.pointerY, &wx, &wy,
                  &mask);
    s.x = menu->x();
    s.y = menu->y();
    s.w = menu->w();
    s.h = menu->h();
    s.chosen = showsChosenItem(menu);
    return ++shown == 1 ? std::string("true") : screen(nullptr, "menu").command();
  };
  std::vector<step_t> steps = barPlotInFirstCell();
  for (int k : {kDeletePlot, kEscape}) {
    steps.push_back(menuOnFirstCell());
    steps.push_back({menuShown, look});
    steps.push_back(choose(k));
    if (k == kDeletePlot)
      steps.push_back(barPlotAgain());
  }
  steps.push_back({menuGone, [] { return std::string("true"); }});
  ASSERT_TRUE(drive(steps));
  ASSERT_EQ(shown, 2);
  for (const seen_t& s : seen) {
    SCOPED_TRACE(&s == seen ? "first pop-up" : "after \"Delete Plot\"");
    EXPECT_GE(s.pointerX, s.x);
    EXPECT_LT(s.pointerX, s.x + s.w);
    // Five items of one height: the pointer is on the first.
    EXPECT_GE(s.pointerY, s.y);
    EXPECT_LT(s.pointerY, s.y + s.h / 5);
    EXPECT_FALSE(s.chosen);
  }
}

}  // namespace
