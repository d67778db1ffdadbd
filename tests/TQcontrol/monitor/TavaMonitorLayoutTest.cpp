// labels: serial
// The plot page the operator leaves is the one that comes back, in the
// monitor shown again (Close, then Monitor) and in the program started
// anew with the same home: after each of the pop-up menu's deletes and the
// adds that follow, and after a plot moved by dragging and retitled, every
// page has its grid and every cell shows the plot type of the data set it
// showed, with its title. Every click is a real X event (xdotool)
// on the program's window.
#include "TQcontrolTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RealInputFixture.h"
#include "TavaPlot.h"

namespace {

using namespace monitortest;
using tqcontrol::Peer;

// Set in the program started anew: the home whose preferences it reads,
// and the name of its screenshot.
constexpr const char* kRestartHome = "TQ_MONITOR_LAYOUT_HOME";
constexpr const char* kRestartShot = "TQ_MONITOR_LAYOUT_SHOT";

// Lines of the plot data list: the stage, then its probes.
enum { kFan = 1, kP1 = 2, kP2 = 3 };

class Layout : public RealInputTest {
 protected:
  // The configuration, stage "Fan" with probes "P1" and "P2", runs on
  // acquisition host "h0" with its rack "r0"; the monitor is not started.
  void SetUp() override {
    if (const char* restartHome = std::getenv(kRestartHome))
      setenv("HOME", restartHome, 1);
    AppTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    needXdotool();
    TavaConfig cfg = monitortest::config(4, 2);
    cfg.stageName(0, "Fan");
    cfg.probeName(0, "P1");
    cfg.probeName(1, "P2");
    h0 = std::make_unique<Peer>(app());
    r0 = std::make_unique<Peer>(app());
    h0->greet("h0", &cfg, 1);
    r0->greet("r0", nullptr, 0);
    ASSERT_TRUE(waitFor([&] { return app().configs() == 1 && app()._config(0)->running(); }));
    app()._configBrowser->select(1);
    app()._doConfigSelection();
    app().redraw();
    pump();
    _done = [this] { return app().pageIndex() == 0; };
  }

  // The operator's next action, taken once the one before has done what
  // it does (`done` says when this one has).
  void act(step_t step, std::function<bool()> done) {
    step.ready = _done;
    _flow.push_back(std::move(step));
    _done = std::move(done);
  }
  void then(
      std::function<void()> look, std::function<bool()> done = [] { return true; }) {
    act({nullptr,
         [look] {
           look();
           return std::string("true");
         }},
        std::move(done));
  }
  bool run() {
    act({nullptr, [] { return std::string("true"); }}, nullptr);
    return drive(std::move(_flow));
  }

  // Monitor on the main page, then the "Data Plots" tab.
  void monitor() {
    act(click(nullptr, app()._buttonAccelMonitor), [this] { return app().pageIndex() == 2; });
    act(clickPlotsTab(), [this] { return area().visible_r(); });
  }
  void closeMonitor() {
    Fl_Group* bar = app()._toolBars->child(2)->as_group();
    for (int i = 0; i < bar->children(); ++i)
      if (bar->child(i)->label() && std::string(bar->child(i)->label()) == "Close")
        return act(click(nullptr, bar->child(i)), [this] { return app().pageIndex() == 0; });
    ADD_FAILURE() << "no Close on the monitor's tool bar";
  }
  // A keypad or page button (the n-th of that label); `done` once the
  // page or grid is as given.
  void press(const char* label, int n, index_t page, index_t rows, index_t columns) {
    act(click(nullptr, button(label, n)),
        [=, this] { return area().page() == page && area().rows() == rows && area().columns() == columns; });
  }
  // A plot of that type on a data line, put into the cell.
  void add(index_t cell, const std::string& type, int line) {
    act(clickData(nullptr, line), [=, this] { return panel()._plotDataBrowser->value() == line; });
    act(clickCell(nullptr, cell), [=, this] { return area().selected() == cell; });
    act(click(nullptr, createButton((" Add " + type + " Plot").c_str())),
        [=, this] { return plotName(cell) == type + " " + panel().plotData()[index_t(line - 1)]->name().text(); });
  }
  // The plot of cell `from` dragged onto cell `to`, where it is then shown
  // as `name` (type and data set).
  void drag(index_t from, index_t to, const std::string& name) {
    act(dragCell(nullptr, from, to), [=, this] { return area().selected() == to && plotName(to) == name; });
  }
  // The selected plot's title typed over on the Configure tab; it applies
  // as the field loses the keyboard focus.
  void retitle(const std::string& title) {
    Fl_Group* configure = panel()._plotConfigure->parent();
    act(clickTab(nullptr, static_cast<Fl_Tabs*>(configure->parent()), configure),
        [configure] { return configure->visible_r(); });
    act(click(nullptr, panel()._plotTitle), [this] { return Fl::focus() == panel()._plotTitle; });
    act({nullptr, [title] { return xdotool("key ctrl+a type --delay 20 '" + title + "'"); }},
        [=, this] { return panel()._plotTitle->value() == title; });
    act({nullptr, [] { return xdotool("key Tab"); }},
        [=, this] { return area().plot(area().selected())->title() == title.c_str(); });
  }
  // Item k of the pop-up menu on the cell.
  void menu(index_t cell, int k) {
    act(clickCell(nullptr, cell, 3), menuShown);
    act(clickItem(k), menuGone);
  }

