#include "TavaPlotPolar.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Fl_PlotCurveDataXY.h"
#include "TavaMonitorData.h"

namespace {

constexpr double kTurn = 2 * M_PI;
// Points of a stage set's curves: one every 3.6 degrees, the first repeated.
constexpr unsigned kStagePoints = 101;
// Axis half-range without calibration points, mm: the bar plot's full scale.
constexpr double kUncalibratedRange = 10;

// A probe's angle in [0, 2 pi), in steps of pi / 32768 as the configuration
// stores it; an angle that is not a number counts as 0.
double quantisedAngle(double radians) {
  double steps = std::trunc(radians * 32768 / M_PI);
  if (!std::isfinite(steps))
    return 0;
  steps = std::fmod(steps, 65536.0);
  if (steps < 0)
    steps += 65536;
  return steps * M_PI / 32768;
}

// The newest sample's RMS value, minimum and maximum and DNS value, minimum
// and maximum (mm); false when the set has no sample or the newest is invalid.
bool newest(const TavaMonitorData* set, double values[6]) {
  if (!set || set->points() == 0 || !set->valid(set->points() - 1))
    return false;
  const index_t last = set->points() - 1;
  const TavaMonitorData::stat_t stats[] = {set->rms(), set->dns()};
  for (unsigned s = 0; s < 2; ++s) {
    values[3 * s] = stats[s].value[last];
    values[3 * s + 1] = stats[s].minimum[last];
    values[3 * s + 2] = stats[s].maximum[last];
  }
  return true;
}

}  // namespace

double interpolate(double x, double x0, double x1, double y0, double y1) {
  if (x1 == x0)
    return y0;
  const double t = (x - x0) / (x1 - x0);
  return t * y1 + (1 - t) * y0;
}

TavaPlotPolar::TavaPlotPolar(const TavaMonitorData* data) : TavaPlot(data, "Polar") {
  _axis[2] = nullptr;
  square(true);
  title(UtilString().sprintf("%s Rotational Clearance", data->name().text()));
  _xAxis.gridMode(Fl_PlotAxis::AXIS_GRID_ZERO);
  _yAxis.gridMode(Fl_PlotAxis::AXIS_GRID_ZERO);
  _rms = new Fl_PlotCurveDataXY();
  _dns = new Fl_PlotCurveDataXY();
  _rms->title("RMS");
  _dns->title("DNS");
  add(_rms);
  add(_dns);
  unsigned points = unsigned(data->numBlades()) + 1;
  if (data->isStage()) {
    const index_t m = data->numProbes();
    for (index_t i = 0; i < m; ++i) {
      _probes += data->probe(i);
      _angles += quantisedAngle(data->probe(i)->radialPosition);
      // Sorted as it is filled; equal angles keep the set's order.
      for (index_t j = 0; j < i; ++j)
        if (_angles[j] > _angles[i]) {
          std::swap(_angles[j], _angles[i]);
          std::swap(_probes[j], _probes[i]);
        }
    }
    if (m > 0) {
      const TavaConfig::probe_t* first = _probes[0];  // not a reference into the growing list
      _probes += first;
      _angles += _angles[0] + kTurn;
    }
    points = kStagePoints;
  }
  for (Fl_PlotCurveDataXY* curve : {_rms, _dns}) {
    curve->numSections(3);
    for (unsigned s = 0; s < 3; ++s)
      curve->numPoints(s, points);
  }
  units(0);
}

void TavaPlotPolar::dispatch() {
  const double scale = TavaConfig::unitScale(_units);
  if (_range() == 0)
    _collapse();
  else if (_setupData->isStage())
    _dispatchStage(scale);
  else
    _dispatchProbe(scale);
  // The points were written in place.
  _change();
}

void TavaPlotPolar::refresh(bool) {
  if (changed())
    redraw();
}

void TavaPlotPolar::units(unsigned int u) {
  if (u == _units)
    return;
  _units = u;
  const UtilString title = UtilString().sprintf("Clearance (%s)", TavaConfig::unitName(u));
  _xAxis.title(title);
  _yAxis.title(title);
  double r = _range();
  if (r == 0)
    r = kUncalibratedRange * TavaConfig::unitScale(u);
  _xAxis.range(-r, r);
  _yAxis.range(-r, r);
  // The points are scaled to the unit.
  dispatch();
}

