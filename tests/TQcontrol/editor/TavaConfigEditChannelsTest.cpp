// The channels page through the wizard: every control writes the working
// system through its setter and marks it changed, OK keeps and Cancel
// discards, the alarm rows in the window's alarm colours, a laser probe
// set back, lengths in the configuration's unit.
#include "TavaProbePagesFixture.h"

#include "TavaConfigEditChannels.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using probe_t = TavaConfig::probe_t;

// The tests act on the controls of app()'s channels page and compare with working(), the system
// being edited, or with listed(), which holds what OK has kept.
class ChannelsPage : public ProbePagesTest {
 protected:
  TavaConfigEditChannels& page() { return *app()._editChannels; }
  // Hides the fixture's selectProbe(), which also takes the browser; hence the qualified call.
  void selectProbe(int line) { ProbePagesTest::selectProbe(*page()._channelBrowser, line); }
};

TEST_F(ChannelsPage, ShowsTheFirstProbeInTheConfigurationsUnit) {
  edit(PAGE_CHANNELS);
  TavaConfigEditChannels& p = page();
  EXPECT_EQ(p._channelBrowser->_probes->size(), 8);
  EXPECT_STREQ(p._name->value(), "Tip A");
  EXPECT_EQ(p._stage->value(), 1);
  EXPECT_STREQ(p._stage->text(), "Compressor");
  EXPECT_EQ(p._stage->menu()[3].text, nullptr);  // three stages, then the end mark
  EXPECT_EQ(p._overrideAlarms->value(), 0);
  EXPECT_DOUBLE_EQ(p._highAlarm->value(), 3.5);
  // The probe uses its stage's alarm levels, so the rows show them but cannot be edited until the
  // override is on.
  EXPECT_FALSE(p._lowAlarm->active_r());
  EXPECT_TRUE(p._channelEdit->active());
  // Filling the controls must not count as an edit, or merely opening the page would mark the
  // configuration changed.
  EXPECT_FALSE(working().changed());
}

// One control of the page: what to do, and what the probe (or its channel)
// must hold afterwards.
struct controlcase_t {
  // Names the case in the trace of a failure.
  const char* name;
  std::function<void(TavaConfigEditChannels&)> act;
  std::function<void(const TavaConfig&)> check;
};

