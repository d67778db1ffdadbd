/*
 * Draws each run of valid samples as a pair of curve sections, minimum then maximum. The inherited
 * dispatch hands over one probe at a time; _take trims and extends that probe's held runs, then
 * _runs applies the same cut to each of its curves and appends the new samples. The held runs and
 * the curve sections must stay in step.
 */
#include "TavaPlotHistory.h"

#include "TavaMonitorData.h"

TavaPlotHistory::TavaPlotHistory(const TavaMonitorData* data) : TavaPlotTime(data, "History", "Speed") {
  title(UtilString().sprintf("%s Clearance History", data->name().text()));
  _held.resize(data->numProbes());
  if (data->isStage()) {
    for (index_t i = 0; i < data->numProbes(); ++i) {
      const char* name = data->probe(i)->name.text();
      _data += _curve(UtilString().sprintf("%s RMS", name).text(), Fl_PlotCurve::kAutoColor);
      _data += _curve(UtilString().sprintf("%s DNS", name).text(), Fl_PlotCurve::kAutoColor);
    }
  } else {
    // One legend row stands for every blade.
    _data += _curve("RMS", curveColor(1u));
    for (index_t k = 0; k < data->numBlades(); ++k)
      _data += _curve(k == 0 ? "DNS" : "", curveColor(2u));
  }
  // Comes last because a unit change dispatches at once, which needs _held and the curves in
  // place.
  units(0);
}

void TavaPlotHistory::units(unsigned int u) {
  if (u == _units)
    return;
  _units = u;
  _yAxis.title(UtilString().sprintf("Clearance (%s)", TavaConfig::unitName(u)));
  _yAxis.range(0, 10 * TavaConfig::unitScale(u));
  // The inherited dispatch finds _units changed and refills the curves at the new scale.
  dispatch();
}

void TavaPlotHistory::_append(index_t i, const TavaMonitorData& probe, const TavaPlotTimeline& line) {
  // Called once per probe: a second call would return an empty cut and record the new runs twice.
  const cut_t cut = _take(i, probe, line);
  if (_setupData->isStage()) {
    _runs(_data[2 * i], probe, line, probe.rms(), cut);
    _runs(_data[2 * i + 1], probe, line, probe.dns(), cut);
    return;
  }
  _runs(_data[0], probe, line, probe.rms(), cut);
  for (index_t k = 0; k + 1 < _data.size() && k < probe.numBlades(); ++k)
    _runs(_data[k + 1], probe, line, probe.bladeHistory(k).dns, cut);
}

TavaPlotHistory::cut_t TavaPlotHistory::_take(index_t i, const TavaMonitorData& probe, const TavaPlotTimeline& line) {
  std::deque<run_t>& runs = _held[i];
  if (line.first() == 0)
    runs.clear();
  const uint64_t removed = probe.removed();
  cut_t cut{0, 0};
  // With runs [0, 5) and [5, 9) held and 7 samples removed, the first run goes whole (2 sections)
  // and the second loses 2 points, becoming [7, 9).
  for (; !runs.empty() && runs.front().end <= removed; runs.pop_front())
    cut.sections += 2;
  if (!runs.empty() && runs.front().first < removed) {
    cut.points = unsigned(removed - runs.front().first);
    runs.front().first = removed;
  }
  for (index_t j = line.first(); j < probe.points(); ++j) {
    if (!probe.valid(j))
      continue;
    // An invalid sample leaves a hole in the running numbers, so the next valid one no longer
    // meets the last run's end.
    if (!runs.empty() && runs.back().end == removed + j && !line.breaksBefore(j))
      ++runs.back().end;
    else
      runs.push_back({removed + j, removed + j + 1});
  }
  return cut;
}

void TavaPlotHistory::_runs(Fl_PlotCurveDataXY* curve, const TavaMonitorData& probe, const TavaPlotTimeline& line,
                            const TavaMonitorData::stat_t& stat, cut_t cut) const {
  const index_t first = line.first();
  if (first == 0)
    curve->numSections(0);
  // Whole runs go first, so that sections 0 and 1 are then the run the trim cuts into.
  curve->removeSections(cut.sections);
  curve->removePoints(0, cut.points);
  curve->removePoints(1, cut.points);
  curve->xOffset(line.offset(probe));
  const double scale = TavaConfig::unitScale(_units);
  for (index_t j = first; j < probe.points(); ++j) {
    if (!probe.valid(j))
      continue;
    // A valid sample after an invalid one or a gap (or the first) starts a
    // run.
    if (j == 0 || !probe.valid(j - 1) || line.breaksBefore(j) || curve->numSections() < 2)
      curve->numSections(curve->numSections() + 2);
    // The newest run's pair. Both lines get a point for every valid sample, so point counts match
    // the run lengths the cut is computed from.
    const unsigned low = curve->numSections() - 2;
    _point(curve, low, line, probe, j, clearance(stat.minimum[j], scale));
    _point(curve, low + 1, line, probe, j, clearance(stat.maximum[j], scale));
  }
}
