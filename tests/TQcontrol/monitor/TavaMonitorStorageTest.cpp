// The monitor's read-only storage tab: refreshed by every disk-space
// report of a server, brought forward once when a server runs short of
// disk, and taking no input.
#include "TQcontrolTestSupport.h"

#include "EditorTestSupport.h"
#include "TavaConfigEditStorage.h"

#include <cmath>
#include <string>

namespace {

using tqcontrol::AppTest;
using tqcontrol::Peer;

// Drives the storage tab through the monitor panel, which is page 2 of the program's window. One
// test links a peer as a data server, sends it through plenty, shortage, lasting shortage and
// recovery, and reads back the row text, the warning flag, the colours and the chosen tab. The
// other clicks on two of the tab's controls and compares the settings with a copy taken before.
// Both put page 0 back at the end.
class MonitorStorage : public AppTest {
 protected:
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[2]); }
  TavaConfigEditStorage& storage() { return *panel().storage(); }
  std::string row() {
    // Browser lines count from 1. A missing line gives a null text, which must not reach the
    // std::string.
    const char* text = storage()._daqServerDisplay->text(1);
    return text ? text : "";
  }
  // The free-space columns of the row.
  std::string freeSpace() {
    // Steps back over two tabs from the end, so a row ending in "\t200GB\t4.00GB" gives
    // "200GB\t4.00GB". With fewer than two tabs the result is empty.
    const std::string r = row();
    size_t at = r.size();
    for (int tabs = 0; tabs < 2 && at != std::string::npos; ++tabs)
      at = r.rfind('\t', at - 1);
    return at == std::string::npos ? "" : r.substr(at + 1);
  }
};

TEST_F(MonitorStorage, DiskSpaceReportsRefreshTheTab) {
  Peer acq(app());
  acq.greet("acq1", nullptr, 0);
  app().system() = editortest::fourProbeBoard();
  ASSERT_TRUE(waitFor([&] { return app().system().daqServer(0) != nullptr; }));
  const double gb = 1024.0 * 1024 * 1024;
  // Waits on the first figure alone, so each call needs a new root value or it returns before the
  // report is in. The tolerance covers the dropped fraction: 0.2 GB is 214748364.8 bytes but is
  // sent as 214748364.
  auto report = [&](double root, double raw) {
    acq.send("storage " + std::to_string(uint64_t(root)) + " " + std::to_string(uint64_t(raw)) + "\r\n");
    return waitFor([&] { return std::fabs(app().system().daqServer(0)->storage(0) - root) < 1; });
  };

  ASSERT_TRUE(report(200 * gb, 4 * gb));
  EXPECT_EQ(freeSpace(), "200GB\t4.00GB");
  EXPECT_FALSE(storage().spaceWarning());
  EXPECT_EQ(storage().labelcolor(), FL_FOREGROUND_COLOR);

  // Less than ten minutes of data: the tab comes forward, red, once.
  ASSERT_TRUE(report(0.25 * gb, 4 * gb));
  EXPECT_EQ(freeSpace(), "256MB\t4.00GB");
  EXPECT_TRUE(storage().spaceWarning());
  EXPECT_EQ(panel()._tabs->value(), &storage());
  EXPECT_EQ(storage().labelcolor(), Fl_Color(88));
  EXPECT_EQ(storage()._daqServerDisplay->color(), Fl_Color(88));
  app()._doPage(2, 0);
  pump();
  GuiTest::screenshot(&app(), "short");
  // Another tab is chosen by hand, so that a second jump to the storage tab would show.
  panel()._tabs->value(panel()._summaryTable->parent());
  panel()._tabs->do_callback();
  ASSERT_TRUE(report(0.2 * gb, 4 * gb));
  EXPECT_EQ(panel()._tabs->value(), panel()._summaryTable->parent()) << "a lasting shortage leaves the tab alone";

  ASSERT_TRUE(report(100 * gb, 4 * gb));
  EXPECT_FALSE(storage().spaceWarning());
  EXPECT_EQ(storage().labelcolor(), FL_FOREGROUND_COLOR);
  EXPECT_EQ(storage()._daqServerDisplay->color(), FL_BACKGROUND2_COLOR);
  app()._doPage(0, 0);
}

TEST_F(MonitorStorage, TheTabTakesNoInput) {
  app().system() = editortest::fourProbeBoard();
  app()._doPage(2, 0);
  panel()._tabs->value(&storage());
  panel()._tabs->do_callback();
  pump();
  // A copy by value, which the clicks below cannot change.
  const TavaConfig::storage_t before = app().system().storage();
  Fl_Widget* title = storage()._fullRateEnable->child(1);
  GuiTest::click(&app(), title->x() + 8, title->y() + title->h() / 2);
  Fl_Widget* up = storage()._fullRateInterval;
  // Four pixels in from the top right corner, on the spinner's up arrow.
  GuiTest::click(&app(), up->x() + up->w() - 4, up->y() + 4);
  EXPECT_EQ(app().system().storage().fullRateNumFiles, before.fullRateNumFiles);
  EXPECT_EQ(storage()._fullRateEnable->value(), 1);
  GuiTest::screenshot(&app(), "storage");
  app()._doPage(0, 0);
}

}  // namespace
