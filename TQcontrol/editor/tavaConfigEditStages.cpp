/*
 * Draws the stages as circles around one centre, to scale, and marks the selected stage's wired
 * probes with ticks and names. The plot's show() only prepares: it hands each stage to a curve,
 * empties the curves left over and fixes both axes to the widest stage. The drawing comes later,
 * when curve_t::draw() reads the scale and the configuration back from its parent plot. Stages are
 * held by pointer, so show() must run again before the next drawing if the records move.
 */
#include "tavaConfigEditStages.h"

#include <FL/fl_draw.H>
#include <algorithm>
#include <cmath>
#include <cstdlib>

tavaConfigEditStages::stageplot_t::stageplot_t(int x, int y, int w, int h, const char* label)
    : Fl_PlotXY(x, y, w, h, label) {
  square(true);
}

void tavaConfigEditStages::stageplot_t::show(const TavaConfig& cfg, const TavaConfig::stage_t& selected,
                                             double dscale, const char* dunit) {
  config = &cfg;
  diameterScale = 1 / dscale;
  maxDiameter = 0;
  index_t i = 0;
  for (; i < cfg.numStages(); ++i) {
    if (curves() <= i)
      add(new curve_t);
    curve_t* c = static_cast<curve_t*>(curve(i));
    const TavaConfig::stage_t& st = cfg.stage(i);
    c->stage = &st;
    // Compared by address: the selected stage must be a reference into cfg, as a copy would match
    // no curve.
    c->selected = &st == &selected;
    c->title(st.name);
    c->numSections(1);
    c->numPoints(0, 1);
    if (st.diameter > maxDiameter)
      maxDiameter = st.diameter;
    // The selected stage moves on to the last curve: drawn over the others.
    curve_t* previous = i ? static_cast<curve_t*>(curve(i - 1)) : nullptr;
    // With stages A, B, C and B selected, the pass for C finds B on curve 1, gives that curve C
    // and puts B on curve 2.
    if (previous && previous->selected) {
      std::swap(previous->stage, c->stage);
      previous->title(previous->stage->name);
      c->title(c->stage->name);
      previous->selected = false;
      c->selected = true;
    }
  }
  for (; i < curves(); ++i) {
    curve_t* c = static_cast<curve_t*>(curve(i));
    c->stage = nullptr;
    c->selected = false;
    c->numSections(0);
  }
  title("Stages");
  // Half the diameter plus a small margin: a widest stage of 100 units gives axes from -52 to 52
  // around a circle of radius 50.
  const double r = 0.52 * maxDiameter * diameterScale;
  for (Fl_PlotAxis* axis : {xAxis(), yAxis()}) {
    axis->title(dunit);
    axis->autoRange(false);
    axis->range(-r, r);
  }
  redraw();
}

// Puts the text beyond the inner end: beside a mostly level tick, above or below a mostly upright
// one, at a corner otherwise. A tick from (100, 50) to (95, 50) with w 40, h 12, d 3 gives x = 95
// - 40 - 3 = 52 and y = 50 + 6 - 3 = 53.
void tavaConfigEditStages::labelPosition(int x1, int y1, int x2, int y2, int w, int h, int d, int& x, int& y) {
  if (std::abs(x1 - x2) > 2 * std::abs(y1 - y2)) {
    x = x1 < x2 ? x2 + h / 4 : x2 - w - h / 4;
    y = y2 + h / 2 - d;
  } else if (std::abs(y1 - y2) > 2 * std::abs(x1 - x2)) {
    x = x2 - w / 2;
    y = y1 < y2 ? y2 + h + h / 4 - d : y2 - h / 4 - d;
  } else {
    x = x1 < x2 ? x2 : x2 - w;
    y = y1 < y2 ? y2 + h - d : y2 - d;
  }
}

void tavaConfigEditStages::stageplot_t::curve_t::draw() {
  const stageplot_t* plot = static_cast<const stageplot_t*>(parent());
  if (stage && plot) {
    const Fl_PlotAxis* xa = plot->xAxis();
    const Fl_PlotAxis* ya = plot->yAxis();
    // Kept to sound pixels: a diameter from a file may be huge or no number.
    const int cx = Fl_PlotAxis::pixel(xa->mapX(0));
    const int cy = Fl_PlotAxis::pixel(ya->mapY(0));
    const double radius = 0.5 * stage->diameter * plot->diameterScale;
    const int rx = std::max(0, Fl_PlotAxis::pixel(std::fabs(xa->xScale() * radius)));
    const int ry = std::max(0, Fl_PlotAxis::pixel(std::fabs(ya->yScale() * radius)));
    fl_color(plot->curveColor(this));
    fl_arc(cx - rx, cy - ry, 2 * rx + 1, 2 * ry + 1, 0, 360);
    if (selected && plot->config) {
      const TavaConfig& cfg = *plot->config;
      for (index_t p = 0; p < cfg.numProbes(); ++p) {
        const TavaConfig::probe_t& probe = cfg.probe(p);
        if (!probe.channel || probe.stage != stage)
          continue;
        // Angle 0 is at the top and grows clockwise, so a quarter turn lies at the right; the
        // engine flag mirrors this by changing the sign.
        const double a = cfg.engine().counterClockwise ? -probe.radialPosition : probe.radialPosition;
        const int x1 = cx + static_cast<int>(std::sin(a) * rx), y1 = cy - static_cast<int>(std::cos(a) * rx);
        // The tick covers the outer twentieth of the radius: 10 pixels when rx is 200.
        const int x2 = cx + static_cast<int>(std::sin(a) * 0.95 * rx);
        const int y2 = cy - static_cast<int>(std::cos(a) * 0.95 * rx);
        fl_line(x1, y1, x2, y2);
        // fl_measure() reads w as a wrapping width, and 0 keeps the name on one line.
        int w = 0, h = 0, x, y;
        fl_measure(probe.name.text(), w, h, 1);
        labelPosition(x1, y1, x2, y2, w, h, fl_descent(), x, y);
        fl_draw(probe.name.text(), x, y);
      }
    }
  }
  Fl_PlotCurve::draw();  // the point itself is not drawn
}
