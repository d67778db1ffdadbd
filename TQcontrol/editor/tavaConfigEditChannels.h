#pragma once

#include "Fl_Utilities.h"
#include "TavaConfig.h"
#include "TavaPageChannelBrowser.h"

#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Item.H>

class TavaConfigEditChannels;

// The channels page of the configuration editor: the probe chosen in the
// probe channel browser on its left, with its name, type, stage, position,
// demodulator settings, A/D range and its own or its stage's alarm levels.
// Every action writes the configuration through its setters at once.
//
// The configuration is the caller's (the window's working system) and must
// outlive the page's use of it. Lengths are shown in the configuration's
// display unit, which the page's unit menus also set. User-interface
// thread only.
class tavaConfigEditChannels : public Fl_Group, public Fl_Utilities {
 public:
  // The browser on the left: shows its selected probe in this page.
  using channelbrowser_t = TavaPageChannelBrowser<tavaConfigEditChannels>;

  // Binds the page (and its browser) to the configuration; nothing else.
  void show(TavaConfig* config);
  // Rebuilds the stage menu, refreshes the browser (which shows its
  // selected probe here) and shows the page.
  void show() override;
  // Fills the editing column from the probe; null makes it inactive.
  void _show(const TavaConfig::probe_t* probe);

 protected:
  tavaConfigEditChannels(int x, int y, int w, int h, const char* label);

  // Millimetres per shown unit, from the page's unit menus.
  double _clearanceUnitScale();

  void _doProbeName();
  void _doProbeType();
  void _doProbeStage();
  void _doPositionSettings();
  void _doDemodulatorSettings();
  void _doAdcSettings();
  void _doAlarmSettings();
  // Sets the configuration's display unit (when it differs) and all ten
  // unit menus.
  void _doClearanceUnit(int unit);

  TavaConfig* _cfg = nullptr;
  const TavaConfig::probe_t* _probe = nullptr;
  const Fl_Menu_Item* _savedStageMenu = nullptr;
  UtilArray<Fl_Menu_Item, 0> _stageMenu;
  UtilArray<UtilString, 1024> _stageNames;

 private:
  TavaConfigEditChannels* _ui();
};