// Each case opens the editor afresh and cancels it at the end, so no case sees the edits of
// another and changed() can only come from the control under test. The wrapped angle is entered in
// degrees and stored in radians: 370 becomes 10 degrees, about 0.1745.
TEST_F(ChannelsPage, EveryControlWritesThroughItsSetterAndMarksChanged) {
  const double pi = 3.141592653589793;
  const std::vector<controlcase_t> cases = {
      {"name", [](auto& p) { type(p._name, "Blade Tip"); },
       [](const TavaConfig& c) { EXPECT_STREQ(c.probe(0).name.text(), "Blade Tip"); }},
      {"type", [](auto& p) { choose(p._type, probe_t::TYPE_LASER); },
       [](const TavaConfig& c) { EXPECT_EQ(c.probe(0).type, probe_t::TYPE_LASER); }},
      {"stage", [](auto& p) { choose(p._stage, 2); },
       [](const TavaConfig& c) {
         EXPECT_EQ(c.probe(0).stageIndex, 2u);
         EXPECT_DOUBLE_EQ(c.probe(0).highAlarm, 4.5);  // follows the new stage's levels
       }},
      {"radial location wraps", [](auto& p) { enter(p._radialPosition, 370); },
       [&](const TavaConfig& c) { EXPECT_NEAR(c.probe(0).radialPosition, 10 * pi / 180, 1e-12); }},
      {"setback", [](auto& p) { enter(p._setBack, 1.5); },
       [](const TavaConfig& c) { EXPECT_DOUBLE_EQ(c.probe(0).setBack, 1.5); }},
      {"axial location", [](auto& p) { enter(p._axialPosition, 120.25); },
       [](const TavaConfig& c) { EXPECT_DOUBLE_EQ(c.probe(0).axialPosition, 120.25); }},
      {"oscillator", [](auto& p) { choose(p._osc, TavaDemodulator::OSC_REDUCED); },
       [](const TavaConfig& c) { EXPECT_EQ(c.probe(0).demodulator.osc, TavaDemodulator::OSC_REDUCED); }},
      {"AC", [](auto& p) { choose(p._ac, TavaDemodulator::AC_SLOW); },
       [](const TavaConfig& c) { EXPECT_EQ(c.probe(0).demodulator.ac, TavaDemodulator::AC_SLOW); }},
      {"gain", [](auto& p) { choose(p._gain, TavaDemodulator::GAIN_LOW); },
       [](const TavaConfig& c) { EXPECT_EQ(c.probe(0).demodulator.gain, TavaDemodulator::GAIN_LOW); }},
      {"bandwidth", [](auto& p) { choose(p._filter, TavaDemodulator::FILTER_90K); },
       [](const TavaConfig& c) { EXPECT_EQ(c.probe(0).demodulator.filter, TavaDemodulator::FILTER_90K); }},
      {"A/D range of the probe's channel, coupling kept", [](auto& p) { choose(p._range, 2); },
       [](const TavaConfig& c) {
         EXPECT_EQ(c.channel(0).range, TavaConfig::channel_t::RANGE_2_5V);
         // Range and coupling belong to the same channel, so writing the one could lose the other.
         EXPECT_EQ(c.channel(0).coupling, TavaConfig::channel_t::COUPLING_DC);
       }},
      {"override keeps the shown levels as the probe's own",
       [](auto& p) {
         // Setting the value of an FLTK button runs no callback; do_callback() stands for the
         // user's click.
         p._overrideAlarms->value(1);
         p._overrideAlarms->do_callback();
       },
       [](const TavaConfig& c) {
         // The probe no longer follows its stage, but starts from the level that was on show, 3.5,
         // and not from zero.
         EXPECT_FALSE(c.probe(0).stageAlarms);
         EXPECT_DOUBLE_EQ(c.probe(0).highAlarm, 3.5);
       }},
      {"unit", [](auto& p) { choose(p._clearanceUnitMenu[7], TavaConfig::UNIT_MIL); },
       [](const TavaConfig& c) { EXPECT_EQ(c.engine().units, TavaConfig::UNIT_MIL); }},
  };
  for (const controlcase_t& c : cases) {
    SCOPED_TRACE(c.name);
    edit(PAGE_CHANNELS);
    // Guards the check after act(): a system already marked would let a control that marks nothing
    // pass.
    ASSERT_FALSE(working().changed());
    c.act(page());
    EXPECT_TRUE(working().changed());
    EXPECT_TRUE(app()._menuFileSave->active());
    c.check(working());
    // Discards the edit and leaves the wizard, so the next edit() starts from the listed
    // configuration again.
    cancel(true);
    ASSERT_EQ(app().pageIndex(), 0);
  }
}

TEST_F(ChannelsPage, EachAlarmLevelOfAnOverridingProbe) {
  edit(PAGE_CHANNELS);
  TavaConfigEditChannels& p = page();
  p._overrideAlarms->value(1);
  p._overrideAlarms->do_callback();
  // In the order of probe_t::alarmLevels, since the index i serves both below.
  Fl_Spinner* const levels[8] = {p._lowAlarm,      p._lowWarning,  p._highWarning,    p._highAlarm,
                                 p._staticWarning, p._staticAlarm, p._dynamicWarning, p._dynamicAlarm};
  // Eight different values, 0.1 to 0.8, so that two rows mixed up would show.
  for (int i = 0; i < 8; ++i)
    enter(levels[i], 0.1 * (i + 1));
  // A loop of its own, after the last entry, so that a row overwriting one entered earlier is
  // noticed too.
  for (int i = 0; i < 8; ++i)
    EXPECT_DOUBLE_EQ(working().probe(0).alarmLevels[i], 0.1 * (i + 1)) << i;
  // Back to the stage's levels: the rows show them again.
  p._overrideAlarms->value(0);
  p._overrideAlarms->do_callback();
  EXPECT_TRUE(working().probe(0).stageAlarms);
  // The high alarm row held the probe's own 0.4 (i = 3) until now; 3.5 is the stage's level.
  EXPECT_DOUBLE_EQ(p._highAlarm->value(), 3.5);
  EXPECT_FALSE(p._highAlarm->active_r());
}

