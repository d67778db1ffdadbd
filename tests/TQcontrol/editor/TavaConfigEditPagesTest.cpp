// The system pages of the configuration editor in the program's window,
// reached through the wizard as a user reaches them: setup, stages,
// components, connections and storage, each editing the working system.
#include "TQcontrolTestSupport.h"

#include "EditorTestSupport.h"
#include "Fl_Utilities.h"

#include <FL/Fl.H>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using tqcontrol::AppTest;
using tqcontrol::Peer;
using tqcontrol::Window;
using editortest::enter;
using editortest::keys;
using editortest::type;

// Each test puts a configuration into the editor with edit(), works the controls of one page and
// reads the result from app().system(). Some changes go through real mouse and key events, others
// through the page's own handlers.
class EditorPages : public AppTest {
 protected:
  // A new configuration in the editor, holding cfg, on editor page n.
  void edit(const TavaConfig& cfg, int n) {
    // Opens the editor on a new configuration first; the next line then replaces its contents by
    // cfg, and the page shown after that fills itself from them.
    app()._doConfigNew();
    app().system() = cfg;
    app()._doPage(1, n);
    pump();
  }
  static std::string line(Fl_Browser* b, int n) {
    // Fl_Browser returns null for a line that does not exist, and a std::string must not be built
    // from null.
    const char* text = b->text(n);
    return text ? text : "";
  }
  static void pick(Fl_Browser* b, int n) {
    // select() alone runs no callback, so the page would not learn of the new selection.
    b->select(n);
    b->do_callback();
  }
  // Clicks a widget in its middle, as the mouse would.
  void click(Fl_Widget* w) { GuiTest::click(&app(), w->x() + w->w() / 2, w->y() + w->h() / 2); }
};

TEST_F(EditorPages, SetupEditsTheWorkingSystem) {
  app()._doConfigNew();
  TavaConfigEditSetup* page = app()._editSetup;
  ASSERT_TRUE(page->visible());
  EXPECT_STREQ(page->_name->value(), app().system().name().text());
  type(page->_name, "Bench test");
  enter(page->_sampleRate, 2000);
  type(page->_engineName, "Demonstrator");
  EXPECT_STREQ(app().system().name().text(), "Bench test");
  // The field counts in thousands: 2000 entered is stored as 2e6.
  EXPECT_EQ(app().system().sampleRate(), 2e6);
  EXPECT_STREQ(app().system().engine().name.text(), "Demonstrator");
  EXPECT_TRUE(app().system().changed());
  EXPECT_TRUE(app()._menuFileSaveAs->active());
}

