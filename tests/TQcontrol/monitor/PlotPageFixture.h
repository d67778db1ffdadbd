// The monitor's "Data Plots" page in the program's window, bound to a
// configuration of two probes on a stage of four blades and shown: the
// panel's protected plot actions, the page's buttons and the mouse over
// the plot cells. Include after TQcontrolTestSupport.h.
#pragma once

#include <FL/Fl_Button.H>

#include <string>

#include "MonitorTestSupport.h"

namespace monitortest {

// The panel's protected plot actions, reached through member pointers.
struct Actions : TavaMonitor {
  static constexpr auto page = &Actions::_doPlotPage;
  static constexpr auto grid = &Actions::_doPlotGrid;
  static constexpr auto zoom = &Actions::_doPlotZoom;
  static constexpr auto remove = &Actions::_doPlotDelete;
  // Whether the plot settings reach cell i.
  static bool inScope(const TavaMonitor& panel, index_t i) {
    return (panel.*static_cast<bool (TavaMonitor::*)(index_t) const>(&Actions::_plotSelected))(i);
  }
};

class PlotPageTest : public tqcontrol::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    bind();
  }
  // The working configuration: probes 0 and 1 on a stage of four blades.
  void bind() {
    app().system() = monitortest::config(4, 2);
    app()._doPage(2, 0);
    panel()._tabs->value(area().parent()->parent());
    panel()._tabs->do_callback();
    app().redraw();
    pump();
  }
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[2]); }
  TavaMonitor::plotarea_t& area() { return *panel()._plotArea; }
  Fl_Preferences& prefs() { return app().prefs(); }
  int stored(const char* key) {
    int v = -12345;
    prefs().get(key, v, -12345);
    return v;
  }
  std::string storedText(const char* key) {
    char text[256];
    prefs().get(key, text, "(none)", sizeof text);
    return text;
  }
  // The keypad or page button with that label (the n-th of that label).
  Fl_Button* button(const char* label, int n = 0) {
    Fl_Group* pad = panel()._plotZoomButton->parent();
    for (int i = 0; i < pad->children(); ++i)
      if (pad->child(i)->label() && std::string(pad->child(i)->label()) == label && n-- == 0)
        return static_cast<Fl_Button*>(pad->child(i));
    return nullptr;
  }
  void press(const char* label, int n = 0) {
    Fl_Button* b = button(label, n);
    ASSERT_NE(b, nullptr) << label;
    b->do_callback();
  }
  // The middle of cell i.
  void centre(index_t i, int& x, int& y) {
    const TavaMonitor::plot_t* cell = area().frame(i);
    x = cell->x() + cell->w() / 2;
    y = cell->y() + cell->h() / 2;
  }
  void clickCell(index_t i) {
    int x, y;
    centre(i, x, y);
    GuiTest::click(&app(), x, y);
  }
  // The colour drawn now in cell i's 2-pixel margin (its left edge, half-way down).
  Fl_Color margin(index_t i) {
    app().redraw();
    pump();
    const TavaMonitor::plot_t* cell = area().frame(i);
    return GuiTest::render(&app()).at(cell->x(), cell->y() + cell->h() / 2);
  }
  // Pressed on the plot's title: the plot box would take the press for its own zoom.
  void drag(index_t from, index_t to) {
    int x0, y0, x1, y1;
    centre(from, x0, y0);
    y0 = area().frame(from)->y() + 8;
    centre(to, x1, y1);
    GuiTest::mouse(&app(), FL_PUSH, x0, y0);
    GuiTest::mouse(&app(), FL_DRAG, x1, y1);
    GuiTest::mouse(&app(), FL_RELEASE, x1, y1);
  }
  // The "Create" tab's button of that label, or null.
  Fl_Widget* createButton(const char* label) {
    Fl_Group* create = panel()._plotDataBrowser->parent()->parent();
    for (int i = 0; i < create->children(); ++i)
      if (create->child(i)->label() && std::string(create->child(i)->label()) == label)
        return create->child(i);
    return nullptr;
  }
  // Chooses data line `line` (1: the stage, 2 and 3 its probes) and presses
  // the "Create" tab's button of that label.
  void add(const char* label, int line) {
    panel()._plotDataBrowser->value(line);
    if (Fl_Widget* b = createButton(label))
      return b->do_callback();
    ADD_FAILURE() << "no button " << label;
  }
  void addBar(int line) { add(" Add Bar Plot", line); }
};

}  // namespace monitortest
