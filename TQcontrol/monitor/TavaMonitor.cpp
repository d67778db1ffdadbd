// The monitor panel's operations: binding to the main window, rebuilding
// the data sets from the working configuration, taking the newest records
// of the channel slots, paced refresh and the time display.
#include "TavaMonitor.h"

#include "tavaControlApp.h"
#include "TavaFile.h"
#include "TavaPlot.h"

namespace {

// Time-zone choice items.
enum { ZONE_UTC = 0, ZONE_LOCAL = 1, ZONE_RECORDER = 2 };

// A probe the panel keeps a data set for: wired to an A/D channel.
bool wired(const TavaConfig::probe_t& probe) { return probe.channel && probe.stage; }

// A probe's slot: A/D board × 4 + channel.
index_t slotOf(const TavaMonitorData& set) {
  const TavaConfig::channel_t* channel = set.numProbes() ? set.probe(0)->channel : nullptr;
  return channel ? channel->index : TavaConfig::NONE;
}

}  // namespace

void TavaMonitor::show(tavaControlApp* app) {
  _app = app;
  table_t* const tables[] = {_summaryTable, _clearanceTable, _displacementTable};
  for (unsigned t = 0; t < 3; ++t) {
    tables[t]->app = app;
    tables[t]->data = &_probes;
    tables[t]->type = table_t::type_t(t);
  }
  // Room for two and three lines of heading.
  _clearanceTable->col_header_height(46);
  _displacementTable->col_header_height(62);
  for (table_t* table : tables)
    table->redraw();
  _simulator->show(app);
  _storage->show(&app->system(), true);
  _plotHandler->area = _plotArea;
  _plotHandler->menu = _plotMenu;
  // A move renumbers the cells between its ends, as adds and deletes do.
  _plotHandler->onMove = [this] { _saveLayout(); };
  _lastSlowDraw = 0;
  _refreshSlow = true;
  _immediate = true;
}

void TavaMonitor::show() {
  if (_app) {
    // The plots point into the sets about to be rebuilt.
    for (index_t i = 0; i < _plotArea->plots(); ++i)
      if (_plotArea->plot(i))
        _plotArea->plot(i, nullptr);
    const TavaConfig& cfg = _app->system();
    index_t probes = 0, stages = 0;
    for (index_t r = 0; r < cfg.numRacks(); ++r)
      for (const TavaConfig::probe_t& p : cfg.rack(r).probes)
        probes += wired(p);
    for (index_t s = 0; s < cfg.numStages(); ++s)
      stages += cfg.stage(s).active.size() > 0;
    _probes.size(probes);
    _stages.size(stages);
    index_t k = 0;
    for (index_t r = 0; r < cfg.numRacks(); ++r)
      for (const TavaConfig::probe_t& p : cfg.rack(r).probes)
        if (wired(p))
          _probes[k++].setup(&cfg, p.stage, &p, _probes);
    k = 0;
    for (index_t s = 0; s < cfg.numStages(); ++s)
      if (cfg.stage(s).active.size() > 0)
        _stages[k++].setup(&cfg, &cfg.stage(s), nullptr, _probes);
    const unsigned units = cfg.engine().units;
    _plotUnits->value(units <= TavaConfig::UNIT_IN ? int(units) : TavaConfig::UNIT_MM);
    _plotData.empty();
    for (index_t s = 0; s < _stages.size(); ++s) {
      _plotData += &_stages[s];
      for (index_t i = 0; i < _stages[s].numProbes(); ++i)
        _plotData += _stages[s].probeData(i);
    }
    _plotDataBrowser->clear();
    for (index_t i = 0; i < _plotData.size(); ++i)
      _plotDataBrowser->add(_plotData[i]->menuName().text(), const_cast<TavaMonitorData*>(_plotData[i]));
    // "Recorder" only while files are replayed; it falls back to "Local".
    const bool replaying = _app->files() > 0;
    setVisible(_recorderTime, replaying);
    const int last = replaying ? ZONE_RECORDER : ZONE_LOCAL;
    if (_timeZone->value() > last)
      _timeZone->value(last);
    _restorePlots();
    showServers();
  }
  if (!visible())
    tavaMonitor::show();
}

