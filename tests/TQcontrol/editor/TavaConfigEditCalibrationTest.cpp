// labels: serial
// The calibration page through the wizard: mode, settings, the point
// editor, the page's own unit, and calibration CSV export and import
// through the file chooser, with files that must leave the table whole.
#include "TavaProbePagesFixture.h"

#include "TavaCalibrationCsv.h"
#include "TavaConfigEditCalibration.h"

#include <FL/fl_draw.H>
#include <fstream>
#include <string>
#include <vector>

namespace {

using probe_t = TavaConfig::probe_t;

class CalibrationPage : public ProbePagesTest {
 protected:
  TavaConfigEditCalibration& page() { return *app()._editCalibration; }
  void selectProbe(int line) { ProbePagesTest::selectProbe(*page()._channelBrowser, line); }
  void selectPoint(int line) {
    page()._calData->select(line);
    page()._calData->do_callback();
  }
  // The button of the page labelled text.
  Fl_Button* button(const char* text) {
    Fl_Button* found = nullptr;
    std::function<void(Fl_Group*)> walk = [&](Fl_Group* g) {
      for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* w = g->child(i);
        if (w->label() && std::string(w->label()) == text)
          found = static_cast<Fl_Button*>(w);
        if (w->as_group())
          walk(w->as_group());
      }
    };
    walk(&page());
    return found;
  }
  void press(const char* text) {
    Fl_Button* b = button(text);
    ASSERT_NE(b, nullptr) << text;
    b->do_callback();
  }
  std::vector<std::string> lines() {
    std::vector<std::string> v;
    for (int i = 1; i <= page()._calData->size(); ++i)
      v.push_back(page()._calData->text(i));
    return v;
  }
  std::vector<double> clearances(index_t probe) {
    std::vector<double> v;
    for (index_t i = 0; i < working().probe(probe).calData.size(); ++i)
      v.push_back(working().probe(probe).calData[i].clearance);
    return v;
  }
  std::string writeFile(const char* name, const std::string& text) {
    const std::string path = home.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(CalibrationPage, ShowsTheManualTableOfTheFirstProbe) {
  edit(PAGE_CALIBRATION);
  TavaConfigEditCalibration& p = page();
  EXPECT_EQ(p._calMode->value(), probe_t::CALMODE_USER);
  EXPECT_EQ(lines(), (std::vector<std::string>{"0.50\t1.50\t1.00", "1.00\t2.50\t2.00", "2.00\t4.00\t3.50"}));
  EXPECT_EQ(p._calData->value(), 1);
  EXPECT_DOUBLE_EQ(p._rms->value(), 1.5);
  EXPECT_STREQ(p._calComments->value(), "factory cal");  // the image's comments
  EXPECT_TRUE(p._calEdit->active_r());
  EXPECT_TRUE(p._calImport->active_r());
  EXPECT_EQ(p._calPlot->dns->numPoints(0), 3u);
  EXPECT_DOUBLE_EQ(p._calPlot->xAxis()->range(1), 2.0);
  EXPECT_DOUBLE_EQ(p._calPlot->yAxis()->range(1), 4.0);
}

TEST_F(CalibrationPage, OscillatorModeShowsTheImageReadOnly) {
  edit(PAGE_CALIBRATION);
  selectProbe(2);  // "Tip B": calibration from its image
  TavaConfigEditCalibration& p = page();
  EXPECT_EQ(p._calMode->value(), probe_t::CALMODE_DEFAULT);
  EXPECT_EQ(p._calData->size(), 2);
  EXPECT_FALSE(p._calEdit->active_r());
  EXPECT_FALSE(p._calImport->active_r());
  EXPECT_TRUE(button(" Export")->active_r());
  EXPECT_TRUE(p._calDate->output());
  EXPECT_TRUE(p._calComments->output());
  selectProbe(4);  // "Tip D": blank image
  EXPECT_STREQ(p._calComments->value(), "N/A");
  EXPECT_STREQ(p._channelBrowser->_oscFreq->value(), "N/A");
  EXPECT_FALSE(working().changed());
}

TEST_F(CalibrationPage, SwitchingToTheOscillatorReplacesTheHandMadeTable) {
  edit(PAGE_CALIBRATION);
  choose(page()._calMode, probe_t::CALMODE_DEFAULT);
  EXPECT_TRUE(working().changed());
  EXPECT_EQ(working().probe(0).calMode, probe_t::CALMODE_DEFAULT);
  EXPECT_EQ(clearances(0), (std::vector<double>{0.625, 2.5}));  // the image's two points
  EXPECT_EQ(page()._calData->size(), 2);
  EXPECT_FALSE(page()._calEdit->active_r());
  EXPECT_TRUE(page()._calGain->output());
  choose(page()._calMode, probe_t::CALMODE_USER);
  EXPECT_TRUE(page()._calEdit->active_r());
  EXPECT_FALSE(page()._calGain->output());
}

TEST_F(CalibrationPage, SettingsGoThroughTheirSettersAndCommentsOnlyWhenEdited) {
  edit(PAGE_CALIBRATION);
  working().probeCalComments(0, "stored note");
  TavaConfigEditCalibration& p = page();
  p.show();
  EXPECT_STREQ(p._calComments->value(), "factory cal");  // the image's, not the stored ones
  choose(p._calGain, TavaDemodulator::GAIN_HIGH);
  EXPECT_TRUE(working().changed());
  EXPECT_EQ(working().probe(0).calGain, TavaDemodulator::GAIN_HIGH);
  type(p._calDate, "2025-02-03");
  type(p._calDiscSerialNo, "DISC-10");
  EXPECT_STREQ(working().probe(0).calDate.text(), "2025-02-03");
  EXPECT_STREQ(working().probe(0).calDiscSerialNo.text(), "DISC-10");
  // The shown comments are the image's: they are not stored unasked.
  EXPECT_STREQ(working().probe(0).calComments.text(), "stored note");
  type(p._calComments, "re-checked");
  EXPECT_STREQ(working().probe(0).calComments.text(), "re-checked");
  // Nor is the "N/A" shown for a probe without a valid image.
  selectProbe(4);
  choose(p._calMode, probe_t::CALMODE_USER);
  working().probeCalComments(3, "kept");
  type(p._calDate, "2025-01-01");
  EXPECT_STREQ(p._calComments->value(), "N/A");
  EXPECT_STREQ(working().probe(3).calComments.text(), "kept");
}

TEST_F(CalibrationPage, AStoredAutomaticGainIsNotOverwrittenByAnotherProbesGain) {
  edit(PAGE_CALIBRATION);
  selectProbe(2);  // shows "Tip B"'s medium gain
  working().probeCalMode(2, probe_t::CALMODE_USER);
  working().probeCalGain(2, TavaDemodulator::GAIN_AUTO);  // as a configuration file may hold it
  selectProbe(3);
  EXPECT_EQ(page()._calGain->value(), -1);
  type(page()._calDate, "2025-03-04");
  EXPECT_EQ(working().probe(2).calGain, TavaDemodulator::GAIN_AUTO);
  EXPECT_STREQ(working().probe(2).calDate.text(), "2025-03-04");
}

TEST_F(CalibrationPage, PointsAreAddedEditedAndDeleted) {
  edit(PAGE_CALIBRATION);
  TavaConfigEditCalibration& p = page();
  selectPoint(2);
  set(p._clearance, 1.5);
  set(p._rms, 3);
  set(p._dns, 2.75);
  press(" Add");  // after the selected point
  EXPECT_TRUE(working().changed());
  EXPECT_EQ(clearances(0), (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
  EXPECT_EQ(p._calData->value(), 3);
  EXPECT_DOUBLE_EQ(p._dns->value(), 2.75);

  enter(p._clearance, 5);  // edit: sorted into place, the line stays
  EXPECT_EQ(clearances(0), (std::vector<double>{0.5, 1.0, 2.0, 5.0}));
  EXPECT_EQ(p._calData->value(), 3);
  EXPECT_DOUBLE_EQ(p._clearance->value(), 2.0);

  selectPoint(4);
  press(" Delete");  // the last point: the new last one is selected
  EXPECT_EQ(clearances(0), (std::vector<double>{0.5, 1.0, 2.0}));
  EXPECT_EQ(p._calData->value(), 3);
  press(" Delete");
  press(" Delete");
  press(" Delete");  // the only point: an empty list
  EXPECT_TRUE(clearances(0).empty());
  EXPECT_EQ(p._calData->size(), 0);
  press(" Delete");  // nothing selected: nothing happens
  set(p._clearance, 0.25);
  press(" Add");  // none selected: first
  EXPECT_EQ(clearances(0), (std::vector<double>{0.25}));
}

TEST_F(CalibrationPage, TheUnitIsThePagesOwn) {
  edit(PAGE_CALIBRATION);
  TavaConfigEditCalibration& p = page();
  set(p._clearance, 25.4);
  press(" Add");
  choose(p._clearanceUnitMenu[0], TavaConfig::UNIT_IN);
  EXPECT_EQ(lines()[3], "1.00\t1.50\t1.00");  // 25.4 mm, with the first point's voltages
  EXPECT_STREQ(p._calData->parent()->child(0)->label(), "in");
  EXPECT_STREQ(p._calPlot->xAxis()->title().text(), "Clearance (in)");
  EXPECT_EQ(working().engine().units, TavaConfig::UNIT_MM);
  // A clearance entered in inches is stored in millimetres.
  selectPoint(1);
  enter(p._clearance, 0.5);
  EXPECT_NEAR(working().probe(0).calData[2].clearance, 12.7, 1e-12);  // sorted after 2 mm
  shoot("inches");
  choose(p._clearanceUnitMenu[0], TavaConfig::UNIT_MM);
}

TEST_F(CalibrationPage, ExportThenImportGivesTheSameTable) {
  edit(PAGE_CALIBRATION);
  const std::string path = home.path() + "/tipa.csv";
  dialogs.files.push_back({path});
  press(" Export");
  ASSERT_EQ(dialogs.shown.back(), "choose: Select File for Saving Calibration Data");
  std::ifstream in(path);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, TavaCalibrationCsv::text(working().probe(0)).text());
  EXPECT_FALSE(working().changed());

  selectProbe(3);  // "Tip C", made manual with no table, then imported
  choose(page()._calMode, probe_t::CALMODE_USER);
  for (int i = page()._calData->size(); i > 0; --i)
    press(" Delete");
  dialogs.files.push_back({path});
  press(" Import");
  EXPECT_EQ(dialogs.shown.back(), "choose: Select File with Calibration Data");
  EXPECT_EQ(clearances(2), (std::vector<double>{0.5, 1.0, 2.0}));
  EXPECT_STREQ(working().probe(2).calDate.text(), "2024-01-15");
  EXPECT_STREQ(working().probe(2).calDiscSerialNo.text(), "DISC-9");
  EXPECT_EQ(page()._calData->size(), 3);
}

TEST_F(CalibrationPage, AnImportSortsThePointsOnce) {
  edit(PAGE_CALIBRATION);
  dialogs.files.push_back({writeFile("unsorted.csv", "3,0.3,0.4\n1,0.1,0.2\n2,0.2,0.25\n")});
  press(" Import");
  EXPECT_EQ(clearances(0), (std::vector<double>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(working().probe(0).calData[0].dns, 0.1);
  EXPECT_DOUBLE_EQ(working().probe(0).calData[0].rms, 0.2);
}

// Finite, but beyond what the spinners can show: imported, and shown
// clamped to the clearance spinner's range when selected.
TEST_F(CalibrationPage, HugeImportedClearancesAreShownBounded) {
  edit(PAGE_CALIBRATION);
  dialogs.files.push_back({writeFile("huge.csv", "1e300,0.8,0.9\n-1e300,0.5,0.6\n")});
  press(" Import");
  ASSERT_EQ(page()._calData->size(), 2);
  const double shown[] = {page()._clearance->minimum(), page()._clearance->maximum()};
  for (int line : {1, 2}) {
    selectPoint(line);
    EXPECT_EQ(page()._clearance->value(), shown[line - 1]);
  }
}

TEST_F(CalibrationPage, ABadImportLeavesTheTableWhole) {
  std::string many;
  for (int i = 0; i <= TavaConfig::MAX_COUNT; ++i)
    many += std::to_string(i) + ",1,2\n";
  struct badcase_t {
    std::string path;
    std::string alert;
  };
  const std::string missing = home.path() + "/missing.csv";
  const std::string empty = writeFile("nopoints.csv", "Date,2030\nDisplacement,DNS,RMS\n");
  const std::string tooMany = writeFile("toomany.csv", many);
  std::vector<badcase_t> cases = {
      {missing, "alert: Can not open file " + missing},
      {empty, "alert: No calibration points in file " + empty},
      {tooMany, "alert: More than 4095 calibration points in file " + tooMany},
  };
  // Numbers only in plain or exponent notation, and finite.
  const char* const notations[] = {"nan,0.8,0.9", "inf,0.8,0.9", "0x10,0.8,0.9", "1e999,0.8,0.9", "3.5e3975,0.8,0.9"};
  for (const char* line : notations) {
    const std::string path = writeFile((std::string(line) + ".csv").c_str(), std::string("1,2,3\n") + line + "\n");
    cases.push_back({path, "alert: Can not read file " + path});
  }
  edit(PAGE_CALIBRATION);
  for (const badcase_t& c : cases) {
    SCOPED_TRACE(c.path);
    dialogs.files.push_back({c.path});
    press(" Import");
    EXPECT_EQ(dialogs.shown.back(), c.alert);
    EXPECT_EQ(clearances(0), (std::vector<double>{0.5, 1.0, 2.0}));
    EXPECT_STREQ(working().probe(0).calDate.text(), "2024-01-15");
    EXPECT_FALSE(working().changed());
  }
  dialogs.files.push_back({});  // cancelled: nothing at all
  press(" Import");
  EXPECT_EQ(clearances(0), (std::vector<double>{0.5, 1.0, 2.0}));
}

TEST_F(CalibrationPage, NothingToExportWithoutPoints) {
  edit(PAGE_CALIBRATION);
  for (int i = 0; i < 3; ++i)
    press(" Delete");
  const size_t shown = dialogs.shown.size();
  press(" Export");
  EXPECT_EQ(dialogs.shown.size(), shown);  // not even the file chooser
}

TEST_F(CalibrationPage, AnExportThatCannotBeCreatedSaysSo) {
  edit(PAGE_CALIBRATION);
  const std::string path = home.path() + "/no/such/folder.csv";
  dialogs.files.push_back({path});
  press(" Export");
  EXPECT_EQ(dialogs.shown.back(), "alert: Can not create file " + path);
}

// An import that changes the plot's range: the screen shows the plot as a
// fresh drawing of it does, without the old tic labels and axis titles
// under the new ones.
TEST_F(CalibrationPage, AnImportThatChangesTheRangeRedrawsTheAxes) {
  edit(PAGE_CALIBRATION);
  Fl::flush();
  dialogs.files.push_back({writeFile("wide.csv", "100,15,18\n2000,16,19\n")});
  press(" Import");
  Fl::flush();
  const Fl_Widget* plot = page()._calPlot;
  app().make_current();
  std::vector<unsigned char> screen(size_t(plot->w()) * plot->h() * 3);
  fl_read_image(screen.data(), plot->x(), plot->y(), plot->w(), plot->h());  // what X shows
  const GuiTest::image_t fresh = GuiTest::render(&app());
  int differ = 0;
  for (int y = 0; y < plot->h(); ++y)
    for (int x = 0; x < plot->w(); ++x) {
      const unsigned char* p = &screen[(size_t(y) * plot->w() + x) * 3];
      differ += fl_rgb_color(p[0], p[1], p[2]) != fresh.at(plot->x() + x, plot->y() + y);
    }
  EXPECT_EQ(differ, 0);
}

TEST_F(CalibrationPage, Screenshot) {
  edit(PAGE_CALIBRATION);
  selectPoint(2);
  shoot("filled");
}

}  // namespace
