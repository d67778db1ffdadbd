// The configuration list, its files and the editing flow.
#include "TavaControlApp.h"

#include "File64.h"
#include "Fl_Dialogs.h"
#include "TavaControlDialogs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char* kConfigTitle = "Select Configuration File";
const char* kConfigFilter = "*.cfg";

// The first state that applies wins, so a running configuration with unsaved changes still reads
// "Running".
const char* stateOf(const tavaControlApp::system_t& c) {
  if (c.running())
    return "Running";
  if (c.activated())
    return "Active";
  if (c.changed())
    return "Changed";
  return c.fileName.len() ? "Saved" : "New";
}

}  // namespace

// The full name is the key that ties listed, reported, loaded and edited configurations together.
// Returns null when none matches.
TavaControlApp::system_t* TavaControlApp::_find(const UtilString& fullName) const {
  for (unsigned i = 0; i < configs(); ++i)
    if (_config(i)->fullName() == fullName)
      return _config(i);
  return nullptr;
}

TavaControlApp::system_t* TavaControlApp::_selected() const {
  for (int line = 1; line <= _configBrowser->size(); ++line)
    if (_configBrowser->selected(line))
      return unsigned(line) <= configs() ? _config(unsigned(line) - 1) : nullptr;
  return nullptr;
}

void TavaControlApp::_showConfigs() {
  setSize(_configBrowser, int(configs()));
  for (unsigned i = 0; i < configs(); ++i) {
    const system_t& c = *_config(i);
    // The sample rate is scaled by a million for display: 2500000 shows as 2.5MHz. The asterisk
    // marks a copy elsewhere that differs.
    UtilString line(0, "%s\t%s%s\t%.1fMHz", c.name().text(), stateOf(c), c.differs ? "*" : "",
                    c.sampleRate() * 1e-6);
    line.sprintf("\t%d\t%d\t%d\t%s", int(c.numDaqs()), int(c.numRacks()), int(c.numActives()), c.fileName.text());
    _configBrowser->text(int(i) + 1, line.text());
  }
}

void TavaControlApp::_doConfigSelection() {
  const system_t* selected = _selected();
  if (!selected) {
    _configInfoText.text("");
  } else {
    UtilString text;
    if (selected->differs)
      text = "* The copy of this configuration on a server or in its file differs from the one listed here,\n"
             "  which has unsaved changes. Save it, or close it and open the other copy.\n\n";
    // save(0) yields the configuration as text; the same text serves below to compare two copies.
    text += selected->save(0);
    _configInfoText.text(text.text());
  }
  _updateControls();
}

void TavaControlApp::_onConfigChange() {
  if (_pageIndex == 0)
    _doConfigSelection();
  _updateControls();
}

// An unknown configuration is added, an unchanged one is overwritten, and one with unsaved edits
// is kept and only flagged if its text differs from the reported copy.
void TavaControlApp::_adoptReported(const TavaConfig& reported) {
  system_t* listed = _find(reported.fullName());
  if (!listed) {
    // The new object enters the registry by itself, so the pointer is not kept here;
    // _doConfigClose deletes it again.
    new system_t(reported, _manager);
  } else if (!listed->changed()) {
    *listed = reported;
    listed->differs = false;
  } else {
    // Unsaved edits are never replaced without the user's word.
    listed->differs = listed->save(0) != reported.save(0);
  }
}

// A default configuration whose full name no configuration of the window
// has: a second one made within the same second takes the next free second.
TavaConfig TavaControlApp::_newConfig() const {
  TavaConfig fresh;
  const char* full = fresh.fullName().text();
  const char* digits = std::strrchr(full, '-');
  if (!digits)
    return fresh;
  // The prefix includes the dash, so that only the digits after it are replaced.
  const UtilString prefix(UtilToken(full, index_t(digits + 1 - full)));
  unsigned long seconds = std::strtoul(digits + 1, nullptr, 10);
  UtilString fullName = fresh.fullName();
  // The working system is checked too, as it may not be listed yet. If a name ending in -1000 is
  // taken and -1001 is free, the loop stops with seconds at 1001, which also goes into the short
  // name.
  while (_find(fullName) || _system.fullName() == fullName)
    fullName = UtilString(0, "%s%lu", prefix.text(), ++seconds);
  if (fullName == fresh.fullName())
    return fresh;
  const UtilString text(0, "Begin Configuration\n  name = \"TQ%lu\"\n  fullName = \"%s\"\nEnd Configuration\n", seconds,
                        fullName.text());
  // The new names are given by loading a small configuration text into the default one.
  UtilScanner scanner(text);
  fresh.load(scanner);
  return fresh;
}

void TavaControlApp::_doConfigNew() {
  // Editing happens on the working copy; nothing enters the list until _doEditApply.
  _system = _newConfig();
  _system.fileName = UtilString();
  _system.differs = false;
  _updateLabel(UtilString(0, "Configuring %s", _system.name().text()));
  _doEditPage(0);
}

