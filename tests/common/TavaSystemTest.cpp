// Configured systems: link lists kept by the registry, the alternative
// names they take from it, connection state and commands fanned out.
#include "TavaSystem.h"

#include "FakeServerLink.h"
#include "IpcManager.h"
#include "TavaManager.h"
#include "UtilScanner.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Connects the hosts the test makes reachable; records every request.
class ScriptedRegistry : public TavaManager {
 public:
  using TavaManager::TavaManager;
  // Logs the request before trying anything, so failed attempts appear in calls too. The base
  // class gets the first try; only if it returns null is the host looked up in reachable, and a
  // link found there is added to the registry so that the systems' lists pick it up.
  TavaServerLink* connect(UtilString host, UtilString alt) override {
    calls.push_back(host.text());
    if (TavaServerLink* link = TavaManager::connect(host, alt))
      return link;
    auto it = reachable.find(host.text());
    if (it == reachable.end())
      return nullptr;
    add(it->second, alt);
    return it->second;
  }
  // Links are keyed by host name and not owned here; the fixture's members or the test must keep
  // them alive.
  std::map<std::string, FakeServerLink*> reachable;
  std::vector<std::string> calls;
};

// Two acquisition hosts and one rack with an active probe.
TavaConfig twoDaqsOneRack() {
  TavaConfig cfg;
  cfg.insertDaq(0, UtilToken("d0"));
  cfg.insertDaq(1, UtilToken("d1"));
  cfg.insertRack(0, UtilToken("r0"));
  // This assignment makes a probe active, without which connected() stays false even with every
  // link present.
  cfg.probeChannel(0, 0);
  return cfg;
}

// Members are destroyed in reverse order, so the registry goes before the loop it was built on.
// Systems declared inside a test go before both.
class SystemTest : public testing::Test {
 protected:
  IpcManager loop{"test", false};
  ScriptedRegistry reg{loop};
  FakeServerLink d0{"d0"}, d1{"d1"}, r0{"r0"};
};

TEST_F(SystemTest, ListsFollowLinksComingAndGoing) {
  TavaSystem sys(twoDaqsOneRack(), reg);
  EXPECT_EQ(sys.daqServer(0), nullptr);
  // An index beyond the configured hosts gives null, just like a host without a link.
  EXPECT_EQ(sys.daqServer(7), nullptr);
  // Adding or removing a link reaches the system through the registry; nothing is called on sys
  // itself.
  reg.add(&d1, "");
  reg.add(&r0, "");
  EXPECT_EQ(sys.daqServer(1), &d1);
  EXPECT_EQ(sys.rackServer(0), &r0);
  reg.remove(&d1);
  EXPECT_EQ(sys.daqServer(1), nullptr);
}

TEST_F(SystemTest, ConnectedNeedsAnActiveProbeAndEveryLink) {
  TavaConfig cfg = twoDaqsOneRack();
  TavaSystem sys(cfg, reg);
  reg.add(&d0, "");
  reg.add(&r0, "");
  EXPECT_FALSE(sys.connected());  // d1 missing
  reg.add(&d1, "");
  EXPECT_TRUE(sys.connected());
  sys.probeChannel(0, TavaConfig::NONE);
  EXPECT_FALSE(sys.connected());  // every link, but no active probe
}

TEST_F(SystemTest, RunningNeedsEveryAcquisitionHostRunningThisConfiguration) {
  TavaSystem sys(twoDaqsOneRack(), reg);
  reg.add(&d0, "");
  reg.add(&d1, "");
  reg.add(&r0, "");
  d0.setConfig(FakeServerLink::renamed(sys, "TQ-elsewhere-1"));
  d1.setConfig(FakeServerLink::renamed(sys, "TQ-elsewhere-2"));
  EXPECT_FALSE(sys.activated());
  // One matching host is enough for activated(): d0 still holds the configuration given under
  // another name.
  d1.setConfig(sys);
  EXPECT_TRUE(sys.activated());
  // running() needs a nonzero value from each acquisition host, but the values may differ: 1 and 0
  // fail, 1 and 2 pass. It also needs the rack's link, and removing that makes it false again
  // while both hosts still run.
  d0.setRunning(1);
  d1.setRunning(0);
  EXPECT_FALSE(sys.running());
  d1.setRunning(2);
  EXPECT_TRUE(sys.running());
  reg.remove(&r0);
  EXPECT_FALSE(sys.running());
}

