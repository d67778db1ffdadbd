// Configuration files in the window: open, save, save as, close, a file
// that cannot be written, files of other full names, the preferences over
// two runs, the save questions at exit, and the safe answer that Enter and
// Escape give to every question.
#include "TQcontrolTestSupport.h"

#include "TavaFile.h"
#include "TavaPreferences.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tqcontrol::AppTest;
using tqcontrol::configOf;

class ConfigFiles : public AppTest {
 protected:
  // A configuration file in HOME, of a configuration named `name` with a
  // full name of its own.
  std::string writeConfig(const std::string& file, const char* name, const TavaConfig& base = TavaConfig()) {
    TavaConfig cfg = tqcontrol::withFullName(base, std::string("TQ-test-") + name);
    cfg.name(UtilString(name));
    const std::string path = home.path() + "/" + file;
    EXPECT_TRUE(cfg.save(UtilString(path.c_str())));
    return path;
  }
  std::string line(int n) { return app()._configBrowser->text(n) ? app()._configBrowser->text(n) : ""; }
  void select(int n) {
    app()._configBrowser->deselect();
    app()._configBrowser->select(n);
    app()._doConfigSelection();
  }
  std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ConfigFiles, OpenListsTheFileOnceAndShowsItsText) {
  const std::string path = writeConfig("rig.cfg", "rig", configOf("rig", 1, 1, 3));
  dialogs.files = {{path}};
  app()._doConfigOpen(nullptr);
  EXPECT_EQ(dialogs.shown.back(), "choose: Select Configuration File");
  ASSERT_EQ(app().configs(), 1u);
  EXPECT_EQ(line(1), "rig\tSaved\t10.0MHz\t1\t1\t3\t" + path);
  select(1);
  const char* info = app()._configInfo->buffer()->text();
  EXPECT_EQ(std::string(info).rfind("Begin Configuration\n", 0), 0u);
  free(const_cast<char*>(info));
  // The same file again replaces the entry of the same full name.
  app()._doConfigOpen(path.c_str());
  EXPECT_EQ(app().configs(), 1u);
  EXPECT_EQ(app()._configBrowser->size(), 1);
  // Cancelled, missing and unreadable files add nothing and say nothing.
  dialogs.files = {{}};
  app()._doConfigOpen(nullptr);
  app()._doConfigOpen((home.path() + "/missing.cfg").c_str());
  EXPECT_EQ(app().configs(), 1u);
  EXPECT_EQ(dialogs.shown.size(), 2u);
}