TEST_F(EditorPages, StagesAddedReorderedDeletedAndDrawn) {
  // One rack, one board and four wired probes; the list starts with a single stage.
  TavaConfig cfg = tqcontrol::configOf("acq1", 1, 1, 4);
  cfg.stageName(0, UtilString("Fan"));
  cfg.stageDiameter(0, 1000);
  cfg.stageBlades(0, 24);
  edit(cfg, 1);
  TavaConfigEditStages* page = app()._editStages;
  TavaSystem& sys = app().system();
  ASSERT_EQ(page->_stages->size(), 1);
  EXPECT_EQ(line(page->_stages, 1), "24\t1000.00\tFan");

  page->_doAddStage();  // a copy of the selected stage, after it, selected
  ASSERT_EQ(sys.numStages(), 2u);
  EXPECT_EQ(page->_stages->value(), 2);
  // Blades and diameter are copied from "Fan", but the name is a default one made from the new
  // position.
  EXPECT_EQ(line(page->_stages, 2), "24\t1000.00\tStage2");
  type(page->_stageName, "Compressor");
  enter(page->_stageDiameter, 600);
  enter(page->_stageBlades, 60);
  // Each entry rewrites the stage's line at once, without a refresh of the page.
  EXPECT_EQ(line(page->_stages, 2), "60\t600.00\tCompressor");
  page->_doAddStage();
  type(page->_stageName, "Turbine");
  enter(page->_stageDiameter, 800);
  ASSERT_EQ(sys.numStages(), 3u);

  // From Fan, Compressor, Turbine to Fan, Turbine, Compressor. The selection moves along with the
  // stage, so the next swap moves Turbine again.
  page->_doSwapStages(-1);  // Turbine before Compressor, still selected
  EXPECT_STREQ(sys.stage(1).name.text(), "Turbine");
  EXPECT_EQ(page->_stages->value(), 2);
  page->_doSwapStages(-1);
  // Turbine is already first here, so the order stays Turbine, Fan, Compressor.
  page->_doSwapStages(-1);  // at the top: nothing
  EXPECT_STREQ(sys.stage(0).name.text(), "Turbine");
  EXPECT_STREQ(sys.stage(1).name.text(), "Fan");

  pick(page->_stages, 3);
  page->_doDeleteStage();  // the last one: the new last is selected
  ASSERT_EQ(sys.numStages(), 2u);
  EXPECT_EQ(page->_stages->value(), 2);

  // Clearance unit: every menu follows, the levels are shown in mils.
  sys.stageAlarms(1, 0.5, 0.6, 2, 2.5, 0.1, 0.2, 0.1, 0.2);
  // The levels were set behind the page's back, so the stage has to be shown again before the unit
  // changes.
  page->_show(1, true);
  page->_clearanceUnitMenu[4]->value(1);
  page->_clearanceUnitMenu[4]->do_callback();
  EXPECT_EQ(sys.engine().units, TavaConfig::UNIT_MIL);
  EXPECT_EQ(page->_clearanceUnitMenu[0]->value(), 1);
  // 0.5 mm / 0.0254 = 19.685 mils.
  EXPECT_NEAR(page->_stageLowAlarm->value(), 19.685, 1e-3);
  enter(page->_stageStaticHysteresis, 10);
  // Entered in mils, stored in millimetres: 10 * 0.0254 = 0.254.
  EXPECT_NEAR(sys.stage(1).staticHysteresis, 0.254, 1e-9);

  // The diameter unit belongs to the page; the offset is shown in degrees.
  page->_diameterUnitMenu->value(1);
  page->_diameterUnitMenu->do_callback();
  // 1000 mm / 25.4 = 39.37 in; only the display changes, the stage keeps its millimetres.
  EXPECT_EQ(line(page->_stages, 2), "24\t39.37\tFan");
  EXPECT_EQ(page->_stagePlot->xAxis()->title(), UtilString("in"));
  enter(page->_stageOprToBlade0, 450);
  // 450 degrees is 2.5 pi = 7.85398 radians. Unlike a probe's radial location, the offset is not
  // wrapped into one turn.
  EXPECT_NEAR(sys.stage(1).oprToBlade0, 7.853981633974483, 1e-12);
  EXPECT_EQ(page->_stageOprToBlade0->value(), 450);
  // Back to the first unit, so that the plot's largest diameter is compared in millimetres below.
  page->_diameterUnitMenu->value(0);
  page->_doDiameterUnit();

  // Drawn: the selected stage last, every stage a curve.
  EXPECT_EQ(page->_stagePlot->curves(), 3u);  // curves are kept
  // The selected stage takes the last curve in use, index 1 with two stages. The cast is needed
  // for the members of curve_t that the plot's general curve type lacks.
  auto* last = static_cast<tavaConfigEditStages::stageplot_t::curve_t*>(page->_stagePlot->curve(1));
  EXPECT_TRUE(last->selected);
  EXPECT_EQ(last->stage, &sys.stage(1));
  EXPECT_EQ(static_cast<tavaConfigEditStages::stageplot_t::curve_t*>(page->_stagePlot->curve(2))->stage, nullptr);
  // The larger of the two stages left: Fan has 1000, Turbine 800.
  EXPECT_DOUBLE_EQ(page->_stagePlot->maxDiameter, 1000);
  Fl::check();
  GuiTest::screenshot(&app(), "stages");
}

