#include "TavaPlotTime.h"

#include <cmath>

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

void TavaPlotTime::dispatch() {
  // While zoomed, the span the axis returns to.
  const double span = std::fabs(_xAxis.range(1) - _xAxis.range(0));
  const bool rescaled = _units != _curveUnits;
  _curveUnits = _units;
  for (index_t i = 0; i < _lines.size(); ++i) {
    TavaMonitorData* probe = _setupData->probeData(i);
    if (span > probe->maxLength())
      probe->maxLength(span);
    TavaPlotTimeline& line = _lines[i];
    if (rescaled)
      line.reset();
    line.take(*probe);
    if (i == 0) {
      if (line.first() == 0)
        _speed->numPoints(0, 0);
      _speed->removePoints(0, line.dropped());
      _speed->xOffset(line.offset(*probe));
      // Speeds of every sample, valid or not, in rpm.
      for (index_t j = line.first(); j < probe->points(); ++j)
        _point(_speed, 0, line, *probe, j, probe->speed(j) * 60.0);
    }
    _append(i, *probe, line);
  }
  // Points appended in place do not mark the curves.
  _change();
}

void TavaPlotTime::refresh(bool full) {
  if (full && changed())
    redraw();
}
