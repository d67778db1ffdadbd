// The server registry: entries, alternative names, links coming and going,
// systems and their users.
#include "TavaManager.h"

#include "FakeServerLink.h"
#include "IpcManager.h"
#include "TavaSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class RegistryTest : public testing::Test {
 protected:
  // The registry is built from loop, so loop must be declared first; members are destroyed in
  // reverse order, so reg goes while loop still exists.
  IpcManager loop{"test", false};
  TavaManager reg{loop};
};

TEST_F(RegistryTest, EmptyRegistryFindsNothing) {
  EXPECT_EQ(reg.servers(), 0u);
  // A name that is not found yields the number of servers, which is 0 here, so an index must be
  // compared with servers() before it is used.
  EXPECT_EQ(reg._index("alpha"), 0u);
  EXPECT_EQ(reg._index(nullptr), 0u);
  EXPECT_EQ(reg.server("alpha"), nullptr);
  EXPECT_EQ(reg.altNames("alpha").len(), 0u);
  EXPECT_FALSE(reg.remove("alpha"));
  EXPECT_EQ(reg.app(), &loop);
}

TEST_F(RegistryTest, SecondAddMergesAlternativeNames) {
  EXPECT_TRUE(reg.add("alpha", "a1 a2"));
  // The result tells whether an entry was created, not whether names changed: a3 is still appended
  // and a2 is not repeated.
  EXPECT_FALSE(reg.add("alpha", "a2 a3"));
  ASSERT_EQ(reg.servers(), 1u);
  EXPECT_EQ(reg.altNames(0u), "a1 a2 a3");
  EXPECT_EQ(reg.altNames("alpha"), "a1 a2 a3");
  EXPECT_EQ(reg.hostName(0), "alpha");
}

TEST_F(RegistryTest, MergingNamesTable) {
  struct Case {
    const char* before;
    const char* given;
    const char* after;
  };
  const Case cases[] = {
      {"", "b1", "b1"},                                   // no leading blank
      {"", "", ""},          {"x", "  y   z ", "x y z"},  // runs of blanks count as one
      {"x y", "y x", "x y"},                              // nothing new
      {"x", "w w", "x w w"},                              // compared with the names before the call
      {"xy", "x", "xy x"},                                // whole names, not parts
  };
  for (const Case& c : cases) {
    // Each row needs a fresh registry, because the rows share the host "h" and names from earlier
    // rows would otherwise pile up.
    TavaManager r(loop);
    r.add("h", c.before);
    r.add("h", c.given);
    EXPECT_EQ(r.altNames(0u), c.after) << c.before << " + " << c.given;
  }
}

TEST_F(RegistryTest, BaseConnectRegistersAndOpensNothing) {
  // The null result means no link was opened, yet the host is entered with its names. The second
  // call finds that entry and an empty list leaves b1 in place.
  EXPECT_EQ(reg.connect("beta", "b1"), nullptr);
  EXPECT_EQ(reg.servers(), 1u);
  EXPECT_EQ(reg.connect("beta", ""), nullptr);
  EXPECT_EQ(reg.servers(), 1u);
  EXPECT_EQ(reg.altNames("beta"), "b1");
}

TEST_F(RegistryTest, RemoveByNameMovesTheLastEntryIntoTheGap) {
  reg.add("one", "");
  reg.add("two", "");
  reg.add("three", "");
  // The order one, two, three becomes three, two: only the last entry moves, so indexes obtained
  // before a removal may no longer fit.
  EXPECT_TRUE(reg.remove("one"));
  ASSERT_EQ(reg.servers(), 2u);
  EXPECT_EQ(reg.hostName(0), "three");
  EXPECT_EQ(reg.hostName(1), "two");
  EXPECT_EQ(reg._index("one"), 2u);
}

TEST_F(RegistryTest, EmptyNameIsANameLikeAnyOther) {
  reg.add("x", "");
  reg.add("", "e");
  EXPECT_EQ(reg._index(""), 1u);
  // Null is looked up as the empty name. Index 1 is a real hit here, as a miss would give 2.
  EXPECT_EQ(reg._index(nullptr), 1u);
}

TEST_F(RegistryTest, LinksAreRegisteredUnderTheReportedHostName) {
  FakeServerLink first("gamma"), second("gamma"), other("delta");
  reg.add("gamma", "g1");
  // The entry exists but holds no link, so the link is taken into it and the call succeeds without
  // creating an entry.
  EXPECT_TRUE(reg.add(&first, "g2"));
  EXPECT_EQ(reg.server("gamma"), &first);
  EXPECT_EQ(reg.altNames("gamma"), "g1 g2");
  // A second link for the same host is not taken; its names are.
  EXPECT_FALSE(reg.add(&second, "g3"));
  EXPECT_EQ(reg.server("gamma"), &first);
  EXPECT_EQ(reg.altNames("gamma"), "g1 g2 g3");
  // An unknown host gets a new entry.
  EXPECT_TRUE(reg.add(&other, "d1"));
  EXPECT_EQ(reg.servers(), 2u);
  EXPECT_EQ(reg.server(1u), &other);
}

TEST_F(RegistryTest, RemovedLinkLeavesTheEntryAndClearsSystemLists) {
  TavaConfig cfg;
  cfg.insertDaq(0, UtilToken("gamma"));
  // Constructing the system registers gamma, so adding the link below fills an existing entry and
  // also reaches the system's list.
  TavaSystem sys(cfg, reg);
  FakeServerLink link("gamma");
  reg.add(&link, "");
  EXPECT_EQ(sys.daqServer(0), &link);
  EXPECT_TRUE(reg.remove(&link));
  EXPECT_EQ(reg.servers(), 1u);
  EXPECT_EQ(reg.server(0u), nullptr);
  EXPECT_EQ(sys.daqServer(0), nullptr);
  // The entry is still there but no longer holds the link, so a second removal finds nothing to
  // clear.
  EXPECT_FALSE(reg.remove(&link));
}