// A server's report refreshes the page while a stage's new name is being
// typed: the stage stays selected and, when the field is left, the name
// goes to that stage.
TEST_F(EditorPages, AReportWhileANameIsTypedKeepsItsStage) {
  Peer acq(app());
  acq.greet("acq1", nullptr, 0);
  ASSERT_TRUE(waitFor([&] { return app().manager().server("acq1") != nullptr; }));
  TavaConfig cfg = tqcontrol::configOf("acq1", 1, 1, 4);
  // Two more stages with default names, "Stage1" to "Stage3", so that a name sent to the wrong
  // stage can be told.
  cfg.insertStage(1);
  cfg.insertStage(2);
  edit(cfg, 1);
  TavaConfigEditStages* page = app()._editStages;
  pick(page->_stages, 3);
  // A real click, since the test depends on the keyboard focus being in the field.
  click(page->_stageName);
  ASSERT_EQ(Fl::focus(), page->_stageName);
  keys(&app(), " Turbine");  // after its default name
  acq.send("present 0 1\r\n");
  // Waits until the report has been taken in; otherwise the checks could run before the refresh
  // they are about.
  ASSERT_TRUE(waitFor([&] { return acq.link->present(0) == 1; }));
  EXPECT_EQ(page->_stages->value(), 3);
  // Moving the focus to another field is what sends the typed name. If the refresh had reset the
  // selection, the name would go to another stage.
  click(page->_stageBlades);  // leaves the name field
  EXPECT_STREQ(app().system().stage(2).name.text(), "Stage3 Turbine");
  EXPECT_STREQ(app().system().stage(0).name.text(), "Stage1");
  // The text after the last tab is the name column.
  EXPECT_EQ(line(page->_stages, 3).substr(line(page->_stages, 3).rfind('\t') + 1), "Stage3 Turbine");
}

// A name beginning with '@' is no formatting code of the list: "@C1@lBig"
// is not drawn large in red (colour index 1), but as its own characters.
TEST_F(EditorPages, ListsShowNamesAsTheyStand) {
  TavaConfig cfg = tqcontrol::configOf("acq1", 1, 1, 4);
  cfg.insertStage(1);
  cfg.stageName(1, UtilString("@C1@lBig"));
  edit(cfg, 1);
  const Fl_Browser* list = app()._editStages->_stages;
  Fl::check();
  const GuiTest::image_t image = GuiTest::render(&app());
  int red = 0, text = 0;
  // Two pixels are left out on each side, so that the list's frame is not counted.
  for (int y = list->y() + 2; y < list->y() + list->h() - 2; ++y)
    for (int x = list->x() + 2; x < list->x() + list->w() - 2; ++x) {
      // Each comparison adds 0 or 1, so the sums are pixel counts.
      red += image.at(x, y) == GuiTest::rgbOf(FL_RED);
      text += image.at(x, y) == GuiTest::rgbOf(list->textcolor());
    }
  EXPECT_EQ(red, 0);
  // Without this the test would pass on an empty list, which has no red pixels either.
  EXPECT_GT(text, 0);
  GuiTest::screenshot(&app(), "at-names");
}

// The add buttons as drawn: the components page's " Add @DnArrow" (with
// its leading space) and the stages page's Add icon flattened on the button
// colour like Delete's (no alpha channel left to blend).
TEST_F(EditorPages, AddButtons) {
  EXPECT_STREQ(app()._editComponents->_rackAdd->label(), " Add @DnArrow");
  EXPECT_STREQ(app()._editComponents->_daqAdd->label(), " Add @DnArrow");
  for (const Fl_Button* b : {app()._editStages->_stageAdd, app()._editStages->_stageDelete}) {
    ASSERT_NE(b->image(), nullptr) << b->label();
    // Three bytes a pixel, red, green and blue; an image with an alpha channel would have four.
    EXPECT_EQ(b->image()->d(), 3) << b->label();
  }
}

