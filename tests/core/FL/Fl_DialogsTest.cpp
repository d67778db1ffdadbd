/*
 * Checks that scripted dialogs replace the real ones while their object lives, handing out queued
 * answers in order and logging each call, and that the previous functions return when it is
 * destroyed.
 */
#include "GuiTest.h"

#include "Fl_Dialogs.h"

namespace {

TEST(Dialogs, ScriptedAnswersStandInForAPerson) {
  GuiTest::ScriptedDialogs dialogs;
  dialogs.choices = {2};
  // A null entry makes input() return null instead of its default text.
  dialogs.inputs = {"secret", nullptr};
  dialogs.files = {{"/tmp/a.cfg", "/tmp/b.cfg"}, {}};
  // The argument itself contains %s, which must survive formatting; alert() does no formatting at
  // all.
  Fl_Dialogs::alertf("Can not open '%s'", "x%s.qrx");
  Fl_Dialogs::alert("100% verbatim %s");
  EXPECT_EQ(Fl_Dialogs::choice("Save?", "Cancel", "No", "Yes"), 2);
  EXPECT_STREQ(Fl_Dialogs::password("Enter password"), "secret");
  EXPECT_EQ(Fl_Dialogs::input("Name", "default"), nullptr);
  EXPECT_EQ(Fl_Dialogs::chooseFile("Open", "*.cfg", nullptr, Fl_Native_File_Chooser::BROWSE_FILE), "/tmp/a.cfg");
  EXPECT_EQ(Fl_Dialogs::chooseFile("Open", "*.cfg", nullptr, Fl_Native_File_Chooser::BROWSE_FILE), "");
  EXPECT_EQ(dialogs.shown,
            (std::vector<std::string>{"alert: Can not open 'x%s.qrx'", "alert: 100% verbatim %s", "choice: Save?",
                                      "password: Enter password", "input: Name", "choose: Open", "choose: Open"}));
}

TEST(Dialogs, ReplacedFunctionsComeBack) {
  const Fl_Dialogs::hooks_t before = Fl_Dialogs::hooks();
  EXPECT_EQ(before.alert, Fl_Dialogs::toolkit().alert);
  {
    GuiTest::ScriptedDialogs dialogs;
    EXPECT_NE(Fl_Dialogs::hooks().alert, before.alert);
  }
  EXPECT_EQ(Fl_Dialogs::hooks().alert, before.alert);
  EXPECT_EQ(Fl_Dialogs::hooks().choose, before.choose);
}

}  // namespace
