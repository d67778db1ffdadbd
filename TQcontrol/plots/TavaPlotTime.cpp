/*
 * Keeps curves against time up to date by appending only what is new. For each probe, dispatch
 * brings the timeline up to the set's present samples, then the speed line (first probe only) and
 * the derived class's _append read from it which samples to add and how many to drop. Stored x
 * values stay fixed; an offset per curve slides them as time passes.
 */
#include "TavaPlotTime.h"

#include <cmath>
#include <limits>

#include "TavaMonitorData.h"

TavaPlotTime::TavaPlotTime(const TavaMonitorData* data, const char* type, const char* speedTitle)
    : TavaPlot(data, type) {
  _xAxis.title("Time (sec)");
  _xAxis.range(-60, 0);
  _yAxisRight.title("Speed (RPM)");
  _yAxisRight.range(0, data->config() ? data->config()->engine().maximumSpeed : 0);
  _speed = _curve(speedTitle, Fl_PlotCurve::kAutoColor);
  _speed->yAxis(&_yAxisRight);
  _speed->numSections(1);
  _lines.size(data->numProbes());
}

Fl_PlotCurveDataXY* TavaPlotTime::_curve(const char* title, Fl_Color color) {
  auto* curve = new Fl_PlotCurveDataXY();
  curve->title(title);
  curve->color(color);
  add(curve);
  return curve;
}

void TavaPlotTime::_point(Fl_PlotCurveDataXY* curve, unsigned section, const TavaPlotTimeline& line,
                          const TavaMonitorData& set, index_t j, double y) {
  const double x = line.x(set, j);
  curve->data(section, curve->numPoints(section), 1u, &x, &y);
}

void TavaPlotTime::_appendLine(Fl_PlotCurveDataXY* curve, const TavaPlotTimeline& line, const TavaMonitorData& set,
                               const std::function<double(index_t)>& value) {
  if (line.first() == 0)
    curve->numPoints(0, 0);
  // The count includes break points, since each break put an extra point into this line.
  curve->removePoints(0, line.dropped());
  // With the origin at 100 s and the newest sample at 150 s, a sample at 130 s is stored as 30 and
  // shifted by -50 to -20.
  curve->xOffset(line.offset(set));
  for (index_t j = line.first(); j < set.points(); ++j) {
    if (line.breaksBefore(j))
      _point(curve, 0, line, set, j, std::numeric_limits<double>::quiet_NaN());
    _point(curve, 0, line, set, j, value(j));
  }
}

void TavaPlotTime::dispatch() {
  // While zoomed, the span the axis returns to.
  const double span = std::fabs(_xAxis.range(1) - _xAxis.range(0));
  const bool rescaled = _units != _curveUnits;
  _curveUnits = _units;
  for (index_t i = 0; i < _lines.size(); ++i) {
    TavaMonitorData* probe = _setupData->probeData(i);
    // The kept history is only raised here; narrowing the axis does not shorten it.
    if (span > probe->maxLength())
      probe->maxLength(span);
    TavaPlotTimeline& line = _lines[i];
    if (rescaled)
      line.reset();
    // After any reset and before the appends, once per dispatch: another take would count the new
    // samples as already held.
    line.take(*probe);
    // Speeds of every sample, valid or not, in rpm.
    if (i == 0)
      _appendLine(_speed, line, *probe, [probe](index_t j) { return probe->speed(j) * 60.0; });
    _append(i, *probe, line);
  }
  // Points appended in place do not mark the curves.
  _change();
}

void TavaPlotTime::refresh(bool full) {
  if (full && changed())
    redraw();
}