TEST_F(EditorPages, DeletingTheOnlyStageDoesNothing) {
  // A default configuration has one stage. A configuration keeps at least that one here, so the
  // delete handler must leave it alone.
  edit(TavaConfig(), 1);
  app()._editStages->_doDeleteStage();
  EXPECT_EQ(app().system().numStages(), 1u);
}

TEST_F(EditorPages, ComponentsAddedMovedAndRemoved) {
  // "acq1" is a linked server, while the names added below are known by name only; the lists tell
  // them apart by "Yes" and "*No*".
  Peer acq(app());
  acq.greet("acq1", nullptr, 0);
  ASSERT_TRUE(waitFor([&] { return app().manager().server("acq1") != nullptr; }));
  edit(TavaConfig(), 2);
  TavaConfigEditComponents* page = app()._editComponents;
  TavaSystem& sys = app().system();

  type(page->_serverName, "rack1");
  page->_doServerUseOffline();
  page->_doServerUseOffline();  // the same name again: still one entry
  type(page->_serverName, "acq2");
  page->_doServerUseOffline();
  // The linked "acq1", then "rack1" and "acq2" in the order they were added; the picks below count
  // on these lines.
  ASSERT_EQ(page->_servers->size(), 3);
  EXPECT_EQ(line(page->_servers, 1), "acq1\tYes\t0") << "linked, no amplifier reported";
  EXPECT_EQ(line(page->_servers, 2), "rack1\t*No*\t12");

  pick(page->_servers, 2);
  EXPECT_TRUE(page->_rackAdd->active());
  page->_doRackAdd();
  EXPECT_EQ(line(page->_racks, 1), "Rack1\t*No*\track1");
  EXPECT_FALSE(page->_rackAdd->active()) << "a server is a rack once";
  // Being a rack does not keep a server from being added as an acquisition system as well.
  EXPECT_TRUE(page->_daqAdd->active());

  pick(page->_servers, 1);
  page->_doDaqAdd();
  // The first system becomes the master, marked "MS"; the next one gets "S".
  EXPECT_EQ(line(page->_daqs, 1), "Daq1\tYes\tMS\tacq1");
  pick(page->_servers, 3);
  page->_doDaqAdd();
  EXPECT_EQ(line(page->_daqs, 2), "Daq2\t*No*\tS\tacq2");
  // There is one master at a time: giving the role to Daq2 takes it from Daq1, whose line must
  // change too.
  page->_daqIsMaster->value(1);
  page->_doDaqIsMaster();
  EXPECT_EQ(line(page->_daqs, 1), "Daq1\tYes\tS\tacq1");
  EXPECT_EQ(line(page->_daqs, 2), "Daq2\t*No*\tMS\tacq2");

  EXPECT_FALSE(page->_daqSwap[1]->active()) << "down on the last row";
  // Moves the selected second system up, so acq2 comes before acq1, and the button for moving up
  // closes.
  page->_doDaqSwap(-1);
  EXPECT_STREQ(sys.daq(0).hostName.text(), "acq2");
  EXPECT_EQ(page->_daqs->value(), 1) << "the moved system stays selected";
  EXPECT_FALSE(page->_daqSwap[0]->active());

  type(page->_daqName, "");
  pick(page->_racks, 1);
  type(page->_rackName, "Left");
  EXPECT_EQ(line(page->_racks, 1), "Left\t*No*\track1");
  // An emptied name is shown as the default made from the position, not as a blank column.
  type(page->_rackName, "");
  EXPECT_EQ(line(page->_racks, 1), "Rack1\t*No*\track1");

  Fl::check();
  GuiTest::screenshot(&app(), "components");

  pick(page->_daqs, 2);
  page->_doDaqDelete();
  EXPECT_EQ(sys.numDaqs(), 1u);
  EXPECT_EQ(page->_daqs->value(), 1) << "the new last system is selected";
  page->_doRackDelete();
  EXPECT_EQ(sys.numRacks(), 0u);
  EXPECT_EQ(page->_racks->value(), 0);

  // Ends the link of acq1. The system left in the list, acq2, never had one and stays listed as
  // "*No*".
  acq.hangUp();
  ASSERT_TRUE(waitFor([&] { return app().manager().server("acq1") == nullptr; }));
  page->show();
  EXPECT_EQ(line(page->_daqs, 1), "Daq1\t*No*\tMS\tacq2");
}

