// The setup page on its own: every group of settings written through its
// setter, the clips of the processing settings, the advanced defaults,
// the time fields, and the password change window driven as a user would.
#include "GuiTest.h"

#include "EditorTestSupport.h"
#include "TavaConfigEditSetup.h"
#include "TavaLocalTime.h"
#include "TavaPasswordEntry.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>

namespace {

using editortest::enter;
using editortest::type;

// Counts the change hook's runs.
class CountingConfig : public TavaConfig {
 public:
  int changes = 0;

 protected:
  void _onChange() override { ++changes; }
};

// The page is created while the window is collecting children, so the window owns it and deletes
// it. cfg is declared before the window and is therefore destroyed after it, which keeps the
// page's configuration alive for the page's whole life.
class SetupPage : public testing::Test {
 protected:
  CountingConfig cfg;
  Fl_Double_Window window{960, 720};
  TavaConfigEditSetup* page = nullptr;

  void SetUp() override {
    GUI_TEST_NEEDS_DISPLAY();
    window.begin();
    page = new TavaConfigEditSetup(0, 105, 960, 615);
    window.end();
    // This overload binds the configuration. The show() without an argument reloads the fields
    // from the bound configuration, so the tests call it after changing cfg directly.
    page->show(&cfg);
    window.show();
    page->show();
    Fl::check();
  }
};

// The cases run in order against one configuration, so the values checked after the loop are those
// left by each spinner's last entry: 0.2 raised to 0.5, and 0.3 taken as typed.
TEST_F(SetupPage, ProcessingSettingsAreClippedAndWrittenTogether) {
  const struct {
    Fl_Spinner* TavaConfigEditSetup::*spinner;
    double typed, shown;
  } cases[] = {
      {&TavaConfigEditSetup::_lowSpeedUpdate, 5, 4},     {&TavaConfigEditSetup::_lowSpeedUpdate, 0.2, 0.5},
      {&TavaConfigEditSetup::_minUpdateInterval, 0, 0.01}, {&TavaConfigEditSetup::_minUpdateInterval, 10, 1},
      {&TavaConfigEditSetup::_minUpdateInterval, 0.3, 0.3},
  };
  for (const auto& c : cases) {
    enter(page->*c.spinner, c.typed);
    EXPECT_DOUBLE_EQ((page->*c.spinner)->value(), c.shown) << c.typed;
  }
  EXPECT_DOUBLE_EQ(cfg.lowSpeedUpdate(), 0.5);
  EXPECT_DOUBLE_EQ(cfg.minUpdateInterval(), 0.3);
  // The field shows a thousandth of the stored rate: 10000 typed is stored as 1e7, and 2.5e6
  // stored is shown as 2500.
  enter(page->_sampleRate, 10000);
  EXPECT_EQ(cfg.sampleRate(), 1e7);
  // Earlier entries have already run the hook, so only the difference from here measures the
  // single edit below.
  const int before = cfg.changes;
  enter(page->_revAveraging, 250);
  EXPECT_EQ(cfg.changes - before, 6) << "one change writes all six values";
  EXPECT_EQ(cfg.revAveraging(), 250u);
  cfg.sampleRate(2.5e6);
  page->show();
  EXPECT_EQ(page->_sampleRate->value(), 2500);
  // Setting a value from code does not run an FLTK widget's callback, so the callback is called by
  // hand to make the page write the choice.
  page->_alarmMode->value(1);
  page->_alarmMode->do_callback();
  EXPECT_EQ(cfg.alarmMode(), TavaConfig::ALARM_DNS);
}

// The maintainer and engine settings are stored as whole structures, but the page edits only some
// members. Writing one field must carry the others over, here the password and the units.
TEST_F(SetupPage, MaintainerAndEngineKeepWhatTheyDoNotShow) {
  // The two-argument form takes the old password and then the new one. The old one is empty
  // because none has been set yet.
  ASSERT_TRUE(cfg.adminPassword(UtilToken(""), UtilToken("adm")));
  const uint64_t admin = cfg.maintainer().adminPassword;
  type(page->_maintainerPhone, "+41 555 0100");
  EXPECT_STREQ(cfg.maintainer().phone.text(), "+41 555 0100");
  EXPECT_EQ(cfg.maintainer().adminPassword, admin);
  page->_maintainerNotes->buffer()->text("line one\nline two");
  page->_maintainerNotes->do_callback();
  EXPECT_STREQ(cfg.maintainer().notes.text(), "line one\nline two");

  TavaConfig::engine_t e = cfg.engine();
  // The units change after the page was last shown. An edit that wrote back a copy taken at that
  // time would lose them.
  e.units = TavaConfig::UNIT_MIL;
  cfg.engine(e);
  type(page->_engineName, "Demonstrator");
  enter(page->_maximumSpeed, 12000);
  page->_counterClockwise->value(1);
  page->_counterClockwise->do_callback();
  EXPECT_STREQ(cfg.engine().name.text(), "Demonstrator");
  EXPECT_EQ(cfg.engine().maximumSpeed, 12000);
  EXPECT_TRUE(cfg.engine().counterClockwise);
  EXPECT_EQ(cfg.engine().units, TavaConfig::UNIT_MIL);
}

// The check box stands for "differs from the defaults". Ticking it opens the group for editing;
// clearing it puts the defaults back, so 600 returns to 3600 and the field goes inactive.
TEST_F(SetupPage, AdvancedSettingsFallBackToTheirDefaults) {
  EXPECT_EQ(page->_advancedEnable->value(), 0) << "defaults show the group cleared";
  page->_advancedEnable->value(1);
  page->_advancedEnable->do_callback();
  enter(page->_oscReTuneInterval, 600);
  EXPECT_EQ(cfg.advanced().oscReTuneInterval, 600);
  EXPECT_FALSE(cfg.defaultAdvanced());
  page->_advancedEnable->value(0);
  page->_advancedEnable->do_callback();
  EXPECT_TRUE(cfg.defaultAdvanced());
  EXPECT_EQ(page->_oscReTuneInterval->value(), 3600);
  EXPECT_FALSE(page->_oscReTuneInterval->active());
  const int before = cfg.changes;
  page->_advancedEnable->value(0);
  page->_advancedEnable->do_callback();
  EXPECT_EQ(cfg.changes, before) << "clearing it at the defaults writes nothing";
}

TEST_F(SetupPage, TimesInLocalTimeRefreshedOnlyByShow) {
  EXPECT_STREQ(page->_creationTime->value(), TavaLocalTime::text(cfg.creationTime()).text());
  const std::string shown = page->_modificationTime->value();
  // The time itself depends on when the test runs, so only the length of its text, 20 characters,
  // is compared.
  EXPECT_EQ(shown.size(), std::string("2012-Mar-05 14:03:07").size());
  type(page->_name, "Renamed");
  EXPECT_STREQ(cfg.name().text(), "Renamed");
  // The edit above goes through the page's own setter, yet the displayed time keeps its old text
  // until the next show().
  EXPECT_EQ(page->_modificationTime->value(), shown);
}

TEST_F(SetupPage, RefreshKeepsWhatIsBeingTyped) {
  // Focus marks the field as being typed in. The text set next is not written to cfg because no
  // callback runs, so a refresh that ignored the focus would replace it with the stored location.
  page->_engineLocation->take_focus();
  page->_engineLocation->value("Test bed 3, half ty");
  cfg.lowSpeedFilter(90);  // an edit elsewhere, then a refresh from a server event
  page->show();
  EXPECT_STREQ(page->_engineLocation->value(), "Test bed 3, half ty");
  EXPECT_EQ(page->_lowSpeedFilter->value(), 90);
}

// Answers the password window each time it comes up, one step per showing.
struct PasswordScript {
  struct step_t {
    // A null entry leaves the field as it is, which for the new administrator fields means the
    // copy of the old password.
    const char* fields[5];  // old, new, confirm admin; new, confirm user
    bool ok;
  };
  std::deque<step_t> steps;
  std::deque<std::string> messages;  // the message shown when each step came up