// A peer that reports a second host name gets its link registered under
// both; once it closes, no entry and no system may keep the pointer.
TEST_F(RegistryTest, RemovedLinkLeavesNoEntryHoldingIt) {
  TavaConfig cfg;
  cfg.insertDaq(0, UtilToken("first"));
  cfg.insertDaq(1, UtilToken("second"));
  TavaSystem sys(cfg, reg);
  FakeServerLink link("first");
  EXPECT_TRUE(reg.add(&link, ""));
  // Each add looks up the name reported at that moment, so changing it in between puts one pointer
  // into two entries.
  link.setHostName("second");
  EXPECT_TRUE(reg.add(&link, ""));
  EXPECT_EQ(sys.daqServer(1), &link);
  // One call must clear every match; stopping at the first would leave "second" and the system's
  // slot 1 pointing to the link.
  EXPECT_TRUE(reg.remove(&link));
  EXPECT_EQ(reg.server("first"), nullptr);
  EXPECT_EQ(reg.server("second"), nullptr);
  EXPECT_EQ(sys.daqServer(0), nullptr);
  EXPECT_EQ(sys.daqServer(1), nullptr);
}

TEST_F(RegistryTest, SystemsRegisterTheirAcquisitionHostsOnly) {
  TavaConfig cfg;
  cfg.insertDaq(0, UtilToken("d1"));
  cfg.daqAltNames(0, "d1-alt");
  cfg.insertDaq(1, UtilToken("d2"));
  cfg.insertRack(0, UtilToken("r1"));
  TavaSystem sys(cfg, reg);
  EXPECT_EQ(sys.manager(), &reg);
  ASSERT_EQ(reg.systems(), 1u);
  EXPECT_EQ(reg.system(0), &sys);
  ASSERT_EQ(reg.servers(), 2u);
  EXPECT_EQ(reg.hostName(0), "d1");
  EXPECT_EQ(reg.altNames(0u), "d1-alt");
  EXPECT_EQ(reg.hostName(1), "d2");
  // The constructor has already registered the system, so adding it again is refused.
  EXPECT_FALSE(reg.add(&sys));
}

TEST_F(RegistryTest, RemovingASystemMovesTheLastIntoItsPlace) {
  TavaSystem a(reg), b(reg), c(reg);
  // From a, b, c the last one, c, moves to index 0 and b stays at 1. The removed system also loses
  // its pointer to the registry.
  EXPECT_TRUE(reg.remove(&a));
  EXPECT_EQ(a.manager(), nullptr);
  ASSERT_EQ(reg.systems(), 2u);
  EXPECT_EQ(reg.system(0), &c);
  EXPECT_EQ(reg.system(1), &b);
  EXPECT_FALSE(reg.remove(&a));
}

TEST(RegistryLifetime, DestroyedRegistryLeavesSystemsWithout) {
  IpcManager loop("test", false);
  // The registry lives on the heap so that it can be destroyed before sys, whose pointer to it
  // must then be cleared.
  auto reg = std::make_unique<TavaManager>(&loop);
  TavaSystem sys(*reg);
  reg.reset();
  EXPECT_EQ(sys.manager(), nullptr);
}

// Users: the first activated system that uses the host (and slot or relay).
class UsersTest : public RegistryTest {
 protected:
  void SetUp() override {
    TavaConfig cfg;
    cfg.insertDaq(0, UtilToken("daq"));
    cfg.insertRack(0, UtilToken("rack"));
    cfg.probeChannel(2, 0);  // slot 2 on channel 0
    cfg.relayUsage(5, TavaConfig::relay_t::RELAY_CONFIG_OPERATIONAL, TavaConfig::NONE);
    // This system registers first, so a lookup that ignored activation would return it instead of
    // active.
    idle = std::make_unique<TavaSystem>(cfg, reg);
    active = std::make_unique<TavaSystem>(FakeServerLink::renamed(cfg, "TQ-test-2"), reg);
    // The link carries the configuration of active when it is added; idle has the same hosts under
    // another configuration name and stays inactive.
    link.setConfig(*active);
    reg.add(&link, "");
  }
  // These members are destroyed before those of the base class, so both systems and the link go
  // while reg still exists; the systems go before the link.
  FakeServerLink link{"daq"};
  std::unique_ptr<TavaSystem> idle, active;
};

TEST_F(UsersTest, OnlyActivatedSystemsUseHosts) {
  EXPECT_FALSE(idle->activated());
  EXPECT_TRUE(active->activated());
  EXPECT_EQ(reg.daqUser("daq"), active.get());
  // A rack is not an acquisition host, and in the same way a slot is found only under its rack,
  // not under "daq".
  EXPECT_EQ(reg.daqUser("rack"), nullptr);
  EXPECT_EQ(reg.probeUser("rack", 2), active.get());
  EXPECT_EQ(reg.probeUser("rack", 3), nullptr);
  // Numbers well beyond the configured ones, such as slot 12 or relay 99, must give null like any
  // unused one.
  EXPECT_EQ(reg.probeUser("rack", 12), nullptr);
  EXPECT_EQ(reg.probeUser("daq", 2), nullptr);
  EXPECT_EQ(reg.relayUser("rack", 5), active.get());
  EXPECT_EQ(reg.relayUser("rack", 4), nullptr);
  EXPECT_EQ(reg.relayUser("rack", 99), nullptr);
}

}  // namespace
