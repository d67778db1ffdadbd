// The storage page on its own: edits through its controls, the server
// table with its disk-usage estimate and free space, and the read-only
// instance the monitor shows.
#include "GuiTest.h"

#include "../common/FakeServerLink.h"
#include "EditorTestSupport.h"
#include "IpcManager.h"
#include "TavaConfigEditStorage.h"
#include "TavaManager.h"
#include "TavaSystem.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <string>

namespace {

using editortest::enter;

// A server link whose disk-space report the test sets.
class DiskLink : public FakeServerLink {
 public:
  using FakeServerLink::FakeServerLink;
  // Sets the two figures the page shows as its last two columns, in bytes. The table picks them up
  // at the next showServers().
  void freeSpace(double root, double raw) {
    _storage[0] = root;
    _storage[1] = raw;
  }
};

// Each member is built on the one before it, so the declaration order matters. The window comes
// last and is destroyed first, taking the page with it while sys still exists.
class StoragePage : public testing::Test {
 protected:
  IpcManager loop{"test", false};
  TavaManager reg{loop};
  TavaSystem sys{reg};
  Fl_Double_Window window{960, 720};
  TavaConfigEditStorage* page = nullptr;

  void SetUp() override {
    GUI_TEST_NEEDS_DISPLAY();
    sys = editortest::fourProbeBoard();
    window.begin();
    page = new TavaConfigEditStorage(0, 105, 960, 615);
    window.end();
  }
  // Kept apart from SetUp so that a test can choose the read-only mode and prepare settings or
  // server links before the page reads them.
  void bind(bool noedit) {
    page->show(&sys, noedit);
    window.show();
    Fl::check();
  }
  static void toggle(Fl_ToggleGroup* g, int on) {
    g->value(on);
    g->do_callback();
  }
  // The browser returns null for a line it does not have, which becomes an empty string here.
  std::string row(int line = 1) const {
    const char* text = page->_daqServerDisplay->text(line);
    return text ? text : "";
  }
};

// The term is 43200 s long and the interval is that length divided by the file count: 60 gives 720
// files. The count stays within 16 to 10000, so 10000 s ends at 43200 / 16 = 2700 and 0.2 s at
// 43200 / 10000 = 4.32.
TEST_F(StoragePage, SwitchFilesAfterSetsTheFileCount) {
  bind(false);
  const struct {
    double interval;
    int32_t files;
    double shown;
  } steps[] = {{60, 720, 60}, {100, 432, 100}, {10000, 16, 2700}, {0.2, 10000, 4.32}, {0.1, 10000, 4.32}};
  for (const auto& s : steps) {
    enter(page->_fullRateInterval, s.interval);
    EXPECT_EQ(sys.storage().fullRateNumFiles, s.files) << s.interval;
    EXPECT_DOUBLE_EQ(page->_fullRateInterval->value(), s.shown) << s.interval;
  }
  EXPECT_TRUE(sys.changed());
}

TEST_F(StoragePage, TotalLengthKeepsTheFileCount) {
  bind(false);
  // Hours are stored as seconds, and the 480 files stay, so each becomes 86400 / 480 = 180 s long.
  enter(page->_fullRateDuration, 24);
  EXPECT_EQ(sys.storage().fullRateNumFiles, 480);
  EXPECT_EQ(sys.storage().fullRateDuration, 86400);
  EXPECT_DOUBLE_EQ(page->_fullRateInterval->value(), 180);
  enter(page->_mediumTermDuration, 0.1);  // below the least length
  EXPECT_DOUBLE_EQ(sys.storage().mediumTermDuration, 0.2 * 86400);
  EXPECT_DOUBLE_EQ(page->_mediumTermDuration->value(), 0.2);
  enter(page->_longTermRevInterval, 2);
  EXPECT_EQ(sys.storage().longTermRevInterval, 120);
}

TEST_F(StoragePage, SwitchingATermOffAndOnAgain) {
  bind(false);
  toggle(page->_fullRateEnable, 0);
  // A term that is off keeps its count with the sign reversed, which is how switching it on again
  // finds the 480 files and 43200 / 480 = 90 s.
  EXPECT_EQ(sys.storage().fullRateNumFiles, -480);
  EXPECT_EQ(page->_fullRateDuration->value(), 0);
  EXPECT_EQ(page->_fullRateInterval->value(), 0);
  // Without the full rate only the other two terms count: 52.9GB and 12.5GB add up to 65.5GB
  // because the sum is rounded after adding.
  EXPECT_EQ(row(), "Daq1\tacq1\t4\t7.34kB/s\tOff\t52.9GB\t12.5GB\t65.5GB\tN/A\tN/A");
  GuiTest::screenshot(&window, "fullRateOff");
  toggle(page->_fullRateEnable, 1);
  EXPECT_EQ(sys.storage().fullRateNumFiles, 480);
  EXPECT_EQ(page->_fullRateDuration->value(), 12);
  EXPECT_EQ(page->_fullRateInterval->value(), 90);
}

TEST_F(StoragePage, ManualOptionsToggleTheirBits) {
  TavaConfig::storage_t s = sys.storage();
  s.manualEnable = 1;
  sys.storage(s);
  bind(false);
  const struct {
    int item;
    int32_t stored;
    // Items 1, 2 and 4 each flip the bit of the same value: 1 becomes 3, back to 1, then 5, and
    // finally 4 when item 1 clears its own bit.
    const char* shown;
  } steps[] = {{2, 3, "QRX+CSV Data"}, {2, 1, "QRX Data"}, {4, 5, "QRX+RAW Data"}, {1, 4, "RAW Data"}};
  for (const auto& step : steps) {
    Fl_Menu_Item& item = TavaConfigEditStorage::menu__manualEnable[step.item];
    page->_manualEnable->value(&item);
    item.do_callback(page->_manualEnable);
    EXPECT_EQ(sys.storage().manualEnable, step.stored);
    EXPECT_STREQ(page->_manualEnable->text(), step.shown);
    EXPECT_EQ(TavaConfigEditStorage::menu__manualEnable[1].value() != 0, (step.stored & 1) != 0);
  }
}

// What the closed choice shows of a stored value: an item's text, the
// item of before for a value outside -1..7, and nothing for -1; the check
// marks follow the low three bits.
TEST_F(StoragePage, StoredManualOptionsOutsideTheItems) {
  bind(false);
  const Fl_Choice* choice = page->_manualEnable;
  // Pixels of the choice's text colour left of its arrow.
  auto textPixels = [&] {
    Fl::check();
    const GuiTest::image_t image = GuiTest::render(&window);
    int n = 0;
    // The margins leave out the frame and the arrow, whose pixels could have the text colour too.
    for (int y = choice->y() + 3; y < choice->y() + choice->h() - 3; ++y)
      for (int x = choice->x() + 3; x < choice->x() + choice->w() - 25; ++x)
        n += image.at(x, y) == GuiTest::rgbOf(choice->textcolor());
    return n;
  };
  const struct {
    int32_t stored;
    const char* shown;  // null: none
  } steps[] = {{3, "QRX+CSV Data"}, {9, "QRX+CSV Data"}, {-1, nullptr}};
  // The order matters: 9 has no item of its own and must keep the text left by 3. In -1 all low
  // bits are set, so every mark is on although no item is chosen.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.stored);
    TavaConfig::storage_t s = sys.storage();
    s.manualEnable = step.stored;
    sys.storage(s);
    page->show();
    if (step.shown) {
      EXPECT_STREQ(choice->text(), step.shown);
      EXPECT_GT(textPixels(), 0);
    } else {
      EXPECT_EQ(choice->mvalue(), nullptr);
      EXPECT_EQ(textPixels(), 0);
    }
    for (int bit : {1, 2, 4})
      EXPECT_EQ(TavaConfigEditStorage::menu__manualEnable[bit].value() != 0, (step.stored & bit) != 0) << bit;
  }
}

