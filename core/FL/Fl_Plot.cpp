/*
 * Holds a plot's curves and its look, and draws title, curves, legend and overlay marks. Setters
 * store a value, run the layout where sizes depend on it and mark the plot changed; changed() adds
 * the state of the curves. The getters put an assigned plot style before the plot's own values,
 * and the layout takes its font sizes from them. draw() itself paints only the background; the
 * other parts have drawing methods of their own.
 */
#include "Fl_Plot.h"

#include "Fl_PlotStyle.h"
#include "Fl_Workers.h"

#include <FL/fl_draw.H>
#include <algorithm>

namespace {

// Points of a plot's curves from which their drawing's work ahead is
// shared among the workers.
constexpr size_t kAheadPoints = 1 << 16;

const Fl_Color kPalette[5] = {FL_DARK_GREEN, FL_DARK_BLUE, FL_DARK_MAGENTA, FL_DARK_CYAN, FL_DARK_RED};

uint8_t clampSize(unsigned s, unsigned max) { return static_cast<uint8_t>(s == 0 ? 1 : s > max ? max : s); }

bool drawsSymbols(const Fl_PlotCurve* c) {
  return c->style() == Fl_PlotCurve::CURVE_STYLE_SYMBOLS || c->style() == Fl_PlotCurve::CURVE_STYLE_LINES_SYMBOLS;
}

}  // namespace

