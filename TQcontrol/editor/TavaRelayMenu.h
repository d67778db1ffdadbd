#pragma once

// The relay usage menu of the relays page, built from the page's template
// menu (43 items) and a configuration, and the texts of the relay list.
//
// Each choosable item carries a usage code and a source index packed into
// its user data by mkuserdata. The template's items:
//   0 … 10   "Unused", "Configuration Operational", "All Probes
//            Operational" and the eight system-wide levels
//   11 … 20  "Stage1": submenu of the eight levels, end mark
//   21 … 30  "StageN": the same with a divider under the submenu
//   31 … 40  "Probe1": submenu of the eight levels, end mark
//   41, 42   "Foreign" (inactive), end mark
// The built menu holds the eleven top-level items, one submenu per stage
// with active probes (stage levels, then one submenu per active probe with
// its levels), "Foreign" and the end mark. Its item texts point into the
// names array filled alongside, so both live and die together.
// Plain functions, any thread; menus are only data here.

#include "TavaConfig.h"

#include <FL/Fl_Menu_Item.H>

class TavaRelayMenu {
 public:
  using usage_t = TavaConfig::relay_t::usage_t;
  enum {
    ITEM_LEVELS = 3,  // the first system-wide level
    ITEM_STAGE1 = 11,
    ITEM_STAGEN = 21,
    ITEM_PROBE1 = 31,
    ITEM_FOREIGN = 41,
    TEMPLATE_ITEMS = 43,
    TOP_ITEMS = 11,      // items 0 … 10
    SUBMENU_ITEMS = 10,  // a submenu item, its eight levels, its end mark
  };

  // usage | index << 8; an entry without source has index NONE, so its
  // upper 24 bits are all ones.
  static uint32_t mkuserdata(int usage, index_t index) { return uint32_t(usage) | uint32_t(index) << 8; }
  static uint32_t userdata(const Fl_Menu_Item& item) { return uint32_t(reinterpret_cast<uintptr_t>(item.user_data())); }
  static int usage(uint32_t data) { return int(data & 0xff); }
  // The source index, NONE for an entry without source.
  static index_t source(uint32_t data) { return index_t(int32_t(data) >> 8); }

  // Builds menu and names afresh from the template for cfg.
  static void build(const TavaConfig& cfg, const Fl_Menu_Item* templ, UtilArray<Fl_Menu_Item, 0>& menu,
                    UtilArray<UtilString, 1024>& names);
  // Position of the first item of menu whose user data is the relay's usage
  // and source, or 0 ("Unused") when none is.
  static index_t find(const UtilArray<Fl_Menu_Item, 0>& menu, const TavaConfig::relay_t& relay);

  // The list line of relay i: rack name, rack host, slot, source, usage,
  // separated by tabs.
  static UtilString line(const TavaConfig& cfg, index_t i, const Fl_Menu_Item* templ);
};