TEST_F(EditorPages, ConnectionsWiredSinglyAndAllAtOnce) {
  TavaConfig cfg = tqcontrol::configOf("acq1", 1, 2, 0);
  edit(cfg, 3);
  TavaConfigEditConnections* page = app()._editConnections;
  TavaSystem& sys = app().system();
  ASSERT_EQ(page->racks().size(), 1u);
  ASSERT_EQ(page->daqs().size(), 2u);

  // The first click only selects an end: the button stays pressed until an end on the other side
  // is clicked.
  click(page->racks()[0].buttons[3]);
  EXPECT_TRUE(page->racks()[0].buttons[3]->value());
  click(page->daqs()[1].buttons[2]);
  // Input 2 of the second board is channel 1 * 4 + 2 = 6.
  EXPECT_EQ(sys.probe(3).channelIndex, 6u);
  // A finished wire releases both buttons, so the next click starts a new one.
  EXPECT_FALSE(page->racks()[0].buttons[3]->value());
  EXPECT_FALSE(page->daqs()[1].buttons[2]->value());

  click(page->daqs()[0].buttons[1]);  // the other order: board first
  click(page->racks()[0].buttons[0]);
  EXPECT_EQ(sys.probe(0).channelIndex, 1u);
  click(page->daqs()[0].buttons[1]);  // a second probe takes the input
  click(page->racks()[0].buttons[5]);
  EXPECT_EQ(sys.probe(5).channelIndex, 1u);
  // An input feeds one probe only, so probe 0 loses it when probe 5 takes input 1.
  EXPECT_EQ(sys.probe(0).channelIndex, TavaConfig::NONE);

  click(page->racks()[0].buttons[3]);  // a wired end: unwired, stays selected
  // Probe 3 was wired to channel 6. The click frees it and makes it the first end of a new wire.
  EXPECT_EQ(sys.probe(3).channelIndex, TavaConfig::NONE);
  EXPECT_TRUE(page->racks()[0].buttons[3]->value());
  Fl::check();
  GuiTest::screenshot(&app(), "one-wire");

  // Fills up what is free and leaves existing wires alone. Probe 5 still holds input 1, so probe 0
  // takes input 0 and probe 2 gets input 3 instead of 2.
  page->_doConnectAll();
  for (index_t p : {0u, 1u, 2u, 3u, 4u, 6u, 7u})
    EXPECT_NE(sys.probe(p).channelIndex, TavaConfig::NONE) << p;
  EXPECT_EQ(sys.probe(0).channelIndex, 0u);
  EXPECT_EQ(sys.probe(2).channelIndex, 3u);
  EXPECT_EQ(sys.probe(8).channelIndex, TavaConfig::NONE) << "eight inputs, eight wires";
  EXPECT_EQ(sys.numActives(), 8u);
  Fl::check();
  GuiTest::screenshot(&app(), "connected");
  page->_doDisconnectAll();
  EXPECT_EQ(sys.numActives(), 0u);
}

