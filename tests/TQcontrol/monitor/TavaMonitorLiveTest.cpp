// labels: long
// The live monitor against the real TQserver with its simulator, both in one
// sandbox of their own: the tables fill with the values another client of
// the same server reads, the simulator's pulse settings raise an alarm
// colour, the record switches reach the server's recording folders, the
// refresh interval paces the server's data, and the monitor is left when
// the server ends.
#include "TQcontrolTestSupport.h"

#include <filesystem>
#include <map>

#include "TQserverSupport.h"
#include "TavaMonitorCells.h"
#include "TavaSimulator.h"

namespace {

constexpr const char* kFlag = "TQ_MONITOR_LIVE_INSIDE";

TEST(MonitorLive, AgainstTheRealServerInItsOwnHost) { tqcontrol::runInSandbox(kFlag, 1); }

// A client of the same server that asks for data every 500 ms and keeps
// the newest blade-pass record of each channel.
class Reader {
 public:
  bool connect() {
    if (!_client.connect())
      return false;
    _client.send("data 500\n");
    return true;
  }
  void send(const std::string& text) { _client.send(text); }
  // Waits until the server reports that it runs its configuration: a
  // simulator record sent before then is not taken.
  bool running() {
    for (std::string line; !(line = _client.expect("running", 60)).empty();)
      if (line.rfind("running 1", 0) == 0)
        return true;
    return false;
  }
  // Reads what has come, without waiting long.
  void poll() {
    while (_client.fill(0.01)) {
    }
    for (;;) {
      const size_t nl = _client.buffer.find('\n');
      if (nl == std::string::npos)
        return;
      int n = 0;
      if (std::sscanf(_client.buffer.c_str(), "data %d", &n) == 1 && _client.buffer.size() < nl + 1 + size_t(n))
        return;  // the block is not complete yet
      const std::string line = _client.line(0);
      _take(_client.skipBlock(line));
    }
  }
  std::map<unsigned, TavaData> bps;