// Open on files that hold no configuration: the alert names the file and
// says why, and the list stays as it was. A configuration with a value out
// of range is one: it is listed, as before, with what could be read.
TEST_F(ConfigFiles, OpenSaysWhyAFileIsNoConfiguration) {
  const std::string listed = writeConfig("rig.cfg", "rig", configOf("rig", 1, 1, 3));
  app()._doConfigOpen(listed.c_str());
  ASSERT_EQ(app().configs(), 1u);
  const std::string before = line(1);

  const std::string notes = home.path() + "/notes.txt";
  std::ofstream(notes) << "\n  Rig 4 notes  \r\nsampleRate = 5\nEnd Configuration\n";
  const std::string data = home.path() + "/rec.qrx";
  delete TavaFile::create(configOf("rig", 1, 1, 3), UtilString(data.c_str()));
  const std::string empty = home.path() + "/empty.cfg";
  std::ofstream{empty};
  const std::string folder = home.path() + "/configs.cfg";
  fs::create_directory(folder);
  std::string text = read(writeConfig("range.cfg", "range"));
  text.replace(text.find("numStages = 1"), 13, "numStages = 0");
  const std::string range = home.path() + "/range.cfg";
  std::ofstream(range) << text;

  const struct {
    std::string path;
    const char* reason;  // none: listed
  } cases[] = {
      {notes, "line 2 \"Rig 4 notes\" is not \"Begin Configuration\""},
      {data, "holds binary data (a zero byte at offset 9)"},
      {empty, "is empty"},
      {folder, "is a directory"},
      {range, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    dialogs.shown.clear();
    dialogs.files = {{c.path}};
    GuiTest::click(&app(), 102, 67);  // the tool bar's Open
    std::vector<std::string> shown = {"choose: Select Configuration File"};
    if (c.reason)
      shown.push_back("alert: Not a configuration file:\n" + c.path + ": " + c.reason);
    EXPECT_EQ(dialogs.shown, shown);
    EXPECT_EQ(line(1), before);
    if (c.reason) {
      EXPECT_EQ(app().configs(), 1u);
    } else {
      ASSERT_EQ(app().configs(), 2u);
      EXPECT_EQ(line(2), "range\tSaved\t10.0MHz\t0\t0\t0\t" + range);
    }
  }
}

TEST_F(ConfigFiles, OpenedFilesAreNotChanged) {
  for (int i = 0; i < 2; ++i)  // two of one host: the registry knows it from the first
    app()._doConfigOpen(writeConfig("rig" + std::to_string(i) + ".cfg", ("rig" + std::to_string(i)).c_str(),
                                    configOf("rig", 1, 1, 2)).c_str());
  ASSERT_EQ(app().configs(), 2u);
  for (unsigned i = 0; i < app().configs(); ++i)
    EXPECT_FALSE(app()._config(i)->changed()) << app()._config(i)->name().text();
}

// One host as rack and as board with other alternative names for each: the
// registry merges them, which is no edit of the configuration.
TEST_F(ConfigFiles, OpenedFileWithMergedHostNamesIsNotChanged) {
  TavaConfig cfg = configOf("rig", 1, 1, 2);
  cfg.rackAltNames(0, "rig-a");
  cfg.daqAltNames(0, "rig-b");
  dialogs.files = {{writeConfig("rig.cfg", "rig", cfg)}};
  GuiTest::click(&app(), 102, 67);  // the tool bar's Open
  ASSERT_EQ(app().configs(), 1u);
  EXPECT_FALSE(app()._config(0)->changed());
  EXPECT_EQ(line(1).substr(0, 10), "rig\tSaved\t");
  select(1);
  GuiTest::click(&app(), 297, 67);  // Setup
  ASSERT_EQ(app().pageIndex(), 1);
  GuiTest::click(&app(), 232, 67);  // Cancel: nothing to discard, nothing asked
  EXPECT_EQ(app().pageIndex(), 0);
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{"choose: Select Configuration File"});
}

TEST_F(ConfigFiles, FilesOfOtherFullNamesEachGetALine) {
  // Both made within one second: only their full names differ.
  app()._doConfigOpen(writeConfig("a.cfg", "rig").c_str());
  const std::string b = home.path() + "/b.cfg";
  ASSERT_TRUE(tqcontrol::withFullName(configOf("rig", 0, 1, 0), "TQ-elsewhere-1").save(UtilString(b.c_str())));
  app()._doConfigOpen(b.c_str());
  ASSERT_EQ(app().configs(), 2u);
  EXPECT_EQ(line(2).substr(line(2).rfind('\t') + 1), b);
}

TEST_F(ConfigFiles, SaveOffersTheNameAndSaveAsTheFile) {
  TavaControlApp& w = app();
  w._doConfigNew();
  dialogs.files = {{home.path() + "/first.cfg"}};
  w._doConfigSave(false);
  EXPECT_EQ(dialogs.presets.back(), std::string(w.system().name().text()) + ".cfg");
  EXPECT_TRUE(fs::exists(home.path() + "/first.cfg"));
  EXPECT_FALSE(w.system().changed());
  // Save As offers the file it has; an existing target asks first, and
  // closing that question writes nothing.
  w.system().sampleRate(2e6);
  const std::string other = writeConfig("other.cfg", "keep");
  const std::string before = read(other);
  dialogs.files = {{other}};
  dialogs.choices = {0};
  w._doConfigSave(true);
  EXPECT_EQ(dialogs.presets.back(), home.path() + "/first.cfg");
  EXPECT_EQ(dialogs.shown.back(), "choice: File '" + other + "' exists. Overwrite it?");
  EXPECT_EQ(dialogs.buttons.back(), "|No|Yes");
  EXPECT_EQ(read(other), before);
  EXPECT_TRUE(w.system().changed());
  dialogs.files = {{other}};
  dialogs.choices = {2};  // "Yes"
  w._doConfigSave(true);
  EXPECT_NE(read(other), before);
  EXPECT_FALSE(w.system().changed());
  dialogs.choices = {2};
  w._doEditCancel();
}

