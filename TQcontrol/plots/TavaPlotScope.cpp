#include "TavaPlotScope.h"

#include <FL/fl_draw.H>

#include <cmath>

#include "Fl_PlotCurveDataXY.h"
#include "TavaMonitorData.h"

namespace {

constexpr unsigned kSamples = TavaData::REV_BLOCKSIZE;

}  // namespace

TavaPlotScope::TavaPlotScope(const TavaMonitorData* set) : TavaPlot(set, "Scope") {
  _axis[2] = nullptr;
  xLo = 0;
  xHi = set->config()->lowSpeedUpdate();
  // Half a blade pitch before the probe; a stage without blades has no pitch.
  const double halfPitch = set->numBlades() > 0 ? 180.0 / double(set->numBlades()) : 0;
  xStart = xLoSync = set->probe(0)->radialPosition * 180 / M_PI - halfPitch;
  xHiSync = xLoSync + 360;
  limit = new Fl_PlotCurveDataXY();
  data = new Fl_PlotCurveDataXY();
  add(limit);
  add(data);
  title(UtilString().sprintf("%s Scope", set->name().text()));
  _xAxis.title("Degrees");
  _yAxis.title("Volts");
  _xAxis.range(xLoSync, xHiSync);
  _yAxis.range(-5.1, 5.1);
  data->numSections(1);
  data->numPoints(0, kSamples);
  limit->numSections(1);
  limit->numPoints(0, 2 * kSamples);
  limit->color(fl_color_average(fl_color_average(FL_CYAN, FL_WHITE, 0.67f), FL_WHITE, 0.67f));
}

void TavaPlotScope::dispatch() {
  // Live records reach the monitor uncompressed; this keeps a compressed
  // one from being read as samples.
  const TavaData record = _setupData->revData().uncompressRev();
  if (!record.isUncompressedRev() || record == _shown)
    return;
  _shown = record;
  const TavaData::rev_t& rev = record->rev;
  _mode(rev.syncInfo != 0);
  const double x0 = syncMode ? xStart : 0;
  const double step = syncMode ? 360.0 / kSamples : _setupData->config()->lowSpeedUpdate() / kSamples;
  // The samples' x stay as they are while the mode and the step do:
  // records mostly follow each other in one mode.
  const bool moved = x0 != _x0 || step != _step;
  _x0 = x0;
  _step = step;
  const double scale = rev.scale;
  // Gathered first and written in one go per curve: a point written on
  // its own costs a call and a check.
  _xs.resize(2 * kSamples);
  _ys.resize(2 * kSamples);
  double x = x0;
  for (unsigned k = 0; moved && k < kSamples; ++k, x += step)
    _xs[2 * k] = _xs[2 * k + 1] = x;
  for (unsigned k = 0; k < kSamples; ++k) {
    _ys[2 * k] = rev.data[k].minimum * scale;
    _ys[2 * k + 1] = rev.data[k].maximum * scale;
  }
  limit->data(0, 0, 2 * kSamples, moved ? _xs.data() : nullptr, _ys.data());
  for (unsigned k = 0; k < kSamples; ++k) {
    if (moved)
      _xs[k] = _xs[2 * k];
    _ys[k] = rev.data[k].average * scale;
  }
  data->data(0, 0, kSamples, moved ? _xs.data() : nullptr, _ys.data());
  // The points were written in place.
  _change();
}

void TavaPlotScope::refresh(bool) {
  if (changed())
    redraw();
}

void TavaPlotScope::_mode(bool synced) {
  if (synced == syncMode)
    return;
  // The range the user sees, or the one a zoom returns to.
  const double lo = _xAxis.range(0), hi = _xAxis.range(1);
  if (synced) {
    _xAxis.title("Angle (degrees)");
    xLo = lo;
    xHi = hi;
    _xAxis.range(xLoSync, xHiSync);
  } else {
    _xAxis.title("Time (sec)");
    xLoSync = lo;
    xHiSync = hi;
    _xAxis.range(xLo, xHi);
  }
  syncMode = synced;
}