  // The type of cell i's plot and the name of its data set.
  std::string plotName(index_t i) {
    const TavaPlot* plot = area().plot(i);
    return plot ? std::string(plot->type()) + " " + plot->setupData()->name().text() : "-";
  }
  // What cell i shows: that, and the plot's title.
  std::string cellText(index_t i) {
    const TavaPlot* plot = area().plot(i);
    return plot ? plotName(i) + " \"" + plot->title().text() + "\"" : "-";
  }
  // The page shown, then each page: its grid and its cells.
  std::string shown() {
    std::ostringstream text;
    text << "page " << area().page() + 1 << " shown\n";
    for (index_t p = 0; p < area().pages(); ++p) {
      const TavaMonitor::plotarea_t::page_t& page = area().pageData[p];
      text << page.rows << "x" << page.columns << ":";
      for (index_t i = page.start; i <= page.final(); ++i)
        text << " | " << cellText(i);
      text << "\n";
    }
    return text.str();
  }
  // The screen as the operator sees it, after a redraw.
  void screenshot(const char* suffix) {
    app().redraw();
    pump();
    GuiTest::screenshot(&app(), suffix);
  }

  // This test program started anew with this test's home, once the window
  // is gone (its preferences written): what its monitor shows.
  std::string restarted(const std::string& shot) {
    close();
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    EXPECT_GT(n, 0);
    self.resize(size_t(n > 0 ? n : 0));
    const std::string out = home.path() + "/restarted";
    const std::string command = std::string("env ") + kRestartHome + "='" + home.path() + "' " + kRestartShot + "='" +
                                shot + "' '" + self + "' --gtest_filter=Inside.ShowsTheStoredLayout 2>&1";
    std::string log;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      for (size_t got; (got = fread(buf, 1, sizeof buf, p)) > 0;)
        log.append(buf, got);
      EXPECT_EQ(pclose(p), 0) << log;
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << log;
    return text.str();
  }

  std::unique_ptr<Peer> h0, r0;