TEST_F(ChannelsPage, OkKeepsAndCancelDiscards) {
  edit(PAGE_CHANNELS);
  type(page()._name, "Kept");
  ok();
  EXPECT_EQ(app().pageIndex(), 0);
  // After OK the edit is found in the listed configuration, not just in the working one.
  EXPECT_STREQ(listed().probe(0).name.text(), "Kept");
  EXPECT_TRUE(listed().changed());

  edit(PAGE_CHANNELS);
  type(page()._name, "Dropped");
  cancel(false);  // "No": the editor stays open
  EXPECT_EQ(app().pageIndex(), 1);
  cancel(true);
  EXPECT_EQ(app().pageIndex(), 0);
  // The listed name is still the one from the first round, so the second round worked on something
  // apart from it.
  EXPECT_STREQ(listed().probe(0).name.text(), "Kept");
}

TEST_F(ChannelsPage, RenamingShowsTheNewNameInTheBrowser) {
  edit(PAGE_CHANNELS);
  selectProbe(6);
  EXPECT_STREQ(page()._name->value(), "Tip F");
  type(page()._name, "Renamed");
  EXPECT_STREQ(working().probe(13).name.text(), "Renamed");
  EXPECT_STREQ(page()._channelBrowser->_probes->text(6), "2:01\t2:1\tRenamed");
  // The line's text is replaced in place; the selection must not jump while the user edits the
  // probe.
  EXPECT_EQ(page()._channelBrowser->_probes->value(), 6);
}

TEST_F(ChannelsPage, AlarmRowsShowTheWindowsAlarmColours) {
  edit(PAGE_CHANNELS);
  // With the override on, the rows are active when the window is rendered.
  page()._overrideAlarms->value(1);
  page()._overrideAlarms->do_callback();
  shoot("override");
  const GuiTest::image_t image = GuiTest::render(&app());
  // Same order as levels below, as both are read with the same index.
  const Fl_Color colours[8] = {tavaControlApp::lowAlarmColor(),      tavaControlApp::lowWarningColor(),
                               tavaControlApp::highWarningColor(),   tavaControlApp::highAlarmColor(),
                               tavaControlApp::staticWarningColor(), tavaControlApp::staticAlarmColor(),
                               tavaControlApp::dynamicWarningColor(), tavaControlApp::dynamicAlarmColor()};
  Fl_Spinner* const levels[8] = {page()._lowAlarm,      page()._lowWarning,  page()._highWarning,
                                 page()._highAlarm,     page()._staticWarning, page()._staticAlarm,
                                 page()._dynamicWarning, page()._dynamicAlarm};
  for (int i = 0; i < 8; ++i) {
    // Left of the spinner, right of the row's label.
    const Fl_Widget* spinner = levels[i];
    // Samples one pixel, three to the left of the spinner at half its height, where the row's own
    // colour shows.
    EXPECT_EQ(image.at(spinner->x() - 3, spinner->y() + spinner->h() / 2), GuiTest::rgbOf(colours[i])) << i;
  }
}

TEST_F(ChannelsPage, ALaserProbeCanBeSetBackToCapacitance) {
  edit(PAGE_CHANNELS);
  TavaConfigEditChannels& p = page();
  // A laser probe closes the other controls checked here. The type menu has to stay open, as it is
  // the way back.
  choose(p._type, probe_t::TYPE_LASER);
  EXPECT_FALSE(p._name->active_r());
  EXPECT_FALSE(p._stage->active_r());
  EXPECT_FALSE(p._osc->active_r());
  EXPECT_FALSE(p._range->active_r());
  EXPECT_TRUE(p._type->active_r());
  shoot("laser");
  choose(p._type, probe_t::TYPE_CAPACITANCE);
  EXPECT_EQ(working().probe(0).type, probe_t::TYPE_CAPACITANCE);
  EXPECT_TRUE(p._name->active_r());
  EXPECT_TRUE(p._osc->active_r());
}