TEST_F(EditorPages, ConnectionsCanvasSizeAndAbsentSlots) {
  Peer rack(app());
  rack.greet("rack1", nullptr, 0);
  // Slot 5 is reported absent, the other eleven present.
  for (int slot = 0; slot < 12; ++slot)
    rack.send("present " + std::to_string(slot) + (slot == 5 ? " 0\r\n" : " 1\r\n"));
  ASSERT_TRUE(waitFor([&] {
    auto* link = app().manager().server("rack1");
    // The count reaches 11 only when the reports of all the present slots are in.
    return link && link->present() == 11;
  }));
  TavaConfig cfg;
  cfg.insertRack(0, "rack1");
  cfg.insertRack(1, "rack2");
  cfg.insertDaq(0, "acq1");
  cfg.insertDaq(1, "acq2");
  // The absent slot has a wire, and its button must be closed nevertheless.
  cfg.probeChannel(5, 0);
  edit(cfg, 3);
  TavaConfigEditConnections* page = app()._editConnections;
  const Fl_Widget* canvas = page->_canvas;
  EXPECT_EQ(canvas->w(), 550);
  EXPECT_EQ(canvas->h(), 400);
  // Measured from the canvas, so the check does not depend on where the page or its scrolling puts
  // it.
  EXPECT_EQ(page->racks()[1].ui->x() - canvas->x(), 285);
  EXPECT_EQ(page->daqs()[1].ui->x() - canvas->x(), 337);
  EXPECT_FALSE(page->racks()[0].buttons[5]->active()) << "reported absent";
  EXPECT_TRUE(page->racks()[0].buttons[4]->active());
  EXPECT_TRUE(page->racks()[1].buttons[5]->active()) << "rack2 has no link";
}

TEST_F(EditorPages, StorageEditsTheWorkingSystem) {
  edit(tqcontrol::configOf("acq1", 1, 1, 4), 7);
  TavaConfigEditStorage* page = app()._editStorage;
  enter(page->_fullRateInterval, 60);
  // An interval of 60 gives 720 files: the count is stored, not the interval entered.
  EXPECT_EQ(app().system().storage().fullRateNumFiles, 720);
  EXPECT_NE(std::string(page->_daqServerDisplay->text(1)).find("Daq1\tacq1\t4\t"), std::string::npos);
}

