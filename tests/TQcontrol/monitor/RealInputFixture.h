// The monitor's "Data Plots" page driven as the operator drives it: every
// click and key of a flow is a real X event (xdotool) on the program's
// window, so a pop-up menu's grab, its own event loop and X's focus events
// reach FLTK as they do on a desktop. The pointer and the X focus are the
// display's own, which other tests' windows would take: a test file using
// this runs alone (labels: serial). Include after TQcontrolTestSupport.h.
#pragma once

#include <FL/Fl_Browser.H>
#include <FL/Fl_Tabs.H>
#include <FL/x.H>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PlotPageFixture.h"
#include "XInputSteps.h"

namespace monitortest {

// Items of the plot area's pop-up menu, in order.
inline constexpr int kRevert = 0, kDeletePlot = 1, kDeleteCell = 2, kDeletePage = 3, kDeleteAll = 4;

class RealInputTest : public PlotPageTest {
 protected:
  using command_t = XInputSteps::command_t;
  using step_t = XInputSteps::step_t;

  void SetUp() override {
    PlotPageTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    needXdotool();
  }
  static void needXdotool() { ASSERT_EQ(std::system("xdotool version >/dev/null 2>&1"), 0) << "xdotool is missing"; }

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
  // A click in the middle of the widget; a pixel aside when the pointer is
  // there already (a button pressed again), since xdotool's --sync waits
  // until the pointer has moved.
  step_t click(std::function<bool()> ready, Fl_Widget* w, int button = 1) {
    return {std::move(ready), [=, this] {
              int x = w->x() + w->w() / 2;
              const int y = w->y() + w->h() / 2;
              if (Fl::event_x() == x && Fl::event_y() == y)
                ++x;
              return xdotool(clickAt(x, y, button));
            }};
  }
  step_t clickCell(std::function<bool()> ready, index_t i, int button = 1) {
    return {std::move(ready), [=, this] {
              int x, y;
              centre(i, x, y);
              return xdotool(clickAt(x, y, button));
            }};
  }
  // Line n (from 1) of the plot data list, where it is drawn.
  step_t clickData(std::function<bool()> ready, int line) {
    return {std::move(ready), [=, this] {
              Fl_Browser* data = panel()._plotDataBrowser;
              return xdotool(clickAt(data->x() + data->w() / 2, Lines::middle(data, line)));
            }};
  }
  // The tab of that page.
  step_t clickTab(std::function<bool()> ready, Fl_Tabs* tabs, Fl_Widget* page) {
    return {std::move(ready), [=, this] {
              const int y = tabs->y() + 10;
              int x = tabs->x();
              while (x < tabs->x() + tabs->w() && tabs->which(x, y) != page)
                ++x;
              return xdotool(clickAt(x + 10, y));
            }};
  }
  // The "Data Plots" tab.
  step_t clickPlotsTab() { return clickTab(nullptr, panel()._tabs, area().parent()->parent()); }
  // Cell `from` pressed on its title (a press on the data would zoom the
  // plot), dragged onto cell `to` in steps, as a hand moves it, and
  // released there.
  step_t dragCell(std::function<bool()> ready, index_t from, index_t to) {
    return {std::move(ready), [=, this] {
              int x0, y0, x1, y1;
              centre(from, x0, y0);
              centre(to, x1, y1);
              y0 = area().frame(from)->y() + 10;
              y1 = area().frame(to)->y() + 10;
              std::string drag = moveTo(x0, y0) + " mousedown 1";
              constexpr int steps = 8;
              for (int k = 1; k <= steps; ++k)
                drag += " " + moveTo(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps);
              return xdotool(drag + " mouseup 1");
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

 private:
  // Where the browser draws its lines.
  struct Lines : Fl_Browser {
    static int middle(Fl_Browser* browser, int line) {
      const auto find_item = &Lines::find_item;
      const auto find_line = &Lines::find_line;
      const void* item = (browser->*find_line)(line);
      int first = -1, last = -1;
      for (int y = browser->y(); y < browser->y() + browser->h(); ++y)
        if ((browser->*find_item)(y) == item) {
          if (first < 0)
            first = y;
          last = y;
        }
      return (first + last) / 2;
    }
  };

  XInputSteps _input;
};

}  // namespace monitortest