 private:
  std::vector<step_t> _flow;
  std::function<bool()> _done;
};

class Flows;

struct flow_t {
  const char* name;
  void (*build)(Flows&);  // from the main page: the monitor, its plots and the delete
  const char* expected;   // what the plot area shows after the delete (and adds)
};

void PrintTo(const flow_t& flow, std::ostream* os) { *os << flow.name; }
std::string flowName(const testing::TestParamInfo<flow_t>& info) { return info.param.name; }

// The actions open to the flows' table.
class Flows : public Layout, public testing::WithParamInterface<flow_t> {
 public:
  using Layout::add;
  using Layout::drag;
  using Layout::menu;
  using Layout::monitor;
  using Layout::press;
  using Layout::retitle;
};

// Delete Cell on a Fan history in the first cell, then a P1 scope added:
// the cells behind the deleted one have moved forward.
void deleteCellThenAdd(Flows& f) {
  f.monitor();
  f.press("@#9->", 0, 0, 2, 2);
  f.add(0, "History", kFan);
  f.add(1, "Bar", kP1);
  f.add(2, "Polar", kP2);
  f.menu(0, kDeleteCell);
  f.add(2, "Scope", kP1);
}

// Three pages; Delete Page on the middle one: the last page's grid and
// cells move forward, the last page becomes 1 x 1.
void deleteMiddlePage(Flows& f) {
  f.monitor();
  f.press("@#6->", 0, 0, 1, 2);
  f.add(0, "History", kFan);
  f.add(1, "Bar", kP1);
  f.press("@#8->", 0, 1, 1, 1);  // next page
  f.press("@#8->", 1, 1, 2, 1);  // one row more
  f.add(2, "Scope", kP2);
  f.add(3, "Polar", kFan);
  f.press("@#8->", 0, 2, 1, 1);
  f.press("@#6->", 0, 2, 1, 2);
  f.press("@#6->", 0, 2, 1, 3);
  f.add(4, "Bar", kP2);
  f.add(6, "History", kP1);
  f.press("@#2->", 0, 1, 2, 1);  // previous page
  f.menu(2, kDeletePage);
}

// The monitor with one row of three plots: a P1 bar, a P2 vibration
// history and a Fan history.
void threePlotsInARow(Flows& f) {
  f.monitor();
  f.press("@#6->", 0, 0, 1, 2);
  f.press("@#6->", 0, 0, 1, 3);
  f.add(0, "Bar", kP1);
  f.add(1, "Vibe", kP2);
  f.add(2, "History", kFan);
}

// Delete Plot in the middle of a page: the cell stays, empty.
void deletePlot(Flows& f) {
  threePlotsInARow(f);
  f.menu(1, kDeletePlot);
}

// Delete All from the second page: page 1 shown at 1 x 1, empty; the other
// page keeps its grid, empty.
void deleteAll(Flows& f) {
  f.monitor();
  f.add(0, "Bar", kFan);
  f.press("@#8->", 0, 1, 1, 1);
  f.press("@#8->", 1, 1, 2, 1);
  f.add(1, "Scope", kP1);
  f.add(2, "Polar", kP2);
  f.menu(2, kDeleteAll);
}

// A plot dragged from the first cell onto the last, then retitled: the
// cells between moved forward, and the title goes with the moved plot.
void dragThenRetitle(Flows& f) {
  threePlotsInARow(f);
  f.drag(0, 2, "Bar P1");
  f.retitle("Moved");
}

TEST_P(Flows, TheLayoutLeftComesBack) {
  const flow_t& flow = GetParam();
  flow.build(*this);
  std::string left;
  then([&] { left = shown(); });
  closeMonitor();
  monitor();
  ASSERT_TRUE(run());
  screenshot("monitor-again");
  EXPECT_EQ(left, flow.expected) << "the flow did not leave the page as meant";
  EXPECT_EQ(shown(), flow.expected) << "Close, then Monitor";
  EXPECT_EQ(restarted(flow.name), flow.expected) << "the program started anew";
}

INSTANTIATE_TEST_SUITE_P(
    Deletes, Flows,
    testing::Values(flow_t{"DeleteCellThenAdd", deleteCellThenAdd,
                           "page 1 shown\n"
                           "2x2: | Bar P1 \"P1 Rotational Clearance\" | Polar P2 \"P2 Rotational Clearance\""
                           " | Scope P1 \"P1 Scope\" | -\n"},
                    flow_t{"DeleteMiddlePage", deleteMiddlePage,
                           "page 2 shown\n"
                           "1x2: | History Fan \"Fan Clearance History\" | Bar P1 \"P1 Rotational Clearance\"\n"
                           "1x3: | Bar P2 \"P2 Rotational Clearance\" | - | History P1 \"P1 Clearance History\"\n"
                           "1x1: | -\n"},
                    flow_t{"DeletePlot", deletePlot,
                           "page 1 shown\n"
                           "1x3: | Bar P1 \"P1 Rotational Clearance\" | - | History Fan \"Fan Clearance History\"\n"},
                    flow_t{"DeleteAll", deleteAll,
                           "page 1 shown\n"
                           "1x1: | -\n"
                           "2x1: | - | -\n"}),
    flowName);

INSTANTIATE_TEST_SUITE_P(Moves, Flows,
                         testing::Values(flow_t{
                             "DragThenRetitle", dragThenRetitle,
                             "page 1 shown\n"
                             "1x3: | Vibe P2 \"P2 Vibe History\" | History Fan \"Fan Clearance History\""
                             " | Bar P1 \"Moved\"\n"}),
                         flowName);

// The program started anew by restarted(): its monitor, started as the
// operator starts it, writes what it shows for the test that started it.
// CTest does not list the suite.
using Inside = Layout;

TEST_F(Inside, ShowsTheStoredLayout) {
  if (!std::getenv(kRestartHome))
    GTEST_SKIP() << "run by the Flows tests only";
  monitor();
  ASSERT_TRUE(run());
  screenshot((std::string(std::getenv(kRestartShot)) + "-restarted").c_str());
  std::ofstream(std::string(std::getenv(kRestartHome)) + "/restarted") << shown();
}

}  // namespace