TEST_F(ChannelsPage, UnitMenusFollowTheConfigurationAndEachOther) {
  edit(PAGE_CHANNELS);
  TavaConfigEditChannels& p = page();
  enter(p._setBack, 1);
  // One of the unit menus stands for all: a choice in it goes to the configuration's unit, and the
  // others follow.
  choose(p._clearanceUnitMenu[4], TavaConfig::UNIT_MIL);
  for (Fl_Choice* menu : p._clearanceUnitMenu)
    EXPECT_EQ(menu->value(), TavaConfig::UNIT_MIL);
  // 1 mm is 1 / 0.0254 = 39.3701 mils. The tolerance is half a step of the last decimal shown.
  EXPECT_NEAR(p._setBack->value(), 39.37, 0.005);  // the spinner's two decimals
  // 3.5 mm, about 137.80 mils: the alarm rows are converted as well, though they are closed.
  EXPECT_NEAR(p._highAlarm->value(), 3.5 / 0.0254, 0.005);
  // A length entered in mils is stored in millimetres.
  enter(p._axialPosition, 1000);
  // 1000 mils * 0.0254 = 25.4 mm; the stored unit does not change with the displayed one.
  EXPECT_NEAR(working().probe(0).axialPosition, 25.4, 1e-9);
  ok();
  edit(PAGE_CHANNELS);
  // The unit is part of the configuration, so OK keeps it and a newly opened page shows it.
  EXPECT_EQ(page()._clearanceUnitMenu[9]->value(), TavaConfig::UNIT_MIL);
  cancel(true);
}

TEST_F(ChannelsPage, TheRadialLocationShowsWrappedOnceShownAgain) {
  edit(PAGE_CHANNELS);
  enter(page()._radialPosition, 370);
  EXPECT_DOUBLE_EQ(page()._radialPosition->value(), 370);  // as typed, until shown again
  // Selecting the same line fills the controls from the stored angle, which was wrapped on entry:
  // 370 - 360 = 10.
  selectProbe(1);
  EXPECT_NEAR(page()._radialPosition->value(), 10, 1e-9);
}

TEST_F(ChannelsPage, ARefreshKeepsWhatTheUserIsTyping) {
  edit(PAGE_CHANNELS);
  Fl_Input* name = page()._name;
  name->take_focus();
  name->value("Half typ");
  // value() leaves an FLTK input unmarked, whereas typing marks it; the flag is set by hand to
  // look like a user's half-finished entry.
  name->set_changed();
  page().show();  // as a server's report of amplifiers or oscillators does
  EXPECT_STREQ(name->value(), "Half typ");
  // The refresh must neither overwrite the text nor send it early.
  EXPECT_STREQ(working().probe(0).name.text(), "Tip A");
  page()._channelBrowser->_probes->take_focus();  // leaving the field sends it
  EXPECT_STREQ(working().probe(0).name.text(), "Half typ");
}

// A setback no spinner can show, as a file may bring it: shown clamped to
// the spinner's range (NaN as its minimum).
TEST_F(ChannelsPage, HugeAndNonFiniteSetbacksAreShownBounded) {
  edit(PAGE_CHANNELS);
  const double inf = std::numeric_limits<double>::infinity();
  Fl_Spinner* setBack = page()._setBack;
  for (double v : {1e300, -1e300, std::nan(""), inf, -inf}) {
    SCOPED_TRACE(v);
    // Goes past the spinner, whose range would bound the value before it reached the probe.
    working().probePosition(0, 0, 0, v);
    page().show();
    // A comparison with NaN is false, so NaN takes the minimum like the negative values; 1e300 and
    // inf take the maximum.
    EXPECT_EQ(setBack->value(), v > 0 ? setBack->maximum() : setBack->minimum());
  }
}

TEST_F(ChannelsPage, WithoutActiveProbesTheColumnIsClosed) {
  edit(PAGE_CHANNELS);
  // Runs through the eight active probes, slots 0 to 3 of both racks: n = 5 gives 1 * 12 + 1 = 13.
  for (index_t n = 0; n < 8; ++n)
    working().probeChannel((n / 4) * 12 + n % 4, TavaConfig::NONE);
  page().show();
  EXPECT_EQ(page()._channelBrowser->_probes->size(), 0);
  // With no probe to write to, the whole column is closed, and its fields are emptied instead of
  // keeping the last probe's values.
  EXPECT_FALSE(page()._channelEdit->active());
  EXPECT_STREQ(page()._name->value(), "");
  EXPECT_STREQ(page()._channelBrowser->_probeSerialNo->value(), "N/A");
}

TEST_F(ChannelsPage, Screenshot) {
  edit(PAGE_CHANNELS);
  selectProbe(2);
  shoot("filled");
}

}  // namespace