TEST_F(SystemTest, DelayIsTheLargestOfTheAcquisitionHosts) {
  TavaSystem sys(twoDaqsOneRack(), reg);
  // The rack's 9 must not count, so the delay stays 0 until an acquisition host is linked.
  r0.setDelay(9);
  reg.add(&r0, "");
  EXPECT_EQ(sys.delay(), 0.0);
  d0.setDelay(0.25);
  d1.setDelay(0.5);
  reg.add(&d0, "");
  EXPECT_EQ(sys.delay(), 0.25);
  reg.add(&d1, "");
  EXPECT_EQ(sys.delay(), 0.5);
}

TEST_F(SystemTest, CommandsGoToAcquisitionHostsWithALink) {
  TavaSystem sys(twoDaqsOneRack(), reg);
  reg.add(&d1, "");
  reg.add(&r0, "");
  // The command carries the time multiplied by 1000, so 0.25 is sent as 250. d0 gets nothing
  // because it has no link, and r0 because it is a rack.
  sys.data(0.25);
  sys.record(false, true, false);
  EXPECT_EQ(d1.sent(), "data 250\nrecord 0 1 0\n");
  EXPECT_EQ(d0.sent(), "");
  EXPECT_EQ(r0.sent(), "");
}

TEST_F(SystemTest, RenamedRackLosesItsNamesRenamedAcquisitionHostKeepsThem) {
  TavaConfig cfg = twoDaqsOneRack();
  cfg.rackAltNames(0, "r0-alt");
  cfg.daqAltNames(0, "d0-alt");
  // The system starts empty and then takes the configuration by assignment, since only that route
  // registers the rack's names.
  TavaSystem sys(reg);
  sys = cfg;
  EXPECT_EQ(sys.rack(0).altNames, "r0-alt");
  // The registry knows no names for r-new, so the rack's list becomes empty. The acquisition host
  // below instead takes its names along and registers them under d-new.
  sys.rackHostName(0, "r-new");
  EXPECT_EQ(sys.rack(0).altNames.len(), 0u);
  sys.daqHostName(0, "d-new");
  EXPECT_EQ(sys.daq(0).altNames, "d0-alt");
  EXPECT_EQ(reg.altNames("d-new"), "d0-alt");
}

TEST_F(SystemTest, ConstructionRegistersNoRacksAdoptionDoes) {
  TavaConfig cfg = twoDaqsOneRack();
  cfg.rackAltNames(0, "r0-alt");
  TavaSystem built(cfg, reg);
  EXPECT_EQ(built.rack(0).altNames.len(), 0u);
  // _index() returns the number of servers when a host is unknown, so equality here means that r0
  // was not registered.
  EXPECT_EQ(reg._index("r0"), reg.servers());
  TavaSystem adopted(reg);
  adopted = cfg;
  EXPECT_EQ(adopted.rack(0).altNames, "r0-alt");
  EXPECT_EQ(reg.altNames("r0"), "r0-alt");
  // Registered now, the first system shows the names too.
  EXPECT_EQ(built.rack(0).altNames, "r0-alt");
}