TEST_F(ConfigFiles, AFileThatCannotBeWrittenSaysWhyAndLosesNothing) {
  TavaControlApp& w = app();
  const std::string path = writeConfig("rig.cfg", "rig");
  w._doConfigOpen(path.c_str());
  select(1);
  w._config(0)->sampleRate(2e6);  // changed
  const std::string bad = path + "/rig.cfg";  // under a file
  dialogs.files = {{bad}};
  w._doConfigSave(true);
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back(), "alert: Cannot write configuration file '" + bad + "': Not a directory");
  EXPECT_TRUE(w._config(0)->changed());
  EXPECT_EQ(std::string(w._config(0)->fileName.text()), path);
  EXPECT_EQ(line(1).substr(line(1).find('\t') + 1, 7), "Changed");
  dialogs.choices = {2};  // not saved at exit
}

TEST_F(ConfigFiles, CloseAsksBeforeDiscardingChanges) {
  TavaControlApp& w = app();
  w._doConfigOpen(writeConfig("rig.cfg", "rig").c_str());
  select(1);
  w._config(0)->sampleRate(2e6);
  dialogs.choices = {0};  // Escape
  w._doConfigClose();
  EXPECT_EQ(dialogs.buttons.back(), "|No|Yes");
  EXPECT_EQ(w.configs(), 1u);
  dialogs.choices = {2};  // "Yes"
  w._doConfigClose();
  EXPECT_EQ(w.configs(), 0u);
  EXPECT_EQ(w._configBrowser->size(), 0);
  EXPECT_EQ(w._configInfo->buffer()->length(), 0);
}

TEST_F(ConfigFiles, OkPutsTheEditedCopyBackAndCancelLeavesTheList) {
  TavaControlApp& w = app();
  const std::string path = writeConfig("rig.cfg", "rig");
  w._doConfigOpen(path.c_str());
  select(1);
  w._doConfigEdit();
  ASSERT_EQ(w.pageIndex(), 1);
  w.system().sampleRate(5e6);
  w._doEditApply();
  EXPECT_EQ(w.pageIndex(), 0);
  ASSERT_EQ(w.configs(), 1u);
  EXPECT_EQ(line(1), "rig\tChanged\t5.0MHz\t0\t0\t0\t" + path);
  // New, OK: a new last line.
  w._doConfigNew();
  w._doEditApply();
  ASSERT_EQ(w.configs(), 2u);
  EXPECT_EQ(line(2).substr(line(2).find('\t') + 1, 3), "New");
  // Cancel without changes asks nothing and changes nothing.
  select(2);
  w._doConfigEdit();
  w._doEditCancel();
  EXPECT_EQ(w.pageIndex(), 0);
  EXPECT_EQ(w.configs(), 2u);
  dialogs.choices = {2};  // the changed "rig" is not saved at exit
}

TEST_F(ConfigFiles, NewTwiceInOneSecondGivesTwoConfigurations) {
  TavaControlApp& w = app();
  w._doConfigNew();
  w._doEditApply();
  w._doConfigNew();
  w._doEditApply();
  ASSERT_EQ(w.configs(), 2u);
  EXPECT_NE(w._config(0)->fullName(), w._config(1)->fullName());
}

TEST_F(ConfigFiles, PreferencesCarryTheListAndServersToTheNextRun) {
  TavaControlApp& w = app();
  const std::string a = writeConfig("a.cfg", "a"), b = writeConfig("b.cfg", "b", configOf("rig", 1, 1, 1));
  w._doConfigOpen(a.c_str());
  w._doConfigOpen(b.c_str());
  w._doConfigNew();  // without a file: not remembered
  w._doEditApply();
  w.manager().add(UtilString("rig"), UtilString("rig.lab 10.0.0.7"));
  ASSERT_EQ(w.configs(), 3u);
  // The registry's names for "rig" went into b, which is changed now.
  dialogs.choices = {2};  // "No"
  close();  // exit
  fs::remove(a);
  open();
  ASSERT_EQ(app().configs(), 1u) << "the missing file is skipped";
  EXPECT_EQ(std::string(app()._config(0)->fileName.text()), b);
  ASSERT_EQ(app().manager().servers(), 1u);
  EXPECT_STREQ(app().manager().hostName(0u).text(), "rig");
  EXPECT_STREQ(app().manager().altNames(0u).text(), "rig.lab 10.0.0.7");
  EXPECT_EQ(app().manager().server(0u), nullptr) << "nothing is connected at start";
  dialogs.choices = {2};
  close();
  Fl_Preferences prefs(Fl_Preferences::USER, "Orvo", "TQcontrol");
  int n = -1;
  prefs.get("numconfigs", n, -1);
  EXPECT_EQ(n, 1) << "the missing file is not written again";
}

