// tavaMonitor: the model and state of the monitor panel, the page of the
// main window on which live or replayed data is shown. The layout class
// TavaMonitor (TavaMonitor.fl) derives from it, holds the widgets and the
// panel's operations (binding, rebuild, dispatch, refresh, time display).
//
// The panel owns one data set per probe of the working configuration that
// is wired to an A/D channel (rack order, then slot order) and one per
// stage that has such a probe; the tables and plots read them through
// plain pointers that stay valid until the next rebuild (show()).
//
// show() runs when the panel becomes the shown page: it rebuilds the sets
// from the working configuration and restores the plot page from the
// preferences. A server's report calls showServers() only, which leaves
// the sets and the plot page as the operator has them.
//
// User-interface thread only.
#pragma once

#include <FL/Fl_Group.H>

#include "Fl_IconUtilities.h"
#include "TavaMonitorData.h"
#include "TavaMonitorTable.h"
#include "TavaPlotArea.h"
#include "TavaPlotHandler.h"
#include "UtilArray.h"
#include "UtilTime64.h"

class Fl_PlotAxis;
class TavaConfigEditStorage;
class tavaControlApp;
class TavaSimulatorControl;

class tavaMonitor : public Fl_Group, public Fl_IconUtilities {
 public:
  typedef TavaMonitorTable table_t;
  typedef TavaPlotArea plotarea_t;
  typedef TavaPlotCell plot_t;
  typedef TavaPlotHandler plothandler_t;
  enum { TQ_MAX_PLOT_PAGES = 999, TQ_MAX_PLOT_WIN_ROWS = 5, TQ_MAX_PLOT_WIN_COLS = 3 };

  tavaMonitor(int x, int y, int w, int h, const char* label = nullptr) : Fl_Group(x, y, w, h, label) {}

  // Immediate mode: every dispatch refreshes at once and every refresh is
  // full. Monitoring and replay start pass false; a paused replay true.
  void plotMode(bool immediate) { _immediate = immediate; }
  bool plotMode() const { return _immediate; }
  // The next plot refresh is a full one: immediate mode, or more than a
  // second of data time since the last full refresh was asked for.
  bool slowRefresh() const { return _refreshSlow; }
  // The record time the time display shows; 0 before the first.
  UtilTime64 shownTime() const { return _shownTime; }

  const TavaMonitorData::list_t& probes() const { return _probes; }
  // The "Simulator" and "Storage" pages.
  TavaSimulatorControl* simulator() const { return _simulator; }
  TavaConfigEditStorage* storage() const { return _storage; }
  const TavaMonitorData::list_t& stages() const { return _stages; }
  // Each stage set followed by the probe sets of that stage.
  const UtilArray<const TavaMonitorData*, 0u>& plotData() const { return _plotData; }

 protected:
  // An axis's scaling mode as the plot settings show and store it: 0 manual,
  // 1 automatic, 2 automatic with hold; while the mouse zooms the axis, the
  // mode it returns to.
  static int axisMode(const Fl_PlotAxis& axis);

  tavaControlApp* _app = nullptr;
  TavaMonitorData::list_t _probes;
  TavaMonitorData::list_t _stages;
  UtilArray<const TavaMonitorData*, 0u> _plotData;
  TavaSimulatorControl* _simulator = nullptr;  // the "Simulator" page
  TavaConfigEditStorage* _storage = nullptr;   // the "Storage" page, read-only
  Fl_Widget* _tab = nullptr;       // the page last accepted by the tabs
  UtilTime64 _lastSlowDraw = 0;    // data time of the last full plot refresh asked for
  UtilTime64 _shownTime = 0;       // data time in the time display
  bool _refreshTables = false;
  bool _refreshTime = false;
  bool _refreshSlow = true;
  bool _immediate = true;
};