// Each registration rebuilds the lists; hosts registered later must not
// have lost their names by then.
TEST_F(SystemTest, EveryNewHostKeepsItsNames) {
  TavaConfig cfg = twoDaqsOneRack();
  cfg.insertRack(1, UtilToken("r1"));
  cfg.rackAltNames(0, "r0-alt");
  cfg.rackAltNames(1, "r1-alt");
  cfg.daqAltNames(0, "d0-alt");
  cfg.daqAltNames(1, "d1-alt");
  // Construction registers the acquisition hosts one by one. The second host shows the risk: the
  // rebuild caused by registering d0 must not wipe d1's names before d1 has its turn.
  TavaSystem built(cfg, reg);
  EXPECT_EQ(built.daq(1).altNames, "d1-alt");
  EXPECT_EQ(reg.altNames("d1"), "d1-alt");
  ScriptedRegistry other(loop);
  TavaSystem adopted(other);
  adopted = cfg;
  EXPECT_EQ(adopted.rack(1).altNames, "r1-alt");
  EXPECT_EQ(adopted.daq(0).altNames, "d0-alt");
  EXPECT_EQ(adopted.daq(1).altNames, "d1-alt");
  EXPECT_EQ(other.hostName(0), "r0");  // racks first
}

TEST_F(SystemTest, NamesAccumulateInTheRegistry) {
  TavaConfig cfg = twoDaqsOneRack();
  cfg.daqAltNames(0, "x");
  TavaSystem a(cfg, reg);
  cfg.daqAltNames(0, "y");
  // Registering d0 again with y adds to the x already stored. System a shows both names as well,
  // although nothing was called on it.
  TavaSystem b(cfg, reg);
  EXPECT_EQ(reg.altNames("d0"), "x y");
  EXPECT_EQ(a.daq(0).altNames, "x y");
  EXPECT_EQ(b.daq(0).altNames, "x y");
}

// Names merged from the registry are no edit: a configuration read from a
// file is not changed by its hosts' names growing.
TEST_F(SystemTest, MergedNamesLeaveTheChangedFlagAsItWas) {
  TavaConfig cfg = twoDaqsOneRack();
  cfg.daqAltNames(0, "x");
  TavaSystem a(cfg, reg);
  cfg.daqAltNames(0, "y");
  // Saving and loading yields a configuration whose changed flag is clear, which the setters used
  // above would not give. It carries only y, so the x seen in b must come from the registry.
  const UtilString text = cfg.save(0);
  UtilScanner scanner(text);
  TavaConfig read;
  read.load(scanner);
  ASSERT_FALSE(read.changed());
  TavaSystem b(read, reg);
  EXPECT_EQ(b.daq(0).altNames, "x y");
  EXPECT_FALSE(b.changed());
}

TEST_F(SystemTest, ConnectWithARackLinkCopiesItsImagesAndConnectsNothingElse) {
  TavaConfig cfg;
  cfg.insertRack(0, UtilToken("r0"));
  TavaSystem sys(cfg, reg);
  // Each of the 12 slots gets its own letter, A to L, so a copy that mixes up slots is noticed.
  for (unsigned slot = 0; slot < 12; ++slot)
    r0.image(slot)._data[40] = uint8_t('A' + slot);
  reg.add(&r0, "");
  EXPECT_TRUE(sys.connect());
  EXPECT_TRUE(reg.calls.empty());
  for (unsigned slot = 0; slot < 12; ++slot)
    EXPECT_EQ(sys.probe(slot).oscillator._data[40], uint8_t('A' + slot)) << slot;
}

TEST_F(SystemTest, ConnectTriesEveryMissingHost) {
  TavaConfig cfg = twoDaqsOneRack();
  cfg.rackAltNames(0, "r0-alt");
  TavaSystem sys(reg);
  sys = cfg;
  // The rack has no link yet, so this byte can reach the probe only if connect() copies the images
  // after linking the rack.
  r0.image(3)._data[7] = 'Z';
  reg.reachable["r0"] = &r0;
  reg.reachable["d1"] = &d1;
  // One failure does not end the pass: d0 fails, yet d1 is still tried and linked.
  EXPECT_FALSE(sys.connect());  // d0 stays unreachable
  EXPECT_EQ(reg.calls, (std::vector<std::string>{"r0", "d0", "d1"}));
  EXPECT_EQ(sys.rackServer(0), &r0);
  EXPECT_EQ(sys.probe(3).oscillator._data[7], 'Z');  // read again after connecting
  EXPECT_EQ(sys.daqServer(1), &d1);
  reg.reachable["d0"] = &d0;
  reg.calls.clear();
  // Hosts that already have a link are not requested again, so d0 is the only call.
  EXPECT_TRUE(sys.connect());
  EXPECT_EQ(reg.calls, std::vector<std::string>{"d0"});
}

