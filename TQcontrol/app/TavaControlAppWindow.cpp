// The window itself: start from the preferences, page switching, control
// states, the label, and the exit with its save questions.
#include "TavaControlApp.h"

#include "Fl_Dialogs.h"
#include "TavaPreferences.h"

#include <FL/Fl_Menu_Item.H>

namespace {

// Menu items lose their text to their image in the designer's code, so the
// texts that follow the images are given here, item by item.
struct menutext_t {
  int item;
  const char* text;
};
constexpr menutext_t kMenuTexts[] = {
    {1, " New"},          {2, " Open"},  {3, " Save"},    {4, " Save As"},     {5, " Close"},
    {6, " Export File(s) as CSV"},       {7, " Export Directory as CSV"},     {8, " Exit"},
    {11, " Setup"},       {12, " Run"},  {13, " Stop"},   {14, " Monitor"},    {15, " Replay Data"},
    {18, " Test"},        {19, " Servers"},               {22, " Index"},      {23, " About"},
};
constexpr int kEditorPageItems = 8;
constexpr double kFaded = 0.33;

void cb_close(Fl_Widget* window, void*) { static_cast<TavaControlApp*>(window)->doExit(); }

// Every button under group that shows an image gets it flattened on its
// own colour and a faded copy for while it is inactive.
void iconButtons(Fl_IconUtilities& icons, Fl_Group* group) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* w = group->child(i);
    if (Fl_Group* g = w->as_group())
      iconButtons(icons, g);
    else if (w->image())
      icons.icon(w, w->color(), kFaded);
  }
}

}  // namespace

void TavaControlApp::_finishLayout() {
  callback(cb_close);
  for (const menutext_t& m : kMenuTexts)
    icon(&menu_[m.item], m.text, kFaded);
  _menuTasksSetup->user_data(_menuSetupPages);
  iconButtons(*this, _toolBars);
  icon(_serverDetect, _serverDetect->color(), kFaded);
}

void TavaControlApp::run(int argc, char** argv) {
  start(argc, argv);
  Fl_IpcManager::run();
}

// The configuration list and the server registry from the preferences,
// page 0 and the window shown: all of run() but the loop.
void TavaControlApp::start(int argc, char** argv) {
  const std::vector<int> configs = preferenceIndices(_prefs, "numconfigs", "configfile[%d]");
  const std::vector<int> servers = preferenceIndices(_prefs, "numservers", "hostname[%d]");
  for (int i : configs) {
    // An empty entry names no file: it must not open the file chooser.
    const UtilString file = preferenceText(_prefs, Fl_Preferences::Name("configfile[%d]", i));
    if (file.len())
      _doConfigOpen(file.text());
  }
  for (int j : servers) {
    const UtilString host = preferenceText(_prefs, Fl_Preferences::Name("hostname[%d]", j));
    _manager.add(host, preferenceText(_prefs, Fl_Preferences::Name("altnames[%d]", j)));
  }
  _doPage(0, 0);
  if (argc > 0)
    show(argc, argv);
  else
    show();
}

void TavaControlApp::doExit() {
  // A connect wait is an action under way that the program must not end.
  if (_pageIndex == 0 && !connecting())
    stop();
}

TavaControlApp::~TavaControlApp() {
  int k = 0;
  for (unsigned i = 0; i < configs(); ++i) {
    system_t* configuration = _config(i);
    if (configuration->changed() && !configuration->activated()) {
      UtilString question(0, "Save changes to configuration '%s'?", configuration->name().text());
      // Enter answers "Yes", and closing the question keeps the changes
      // too: both save.
      if (Fl_Dialogs::choice(question.text(), nullptr, "Yes", "No") != 2)
        _doConfigSave(configuration, false);
    }
    if (configuration->fileName.len())
      _prefs.set(Fl_Preferences::Name("configfile[%d]", k++), configuration->fileName.text());
  }
  for (unsigned j = 0; j < _manager.servers(); ++j) {
    _prefs.set(Fl_Preferences::Name("hostname[%d]", int(j)), _manager.hostName(j).text());
    _prefs.set(Fl_Preferences::Name("altnames[%d]", int(j)), _manager.altNames(j).text());
  }
  _prefs.set("numconfigs", k);
  _prefs.set("numservers", int(_manager.servers()));
  _configInfo->buffer(nullptr);
}

void TavaControlApp::draw_overlay() { _monitor->draw_overlay(); }

// ---- pages -----------------------------------------------------------------