TEST_F(ConfigFiles, StartUpSkipsEntriesThatNameNoConfigurationFile) {
  close();
  const std::string good = writeConfig("a.cfg", "a");
  const std::string fifo = home.path() + "/fifo.cfg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    // An empty entry, a device that never ends, a folder, a FIFO that would
    // block for ever, a text of another kind, and one real file.
    const std::string notes = home.path() + "/notes.txt";
    std::ofstream(notes) << "Rig 4 notes\n";
    Fl_Preferences prefs(Fl_Preferences::USER, "Orvo", "TQcontrol");
    const std::string entries[] = {"", "/dev/zero", home.path(), fifo, notes, good};
    for (int i = 0; i < 6; ++i)
      prefs.set(Fl_Preferences::Name("configfile[%d]", i), entries[i].c_str());
    prefs.set("numconfigs", 6);
  }
  open();  // a file chooser would find no scripted answer and fail the test
  EXPECT_TRUE(dialogs.shown.empty());
  ASSERT_EQ(app().configs(), 1u);
  EXPECT_EQ(std::string(app()._config(0)->fileName.text()), good);
}

TEST_F(ConfigFiles, HugeCountsAndLongValuesInThePreferencesAreHarmless) {
  close();
  const std::string names(6000, 'n');
  {
    Fl_Preferences prefs(Fl_Preferences::USER, "Orvo", "TQcontrol");
    prefs.set("numconfigs", 2147483647);
    prefs.set("numservers", 2147483647);
    prefs.set("hostname[0]", "rig");
    prefs.set("altnames[0]", names.c_str());
  }
  // Only the entries there are are looked up (the CPU-time bound only
  // guards against walking two billion names).
  const std::clock_t start = std::clock();
  open();
  EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 10.0);
  ASSERT_EQ(app().manager().servers(), 1u);
  EXPECT_EQ(std::string(app().manager().altNames(0u).text()), names) << "read whole";
  close();
  Fl_Preferences prefs(Fl_Preferences::USER, "Orvo", "TQcontrol");
  char* written = nullptr;
  prefs.get("altnames[0]", written, "");
  EXPECT_EQ(std::string(written), names) << "written back whole";
  std::free(written);
  int n = -1;
  prefs.get("numservers", n, -1);
  EXPECT_EQ(n, 1);
}

// A hand-edited store: huge counts among a great many other entries. The
// lists are the entries that are there (with holes, and none past the count
// or under another spelling of its index), and start-up reads only those.
TEST_F(ConfigFiles, StartUpReadsOnlyTheListEntriesThere) {
  close();
  const std::string a = writeConfig("a.cfg", "a"), b = writeConfig("b.cfg", "b"), c = writeConfig("c.cfg", "c"),
                    d = writeConfig("d.cfg", "d");
  {
    char folder[FL_PATH_MAX];
    Fl_Preferences(Fl_Preferences::USER, "Orvo", "TQcontrol").getUserdataPath(folder, sizeof folder);
    std::string store(folder);  // ".../TQcontrol/" beside the store ".../TQcontrol.prefs"
    store.pop_back();
    std::ofstream out(store + ".prefs");
    out << "; FLTK preferences file format 1.0\n; vendor: Orvo\n; application: TQcontrol\n\n[.]\n\n";
    out << "numconfigs:100000\nnumservers:100000\n";
    for (int i = 0; i < 20000; ++i)
      out << "note[" << i << "]:unrelated\n";
    out << "configfile[5]:" << b << "\nconfigfile[0]:" << a << "\nconfigfile[99999]:" << c << "\n";
    out << "configfile[100000]:" << d << "\nconfigfile[07]:" << d << "\nconfigfile[-1]:" << d << "\n";
    out << "hostname[3]:rig\naltnames[3]:rig.lab\n";
  }
  {
    Fl_Preferences prefs(Fl_Preferences::USER, "Orvo", "TQcontrol");
    ASSERT_GT(prefs.entries(), 20000);
    EXPECT_EQ(preferenceIndices(prefs, "numconfigs", "configfile[%d]"), (std::vector<int>{0, 5, 99999}));
    EXPECT_EQ(preferenceIndices(prefs, "numservers", "hostname[%d]"), std::vector<int>{3});
  }
  open();
  ASSERT_EQ(app().configs(), 3u);
  const std::string listed[] = {a, b, c};
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_EQ(std::string(app()._config(i)->fileName.text()), listed[i]) << i;
  ASSERT_EQ(app().manager().servers(), 1u);
  EXPECT_STREQ(app().manager().hostName(0u).text(), "rig");
  EXPECT_STREQ(app().manager().altNames(0u).text(), "rig.lab");
}