TEST_F(SystemTest, CopiesAndRegistration) {
  TavaSystem a(twoDaqsOneRack(), reg);
  reg.add(&d0, "");
  // The copy joins the registry of its source and has the d0 link at once, without another add().
  TavaSystem b(a);
  EXPECT_EQ(b.manager(), &reg);
  EXPECT_EQ(reg.systems(), 2u);
  EXPECT_EQ(b.daqServer(0), &d0);
  {
    // The inner scope ends this system's life, and its destructor must take it off the registry's
    // list.
    TavaSystem c(reg);
    EXPECT_EQ(reg.systems(), 3u);
  }
  EXPECT_EQ(reg.systems(), 2u);
}

// Assignment between registries: the target stays with its own registry
// and points only at that registry's links.
TEST_F(SystemTest, CopyAssignmentKeepsTheTargetsRegistry) {
  ScriptedRegistry other(loop);
  TavaConfig cfg = twoDaqsOneRack();
  cfg.daqAltNames(0, "d0-alt");
  TavaSystem source(cfg, reg);
  reg.add(&d0, "");
  TavaSystem target(other);
  target = source;
  EXPECT_EQ(target.manager(), &other);
  EXPECT_EQ(other.systems(), 1u);
  EXPECT_EQ(reg.systems(), 1u);
  EXPECT_EQ(target.numDaqs(), 2u);
  EXPECT_EQ(target.daqServer(0), nullptr);  // d0 belongs to the other registry
  // The acquisition hosts come along with their names, registered in ours.
  EXPECT_EQ(target.daq(0).altNames, "d0-alt");
  EXPECT_EQ(other.altNames("d0"), "d0-alt");
  // Only one host precedes d1, so assigning from another system does not put the rack first, as
  // assigning a plain configuration does.
  EXPECT_EQ(other._index("d1"), 1u);
  // This link has the same host name as d0 but is a different object, so the pointer comparisons
  // show which registry the target follows.
  FakeServerLink mine("d0");
  other.add(&mine, "");
  EXPECT_EQ(target.daqServer(0), &mine);
  reg.remove(&d0);
  EXPECT_EQ(target.daqServer(0), &mine);
}

TEST_F(SystemTest, WithoutARegistryEveryLinkIsNull) {
  // The registry is held by pointer so that it can be destroyed while the system still exists.
  auto own = std::make_unique<ScriptedRegistry>(&loop);
  TavaConfig cfg = twoDaqsOneRack();
  cfg.daqAltNames(1, "keep");
  TavaSystem sys(cfg, *own);
  own->add(&d0, "");
  EXPECT_EQ(sys.daqServer(0), &d0);
  // Destroying the registry clears the system's manager but not its link list. The old pointer can
  // still be compared because the fixture keeps d0 alive.
  own.reset();
  EXPECT_EQ(sys.manager(), nullptr);
  EXPECT_EQ(sys.daqServer(0), &d0);  // kept until the next rebuild
  sys._updateServers();
  EXPECT_EQ(sys.daqServer(0), nullptr);
  EXPECT_EQ(sys.daq(1).altNames, "keep");
  EXPECT_FALSE(sys.connect());
  sys.daqHostName(0, "elsewhere");  // registers nothing, crashes nothing
  EXPECT_EQ(sys.daqServer(0), nullptr);
}

TEST_F(SystemTest, NullRegistryAtConstruction) {
  // The cast gives the null a definite type, which selects the constructor taking a pointer.
  TavaSystem sys(twoDaqsOneRack(), static_cast<TavaManager*>(nullptr));
  EXPECT_EQ(sys.manager(), nullptr);
  EXPECT_FALSE(sys.connected());
  EXPECT_EQ(sys.delay(), 0.0);
}

}  // namespace
