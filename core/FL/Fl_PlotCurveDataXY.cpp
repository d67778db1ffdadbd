/*
 * Stores each section of a curve as a vector of points and reduces it to the few points per pixel
 * column that drawing needs. Beside the points it keeps levels of block summaries (extent, lowest
 * and highest point, finite, x order), where a block of one level covers kFan blocks of the level
 * below. Writing cuts the summaries from the changed index on through _forget(), and _summarize()
 * adds the missing ones when they are next needed, even from const methods. Ranges, the order test
 * and both reductions go through these blocks and read single points just where a block cannot
 * answer.
 */
#include "Fl_PlotCurveDataXY.h"

#include "Fl_PlotAxis.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>

Fl_PlotCurveDataXY::Fl_PlotCurveDataXY(unsigned n, const double* x, const double* y) { data(0, n, x, y); }

Fl_PlotCurveDataXY::Fl_PlotCurveDataXY(const char* title, unsigned n, const double* x, const double* y) {
  Fl_PlotCurve::title(title);
  data(0, n, x, y);
}

void Fl_PlotCurveDataXY::numSections(unsigned n) {
  _sections(n);
  _change();
}

void Fl_PlotCurveDataXY::_sections(unsigned n) {
  _data.resize(n);
  // Summaries are never more than the sections. Left behind, they would describe the old points if
  // the section were created again; missing ones are added by _summarize().
  if (_blocks.size() > n)
    _blocks.resize(n);
  Fl_PlotCurveXY::numSections(n);
}

// Section UINT_MAX cannot exist: the section count would not fit 32 bits.
std::vector<Fl_PlotCurveDataXY::point_t>* Fl_PlotCurveDataXY::_section(unsigned section) {
  if (section == UINT_MAX)
    return nullptr;
  // Sections in between come into being empty: writing section 5 of a curve with 2 sections also
  // creates 2, 3 and 4.
  if (section >= _data.size())
    _sections(section + 1);
  return &_data[section];
}

bool Fl_PlotCurveDataXY::_resize(unsigned section, unsigned n) {
  std::vector<point_t>* points = _section(section);
  if (points) {
    points->resize(n, point_t{0, 0});
    // After shrinking, this drops the blocks that reach past n; after growing, n lies past all
    // blocks and nothing is lost.
    _forget(section, n);
  }
  return points != nullptr;
}

unsigned Fl_PlotCurveDataXY::numPoints(unsigned section) const {
  return section < _data.size() ? static_cast<unsigned>(_data[section].size()) : 0;
}

void Fl_PlotCurveDataXY::numPoints(unsigned section, unsigned n) {
  if (_resize(section, n))
    _change();
}

// Reading adds the x offset, whereas the writing methods store x as given. A point that does not
// exist reads as 0, 0.
void Fl_PlotCurveDataXY::data(unsigned section, unsigned i, double& x, double& y) const {
  if (section < _data.size() && i < _data[section].size()) {
    x = _data[section][i].x + _xOffset;
    y = _data[section][i].y;
  } else {
    x = y = 0;
  }
}

// The caller must have sized the section to at least index + n points. A null x or y leaves that
// coordinate as it was, which is 0 for points just created.
template <class value_t>
void Fl_PlotCurveDataXY::_write(unsigned section, unsigned index, unsigned n, const value_t* x, const value_t* y) {
  std::vector<point_t>* points = _section(section);
  if (!points)
    return;
  _forget(section, index);
  for (unsigned k = 0; k < n; ++k) {
    if (x)
      (*points)[index + k].x = x[k];
    if (y)
      (*points)[index + k].y = y[k];
  }
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned n, const double* x, const double* y) {
  if (_resize(section, n))
    _write(section, 0, n, x, y);
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned n, const float* x, const float* y) {
  if (_resize(section, n))
    _write(section, 0, n, x, y);
}

// Points past index UINT_MAX cannot be counted: such a write is refused.
void Fl_PlotCurveDataXY::data(unsigned section, unsigned index, unsigned n, const double* x, const double* y) {
  // Summed in 64 bits, since the 32-bit sum could wrap to a small index and pass.
  if (uint64_t(index) + n > UINT_MAX)
    return;
  // Resizes just when the write ends past the present end, so points behind an inner write
  // survive.
  if (numPoints(section) < index + n && !_resize(section, index + n))
    return;
  _write(section, index, n, x, y);
}