// A null or empty name asks the operator for a file; a given name is opened without a chooser.
void TavaControlApp::_doConfigOpen(const char* name) {
  UtilString path(name ? name : "");
  const bool chosen = !path.len();
  if (chosen)
    path = native_file_chooser(kConfigTitle, kConfigFilter, nullptr, Fl_Native_File_Chooser::BROWSE_FILE);
  if (!path.len() || !File64::readable(path.text()))
    return;
  TavaConfig loaded;
  UtilString why;
  if (!loaded.loadFile(path, why)) {
    // The operator's choice is answered; an entry remembered from the last
    // run that names no configuration now is passed over at start-up.
    if (chosen)
      Fl_Dialogs::alertf("Not a configuration file:\n%s: %s", path.text(), why.text());
    return;
  }
  // The configuration is already listed, so no second entry is made. A running one is left
  // untouched, and one with unsaved edits keeps its contents and file name and is only flagged.
  if (system_t* listed = _find(loaded.fullName())) {
    if (listed->running())
      return;
    if (listed->changed()) {
      listed->differs = listed->save(0) != loaded.save(0);
    } else {
      *listed = loaded;
      listed->fileName = path;
      listed->differs = false;
    }
    _showConfigs();
    _doConfigSelection();
    return;
  }
  system_t* added = new system_t(loaded, _manager);
  added->fileName = path;
  _showConfigs();
  _doConfigSelection();
}

void TavaControlApp::_doConfigSave(bool saveAs) {
  if (system_t* configuration = _current())
    _doConfigSave(configuration, saveAs);
}

// Returns true only when the file was written; a cancelled chooser, a refused overwrite and a
// failed write give false. The chooser is skipped for a plain save of a configuration that already
// has a file name.
bool TavaControlApp::_doConfigSave(system_t* configuration, bool saveAs) {
  UtilString path;
  if (!saveAs && configuration->fileName.len()) {
    path = configuration->fileName;
  } else {
    const UtilString preset = saveAs && configuration->fileName.len()
                                  ? configuration->fileName
                                  : UtilString(0, "%s.cfg", configuration->name().text());
    path = native_file_chooser(kConfigTitle, kConfigFilter, preset.text(), Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    if (!path.len())
      return false;
    if (File64::readable(path.text())) {
      UtilString question(0, "File '%s' exists. Overwrite it?", path.text());
      // Enter answers "No", and closing the question writes nothing either.
      if (Fl_Dialogs::choice(question.text(), nullptr, "No", "Yes") != 2)
        return false;
    }
  }
  // The failure message below reads errno, so no call that could change it belongs between this
  // save and the message.
  const bool saved = configuration->save(path);
  if (saved) {
    configuration->fileName = path;
    configuration->differs = false;
  } else {
    Fl_Dialogs::alertf("Cannot write configuration file '%s': %s", path.text(), std::strerror(errno));
  }
  _showConfigs();
  _doConfigSelection();
  return saved;
}

// Closes only from page 0, never during a connect wait and never an activated configuration.
void TavaControlApp::_doConfigClose() {
  // A connect wait may be running on the configuration.
  system_t* configuration = _pageIndex == 0 && !connecting() ? _selected() : nullptr;
  if (!configuration || configuration->activated())
    return;
  if (configuration->changed()) {
    UtilString question(0, "Discard changes to configuration '%s'?", configuration->name().text());
    // Enter answers "No", and closing the question keeps it too.
    if (Fl_Dialogs::choice(question.text(), nullptr, "No", "Yes") != 2)
      return;
  }
  delete configuration;  // leaves the registry, and so the list
  // The list still shows the deleted entry until this call, and the pointer must not be used from
  // here on.
  _showConfigs();
  _doConfigSelection();
}

void TavaControlApp::_doConfigEdit() {
  system_t* selected = _current();
  if (!selected || !password(*selected, false))
    return;
  // From here on the code uses the working copy, not `selected`: the connect wait below can change
  // the list and leave that pointer stale.
  _system = *selected;
  const int page = _pageIndex;
  const UtilString working = _system.fullName();
  _system.connect();
  // Its connect wait ran the whole program: the editor opens only if the
  // page and the working system are still those it started from.
  if (_pageIndex != page || _system.fullName() != working)
    return;
  _updateLabel(UtilString(0, "Configuring %s", _system.name().text()));
  _doEditPage(0);
}

// Writes the working copy back over the entry with the same full name; without one, as after
// _doConfigNew, a new entry is added.
void TavaControlApp::_doEditApply() {
  if (system_t* listed = _find(_system.fullName()))
    *listed = _system;
  else
    new system_t(_system);
  _showConfigs();
  _updateLabel(UtilString());
  _doPage(0, 0);
}

// The listed entry needs no undoing, since the edits touched only the working copy, which the next
// new or edit action overwrites.
void TavaControlApp::_doEditCancel() {
  if (_system.changed()) {
    UtilString question(0, "Discard changes to configuration '%s'?", _system.name().text());
    // Enter answers "No", and closing the question keeps the editor open.
    if (Fl_Dialogs::choice(question.text(), nullptr, "No", "Yes") != 2)
      return;
  }
  _updateLabel(UtilString());
  _doPage(0, 0);
}