TEST_F(StoragePage, ServerTableShowsFreeSpaceAndWarns) {
  DiskLink link("acq1");
  // Registered before the page is bound; its host name matches the board's acq1.
  reg.add(&link, UtilString());
  bind(true);
  EXPECT_EQ(row(), "Daq1\tacq1\t4\t1.07MB/s\t45.0GB\t52.9GB\t12.5GB\t110GB\tN/A\tN/A") << "nothing reported yet";
  EXPECT_FALSE(page->spaceWarning());
  const double gb = 1024.0 * 1024 * 1024;
  link.freeSpace(200 * gb, 2 * gb);
  page->showServers();
  // The expected ending is 12 characters long. Searching backwards from its start skips the GB
  // inside it and stops at the total column, so the rest is just the two free-space columns.
  EXPECT_EQ(row().substr(row().rfind("GB\t", row().size() - 12) + 3), "200GB\t2.00GB");
  EXPECT_FALSE(page->spaceWarning());
  // Ten minutes at 1.07 MB/s need about 642 MB, more than the 512 MB left.
  link.freeSpace(0.5 * gb, 2 * gb);  // less than ten minutes of 1.07 MB/s
  page->showServers();
  EXPECT_TRUE(page->spaceWarning());
  page->warning(true);
  EXPECT_EQ(page->_daqServerDisplay->color(), Fl_Color(88));
  GuiTest::screenshot(&window, "warning");
  // The link is local and reg outlives it, so it must be taken out before it is destroyed.
  reg.remove(&link);
}

TEST_F(StoragePage, ReadOnlyInstanceTakesNoInput) {
  bind(true);
  const TavaConfig::storage_t before = sys.storage();
  // Real mouse clicks are sent because calling the callbacks directly would bypass the input
  // handling under test.
  Fl_Widget* title = page->_fullRateEnable->child(1);
  GuiTest::click(&window, title->x() + 8, title->y() + title->h() / 2);
  GuiTest::click(&window, page->_startMinSpeed->x() + page->_startMinSpeed->w() - 5, page->_startMinSpeed->y() + 5);
  EXPECT_EQ(sys.storage().fullRateNumFiles, before.fullRateNumFiles);
  EXPECT_EQ(sys.storage().startMinSpeed, before.startMinSpeed);
  EXPECT_EQ(page->_fullRateEnable->value(), 1);
}

}  // namespace
