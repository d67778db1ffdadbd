/*
 * Checks how a relay's usage and source travel between a configuration, the pop-up menu that
 * offers them and the text line that lists them. Usage and source are packed into one number,
 * which each selectable menu item carries as user data. build() turns the template and a
 * configuration into a menu plus an array of names, and find() then looks up a relay's item in
 * that menu. The tests start from the probe rig configuration, change its probes or relays before
 * building, and compare the menu as flat text lines made by describe().
 */
#include "TavaRelayMenu.h"

#include "TavaConfigEditRelays.h"
#include "TavaProbeRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using relay_t = TavaConfig::relay_t;
const Fl_Menu_Item* const templ = TavaConfigEditRelays::_usageMenuUnused;

TEST(RelayMenu, UserDataPacksUsageAndSource) {
  struct packcase_t {
    int usage;
    index_t source;
    uint32_t packed;
  };
  // The usage takes the low 8 bits and the source the bits above: stage 2 with usage 37 (0x25)
  // gives 2 * 256 + 37 = 0x225. NONE fills the upper 24 bits with ones and must come back as NONE.
  const packcase_t cases[] = {{0, TavaConfig::NONE, 0xFFFFFF00u},
                              {relay_t::RELAY_HIGH_ALARM, TavaConfig::NONE, 0xFFFFFF13u},
                              {relay_t::RELAY_STAGE_STATIC_ALARM, 2, 0x225u},
                              {relay_t::RELAY_PROBE_DYNAMIC_ALARM, 23, 0x1747u}};
  for (const packcase_t& c : cases) {
    SCOPED_TRACE(c.usage);
    const uint32_t packed = TavaRelayMenu::mkuserdata(c.usage, c.source);
    EXPECT_EQ(packed, c.packed);
    EXPECT_EQ(TavaRelayMenu::usage(packed), c.usage);
    EXPECT_EQ(TavaRelayMenu::source(packed), c.source);
  }
}

TEST(RelayMenu, TemplateHasItsFortyThreeItems) {
  EXPECT_STREQ(templ[0].text, "Unused");
  EXPECT_STREQ(templ[TavaRelayMenu::ITEM_STAGE1].text, "Stage1");
  EXPECT_STREQ(templ[TavaRelayMenu::ITEM_STAGEN].text, "StageN");
  EXPECT_STREQ(templ[TavaRelayMenu::ITEM_PROBE1].text, "Probe1");
  EXPECT_STREQ(templ[TavaRelayMenu::ITEM_FOREIGN].text, "Foreign");
  // The end mark directly after "Foreign" fixes the template's length; the ITEM_ positions checked
  // here hold only while its items keep their order.
  EXPECT_EQ(templ[TavaRelayMenu::ITEM_FOREIGN + 1].text, nullptr);
  EXPECT_FALSE(templ[TavaRelayMenu::ITEM_FOREIGN].active());
  EXPECT_TRUE(templ[TavaRelayMenu::ITEM_STAGEN].flags & FL_MENU_DIVIDER);
  EXPECT_FALSE(templ[TavaRelayMenu::ITEM_STAGE1].flags & FL_MENU_DIVIDER);
}

// One line per item: its depth, text and packed usage/source ("-" for none).
std::vector<std::string> describe(const UtilArray<Fl_Menu_Item, 0>& menu) {
  std::vector<std::string> lines;
  int depth = 0;
  for (index_t i = 0; i < menu.size(); ++i) {
    const Fl_Menu_Item& item = menu[i];
    // FLTK keeps nested menus in one flat array, where an item without text closes the current
    // level. It yields no line, so line numbers fall behind menu positions after the first closed
    // submenu.
    if (!item.text) {
      --depth;
      continue;
    }
    std::string line(size_t(depth) * 2, ' ');
    line += item.text;
    // A submenu's title gets its text alone, and the items after it are indented one level deeper.
    if (item.flags & FL_SUBMENU)
      ++depth;
    else {
      const uint32_t data = TavaRelayMenu::userdata(item);
      const index_t source = TavaRelayMenu::source(data);
      line.append(" ").append(std::to_string(TavaRelayMenu::usage(data))).append("/");
      line.append(source == TavaConfig::NONE ? std::string("-") : std::to_string(source));
    }
    lines.push_back(line);
  }
  EXPECT_EQ(depth, -1);  // the final end mark closes the menu
  return lines;
}

TEST(RelayMenu, StagesWithActiveProbesInOrderEachWithItsProbes) {
  TavaConfig c = probeRig::config();
  // Only the turbine keeps active probes: the others lose their stage.
  for (index_t n = 0; n < 8; ++n)
    c.probeStage((n / 4) * 12 + n % 4, 2);
  c.probeChannel(12 + 3, TavaConfig::NONE);  // "Tip H" leaves the active list
  UtilArray<Fl_Menu_Item, 0> menu;
  UtilArray<UtilString, 1024> names;
  TavaRelayMenu::build(c, templ, menu, names);
  const std::vector<std::string> lines = describe(menu);
  // 11 general items, the stage's title with its 8 alarms and warnings, 7 probes of the same 9
  // lines, and "Foreign": 84 lines.
  ASSERT_EQ(lines.size(), 11u + 9u + 7u * 9u + 1u);
  EXPECT_EQ(lines[0], "Unused 0/-");
  EXPECT_EQ(lines[2], "All Probes Operational 2/-");
  EXPECT_EQ(lines[6], "High Clearance Alarm 19/-");
  EXPECT_EQ(lines[10], "Dynamic Deflection Alarm 23/-");
  EXPECT_EQ(lines[11], "Turbine");
  EXPECT_EQ(lines[12], "  Low Clearance Alarm 32/2");
  EXPECT_EQ(lines[19], "  Dynamic Deflection Alarm 39/2");
  EXPECT_EQ(lines[20], "  Tip A");
  EXPECT_EQ(lines[21], "    Low Clearance Alarm 64/0");
  EXPECT_EQ(lines[29], "  Tip B");
  EXPECT_EQ(lines[74], "  Tip G");
  EXPECT_EQ(lines[80], "    Static Deflection Alarm 69/14");
  EXPECT_EQ(lines.back(), "Foreign 255/-");  // matches no relay
  // The last stage submenu carries the divider; names live in the array.
  EXPECT_TRUE(menu[11].flags & FL_MENU_DIVIDER);
  // One stage and seven probes. The next check compares pointers, not texts: the menu borrows its
  // labels, so the names must live as long as the menu is used.
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(menu[11].text, names[0].str());
}

