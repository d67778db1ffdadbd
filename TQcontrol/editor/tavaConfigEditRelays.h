#pragma once

#include "Fl_Utilities.h"
#include "TavaConfig.h"

#include <FL/Fl_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Item.H>

class TavaConfigEditRelays;

// The relays page of the configuration editor: the twelve alarm relays of
// every rack, each with what it signals, chosen in a usage menu built from
// the configuration's stages and their active probes that sits over the
// selected row. The only setter it calls is TavaConfig::relayUsage.
//
// The configuration is the caller's (the window's working system) and must
// outlive the page's use of it. User-interface thread only.
class tavaConfigEditRelays : public Fl_Group, public Fl_Utilities {
 public:
  // The relay list: after drawing itself it moves the usage menu over its
  // selected row.
  class browser_t : public Fl_Browser {
   public:
    using Fl_Browser::Fl_Browser;
    void draw() override;
  };

  // Binds the page to the configuration; nothing else.
  void show(TavaConfig* config) { _cfg = config; }
  // Builds the usage menu, rewrites the list, clears the selection and
  // shows the page; on the page on display (a refresh) the selection stays
  // and a popped-up usage menu is not rebuilt.
  void show() override;
  // Rewrites list line i + 1 for relay i.
  void _show(index_t i);
  // Places the usage menu over the selected row, or hides it.
  void _moveUsageMenu(int itemHeight, int scroll);

 protected:
  tavaConfigEditRelays(int x, int y, int w, int h, const char* label);

  void _doRelaySelect();
  void _doRelayUsage();

  TavaConfig* _cfg = nullptr;
  const TavaConfig::relay_t* _relay = nullptr;
  UtilArray<UtilString, 1024> _usageMenuNames;
  UtilArray<Fl_Menu_Item, 0> _usageMenu;

 private:
  TavaConfigEditRelays* _ui();
};
