/*
 * Draws one curve per blade from the arrival history of a single probe; the constructor creates
 * the curves before dispatch(), since _append() fills only curves that already exist.
 */
#include "TavaPlotVibe.h"

#include "TavaMonitorData.h"

TavaPlotVibe::TavaPlotVibe(const TavaMonitorData* data) : TavaPlotTime(data, "Vibe", "") {
  title(UtilString().sprintf("%s Vibe History", data->name().text()));
  _yAxis.title("Time of Arrival (deg)");
  _yAxis.range(0, 360);
  for (index_t k = 0; k < data->numBlades(); ++k)
    _data += _curve("", curveColor(1u));
  dispatch();
}

void TavaPlotVibe::_append(index_t i, const TavaMonitorData& probe, const TavaPlotTimeline& line) {
  if (i > 0)
    return;  // the blades of one probe only
  // Both counts bound the loop, so a probe whose blade count differs from the number of curves is
  // not read or drawn past either end.
  for (index_t k = 0; k < _data.size() && k < probe.numBlades(); ++k) {
    // Fractions of a revolution in degrees.
    const TavaMonitorData::series_t arrival = probe.bladeHistory(k).vibe.value;
    _appendLine(_data[k], line, probe, [&arrival](index_t j) { return arrival[j] * 360.0; });
  }
}