// Values no spinner can show, as a file or a server may bring them: each
// page shows them bounded (clamped to the spinner's range) and its arrows
// still step.
TEST_F(EditorPages, HugeAndNonFiniteValuesAreShownBounded) {
  // One spinner to test: store puts a value into the configuration without passing the spinner,
  // spinner finds the widget again on its page. Plain function pointers suffice, as the lambdas
  // capture nothing.
  struct field_t {
    const char* name;
    int page;
    void (*store)(TavaConfig&, double);
    Fl_Spinner* (*spinner)(Window&);
  };
  const field_t fields[] = {
      {"setup, max update interval", 0, [](TavaConfig& c, double v) { c.lowSpeedUpdate(v); },
       [](Window& w) { return w._editSetup->_lowSpeedUpdate; }},
      {"setup, sampling rate", 0, [](TavaConfig& c, double v) { c.sampleRate(v); },
       [](Window& w) { return w._editSetup->_sampleRate; }},
      {"setup, maximum speed", 0,
       [](TavaConfig& c, double v) {
         // The engine is set as a whole, so a copy is changed and written back; the other fields
         // keep their values.
         TavaConfig::engine_t e = c.engine();
         e.maximumSpeed = v;
         c.engine(e);
       },
       [](Window& w) { return w._editSetup->_maximumSpeed; }},
      {"stages, diameter", 1, [](TavaConfig& c, double v) { c.stageDiameter(0, v); },
       [](Window& w) { return w._editStages->_stageDiameter; }},
      {"stages, low clearance alarm", 1, [](TavaConfig& c, double v) { c.stageAlarms(0, v, 0, 0, 0, 0, 0, 0, 0); },
       [](Window& w) { return w._editStages->_stageLowAlarm; }},
      {"storage, manual disk usage", 7,
       [](TavaConfig& c, double v) {
         TavaConfig::storage_t st = c.storage();
         st.manualDiskUsage = v;
         c.storage(st);
       },
       [](Window& w) { return w._editStorage->_manualDiskUsage; }},
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {1e300, -1e300, std::nan(""), inf, -inf};
  app()._doConfigNew();
  for (const field_t& f : fields) {
    for (double v : values) {
      SCOPED_TRACE(std::string(f.name) + " = " + std::to_string(v));
      // A fresh configuration for each value, so that an extreme one left in another field cannot
      // disturb the case.
      TavaConfig cfg = tqcontrol::configOf("acq1", 1, 1, 4);
      f.store(cfg, v);
      app().system() = cfg;
      app()._doPage(1, f.page);  // the page fills its spinners
      pump();
      Fl_Spinner* s = f.spinner(app());
      // A closed spinner ignores the mouse, and the range checks after the click would then prove
      // nothing.
      ASSERT_TRUE(s->active_r());
      // NaN as the minimum; an open-ended range ends where a spinner shows digits.
      const double shown = v > 0 ? std::min(s->maximum(), Fl_Utilities::SPINNER_SHOWN_MAX) : s->minimum();
      EXPECT_EQ(s->value(), shown);
      // Child 0 of an Fl_Spinner is its input field. 1e300 written out in digits would run to some
      // 300 characters.
      EXPECT_LE(std::strlen(static_cast<Fl_Input*>(s->child(0))->value()), 20u);
      // Three pixels in from the lower right corner. At the minimum the step has nowhere to go,
      // and the value must still stay within the range.
      GuiTest::click(&app(), s->x() + s->w() - 3, s->y() + s->h() - 3);  // its lower arrow
      EXPECT_GE(s->value(), s->minimum());
      EXPECT_LE(s->value(), s->maximum());
    }
  }
}

TEST_F(EditorPages, ScreenshotsOfTheFilledPages) {
  TavaConfig cfg = tqcontrol::configOf("acq1", 1, 1, 4);
  cfg.name(UtilString("Demonstrator"));
  cfg.stageName(0, UtilString("Fan"));
  cfg.stageDiameter(0, 1000);
  cfg.stageBlades(0, 24);
  cfg.insertStage(1);
  cfg.stageName(1, UtilString("Compressor"));
  cfg.stageDiameter(1, 640);
  cfg.stageBlades(1, 60);
  for (index_t p = 0; p < 4; ++p) {
    cfg.probeStage(p, p < 2 ? 0 : 1);
    // Spreads the probes around the casing at 20, 115, 210 and 305 degrees, stored in radians.
    cfg.probePosition(p, (p * 95.0 + 20) * 3.141592653589793 / 180, 10, 0);
  }
  TavaConfig::maintainer_t m = cfg.maintainer();
  m.name = "R. Engineer";
  m.notes = "Probes re-calibrated after the March overhaul.";
  cfg.maintainer(m);
  Peer acq(app());
  acq.greet("acq1", nullptr, 0);
  // 200 * 2^30 and 4 * 2^30, so that the storage page has large figures to show.
  acq.send("storage 214748364800 4294967296\r\n");
  ASSERT_TRUE(waitFor([&] { return app().manager().server("acq1") != nullptr; }));
  edit(cfg, 0);
  // The index is the editor's page number. The null entries are pages passed over here, so the
  // names must keep their places.
  const char* names[] = {"setup", "stages", "components", "connections", nullptr, nullptr, nullptr, "storage"};
  for (int n = 0; n < 8; ++n) {
    if (!names[n])
      continue;
    app()._doPage(1, n);
    // Only marks the line for the picture; no callback runs.
    if (n == 2)
      app()._editComponents->_servers->select(1);
    Fl::check();
    GuiTest::screenshot(&app(), names[n]);
  }
}

}  // namespace