void Fl_PlotCurveDataXY::data(unsigned section, unsigned index, unsigned n, const float* x, const float* y) {
  if (uint64_t(index) + n <= UINT_MAX && _resize(section, index + n))
    _write(section, index, n, x, y);
}

double Fl_PlotCurveDataXY::x(unsigned section, unsigned i) const {
  double vx, vy;
  data(section, i, vx, vy);
  return vx;
}

double Fl_PlotCurveDataXY::y(unsigned section, unsigned i) const {
  double vx, vy;
  data(section, i, vx, vy);
  return vy;
}

void Fl_PlotCurveDataXY::x(unsigned section, unsigned i, double v) {
  if (section < _data.size() && i < _data[section].size()) {
    _data[section][i].x = v;
    _forget(section, i);
  }
}

void Fl_PlotCurveDataXY::y(unsigned section, unsigned i, double v) {
  if (section < _data.size() && i < _data[section].size()) {
    _data[section][i].y = v;
    _forget(section, i);
  }
}

void Fl_PlotCurveDataXY::removePoints(unsigned section, unsigned n) {
  if (section >= _data.size() || n == 0)
    return;
  std::vector<point_t>& points = _data[section];
  points.erase(points.begin(), points.begin() + std::min<size_t>(n, points.size()));
  // Every remaining point has a new index, so no block fits its points any longer, nor do the
  // indices stored in it.
  _forget(section, 0);
  _change();
}

void Fl_PlotCurveDataXY::removeSections(unsigned n) {
  const unsigned count = numSections();
  n = std::min(n, count);
  if (n == 0)
    return;
  // Moves the intensities of the surviving sections down before the count shrinks; going upwards,
  // a slot is read before it is overwritten. With 5 sections and n = 2, those of 2, 3 and 4 go to
  // 0, 1 and 2. The value is read as a fraction and written as a byte, so it is rounded, not
  // truncated, to come back unchanged.
  for (unsigned s = n; s < count; ++s)
    intensity(s - n, static_cast<unsigned char>(std::lround(intensity(s) * 255)));
  _data.erase(_data.begin(), _data.begin() + std::min<size_t>(n, _data.size()));
  // Must shift along with the points so that each section keeps its own summaries; there may be
  // fewer of them than sections, hence the separate limit.
  _blocks.erase(_blocks.begin(), _blocks.begin() + std::min<size_t>(n, _blocks.size()));
  Fl_PlotCurveXY::numSections(count - n);
  _change();
}

void Fl_PlotCurveDataXY::xOffset(double dx) {
  if (dx == _xOffset)
    return;
  // The summaries stay valid, because they hold x without the offset.
  _xOffset = dx;
  _change();
}

// Copies at most max points from index start on, as pixels where there is an axis and as plain
// values where there is none. A result of 0 means nothing is left, so a caller can go through a
// section in pieces by advancing start by the result.
unsigned Fl_PlotCurveDataXY::points(unsigned section, double* x, double* y, unsigned max, unsigned start) const {
  if (section >= numSections() || section >= _data.size() || start >= _data[section].size())
    return 0;
  const unsigned n = std::min<unsigned>(max, static_cast<unsigned>(_data[section].size()) - start);
  const point_t* p = _data[section].data() + start;
  const Fl_PlotAxis* X = xAxis();
  const Fl_PlotAxis* Y = yAxis();
  for (unsigned k = 0; k < n; ++k) {
    x[k] = X ? X->mapX(p[k].x + _xOffset) : p[k].x + _xOffset;
    y[k] = Y ? Y->mapY(p[k].y) : p[k].y;
  }
  return n;
}

void Fl_PlotCurveDataXY::_forget(unsigned section, unsigned from) {
  if (section >= _blocks.size())
    return;
  std::vector<std::vector<block_t>>& levels = _blocks[section];
  // Every level ends at or before the end of level 0: a point written past
  // it (an append, or the rest of a rewrite) drops nothing.
  if (levels.empty() || from >= levels[0].size() * kFan)
    return;
  // Keeps the blocks that end at or before from. An index inside block 3 of level 0 leaves blocks
  // 0 to 2 there, and each higher level loses the block that contains it and those after.
  for (unsigned l = 0; l < levels.size(); ++l)
    if (levels[l].size() > (from >> (kFanBits * (l + 1))))
      levels[l].resize(from >> (kFanBits * (l + 1)));
}