  // _doPasswords() does not return while its window is up, so the answers come from an FLTK
  // timeout that fires inside the window's own event loop. The script needs one step for each
  // showing, or the window stays open.
  static void poll(void* data) {
    PasswordScript* script = static_cast<PasswordScript*>(data);
    TavaPasswordEntry* w = dynamic_cast<TavaPasswordEntry*>(Fl::modal());
    if (w && w->shown() && !script->steps.empty()) {
      // The step is copied because pop_front() destroys the element it came from.
      const step_t step = script->steps.front();
      script->steps.pop_front();
      script->messages.push_back(w->message->value());
      // The old password goes first: its callback overwrites both new administrator fields, so
      // entries made before it would be lost.
      w->adminPassword[0]->value(step.fields[0]);
      w->adminPassword[0]->do_callback();  // copies into both new fields
      Fl_Input* const rest[] = {w->adminPassword[1], w->adminPassword[2], w->userPassword[0], w->userPassword[1]};
      for (int i = 0; i < 4; ++i)
        if (step.fields[i + 1])
          rest[i]->value(step.fields[i + 1]);
      // done tells a confirmed window from a cancelled one and must be set before the callback
      // closes this showing.
      if (step.ok)
        w->done = true;
      w->do_callback();
    }
    // The timeout is armed again even when no window was found, so polling goes on until the test
    // removes it.
    Fl::repeat_timeout(0.01, poll, data);
  }
};

// Each message reports on the step before it: the first showing has none, the second names the
// administrator mismatch, the third the user mismatch.
TEST_F(SetupPage, PasswordWindowRetriesUntilTheEntriesAgree) {
  PasswordScript script;
  script.steps = {
      {{"", "a1", "a2", "u", "u"}, true},                   // administrator mismatch
      {{"", nullptr, nullptr, "u1", "u2"}, true},           // user mismatch; new admin = old (empty)
      {{"", "adm", "adm", "usr", "usr"}, true},             // written
  };
  // The timeout has to be armed before the blocking call, and removed afterwards because it holds
  // a pointer to the local script.
  Fl::add_timeout(0.01, PasswordScript::poll, &script);
  page->_doPasswords();
  Fl::remove_timeout(PasswordScript::poll, &script);
  ASSERT_EQ(script.messages.size(), 3u);
  EXPECT_EQ(script.messages[0], "");
  EXPECT_EQ(script.messages[1], "New administrator passwords don't match");
  EXPECT_EQ(script.messages[2], "New user passwords don't match");
  EXPECT_TRUE(cfg.adminPassword(UtilToken("adm")));
  EXPECT_FALSE(cfg.adminPassword(UtilToken("")));
  EXPECT_TRUE(cfg.userPassword(UtilToken("usr")));
}

// The first step fails on the old password and brings the window back. The second has the right
// one but cancels, so both stored passwords must stay as they were.
TEST_F(SetupPage, PasswordWindowWrongOldPasswordAndCancel) {
  ASSERT_TRUE(cfg.adminPassword(UtilToken(""), UtilToken("adm")));
  const TavaConfig::maintainer_t before = cfg.maintainer();
  PasswordScript script;
  script.steps = {{{"nope", "x", "x", "y", "y"}, true}, {{"adm", "x", "x", "y", "y"}, false}};
  Fl::add_timeout(0.01, PasswordScript::poll, &script);
  page->_doPasswords();
  Fl::remove_timeout(PasswordScript::poll, &script);
  ASSERT_EQ(script.messages.size(), 2u);
  EXPECT_EQ(script.messages[1], "Incorrent old administrator password");
  EXPECT_EQ(cfg.maintainer().adminPassword, before.adminPassword);
  EXPECT_EQ(cfg.maintainer().userPassword, before.userPassword);
}

TEST_F(SetupPage, PasswordWindowWithBothUserFieldsEmptyRemovesTheUserPassword) {
  ASSERT_TRUE(cfg.adminPassword(UtilToken(""), UtilToken("adm")));
  // Setting the user password takes the administrator password as its first argument.
  ASSERT_TRUE(cfg.userPassword(UtilToken("adm"), UtilToken("usr")));
  PasswordScript script;
  // The old administrator password is still checked first.
  script.steps = {{{"nope", nullptr, nullptr, "", ""}, true}, {{"adm", nullptr, nullptr, "", ""}, true}};
  Fl::add_timeout(0.01, PasswordScript::poll, &script);
  // The null entries leave "adm" copied into both new administrator fields, so the accepted step
  // keeps that password while the empty user fields remove the other.
  page->_doPasswords();
  Fl::remove_timeout(PasswordScript::poll, &script);
  ASSERT_EQ(script.messages.size(), 2u);
  EXPECT_EQ(script.messages[1], "Incorrent old administrator password");
  EXPECT_FALSE(cfg.userPassword());
  EXPECT_TRUE(cfg.adminPassword(UtilToken("adm")));
  EXPECT_FALSE(cfg.adminPassword(UtilToken("")));
}

TEST_F(SetupPage, Screenshot) {
  TavaConfig::maintainer_t m = cfg.maintainer();
  m.name = "R. Engineer";
  m.phone = "+41 555 0100";
  m.email = "test.bed@example.org";
  m.notes = "Probes re-calibrated after the March overhaul.\nCall before changing the alarm levels.";
  cfg.maintainer(m);
  TavaConfig::engine_t e = cfg.engine();
  e.name = "Two-stage demonstrator";
  e.location = "Test bed 3";
  e.serialNumber = "DX-0042";
  e.manufacturer = "Works";
  e.maximumSpeed = 12000;
  cfg.engine(e);
  cfg.name(UtilString("Demonstrator"));
  // The values were written straight to cfg, so the page must reload them, and pending drawing
  // must run, before the picture is taken.
  page->show();
  Fl::check();
  GuiTest::screenshot(&window);
}

}  // namespace
