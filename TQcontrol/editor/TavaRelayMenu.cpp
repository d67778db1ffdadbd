/*
 * Assembles a flat FLTK menu by copying template items and stamping the choosable ones with a
 * packed usage and source; find then looks a relay up by packing its fields the same way. Each
 * build refills both the menu and the names array. The list texts are read straight from the
 * template, so line needs no built menu.
 */
#include "TavaRelayMenu.h"

namespace {

using relay_t = TavaConfig::relay_t;

void setUserdata(Fl_Menu_Item& item, uint32_t data) {
  item.user_data(reinterpret_cast<void*>(uintptr_t(data)));
}

// Copies the ten items of a template submenu to position at: the submenu
// item titled text, its eight levels with the given base code and source.
void insertSubmenu(UtilArray<Fl_Menu_Item, 0>& menu, index_t at, const Fl_Menu_Item* submenu, const UtilString& text,
                   int base, index_t source) {
  menu.insert(at, submenu, TavaRelayMenu::SUBMENU_ITEMS);
  menu[at].text = text.str();
  // Only the eight levels between the title and the end mark are stamped.
  for (int level = 0; level < TavaConfig::NUM_ALARM_LEVELS; ++level)
    setUserdata(menu[at + 1 + level], TavaRelayMenu::mkuserdata(base + level, source));
}

}  // namespace

void TavaRelayMenu::build(const TavaConfig& cfg, const Fl_Menu_Item* templ, UtilArray<Fl_Menu_Item, 0>& menu,
                          UtilArray<UtilString, 1024>& names) {
  menu.empty();
  names.empty();
  menu.append(templ, TOP_ITEMS);
  static constexpr int topCodes[ITEM_LEVELS] = {relay_t::RELAY_UNUSED, relay_t::RELAY_CONFIG_OPERATIONAL,
                                                relay_t::RELAY_PROBES_OPERATIONAL};
  // Item 3 gets RELAY_GLOBAL + 0 and item 10 gets RELAY_GLOBAL + 7.
  for (int i = 0; i < TOP_ITEMS; ++i)
    setUserdata(menu[i], mkuserdata(i < ITEM_LEVELS ? topCodes[i] : relay_t::RELAY_GLOBAL + i - ITEM_LEVELS,
                                    TavaConfig::NONE));

  // The names first, so that the item texts point into a settled array.
  index_t submenus = 0;
  // One name per submenu: a stage with two active probes needs three.
  for (index_t s = 0; s < cfg.numStages(); ++s)
    if (cfg.stage(s).active.size())
      submenus += 1 + cfg.stage(s).active.size();
  names.size(submenus);

  // Stages from the last: each goes in right after the top-level items, so
  // they end in ascending order with the divider under the last one.
  index_t name = 0;
  // True until the highest stage with active probes is in; that one takes the StageN template with
  // the divider.
  bool last = true;
  for (index_t s = cfg.numStages(); s-- > 0;) {
    const TavaConfig::stage_t& stage = cfg.stage(s);
    if (!stage.active.size())
      continue;
    names[name] = stage.name;
    insertSubmenu(menu, TOP_ITEMS, templ + (last ? ITEM_STAGEN : ITEM_STAGE1), names[name++], relay_t::RELAY_STAGE,
                  s);
    last = false;
    for (index_t p = 0; p < stage.active.size(); ++p) {
      const TavaConfig::probe_t& probe = *stage.active[p];
      names[name] = probe.name;
      // Each probe goes in just before the stage's end mark and pushes it down by ten: the first
      // lands at 11 + 1 + 8 = 20, the second at 30.
      insertSubmenu(menu, TOP_ITEMS + 1 + TavaConfig::NUM_ALARM_LEVELS + p * SUBMENU_ITEMS, templ + ITEM_PROBE1,
                    names[name++], relay_t::RELAY_PROBE, probe.index);
    }
  }
  menu.append(templ + ITEM_FOREIGN, 2);
  setUserdata(menu[menu.size() - 2], mkuserdata(0xff, TavaConfig::NONE));  // no relay's usage
}

index_t TavaRelayMenu::find(const UtilArray<Fl_Menu_Item, 0>& menu, const TavaConfig::relay_t& relay) {
  const uint32_t wanted = mkuserdata(relay.usage, relay.sourceIndex);
  // End marks have no text and are passed over, whatever their user data holds.
  for (index_t i = 0; i < menu.size(); ++i)
    if (menu[i].text && userdata(menu[i]) == wanted)
      return i;
  return 0;
}

UtilString TavaRelayMenu::line(const TavaConfig& cfg, index_t i, const Fl_Menu_Item* templ) {
  const relay_t& relay = cfg.relay(i);
  const int level = relay.usage & relay_t::RELAY_ALARM_MASK;
  const char* source = "";
  const char* usage = "";
  if (TavaConfig::relayIsStage(relay)) {
    source = relay.stage ? relay.stage->name.text() : "";
    // The 1 skips the submenu title: level 2 of a stage reads template item 14.
    usage = templ[ITEM_STAGE1 + 1 + level].text;
  } else if (TavaConfig::relayIsProbe(relay)) {
    source = relay.probe ? relay.probe->name.text() : "";
    usage = templ[ITEM_PROBE1 + 1 + level].text;
  } else {
    if (TavaConfig::relayIsAlarm(relay))
      source = "******";
    // Here the usage code itself is the template index, so these codes must keep the order of the
    // first three items.
    if (relay.usage >= 0 && relay.usage <= relay_t::RELAY_PROBES_OPERATIONAL)
      usage = templ[relay.usage].text;
    else if (TavaConfig::relayIsAlarm(relay))
      usage = templ[ITEM_LEVELS + level].text;
  }
  return UtilString(0, "%s\t%s\t%d\t%s\t%s", relay.parent->name.text(), relay.parent->hostName.text(),
                    int(relay.parentIndex), source, usage);
}