Fl_Plot::Fl_Plot(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {
  box(FL_FLAT_BOX);
  _frameColor = labelcolor();
  _plotColor = FL_BACKGROUND2_COLOR;
  _gridColor = fl_color_average(FL_BACKGROUND2_COLOR, labelcolor(), 0.75f);
  _overlayColor = FL_RED;
  _titleFont = _frameFont = _curveFont = _overlayFont = labelfont();
  _titleSize = _frameSize = _curveSize = _overlaySize = clampSize(labelsize(), 255);
  Fl_Plot::_layout();
}

Fl_Plot::~Fl_Plot() {
  // The plot owns the curves it still has. Without a parent, a curve being deleted has no plot to
  // leave, so _curves stays unchanged under this loop.
  for (Fl_PlotCurve* c : _curves) {
    c->_parent = nullptr;
    delete c;
  }
}

void Fl_Plot::title(const UtilString& text) {
  if (text == _title)
    return;
  _title = text;
  _layout();
  _changed = true;
}

void Fl_Plot::add(Fl_PlotCurve* curve) {
  if (!curve || curve->_parent == this)
    return;
  // Taken out before it joins: remove() acts only while _parent is still the other plot, and a
  // curve left in two lists would be deleted twice.
  if (curve->_parent)
    curve->_parent->remove(curve);
  curve->_parent = this;
  _curves.push_back(curve);
  _changed = true;
}

void Fl_Plot::remove(Fl_PlotCurve* curve) {
  if (!curve || curve->_parent != this)
    return;
  auto it = std::find(_curves.begin(), _curves.end(), curve);
  if (it == _curves.end())
    return;
  // The curve is not deleted; from here on it belongs to the caller.
  curve->_parent = nullptr;
  _curves.erase(it);
  _changed = true;
}

void Fl_Plot::frameColor(Fl_Color c) {
  if (c != _frameColor) {
    _frameColor = c;
    _changed = true;
  }
}

void Fl_Plot::gridColor(Fl_Color c) {
  if (c != _gridColor) {
    _gridColor = c;
    _changed = true;
  }
}

void Fl_Plot::plotColor(Fl_Color c) {
  if (c != _plotColor) {
    _plotColor = c;
    _changed = true;
  }
}

bool Fl_Plot::_fontChange(Fl_Font& font, uint8_t& size, Fl_Font f, unsigned s) {
  const uint8_t clamped = clampSize(s, 255);
  if (f == font && clamped == size)
    return false;
  font = f;
  size = clamped;
  _layout();
  _changed = true;
  return true;
}

void Fl_Plot::titleFont(Fl_Font f, unsigned size) { _fontChange(_titleFont, _titleSize, f, size); }
void Fl_Plot::frameFont(Fl_Font f, unsigned size) { _fontChange(_frameFont, _frameSize, f, size); }
void Fl_Plot::curveFont(Fl_Font f, unsigned size) { _fontChange(_curveFont, _curveSize, f, size); }

void Fl_Plot::overlayFont(Fl_Font f, unsigned size) {
  // No layout and no change mark: no size in _layout() depends on this font, and draw_overlay()
  // reads it each time.
  _overlayFont = f;
  _overlaySize = clampSize(size, 255);
}

void Fl_Plot::lineWidth(unsigned n) {
  const uint8_t clamped = clampSize(n, 100);
  if (clamped == _lineWidth)
    return;
  _lineWidth = clamped;
  _layout();
  _changed = true;
}

void Fl_Plot::legend(legend_t placement, double x, double y) {
  // The position counts only for a user placement; for an unchanged corner, new x and y alone are
  // ignored.
  if (placement == _legend && (placement != PLOT_LEGEND_USER || (x == _xLegend && y == _yLegend)))
    return;
  _legend = static_cast<uint8_t>(placement);
  _xLegend = x;
  _yLegend = y;
  _layout();
  _changed = true;
}

Fl_Color Fl_Plot::frameColor() const { return _plotStyle ? _plotStyle->m_colorStyle.m_plotframe.color() : _frameColor; }
Fl_Color Fl_Plot::gridColor() const { return _plotStyle ? _plotStyle->m_colorStyle.m_plotgrid.color() : _gridColor; }
Fl_Color Fl_Plot::plotColor() const {
  return _plotStyle ? _plotStyle->m_colorStyle.m_plotbackground.color() : _plotColor;
}
Fl_Color Fl_Plot::overlayColor() const {
  return _plotStyle ? _plotStyle->m_colorStyle.m_plotoverlay.color() : _overlayColor;
}
Fl_Font Fl_Plot::titleFont() const { return _plotStyle ? _plotStyle->m_fontStyle.m_title.fontID() : _titleFont; }
Fl_Font Fl_Plot::frameFont() const { return _plotStyle ? _plotStyle->m_fontStyle.m_axis.fontID() : _frameFont; }
Fl_Font Fl_Plot::curveFont() const { return _plotStyle ? _plotStyle->m_fontStyle.m_legend.fontID() : _curveFont; }
int Fl_Plot::titleSize() const { return _plotStyle ? _plotStyle->m_fontStyle.m_title.m_size : _titleSize; }
int Fl_Plot::frameSize() const { return _plotStyle ? _plotStyle->m_fontStyle.m_axis.m_size : _frameSize; }
int Fl_Plot::curveSize() const { return _plotStyle ? _plotStyle->m_fontStyle.m_legend.m_size : _curveSize; }

Fl_Color Fl_Plot::curveColor(unsigned index) const {
  if (_plotStyle) {
    // At least 1, since index % 0 is undefined. With three style colours index 7 takes colour 1;
    // the palette of five gives entry 2, FL_DARK_MAGENTA.
    const unsigned n = std::max(1u, _plotStyle->m_colorStyle.plotdataSize());
    return const_cast<Fl_PlotStyle*>(_plotStyle)->m_colorStyle.plotdata(index % n, false).color();
  }
  return kPalette[index % 5];
}

Fl_PlotCurve::symbol_t Fl_Plot::curveSymbol(unsigned index) {
  return static_cast<Fl_PlotCurve::symbol_t>(index % 6 + 1);
}

Fl_Color Fl_Plot::curveColor(const Fl_PlotCurve* curve) const {
  if (curve->color() != Fl_PlotCurve::kAutoColor)
    return curve->color();
  // Counts the curves ahead of this one that have points and an automatic colour. If the second of
  // three such curves is empty, the third gets index 1, and moves to 2 once the second has points.
  unsigned k = 0;
  for (const Fl_PlotCurve* c : _curves) {
    if (c == curve)
      return curveColor(k);
    if (!c->empty() && c->color() == Fl_PlotCurve::kAutoColor)
      ++k;
  }
  return Fl_PlotCurve::kAutoColor;
}

Fl_PlotCurve::symbol_t Fl_Plot::curveSymbol(const Fl_PlotCurve* curve) const {
  if (!drawsSymbols(curve) || curve->symbol() != Fl_PlotCurve::CURVE_SYMBOL_AUTO)
    return curve->symbol();
  // Counted apart from the colours: only curves that draw an automatic symbol take a number, so
  // one curve's colour index and symbol index can differ.
  unsigned k = 0;
  for (const Fl_PlotCurve* c : _curves) {
    if (c == curve)
      return curveSymbol(k);
    if (!c->empty() && drawsSymbols(c) && c->symbol() == Fl_PlotCurve::CURVE_SYMBOL_AUTO)
      ++k;
  }
  return curve->symbol();
}

int Fl_Plot::changed() const {
  int bits = _changed ? PLOT_CHANGED : 0;
  for (const Fl_PlotCurve* c : _curves)
    if (c->changed())
      return bits | PLOT_CHANGED_CURVE;
  return bits;
}

void Fl_Plot::revert() {
  for (Fl_PlotAxis* a : _axis)
    if (a)
      a->unzoom();
  if (changed()) {
    // Overlay points are pixel positions, so they would not follow the axes to the new range.
    overlays(0);
    redraw();
  }
}

// The whole area is painted, also without a box of its own (as a layout
// may leave it): nothing else covers the tic labels and titles its axes
// drew for another range, and they would stay on screen under the new.
void Fl_Plot::draw() {
  if (_plotStyle)
    color(_plotStyle->m_colorStyle.m_pagebackground.color());
  if (box() == FL_NO_BOX) {
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
  }
  Fl_Box::draw();
}

void Fl_Plot::_layout() {
  fl_font(titleFont(), titleSize());
  int tw = w(), th = 0;
  if (_title.len())
    fl_measure(_title.str(), tw, th, 0);
  _xTitle = x();
  _yTitle = y();
  _wTitle = w();
  // A long title gets a quarter of the height at most, 50 of 200 pixels, and _drawTitle() clips
  // the rest.
  _hTitle = std::min(th, h() / 4);
  const int lw = _lineWidth;
  // Made odd, so that a symbol has a middle pixel: with line width 1, curve size 14 gives 7 and 16
  // gives 9.
  _symbolSize = static_cast<uint8_t>(std::max(std::max(7, 4 * lw), curveSize() / 2) | 1);
  _ticSize = static_cast<uint8_t>(std::max(3 * lw, frameSize() / 4));
  _gapSize = static_cast<uint8_t>(frameSize() < 12 ? 2 : frameSize() / 6);
}

void Fl_Plot::_drawTitle() {
  if (!_title.len())
    return;
  fl_color(frameColor());
  fl_font(titleFont(), titleSize());
  fl_draw(_title.str(), _xTitle, _yTitle, _wTitle, _hTitle,
          Fl_Align(FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP | FL_ALIGN_WRAP));
}

// _prepare() tells how many points of work a curve has ahead, and _compute() does that work on the
// workers when the sum over the curves is large enough. Drawing then goes curve by curve in list
// order, so later curves lie on top.
void Fl_Plot::_drawCurves() {
  std::vector<Fl_PlotCurve*> ahead;
  size_t points = 0;
  for (Fl_PlotCurve* c : _curves) {
    if (c->empty() && !c->changed())
      continue;
    if (const size_t n = c->_prepare()) {
      ahead.push_back(c);
      points += n;
    }
  }
  // Waking the workers is worth it only for long curves: a long history's
  // reduction waits on memory nearly all of its time.
  if (points >= kAheadPoints)
    Fl_Workers::shared().run(static_cast<unsigned>(ahead.size()), [&](unsigned i) { ahead[i]->_compute(); });
  for (Fl_PlotCurve* c : _curves)
    if (!c->empty() || c->changed())
      c->draw();
}

void Fl_Plot::_drawLegends() {
  std::vector<legenddraw_t> rows;
  for (const Fl_PlotCurve* c : _curves) {
    if (c->empty() || !c->title().len())
      continue;
    legenddraw_t row;
    row.color = curveColor(c);
    row.symbol = curveSymbol(c);
    row.label = c->title().str();
    rows.push_back(row);
  }
  if (!rows.empty())
    _drawLegends(rows.data(), static_cast<unsigned>(rows.size()));
}

void Fl_Plot::_drawLegends(const legenddraw_t* rows, unsigned count) {
  if (_legend == PLOT_LEGEND_OFF || count == 0)
    return;
  fl_font(curveFont(), curveSize());
  const int H = fl_height(), g = _gapSize;
  // Width of the widest row: a sample line as long as the row is high, a gap and the text. With H
  // 14, g 2 and a text of 60 it is 76; at right = 400 the row starts at 322 and its text ends at
  // 398, g short of the edge.
  int W = 0;
  for (unsigned i = 0; i < count; ++i)
    if (rows[i].drawText && rows[i].label)
      W = std::max(W, H + static_cast<int>(fl_width(rows[i].label)) + g);
  // The plot box is spanned by the axes; a plot without them uses its area
  // below the title, and a user position is then in pixels.
  const Fl_PlotAxis *ax = _axis[0], *ay = _axis[1];
  int left = x(), right = x() + w() - 1, top = _yTitle + _hTitle, bottom = y() + h() - 1;
  if (ax && ay) {
    // An axis may run either way, and pixel y grows downward, so the two ends are sorted.
    left = std::min(ax->x(0), ax->x(1));
    right = std::max(ax->x(0), ax->x(1));
    top = std::min(ay->y(0), ay->y(1));
    bottom = std::max(ay->y(0), ay->y(1));
  }
  const int height = static_cast<int>(count) * H;
  int lx = 0, ly = 0;
  switch (_legend) {
    case PLOT_LEGEND_TOP_LEFT:
      lx = left + g;
      ly = top + g;
      break;
    case PLOT_LEGEND_TOP_RIGHT:
      lx = right - g - W;
      ly = top + g;
      break;
    case PLOT_LEGEND_BOTTOM_LEFT:
      lx = left + g;
      ly = bottom - g - height;
      break;
    case PLOT_LEGEND_BOTTOM_RIGHT:
      lx = right - g - W;
      ly = bottom - g - height;
      break;
    default:
      lx = ax && ay ? Fl_PlotAxis::pixel(ax->mapX(_xLegend)) : Fl_PlotAxis::pixel(_xLegend);
      ly = ax && ay ? Fl_PlotAxis::pixel(ay->mapY(_yLegend)) : Fl_PlotAxis::pixel(_yLegend);
      break;
  }
  for (unsigned i = 0; i < count; ++i) {
    const legenddraw_t& row = rows[i];
    fl_color(row.color);
    if (row.drawLine)
      fl_line(lx, ly + H / 2, lx + H, ly + H / 2);
    if (row.drawText && row.label)
      fl_draw(row.label, lx + H + g, ly + H - fl_descent());
    ly += fl_height();
  }
}

void Fl_Plot::draw_overlay() {
  fl_font(_overlayFont, _overlaySize);
  // The centre comes last, and the overlays are looped inside each offset, so no halo covers a
  // mark, not even that of another overlay.
  static const int offsets[5][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}, {0, 0}};
  for (const auto& o : offsets) {
    const int dx = o[0], dy = o[1];
    // Four passes in the plot colour make a halo; the last is the mark.
    fl_color(dx || dy ? plotColor() : overlayColor());
    for (const Fl_PlotOverlay& overlay : _overlays) {
      // A true result skips the drawing here. The callback runs in each of the five passes and
      // gets the offset; colour and font are set outside this loop, so a change to either reaches
      // the overlays after it.
      if (overlay.callback(dx, dy) || overlay.points() == 0)
        continue;
      const int d = fl_descent();
      const int x0 = Fl_PlotAxis::pixel(overlay.x(0)) + dx, y0 = Fl_PlotAxis::pixel(overlay.y(0)) + dy;
      int px = x0, py = y0;
      for (unsigned i = 1; i < overlay.points(); ++i) {
        const int nx = Fl_PlotAxis::pixel(overlay.x(i)) + dx, ny = Fl_PlotAxis::pixel(overlay.y(i)) + dy;
        fl_line(px, py, nx, ny);
        px = nx;
        py = ny;
      }
      if (!overlay.label().len())
        continue;
      int w = 0, h = 0;
      fl_measure(overlay.label().str(), w, h, 1);
      // Negative starts the text right of the point, positive ends it left of the point, 0 centres
      // it. For x0 100, w 40 and h 16 that is 104, 56 and 80.
      const int tx = overlay.xAlign() < 0 ? x0 + h / 4 : overlay.xAlign() > 0 ? x0 - w - h / 4 : x0 - w / 2;
      // ty is the bottom of the text, and taking off the descent gives fl_draw() its baseline. For
      // y0 50 and h 16 it is 46 above, 70 below and 58 centred.
      const int ty = overlay.yAlign() < 0 ? y0 - h / 4 : overlay.yAlign() > 0 ? y0 + h + h / 4 : y0 + h / 2;
      fl_draw(overlay.label().str(), tx, ty - d);
    }
  }
}
