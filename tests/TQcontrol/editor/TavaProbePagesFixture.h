// The probe pages tested as the operator meets them: the rig configuration
// (two racks, two A/D boards, eight probes) opened from its file, selected
// on the main page and edited through the wizard, with the oscillator
// images its racks would report. Include it first.
#pragma once

#include "TQcontrolTestSupport.h"

#include "TavaConfigEditChannelBrowser.h"
#include "TavaProbeRig.h"

#include <FL/Fl.H>
#include <string>

class ProbePagesTest : public tqcontrol::AppTest {
 protected:
  enum { PAGE_CHANNELS = 4, PAGE_CALIBRATION = 5, PAGE_RELAYS = 6 };

  void SetUp() override {
    tqcontrol::AppTest::SetUp();
    GUI_TEST_NEEDS_DISPLAY();
    rigFile = home.path() + "/rig.cfg";
    TavaConfig rig = probeRig::config();
    ASSERT_TRUE(rig.save(UtilString(rigFile.c_str())));
    app()._doConfigOpen(rigFile.c_str());
    ASSERT_EQ(app().configs(), 1u);
  }

  // The window asks at exit whether to save what OK left changed.
  void TearDown() override {
    if (_app && app().configs() && listed().changed())
      dialogs.choices.push_back(2);  // "No"
    tqcontrol::AppTest::TearDown();
  }

  // Edit of the listed rig, then the wizard's page. The working system is
  // a copy of the listed configuration, with the images of probes 0 and 1
  // as a rack reports them (images are not kept in configuration files).
  void edit(int page) {
    TavaControlApp& w = app();
    w._configBrowser->select(1);
    w._doConfigSelection();
    w._doConfigEdit();
    ASSERT_EQ(w.pageIndex(), 1);
    working().probeOscillator(0, probeRig::image("PRB-100", "factory cal"));
    working().probeOscillator(1, probeRig::image("PRB-101", "spare"));
    for (int i = 0; i < page; ++i)
      w._buttonAccelNext->do_callback();
    ASSERT_EQ(w.subPageIndex(), page);
    pump();
  }
  // OK of the wizard, or Cancel answering whether to discard.
  void ok() { app()._doEditApply(); }
  void cancel(bool discard) {
    if (working().changed())
      dialogs.choices.push_back(discard ? 2 : 1);  // "Yes", "No"
    app()._doEditCancel();
  }

  // Controls set as the user would, with their callback run (set() leaves
  // the spinner's callback to the test).
  static void choose(Fl_Choice* w, int value) {
    w->value(value);
    w->do_callback();
  }
  static void set(Fl_Spinner* w, double value) { w->value(value); }
  static void enter(Fl_Spinner* w, double value) {
    w->value(value);
    w->do_callback();
  }
  static void type(Fl_Input* w, const char* text) {
    w->value(text);
    w->set_changed();
    w->do_callback();
  }
  // A click on a line of a page's probe channel browser.
  static void selectProbe(TavaConfigEditChannelBrowser& browser, int line) {
    browser._probes->select(line);
    browser._probes->do_callback();
  }

  TavaConfig& working() { return app().system(); }
  const TavaConfig& listed() { return *app()._config(0); }
  // Draws what changed and takes a screenshot of the window.
  void shoot(const char* name) {
    app().redraw();
    pump();
    Fl::flush();
    GuiTest::screenshot(&app(), name);
  }

  std::string rigFile;
};
