// The relays page through the wizard: the relays of both racks, usages
// chosen at the top level, per stage and per probe, the usage menu over
// the selected row.
#include "TavaProbePagesFixture.h"

#include "EditorTestSupport.h"
#include "TavaConfigEditRelays.h"
#include "TavaRelayMenu.h"

#include <FL/Fl.H>
#include <string>

namespace {

using relay_t = TavaConfig::relay_t;

class RelaysPage : public ProbePagesTest {
 protected:
  TavaConfigEditRelays& page() { return *app()._editRelays; }
  void selectRelay(int line) {
    page()._relays->select(line);
    page()._relays->do_callback();
    pump();
    Fl::flush();  // the list's drawing places the usage menu
  }
  // Picks the item of the usage menu with that text, inside the submenu
  // titled within when one is given.
  void pick(const char* text, const char* within = nullptr) {
    const Fl_Menu_Item* menu = page()._usage->menu();
    const Fl_Menu_Item* item = nullptr;
    int depth = 0;
    int insideDepth = within ? -1 : 0;  // the depth of the items searched
    for (int i = 0;; ++i) {
      const Fl_Menu_Item& m = menu[i];
      if (!m.text) {
        if (depth == 0)
          break;
        if (depth-- == insideDepth)
          insideDepth = -1;
        continue;
      }
      if (m.flags & FL_SUBMENU) {
        ++depth;
        if (insideDepth < 0 && std::string(m.text) == within)
          insideDepth = depth;
        continue;
      }
      if (depth == insideDepth && std::string(m.text) == text) {
        item = &m;
        break;
      }
    }
    ASSERT_NE(item, nullptr) << text;
    page()._usage->value(item);
    page()._usage->do_callback();
  }
};

// A server's report refreshes the page while the usage menu is popped up:
// the usage then chosen in it still goes to the selected relay.
TEST_F(RelaysPage, AUsageChosenWhileAReportRefreshesThePageIsKept) {
  tqcontrol::Peer rack(app());
  rack.greet("rack-a", nullptr, 0);
  ASSERT_TRUE(waitFor([&] { return app().manager().server("rack-a") != nullptr; }));
  edit(PAGE_RELAYS);
  selectRelay(2);
  struct script_t {
    tqcontrol::Peer* rack;
    int step = 0;
    int polls = 0;
    static void poll(void* data) {
      script_t* s = static_cast<script_t*>(data);
      if (++s->polls > 6000 && Fl::grab()) {  // a hang guard of a minute: close the menu, fail below
        editortest::key(Fl::grab(), FL_Escape);
        return;
      }
      if (s->step == 0 && Fl::grab()) {
        s->rack->send("present 0 1\r\n");  // the refresh arrives while the menu is open
        s->step = 1;
      } else if (s->step == 1 && s->rack->link->present(0) == 1 && Fl::grab()) {
        editortest::key(Fl::grab(), FL_Down);  // from "Unused" to "Configuration Operational"
        editortest::key(Fl::grab(), FL_Enter);
        s->step = 2;
      }
      if (s->step < 2)
        Fl::repeat_timeout(0.01, poll, data);
    }
  } script{&rack};
  Fl::add_timeout(0.01, script_t::poll, &script);
  const Fl_Choice* usage = page()._usage;
  GuiTest::click(&app(), usage->x() + usage->w() / 2, usage->y() + usage->h() / 2);  // pops it up
  Fl::remove_timeout(script_t::poll, &script);
  ASSERT_EQ(script.step, 2);
  EXPECT_EQ(working().relay(1).usage, relay_t::RELAY_CONFIG_OPERATIONAL);
  EXPECT_STREQ(page()._relays->text(2), "Rack1\track-a\t1\t\tConfiguration Operational");
  EXPECT_EQ(page()._relays->value(), 2);
}

TEST_F(RelaysPage, ListsTheTwelveRelaysOfEachRackWithNoneSelected) {
  edit(PAGE_RELAYS);
  Fl_Browser* list = page()._relays;
  ASSERT_EQ(list->size(), 24);
  EXPECT_STREQ(list->text(1), "Rack1\track-a\t0\t\tUnused");
  EXPECT_STREQ(list->text(12), "Rack1\track-a\t11\t\tUnused");
  EXPECT_STREQ(list->text(13), "Rack2\track-b\t0\t\tUnused");
  EXPECT_EQ(list->value(), 0);
  pump();
  Fl::flush();
  EXPECT_FALSE(page()._usage->visible());
}

TEST_F(RelaysPage, ATopLevelAlarmHasNoSource) {
  edit(PAGE_RELAYS);
  selectRelay(2);
  EXPECT_TRUE(page()._usage->visible());
  EXPECT_STREQ(page()._usage->text(), "Unused");
  pick("High Clearance Alarm");
  EXPECT_TRUE(working().changed());
  EXPECT_EQ(working().relay(1).usage, relay_t::RELAY_HIGH_ALARM);
  EXPECT_EQ(working().relay(1).sourceIndex, TavaConfig::NONE);
  EXPECT_STREQ(page()._relays->text(2), "Rack1\track-a\t1\t******\tHigh Clearance Alarm");
}

TEST_F(RelaysPage, StageAndProbeLevelsNameTheirSource) {
  edit(PAGE_RELAYS);
  selectRelay(3);
  pick("Static Deflection Alarm", "Turbine");
  EXPECT_EQ(working().relay(2).usage, relay_t::RELAY_STAGE_STATIC_ALARM);
  EXPECT_EQ(working().relay(2).sourceIndex, 2u);
  EXPECT_STREQ(page()._relays->text(3), "Rack1\track-a\t2\tTurbine\tStatic Deflection Alarm");
  selectRelay(20);
  pick("Low Clearance Warning", "Tip F");
  EXPECT_EQ(working().relay(19).usage, relay_t::RELAY_PROBE_LOW_WARNING);
  EXPECT_EQ(working().relay(19).sourceIndex, 13u);
  EXPECT_STREQ(page()._relays->text(20), "Rack2\track-b\t7\tTip F\tLow Clearance Warning");
  // Selected again, the menu shows the relay's item.
  selectRelay(3);
  EXPECT_EQ(TavaRelayMenu::userdata(*page()._usage->mvalue()), TavaRelayMenu::mkuserdata(37, 2));
  ok();
  EXPECT_EQ(listed().relay(19).usage, relay_t::RELAY_PROBE_LOW_WARNING);
}

TEST_F(RelaysPage, AStageWithoutActiveProbesHasNoSubmenuButKeepsItsRelays) {
  edit(PAGE_RELAYS);
  working().relayUsage(5, relay_t::RELAY_STAGE_LOW_ALARM, 0);  // "Fan": no active probe
  working().relayUsage(6, relay_t::RELAY_PROBE_HIGH_ALARM, 3);
  working().probeChannel(3, TavaConfig::NONE);  // "Tip D" loses its channel
  page().show();
  const Fl_Menu_Item* menu = page()._usage->menu();
  for (int i = 0; i < menu->size(); ++i)
    if (menu[i].text) {
      EXPECT_STRNE(menu[i].text, "Fan");
      EXPECT_STRNE(menu[i].text, "Tip D");
    }
  EXPECT_STREQ(page()._relays->text(6), "Rack1\track-a\t5\tFan\tLow Clearance Alarm");
  EXPECT_STREQ(page()._relays->text(7), "Rack1\track-a\t6\tTip D\tHigh Clearance Alarm");
  selectRelay(6);
  EXPECT_STREQ(page()._usage->text(), "Unused");
  EXPECT_EQ(working().relay(5).usage, relay_t::RELAY_STAGE_LOW_ALARM);
  pick("Configuration Operational");
  EXPECT_EQ(working().relay(5).usage, relay_t::RELAY_CONFIG_OPERATIONAL);
}

TEST_F(RelaysPage, ForeignCannotBeChosen) {
  edit(PAGE_RELAYS);
  const Fl_Menu_Item* menu = page()._usage->menu();
  const Fl_Menu_Item& foreign = menu[menu->size() - 2];  // before the end mark
  EXPECT_STREQ(foreign.text, "Foreign");
  EXPECT_FALSE(foreign.active());
}

TEST_F(RelaysPage, TheUsageMenuFollowsTheSelectedRow) {
  edit(PAGE_RELAYS);
  Fl_Browser* list = page()._relays;
  selectRelay(1);
  const int first = page()._usage->y();
  selectRelay(5);
  const int fifth = page()._usage->y();
  EXPECT_GT(fifth, first);
  EXPECT_EQ((fifth - first) % 4, 0);  // four rows apart
  const Fl_Widget* heading = list->parent()->child(4);
  EXPECT_EQ(page()._usage->x(), heading->x());
  EXPECT_EQ(page()._usage->w(), heading->w() - 2);
  shoot("selected");
  // Scrolling moves it with its row; no selection hides it.
  list->position(fifth - first);
  pump();
  Fl::flush();
  EXPECT_EQ(page()._usage->y(), first);
  app()._doEditPage(1);  // the next page and back: brought up again, nothing selected
  app()._doEditPage(-1);
  pump();
  Fl::flush();
  EXPECT_FALSE(page()._usage->visible());
}

TEST_F(RelaysPage, Screenshot) {
  edit(PAGE_RELAYS);
  working().relayUsage(0, relay_t::RELAY_CONFIG_OPERATIONAL, TavaConfig::NONE);
  working().relayUsage(1, relay_t::RELAY_HIGH_ALARM, TavaConfig::NONE);
  working().relayUsage(2, relay_t::RELAY_STAGE_STATIC_ALARM, 2);
  working().relayUsage(13, relay_t::RELAY_PROBE_DYNAMIC_WARNING, 13);
  page().show();
  selectRelay(3);
  shoot("filled");
}

}  // namespace