 private:
  void _take(const std::string& block) {
    for (size_t at = 0; at + TavaData::HEADER_SIZE <= block.size();) {
      uint32_t size;
      std::memcpy(&size, block.data() + at + 4, 4);
      if (size < TavaData::HEADER_SIZE || at + size > block.size())
        return;
      TavaData r = TavaData::allocate(size);
      std::memcpy(reinterpret_cast<char*>(&*r) + 4, block.data() + at + 4, size - 4);
      if (r.isBps())
        bps[r->bps.channel] = r;
      at += size;
    }
  }
  tqserver::Client _client;
};

class Inside : public tqcontrol::AppTest {
 protected:
  void SetUp() override {
    if (!tqcontrol::insideSandbox(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of MonitorLive";
    AppTest::SetUp();
  }
  TavaMonitor& panel() { return *static_cast<TavaMonitor*>(app()._pages[2]); }
  // Turns the window's loop and reads the other client for a while.
  void turn(Reader& reader, double seconds = 0.2) {
    waitFor([] { return false; }, seconds);
    reader.poll();
  }
  void showTab(Fl_Widget* table) {
    panel()._tabs->value(table->parent());
    panel()._tabs->do_callback();
    app().redraw();
    pump();
  }
  static std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
      if (e.is_regular_file())
        names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(Inside, MonitorShowsWhatTheServerMeasures) {
  // No automatic range, gain or oscillator changes: the server here is its
  // own rack host without a rack, so a demodulator change it sends is never
  // reported back, and the probe it went to would stay unsettled for the
  // full 600 s wait. A high alarm level below every clearance the probes
  // read: the largest blade clearance of a probe with values is painted in
  // the high-alarm colour.
  std::string configText = tqserver::demoConfig(tqcontrol::sandboxHost());
  for (const auto& [from, to] : {std::pair{"\"RANGE_AUTO\"", "\"RANGE_5_0V\""},
                                 {"demodulator.gain = \"GAIN_AUTO\"", "demodulator.gain = \"GAIN_NORMAL\""},
                                 {"AutoSwitchEnable = TRUE", "AutoSwitchEnable = FALSE"},
                                 {"oscReTuneEnable = TRUE", "oscReTuneEnable = FALSE"},
                                 {"highWarning = 3.5", "highWarning = 0.9"},
                                 {"highAlarm = 4", "highAlarm = 1"}})
    tqserver::replaceAll(configText, from, to);
  tqserver::freshFolder(configText);
  tqserver::Server server;
  ASSERT_TRUE(server.start({"-v", "-s"}));
  Reader reader;
  ASSERT_TRUE(reader.connect());
  ASSERT_TRUE(reader.running()) << server.log();
  TavaConfig cfg;
  UtilScanner scanner(configText.data(), index_t(configText.size()));
  cfg.load(scanner);
  TavaSimulator simulator(cfg);
  simulator.start = true;
  reader.send("simulator 64\n" + std::string(reinterpret_cast<const char*>(&simulator), sizeof simulator));

  // The window finds the server by its name and monitors its configuration.
  app().doServerDetect(tqcontrol::sandboxHost());
  ASSERT_TRUE(waitFor([&] { return app().configs() == 1 && app()._config(0)->running(); }, 60)) << server.log();
  app()._configBrowser->select(1);
  app()._doMonitorStart();
  ASSERT_EQ(app().pageIndex(), 2);
  ASSERT_EQ(panel().probes().size(), 4u);
  TavaMonitor::table_t& clearances = *panel()._clearanceTable;

  // The RMS and largest blade clearance of the probes as the other client
  // reads them, within the table's precision (the simulated signal is
  // steady, so both soon read the same values). The simulator leaves a
  // probe's data invalid now and then: at least two probes must show
  // values, and none may differ.
  auto shows = [&](unsigned slot) { return std::string(clearances.cellText(0, int(slot)).text()) != "N/A"; };
  auto agreeing = [&] {
    int agreed = 0;
    for (unsigned slot = 0; slot < 4; ++slot) {
      const auto it = reader.bps.find(slot);
      double mm = 0;
      if (it == reader.bps.end() || TavaMonitorCells::clearance(it->second, 0, mm) != TavaMonitorCells::CELL_VALUE ||
          !shows(slot))
        continue;
      for (int row : {0, 2}) {
        TavaMonitorCells::clearance(it->second, unsigned(row), mm);
        if (std::abs(std::atof(clearances.cellText(row, int(slot)).text()) - mm) > 0.0051)
          return -1;
      }
      ++agreed;
    }
    return agreed;
  };
  bool agreed = false;
  for (int i = 0; i < 300 && !(agreed = agreeing() >= 2); ++i)
    turn(reader);
  ASSERT_TRUE(agreed) << server.log();
  showTab(panel()._summaryTable);
  unsigned slot = 0;
  while (!shows(slot))
    ++slot;
  EXPECT_STREQ(panel()._summaryTable->cellText(int(slot), 7).text(), "Yes");
  GuiTest::screenshot(&app(), "summary");

  Fl_Color background = 0;
  for (int i = 0; i < 300 && background != tavaControlApp::highAlarmColor(); ++i) {
    turn(reader);
    clearances.cellText(2, int(slot), &background);
  }
  EXPECT_EQ(background, tavaControlApp::highAlarmColor()) << clearances.cellText(2, int(slot)).text();
  showTab(&clearances);
  GuiTest::screenshot(&app(), "clearances-alarm");
  panel()._plotUnits->value(1);
  panel()._plotUnits->do_callback();
  pump();
  GuiTest::screenshot(&app(), "clearances-mils");
  panel()._plotUnits->value(0);
  panel()._plotUnits->do_callback();
  showTab(panel()._displacementTable);
  waitFor([&] { return std::string(panel()._displacementTable->cellText(0, 0).text()) != "N/A"; }, 30);
  GuiTest::screenshot(&app(), "tiptiming");

  // Manual recording: the server's manual folder gets a file, closed again
  // by Stop.
  app()._recordStart->do_callback();
  const std::string manual = tqserver::kRoot + "/manual";
  EXPECT_TRUE(waitFor([&] { return !filesIn(manual).empty(); }, 60)) << server.log();
  app()._recordStop->do_callback();
  EXPECT_TRUE(waitFor(
      [&] {
        for (const std::string& name : filesIn(manual))
          if (name.find(".temp") != std::string::npos)
            return false;
        return true;
      },
      60))
      << server.log();

  // The refresh interval reaches the server: it says so when the link ends.
  app()._updateRate->value(2.0);
  app()._updateRate->do_callback();
  // The line is on its way before the window and its link go.
  EXPECT_TRUE(waitFor([&] { return app().system().daqServer(0) && !app().system().daqServer(0)->pending(); }));
  close();
  bool logged = false;
  for (int i = 0; i < 300 && !(logged = server.log().find("(update=2.00) disconnected") != std::string::npos); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(logged) << server.log();

  // The server ends while a new window monitors it: the monitor is left.
  open();
  app().doServerDetect(tqcontrol::sandboxHost());
  ASSERT_TRUE(waitFor([&] { return app().configs() == 1 && app()._config(0)->running(); }, 60)) << server.log();
  app()._configBrowser->select(1);
  app()._doMonitorStart();
  ASSERT_EQ(app().pageIndex(), 2);
  server.stop();
  EXPECT_TRUE(waitFor([&] { return app().pageIndex() == 0; }, 30));
}

}  // namespace