TEST(RelayMenu, TwoStagesAscendingWithTheDividerUnderTheLast) {
  const TavaConfig c = probeRig::config();  // stage 0 has no active probe
  UtilArray<Fl_Menu_Item, 0> menu;
  UtilArray<UtilString, 1024> names;
  TavaRelayMenu::build(c, templ, menu, names);
  const std::vector<std::string> lines = describe(menu);
  std::vector<std::string> stages;
  // Leaves out the probe submenus by their "Tip" prefix, so that just the stage titles remain,
  // marked with "|" where a divider is set.
  for (index_t i = 0; i < menu.size(); ++i)
    if (menu[i].text && (menu[i].flags & FL_SUBMENU) && std::string(menu[i].text).rfind("Tip", 0) != 0)
      stages.push_back(std::string(menu[i].text).append((menu[i].flags & FL_MENU_DIVIDER) ? " |" : ""));
  EXPECT_EQ(stages, (std::vector<std::string>{"Compressor", "Turbine |"}));
  // The rig spreads its eight probes over stages 1 and 2, which gives 11 + 18 + 72 + 1 = 102
  // lines.
  EXPECT_EQ(lines.size(), 11u + 2u * 9u + 8u * 9u + 1u);
}

TEST(RelayMenu, FindsTheRelaysItemOrUnused) {
  TavaConfig c = probeRig::config();
  c.relayUsage(0, relay_t::RELAY_HIGH_ALARM, TavaConfig::NONE);
  c.relayUsage(1, relay_t::RELAY_STAGE_STATIC_ALARM, 2);
  c.relayUsage(2, relay_t::RELAY_PROBE_LOW_WARNING, 13);  // "Tip F"
  c.relayUsage(3, relay_t::RELAY_STAGE_LOW_ALARM, 0);     // "Fan": no active probe, no submenu
  UtilArray<Fl_Menu_Item, 0> menu;
  UtilArray<UtilString, 1024> names;
  TavaRelayMenu::build(c, templ, menu, names);
  // Compares by packed data rather than by position, which depends on the stages and probes in the
  // menu.
  const auto found = [&](index_t relay) {
    const Fl_Menu_Item& item = menu[TavaRelayMenu::find(menu, c.relay(relay))];
    return TavaRelayMenu::userdata(item);
  };
  EXPECT_EQ(found(0), TavaRelayMenu::mkuserdata(19, TavaConfig::NONE));
  EXPECT_EQ(found(1), TavaRelayMenu::mkuserdata(37, 2));
  EXPECT_EQ(found(2), TavaRelayMenu::mkuserdata(65, 13));
  // Position 0 is "Unused" but also the answer for a usage the menu doesn't offer, so 0 alone
  // doesn't prove that the relay is unused.
  EXPECT_EQ(TavaRelayMenu::find(menu, c.relay(3)), 0u);
  EXPECT_EQ(TavaRelayMenu::find(menu, c.relay(4)), 0u);
}

TEST(RelayMenu, ListLines) {
  TavaConfig c = probeRig::config();
  c.relayUsage(0, relay_t::RELAY_CONFIG_OPERATIONAL, TavaConfig::NONE);
  c.relayUsage(1, relay_t::RELAY_HIGH_ALARM, TavaConfig::NONE);
  c.relayUsage(2, relay_t::RELAY_STAGE_STATIC_ALARM, 2);
  c.relayUsage(12 + 11, relay_t::RELAY_PROBE_DYNAMIC_WARNING, 13);
  c.probeChannel(13, TavaConfig::NONE);  // the probe's line survives losing its channel
  // Tab-separated columns: rack, rack name, relay within the rack, source and usage. Relay 23 is
  // 12 + 11, hence number 11 of the second rack. Without a source the fourth column depends on the
  // usage: asterisks for the general clearance alarm, empty for the operational state and for
  // "Unused".
  const std::vector<std::pair<index_t, std::string>> cases = {
      {0, "Rack1\track-a\t0\t\tConfiguration Operational"},
      {1, "Rack1\track-a\t1\t******\tHigh Clearance Alarm"},
      {2, "Rack1\track-a\t2\tTurbine\tStatic Deflection Alarm"},
      {3, "Rack1\track-a\t3\t\tUnused"},
      {23, "Rack2\track-b\t11\tTip F\tDynamic Deflection Warning"},
  };
  for (const auto& [relay, line] : cases)
    EXPECT_EQ(std::string(TavaRelayMenu::line(c, relay, templ).text()), line) << relay;
}

}  // namespace