void TavaMonitor::dispatch() {
  UtilTime64 newest = 0;
  // The board count is read again for every slot: a dispatch may follow a
  // change of the working configuration.
  for (index_t i = 0; _app && i < _app->system().numChannels(); ++i) {
    // Our own references: the slots may be overwritten meanwhile.
    const TavaData bps = _app->bpsData(i);
    if (bps.isBps()) {
      const index_t key = index_t(bps->host) * TavaConfig::NUM_DAQ_CHANNELS + bps->bps.channel;
      for (index_t k = 0; k < _probes.size(); ++k) {
        TavaMonitorData& set = _probes[k];
        if (slotOf(set) != key)
          continue;
        if (bps->time > newest) {
          show(bps->time);
          newest = bps->time;
        }
        // A record that stays in its slot is taken once.
        if (set.bpsData() != bps)
          set.dispatch(bps);
        _refreshTables = true;
      }
    }
    const TavaData rev = _app->revData(i);
    if (rev.isRev()) {
      const index_t key = index_t(rev->host) * TavaConfig::NUM_DAQ_CHANNELS + rev->rev.channel;
      for (index_t k = 0; k < _probes.size(); ++k)
        if (slotOf(_probes[k]) == key)
          _probes[k].dispatch(rev);
    }
  }
  for (index_t i = 0; i < _plotArea->plots(); ++i)
    if (TavaPlot* plot = _plotArea->plot(i))
      plot->dispatch();
  if (_immediate)
    refresh();
}

void TavaMonitor::refresh() {
  if (_refreshTables) {
    _summaryTable->redraw();
    _clearanceTable->redraw();
    _displacementTable->redraw();
    _refreshTables = false;
  }
  if (_refreshTime) {
    _timeDisplay->redraw();
    _refreshTime = false;
  }
  const bool full = _refreshSlow;
  for (index_t i = 0; i < _plotArea->plots(); ++i)
    if (TavaPlot* plot = _plotArea->plot(i))
      plot->refresh(full);
  _refreshSlow = _immediate;
  // Otherwise each plot has asked for its own redraw when it needs one.
  if (full)
    _plotArea->redraw();
}

void TavaMonitor::show(UtilTime64 time) {
  int64_t zone = 0;
  if (_timeZone->value() == ZONE_LOCAL)
    zone = -UtilTime64::systemTimeZone(time);
  else if (_timeZone->value() == ZONE_RECORDER && _app && _app->files() > 0)
    zone = -_app->file(0)->timeZone();
  _timeDisplay->copy_label(time.format(zone, 2).text());
  _shownTime = time;
  // Both ways: a jump back of more than a second also asks for a full refresh.
  const int64_t since = time - _lastSlowDraw;
  if (since > 1000000 || since < -1000000 || _refreshSlow) {
    _refreshSlow = true;
    _lastSlowDraw = time;
  }
  _refreshTime = true;
}

// A server's report comes here, never to show(): the data sets and the
// plot page stay as the operator has them (plots, grid, selected cell,
// chosen data line, zoom, unit) until the panel is shown again.
void TavaMonitor::showServers() {
  // The simulator tab serves only servers that simulate.
  if (_app)
    _simulator->show(_app);
}

// A server reported its disk space. A new shortage brings the storage
// page forward once; a lasting one leaves the user where they are.
void TavaMonitor::onStorage() {
  const bool before = _storage->spaceWarning();
  _storage->showServers();
  const bool warn = _storage->spaceWarning();
  _storage->labelcolor(warn ? 88 : FL_FOREGROUND_COLOR);
  _storage->warning(warn);
  if (warn && !before) {
    _tabs->value(_storage);
    _tab = _storage;
  }
  _tabs->redraw();
}

// What the sets held came from elsewhere (a live session, another place
// of a recording): each drops its records and restarts its series.
void TavaMonitor::empty() {
  for (index_t k = 0; k < _probes.size(); ++k)
    _probes[k].clear();
  _refreshTables = true;
}

void TavaMonitor::firstTab() {
  _tab = _tabs->child(0);
  _tabs->value(_tab);
}

// Over another tab or page the plot area is hidden, and so is all of it.
void TavaMonitor::draw_overlay() {
  if (_plotArea->visible_r())
    _plotArea->draw_overlay();
}

void TavaMonitor::_doTab() {
  Fl_Widget* page = _tabs->value();
  if (page && !page->active())
    _tabs->value(_tab);
  else
    _tab = page;
}

void TavaMonitor::_doPlotUnits() {
  const unsigned units = unsigned(_plotUnits->value());
  _clearanceTable->units = units;
  _displacementTable->units = units;
  _clearanceTable->redraw();
  _displacementTable->redraw();
  for (index_t i = 0; i < _plotArea->plots(); ++i)
    if (TavaPlot* plot = _plotArea->plot(i))
      plot->units(units);
  _plotArea->redraw();
}