Fl_PlotCurveDataXY::block_t Fl_PlotCurveDataXY::_block(const std::vector<point_t>& points, unsigned first) {
  // The extremes start reversed, so the first finite point replaces them, and a block without one
  // changes nothing when it is merged.
  block_t b{HUGE_VAL, -HUGE_VAL, {0, HUGE_VAL}, {0, -HUGE_VAL}, first, first, true, true};
  for (unsigned i = first; i < first + kFan; ++i) {
    const point_t& p = points[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      b.finite = false;
      continue;
    }
    // Compared with the largest x so far, before that is updated; equal x values count as sorted.
    b.sorted = b.sorted && b.xMax <= p.x;
    b.xMin = std::min(b.xMin, p.x);
    b.xMax = std::max(b.xMax, p.x);
    if (p.y < b.lowPoint.y)
      b.lowPoint = p, b.low = i;
    if (p.y > b.highPoint.y)
      b.highPoint = p, b.high = i;
  }
  return b;
}

Fl_PlotCurveDataXY::block_t Fl_PlotCurveDataXY::_block(const block_t* children) {
  block_t b = children[0];
  for (unsigned c = 1; c < kFan; ++c) {
    const block_t& k = children[c];
    b.finite = b.finite && k.finite;
    // Children that are sorted join in order if they do not overlap: x from 1 to 4 followed by 4
    // to 9 is sorted, 1 to 5 followed by 4 to 9 is not.
    b.sorted = b.sorted && k.sorted && b.xMax <= k.xMin;
    b.xMin = std::min(b.xMin, k.xMin);
    b.xMax = std::max(b.xMax, k.xMax);
    // Strictly less, so that the earlier child keeps the lowest point when both are equal.
    if (k.lowPoint.y < b.lowPoint.y)
      b.lowPoint = k.lowPoint, b.low = k.low;
    if (k.highPoint.y > b.highPoint.y)
      b.highPoint = k.highPoint, b.high = k.high;
  }
  return b;
}

void Fl_PlotCurveDataXY::_summarize(unsigned section) const {
  if (_blocks.size() <= section)
    _blocks.resize(section + 1);
  const std::vector<point_t>& points = _data[section];
  std::vector<std::vector<block_t>>& levels = _blocks[section];
  // Goes from the finest level up, because a block is built from the finished blocks below it.
  // Just full blocks are made: 2 * kFan + 1 points give two at level 0, and the point left over is
  // read singly.
  for (unsigned l = 0; points.size() / _size(l) > 0; ++l) {
    if (levels.size() <= l)
      levels.emplace_back();
    std::vector<block_t>& blocks = levels[l];
    // Starts behind the blocks that are still valid, so appending costs work for the new ones
    // alone.
    for (uint64_t b = blocks.size(); b < points.size() / _size(l); ++b)
      blocks.push_back(l == 0 ? _block(points, unsigned(b * kFan)) : _block(&levels[l - 1][b * kFan]));
  }
}

template <class whole_f, class each_f>
void Fl_PlotCurveDataXY::_walk(unsigned section, unsigned level, uint64_t block, whole_f& whole, each_f& each) const {
  const std::vector<point_t>& points = _data[section];
  const block_t& b = _blocks[section][level][block];
  const uint64_t first = block * _size(level), last = first + _size(level) - 1;
  // A block with a non-finite point is never offered whole. If whole() declines, the walk goes
  // down to the children and at last to the points, always in index order, on which the reductions
  // depend.
  if (b.finite && whole(b, unsigned(first), unsigned(last)))
    return;
  if (level == 0) {
    for (uint64_t i = first; i <= last; ++i)
      each(points[i]);
    return;
  }
  for (unsigned c = 0; c < kFan; ++c)
    _walk(section, level - 1, block * kFan + c, whole, each);
}