TEST_F(ConfigFiles, ExitOffersToSaveEachChangedConfiguration) {
  TavaControlApp& w = app();
  const std::string path = writeConfig("a.cfg", "a");
  w._doConfigOpen(path.c_str());
  w._config(0)->sampleRate(2e6);
  w._doConfigNew();
  w._doEditApply();
  w._config(1)->sampleRate(3e6);
  // "a" is saved to its file; the new one is to be saved, but its save
  // dialog is cancelled, so it is not remembered.
  dialogs.choices = {0, 0};
  dialogs.files = {{}};
  close();
  EXPECT_EQ(dialogs.buttons.front(), "|Yes|No") << "Escape keeps the changes";
  EXPECT_EQ(dialogs.shown.front(), "choice: Save changes to configuration 'a'?");
  TavaConfig saved;
  ASSERT_TRUE(saved.load(UtilString(path.c_str())));
  EXPECT_EQ(saved.sampleRate(), 2e6);
  Fl_Preferences prefs(Fl_Preferences::USER, "Orvo", "TQcontrol");
  int n = -1;
  prefs.get("numconfigs", n, -1);
  EXPECT_EQ(n, 1);
}

class SafeAnswers : public ConfigFiles, public testing::WithParamInterface<int> {
 protected:
  void clickOn(Fl_Widget* b) {
    ASSERT_TRUE(b->active_r()) << b->label();
    GuiTest::click(&app(), b->x() + b->w() / 2, b->y() + b->h() / 2);
  }
  Fl_Widget* editorCancel() {
    Fl_Group* bar = app()._toolBars->child(1)->as_group();
    return bar->child(3);
  }
};

// Every question, answered in the toolkit's own dialog by the key alone,
// loses nothing.
TEST_P(SafeAnswers, EnterAndEscapeLoseNothing) {
  const int key = GetParam();
  TavaControlApp& w = app();
  const std::string path = writeConfig("rig.cfg", "rig");
  w._doConfigOpen(path.c_str());
  select(1);
  w._config(0)->sampleRate(2e6);

  dialogs.choices = {key};
  clickOn(w._buttonAccelClose);
  EXPECT_EQ(dialogs.shown.back(), "choice: Discard changes to configuration 'rig'?");
  EXPECT_EQ(w.configs(), 1u) << "not closed";

  const std::string other = writeConfig("other.cfg", "keep");
  const std::string before = read(other);
  dialogs.files = {{other}};
  dialogs.choices = {key};
  w._doConfigSave(true);  // File > Save As
  EXPECT_EQ(dialogs.shown.back(), "choice: File '" + other + "' exists. Overwrite it?");
  EXPECT_EQ(read(other), before) << "not overwritten";

  clickOn(w._buttonAccelSetup);
  ASSERT_EQ(w.pageIndex(), 1);
  w.system().sampleRate(3e6);
  ASSERT_STREQ(editorCancel()->label(), "Cancel");
  dialogs.choices = {key};
  clickOn(editorCancel());
  EXPECT_EQ(w.pageIndex(), 1) << "the edits are kept";
  dialogs.choices = {2};  // "Yes": discard them
  clickOn(editorCancel());
  ASSERT_EQ(w.pageIndex(), 0);

  dialogs.choices = {key};
  close();
  EXPECT_EQ(dialogs.shown.back(), "choice: Save changes to configuration 'rig'?");
  TavaConfig saved;
  ASSERT_TRUE(saved.load(UtilString(path.c_str())));
  EXPECT_EQ(saved.sampleRate(), 2e6) << "saved at exit";
}

INSTANTIATE_TEST_SUITE_P(Keys, SafeAnswers,
                         testing::Values(GuiTest::ScriptedDialogs::kEnter, GuiTest::ScriptedDialogs::kEscape),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == GuiTest::ScriptedDialogs::kEnter ? "Enter" : "Escape");
                         });

}  // namespace