double TavaPlotPolar::_range() const {
  double largest = 0;
  for (index_t i = 0; i < _setupData->numProbes(); ++i) {
    const TavaConfig::probe_t::calarray_t& points = _setupData->probe(i)->calData;
    for (index_t k = 0; k < points.size(); ++k)
      largest = std::max(largest, points[k].clearance);
  }
  return TavaConfig::unitScale(_units) * largest;
}

void TavaPlotPolar::_drawGrid() {
  TavaPlot::_drawGrid();
  for (unsigned i = 0; i < _xAxis.tics(); ++i) {
    const double a = _xAxis.tic(i).value;
    if (a <= 0)
      continue;
    const int x0 = Fl_PlotAxis::pixel(_xAxis.mapX(-a)), x1 = Fl_PlotAxis::pixel(_xAxis.mapX(a));
    const int y0 = Fl_PlotAxis::pixel(_yAxis.mapY(a)), y1 = Fl_PlotAxis::pixel(_yAxis.mapY(-a));
    fl_arc(x0, y0, x1 - x0 + 1, y1 - y0 + 1, 0, 360);
  }
}

void TavaPlotPolar::_point(unsigned i, double a, const double values[6], double scale) {
  const double c = std::cos(a), s = std::sin(a);
  for (unsigned k = 0; k < 6; ++k) {
    Fl_PlotCurveDataXY* curve = k < 3 ? _rms : _dns;
    // No clearance: the curve leaves the point out (not a number both ways).
    const double r = clearance(values[k], scale);
    curve->x(k % 3, i, r * c);
    curve->y(k % 3, i, r * s);
  }
}

void TavaPlotPolar::_collapse() {
  for (Fl_PlotCurveDataXY* curve : {_rms, _dns})
    for (unsigned s = 0; s < 3; ++s)
      for (unsigned i = 0; i < curve->numPoints(s); ++i) {
        curve->x(s, i, 0);
        curve->y(s, i, 0);
      }
}

void TavaPlotPolar::_dispatchProbe(double scale) {
  const TavaMonitorData& set = *_setupData;
  const index_t n = set.numBlades();
  double values[6];
  if (n == 0 || !newest(&set, values)) {
    _collapse();
    return;
  }
  const index_t last = set.points() - 1;
  for (index_t i = 0; i <= n; ++i) {
    const TavaMonitorData::stat_t dns = set.bladeHistory(i % n).dns;
    values[3] = dns.value[last];
    values[4] = dns.minimum[last];
    values[5] = dns.maximum[last];
    _point(unsigned(i), double(i) * kTurn / double(n), values, scale);
  }
}

void TavaPlotPolar::_dispatchStage(double scale) {
  // The probes, without the first one's repetition a turn later.
  const index_t m = _probes.size() ? _probes.size() - 1 : 0;
  UtilArray<double, 0u> values(m * 6);
  bool valid = m > 0;
  for (index_t k = 0; valid && k < m; ++k)
    valid = newest(_setupData->probeData(_probes[k]), &values[k * 6]);
  if (!valid) {
    _collapse();
    return;
  }
  // The bracket [lower, lower + 1] moves up as far as the point's angle
  // needs: probes closer than one step are passed within one point, so
  // the values are always interpolated, never extrapolated.
  index_t lower = 0;
  for (unsigned i = 0; i < kStagePoints; ++i) {
    // The last point closes the turn exactly on the first probe.
    const double a = std::min(_angles[0] + i * kTurn / (kStagePoints - 1), _angles[m]);
    while (lower + 1 < m && a > _angles[lower + 1])
      ++lower;
    const double h = _angles[lower], d = _angles[lower + 1];
    const double* low = &values[lower * 6];
    const double* high = &values[(lower + 1) % m * 6];
    double point[6];
    // Beside a probe without a clearance there is none to interpolate.
    for (unsigned k = 0; k < 6; ++k)
      point[k] = low[k] > 0 && high[k] > 0 ? interpolate(a, h, d, low[k], high[k]) : 0;
    _point(i, a, point, scale);
  }
}