template <class block_f, class each_f>
void Fl_PlotCurveDataXY::_cover(unsigned section, block_f&& block, each_f& each) const {
  _summarize(section);
  const std::vector<point_t>& points = _data[section];
  const std::vector<std::vector<block_t>>& levels = _blocks[section];
  // The number of points covered so far. Taking the coarsest blocks first keeps it a multiple of
  // every finer block size, so the next level carries on exactly there. For kFan * kFan + 2 * kFan
  // + 1 points that is one block of level 1, two of level 0 and a single point.
  uint64_t done = 0;
  for (unsigned l = unsigned(levels.size()); l-- > 0;)
    for (; done / _size(l) < levels[l].size(); done += _size(l))
      block(l, done / _size(l));
  for (; done < points.size(); ++done)
    each(points[done]);
}

template <class whole_f, class each_f>
void Fl_PlotCurveDataXY::_walk(unsigned section, whole_f& whole, each_f& each) const {
  _cover(section, [&](unsigned level, uint64_t block) { _walk(section, level, block, whole, each); }, each);
}

Fl_PlotCurveDataXY::order_t Fl_PlotCurveDataXY::_order(unsigned section) const {
  order_t o{true, HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
  auto block = [&](unsigned level, uint64_t index) {
    const block_t& b = _blocks[section][level][index];
    // Must precede the update of xMax, as it compares the block with everything before it.
    o.sorted = o.sorted && b.sorted && o.xMax <= b.xMin;
    o.xMin = std::min(o.xMin, b.xMin);
    o.xMax = std::max(o.xMax, b.xMax);
    o.yLow = std::min(o.yLow, b.lowPoint.y);
    o.yHigh = std::max(o.yHigh, b.highPoint.y);
  };
  auto each = [&](const point_t& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      return;
    o.sorted = o.sorted && o.xMax <= p.x;
    o.xMin = std::min(o.xMin, p.x);
    o.xMax = std::max(o.xMax, p.x);
    o.yLow = std::min(o.yLow, p.y);
    o.yHigh = std::max(o.yHigh, p.y);
  };
  _cover(section, block, each);
  return o;
}

// The points of the column being gathered: the first and last, the lowest
// and highest (the earliest of equals), as the reduction keeps them. In x
// order the column of a point is never left of the one before, so a block
// whose largest x lies in the gathered column lies in it whole.
struct Fl_PlotCurveDataXY::run_t {
  // These refer to the section's own vectors, so neither the points nor the summaries may change
  // while a run is in use.
  const std::vector<point_t>& points;
  const std::vector<std::vector<block_t>>& levels;
  const Fl_PlotAxis& X;
  const Fl_PlotAxis& Y;
  const double offset;
  columns_t& columns;
  bool open = false;
  long column = 0;
  // Every x up to below lies in the column, every x from above on past it;
  // an x between them is mapped.
  double below = 0, above = 0;
  unsigned first = 0, last = 0, low = 0, high = 0;
  point_t lowPoint{}, highPoint{};

  long columnOf(double x) const { return columns.column(X.mapX(x + offset)); }
  bool within(double x) const { return x <= below || (x < above && columnOf(x) == column); }
  void add(const point_t& p) const { columns.add(X.mapX(p.x + offset), Y.mapY(p.y)); }

  void take(const point_t& lowest, unsigned lowIndex, const point_t& highest, unsigned highIndex, unsigned end) {
    if (lowest.y < lowPoint.y)
      lowPoint = lowest, low = lowIndex;
    if (highest.y > highPoint.y)
      highPoint = highest, high = highIndex;
    last = end;
  }
  bool whole(const block_t& b, unsigned end) {
    // Declining sends the walk down into the block, so a column is opened by a single point, never
    // by a whole block.
    if (!open || !within(b.xMax))
      return false;
    take(b.lowPoint, b.low, b.highPoint, b.high, end);
    return true;
  }
  void point(unsigned i) {
    const point_t& p = points[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      // Ends the column first, so that the non-finite point reaches the reduction at its place in
      // the order.
      close();
      add(p);
    } else if (open && within(p.x)) {
      take(p, i, p, i, i);
    } else {
      close();
      start(i);
    }
  }
  // The blocks and points around the column edge two columns on, guessed
  // from the length of this one: a long section is far larger than the
  // caches, and the walk would wait for each of them in turn.
  void prefetch(unsigned previous, unsigned i) const {
    // With the last column starting at point 80 and this one at 100, the guess is 140. A wrong
    // guess costs time but changes no result.
    const uint64_t at = i + 2 * uint64_t(i - previous);
    if (previous >= i || at >= points.size())
      return;
    for (uint64_t k = at & ~uint64_t(kFan - 1); k < (at | (kFan - 1)) && k < points.size(); k += 4)
      __builtin_prefetch(&points[k]);  // a cache line of 4 points
    for (unsigned l = 0; l < 2 && l < levels.size(); ++l) {
      // The index of the first block at this level that shares its parent with the block holding
      // the guessed point.
      const uint64_t siblings = at >> (kFanBits * (l + 2)) << kFanBits;
      for (uint64_t c = siblings; c < siblings + kFan && c < levels[l].size(); ++c)
        __builtin_prefetch(&levels[l][c]);
    }
  }
  void start(unsigned i) {
    // Needs first as the previous column left it, so it must come before first is set anew.
    prefetch(first, i);
    const point_t& p = points[i];
    open = true;
    first = last = low = high = i;
    lowPoint = highPoint = p;
    column = columnOf(p.x);
    // Until an edge is confirmed below, later x values are mapped one by one, which is slower but
    // gives the same result.
    below = p.x;
    above = HUGE_VAL;
    if (column == columns.column(HUGE_VAL)) {
      below = HUGE_VAL;  // the merged columns right of the plot
      return;
    }
    // The x where the next column begins, bracketed within the rounding of
    // the mapping and checked through it.
    const double edge = X.unmapX(double(column + 1)) - offset;
    // The rounding error is estimated from the magnitudes that enter the mapping; the pixel terms
    // are divided by the scale to become x values.
    double d = 4 * DBL_EPSILON *
               (std::fabs(edge) + std::fabs(offset) + std::fabs(edge + offset) + std::fabs(X.limit(0)) +
                (std::fabs(double(X.x(0))) + std::fabs(double(column + 1))) / X.xScale());
    // Widens the bracket from 4 to 64, 1024 and 16384 epsilons. It is taken just when the mapping
    // itself puts its two ends on either side of the edge; otherwise the cautious limits set above
    // stay.
    for (int k = 0; k < 4; ++k, d *= 16) {
      if (columnOf(edge - d) <= column && columnOf(edge + d) > column) {
        below = std::max(below, edge - d);
        above = edge + d;
        return;
      }
    }
  }
  void close() {
    if (!open)
      return;
    open = false;
    // In index order, with repeats skipped by fed. First 10, low 14, high 10 and last 17 give 10,
    // 10, 14, 17, of which 10, 14 and 17 are fed.
    const unsigned order[] = {first, std::min(low, high), std::max(low, high), last};
    long fed = -1;
    for (unsigned i : order) {
      if (long(i) <= fed)
        continue;
      add(i == low ? lowPoint : i == high ? highPoint : points[i]);
      fed = long(i);
    }
  }
};

bool Fl_PlotCurveDataXY::_reduceSorted(unsigned section, columns_t& columns) const {
  const Fl_PlotAxis& X = *xAxis();
  const Fl_PlotAxis& Y = *yAxis();
  // The run needs x growing to the right and an edge that unmapX() can find linearly. Every return
  // of false comes before anything is fed to columns, so _reduce() can still start afresh.
  if (X.logScale() || !(X.xScale() > 0) || !std::isfinite(X.xScale()))
    return false;
  // Also completes _blocks[section], which the run refers to; the walk below then finds nothing to
  // add and the references hold.
  const order_t o = _order(section);
  // Finite at both ends of a monotone mapping, finite everywhere between.
  const double mapped[] = {X.mapX(o.xMin + _xOffset), X.mapX(o.xMax + _xOffset), Y.mapY(o.yLow), Y.mapY(o.yHigh)};
  if (!o.sorted || !std::all_of(std::begin(mapped), std::end(mapped), [](double v) { return std::isfinite(v); }))
    return false;
  run_t run{_data[section], _blocks[section], X, Y, _xOffset, columns};
  auto whole = [&](const block_t& b, unsigned, unsigned last) { return run.whole(b, last); };
  // The index is recovered from the address, so the walk must pass the stored point itself and not
  // a copy.
  auto each = [&](const point_t& p) { run.point(unsigned(&p - _data[section].data())); };
  _walk(section, whole, each);
  // A column is fed when the next one starts, so the last one has to be closed by hand.
  run.close();
  return true;
}

size_t Fl_PlotCurveDataXY::_prepare() {
  Fl_PlotCurveXY::_prepare();
  // Without axes the base's reduction runs; dots are drawn from every point.
  if (!parent() || !xAxis() || !yAxis() || style() == CURVE_STYLE_SYMBOLS)
    return 0;
  size_t points = 0;
  for (unsigned s = 0; s < numSections() && s < _data.size(); ++s) {
    // Building the summaries ahead leaves _reduce() nothing to add to them, provided no point is
    // written in between.
    _summarize(s);
    points += _data[s].size();
  }
  return points;
}

void Fl_PlotCurveDataXY::_reduce(unsigned section, columns_t& columns) const {
  if (section >= _data.size() || !xAxis() || !yAxis()) {
    Fl_PlotCurveXY::_reduce(section, columns);
    return;
  }
  if (_reduceSorted(section, columns))
    return;
  const Fl_PlotAxis* X = xAxis();
  const Fl_PlotAxis* Y = yAxis();
  const std::vector<point_t>& points = _data[section];
  // A whole block's last point, read only when the next point fed lies in
  // another column: in the same column it would change nothing, and
  // reading it from the points would cost a cache miss per block.
  const point_t* pending = nullptr;
  long pendingColumn = 0;
  auto add = [&](double px, double py) {
    if (pending && !(std::isfinite(px) && std::isfinite(py) && columns.column(px) == pendingColumn))
      columns.add(X->mapX(pending->x + _xOffset), Y->mapY(pending->y));
    pending = nullptr;
    columns.add(px, py);
  };
  auto each = [&](const point_t& p) { add(X->mapX(p.x + _xOffset), Y->mapY(p.y)); };
  // A block in one pixel column: its first, lowest, highest and last point
  // reduce as all of its points do. Its first point changes nothing when
  // the column's run goes on (an extreme is fed as low or high anyway).
  auto whole = [&](const block_t& b, unsigned first, unsigned last) {
    // The mapping keeps the order of x, so if both extremes share a column, all points between
    // them do too, even when the block is unsorted.
    const long column = columns.column(X->mapX(b.xMin + _xOffset));
    if (column != columns.column(X->mapX(b.xMax + _xOffset)))
      return false;
    if (!columns.continues(column) && first != b.low && first != b.high)
      each(points[first]);
    const bool lowFirst = b.low < b.high;
    each(lowFirst ? b.lowPoint : b.highPoint);
    // In a block of equal y values, lowest and highest are the same first point, which is fed
    // once.
    if (b.low != b.high)
      each(lowFirst ? b.highPoint : b.lowPoint);
    if (last != b.low && last != b.high) {
      pending = &points[last];
      pendingColumn = column;
    }
    return true;
  };
  _walk(section, whole, each);
  // No further point will come to push out the one still held back.
  if (pending)
    columns.add(X->mapX(pending->x + _xOffset), Y->mapY(pending->y));
}

void Fl_PlotCurveDataXY::_range(double point_t::*coordinate, double offset, double& lo, double& hi) const {
  // Written so that NaN drops out of both comparisons and the loop has no
  // branch; whole blocks give their extent at once.
  double low = HUGE_VAL, high = -HUGE_VAL;
  auto each = [&](const point_t& p) {
    const double v = p.*coordinate;
    // NaN leaves both limits alone, while an infinite value does count. A point whose y is NaN
    // still contributes its x to the x range.
    low = v < low ? v : low;
    high = v > high ? v : high;
  };
  for (unsigned s = 0; s < numSections() && s < _data.size(); ++s) {
    auto whole = [&](const block_t& b, unsigned, unsigned) {
      const bool ofX = coordinate == &point_t::x;
      low = std::min(low, ofX ? b.xMin : b.lowPoint.y);
      high = std::max(high, ofX ? b.xMax : b.highPoint.y);
      // Never declines, so finite blocks are not opened.
      return true;
    };
    _walk(s, whole, each);
  }
  // Without any value low is still above high, and the range becomes 0 to 0. The offset is added
  // last because points and blocks hold x without it.
  lo = low <= high ? low + offset : 0;
  hi = low <= high ? high + offset : 0;
}

void Fl_PlotCurveDataXY::xRange(double& lo, double& hi) const { _range(&point_t::x, _xOffset, lo, hi); }
void Fl_PlotCurveDataXY::yRange(double& lo, double& hi) const { _range(&point_t::y, 0, lo, hi); }