void TavaControlApp::_doPage(int page, int subPage) {
  _subPageIndex = subPage;
  _pageIndex = page;
  _toolBars->value(_toolBars->child(page));
  _page = _pages[page];
  _pager->value(_page);
  if (page == 1) {
    _page = _editPages->child(subPage);
    _editPages->value(_page);
    _editToolBars->value(_editToolBars->child(subPage));
  }
  _page->show();
  _updateControls();
}

void TavaControlApp::_doEditPage(int step) {
  if (step == 0)
    _doPage(1, 0);
  else if (step > 0 && _subPageIndex + 1 < _editPages->children())
    _doPage(1, _subPageIndex + 1);
  else if (step < 0 && _subPageIndex > 0)
    _doPage(1, _subPageIndex - 1);
}

TavaControlApp::system_t* TavaControlApp::_current() const {
  if (_pageIndex != 0)
    return const_cast<system_t*>(&_system);
  for (int line = 1; line <= _configBrowser->size(); ++line)
    if (_configBrowser->selected(line))
      return unsigned(line) <= configs() ? _config(unsigned(line) - 1) : nullptr;
  return nullptr;
}

void TavaControlApp::_updateControls() {
  const int page = _pageIndex, sub = _subPageIndex;
  const system_t* k = _current();
  const bool activated = k && k->activated();
  const bool actives = k && k->numActives() > 0;
  // While a connect wait runs, the action that waits owns the page and the
  // working system: nothing may move the one or replace the other.
  const bool free = !connecting();
  setActive(_menuFileNew, page == 0 && free);
  setActive(_menuFileOpen, page == 0);
  setActive(_menuFileSave, k && k->changed());
  setActive(_menuFileSaveAs, k != nullptr);
  setActive(_menuFileClose, page == 0 && k && !activated && free);
  setActive(_menuFileExit, page == 0 && free);
  setActive(_menuTasksSetup, k && page <= 1 && !activated && free);
  setActive(_menuTasksRun, page == 0 && k && !k->running() && actives && free);
  setActive(_menuTasksStop, page == 0 && activated);
  setActive(_menuTasksMonitor, page == 0 && k && k->running() && free);
  // The editor is left only by OK or Cancel and the monitor only by Close:
  // like Exit, Replay Data acts on the main page (and on the replay, to
  // choose other files).
  setActive(_menuTasksDataPlay, (page == 0 || page == 3) && free);
  for (int i = 0; i < kEditorPageItems; ++i) {
    bool on = k != nullptr;
    if (i == 3)
      on = k && ((k->numRacks() > 0 && k->numDaqs() > 0) || actives);
    else if (i > 3)
      on = actives;
    setActive(_menuSetupPages + i, on);
    setValue(_menuSetupPages + i, i == sub);
  }
  setSubMenu(_menuTasksSetup, page == 1);
  setActive(_buttonAccelNew, _menuFileNew->active());
  setActive(_buttonAccelSave, _menuFileSave->active());
  setActive(_buttonAccelClose, _menuFileClose->active());
  setActive(_buttonAccelSetup, _menuTasksSetup->active());
  setActive(_buttonAccelRun, _menuTasksRun->active());
  setActive(_buttonAccelStop, _menuTasksStop->active());
  setActive(_buttonAccelMonitor, _menuTasksMonitor->active());
  setActive(_buttonAccelDataPlay, _menuTasksDataPlay->active());
  setActive(_buttonAccelExit, _menuFileExit->active());
  setActive(_buttonAccelBack, sub > 0);
  setActive(_buttonAccelNext, sub <= 6 && _menuSetupPages[sub + 1].active());
}

void TavaControlApp::_updateLabel(UtilString text) {
  _labelText = text;
  _showLabel();
}

// While a connect wait runs, the label says what the program waits for:
// the name server's answer, then the server's report.
void TavaControlApp::_showLabel() {
  const UtilString text =
      !connecting() ? _labelText
                    : UtilString(0, lookingUp() ? "Looking up server '%s'" : "Waiting for server '%s'", connectName().text());
  _windowLabel = text.len() ? UtilString(0, "%s - %s", IpcManager::name(), text.text()) : UtilString(IpcManager::name());
  label(_windowLabel.text());
}

// Everything the window shows of the servers' state, after a server event.
void TavaControlApp::_refresh() {
  _showConfigs();
  _updateControls();
  _refreshPage();
}

// The page on show takes the servers' new state. The monitor's show()
// restores its plot page from the preferences, which is for the page
// switch: after a report the plots stay as the operator has them.
void TavaControlApp::_refreshPage() {
  if (_page == _monitor)
    _monitor->showServers();
  else
    _page->show();
}
