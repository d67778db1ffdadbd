#include "TavaPlotBar.h"

#include <FL/fl_draw.H>

#include <algorithm>

#include "TavaMonitorData.h"

namespace {

// A mapped position truncated to a whole pixel that X11 coordinates carry.
int pixelOf(double v) {
  const double limit = Fl_PlotAxis::PIXEL_LIMIT;
  return int(std::clamp(v, -limit, limit));
}

}  // namespace

TavaPlotBar::TavaPlotBar(const TavaMonitorData* data) : TavaPlot(data, "Bar") {
  _axis[2] = nullptr;
  _xAxis.title("Blade (0=RMS)");
  title(UtilString().sprintf("%s Rotational Clearance", data->name().text()));
  _xAxis.range(-0.5, double(data->numBlades()) + 0.5);
  units(0);
}

// The bars are read from the data set when drawn: only the set changed.
void TavaPlotBar::dispatch() { _change(); }

void TavaPlotBar::refresh(bool) {
  if (changed())
    redraw();
}

void TavaPlotBar::units(unsigned int u) {
  if (u == _units)
    return;
  _units = u;
  _yAxis.range(0, 10 * TavaConfig::unitScale(u));
  _yAxis.title(UtilString().sprintf("Clearance (%s)", TavaConfig::unitName(u)));
}

void TavaPlotBar::_drawCurves() {
  const TavaMonitorData& set = *_setupData;
  const index_t probes = set.numProbes();
  if (probes == 0)
    return;
  const double width = std::min(0.8 / probes, 0.3);
  const double scale = TavaConfig::unitScale(_units);
  const int bottom = pixelOf(_yAxis.mapY(0));
  for (index_t i = 0; i < probes; ++i) {
    const TavaMonitorData* probe = set.probeData(i);
    const index_t last = probe ? probe->points() : 0;
    if (last == 0)
      continue;
    fl_color(curveColor(unsigned(i)));
    const bool valid = probe->valid(last - 1);
    for (index_t j = 0; j <= set.numBlades(); ++j) {
      double height = 0;
      if (valid)
        height = j == 0 ? probe->rms().value[last - 1] : probe->bladeHistory(j - 1).dns.value[last - 1];
      // No clearance (a rejected blade) is marked as an invalid sample is.
      if (!(height > 0))
        height = 0;
      const double left = double(j) - probes * width / 2 + i * width;
      const int x0 = pixelOf(_xAxis.mapX(left));
      const int x1 = pixelOf(_xAxis.mapX(left + width));
      const int top = pixelOf(_yAxis.mapY(height * scale));
      fl_rectf(x0, top, x1 - x0, bottom - top + 1);
    }
  }
}
