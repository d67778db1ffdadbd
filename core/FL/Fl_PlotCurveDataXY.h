#pragma once

#include "Fl_PlotCurveXY.h"

#include <cstdint>
#include <vector>

// An XY curve that keeps its points as (x, y) pairs, one array per
// section. Sizing sections or points (numSections, numPoints) marks the
// curve changed; writing points (x, y, data) does not: the owner redraws
// the plot. Reading a point that does not exist gives (0, 0); writing to a
// section beyond the count first adds sections up to it. Section UINT_MAX
// and points past index UINT_MAX cannot exist: writes to them are ignored.
// An x offset moves the whole curve along x: every x is read, ranged and
// drawn as its stored value plus the offset, so a curve against a moving
// origin (seconds before the newest sample) appends its new points instead
// of rewriting all of them. Points are written relative to the offset.
// For drawing, each section keeps levels of blocks of points (16 points, 16
// blocks of 16, ...) with their x extent and their lowest and highest
// point, made when drawn and dropped from the first point written on: a
// block that falls into one pixel column is drawn from its summary, so a
// long curve costs about its pixel width, not its point count, to draw. A
// section in x order (a history) is drawn a column at a time, its points
// never mapped but at the columns' edges.
class Fl_PlotCurveDataXY : public Fl_PlotCurveXY {
 public:
  struct point_t {
    double x, y;
  };

  Fl_PlotCurveDataXY() = default;
  Fl_PlotCurveDataXY(unsigned n, const double* x, const double* y);
  Fl_PlotCurveDataXY(const char* title, unsigned n, const double* x, const double* y);

  using Fl_PlotCurveXY::numSections;
  void numSections(unsigned n) override;
  unsigned numPoints(unsigned section) const override;
  void numPoints(unsigned section, unsigned n);
  void data(unsigned section, unsigned i, double& x, double& y) const override;
  // The same results as the base's, read straight from the arrays: a plot
  // with automatic axes asks for them on every redraw.
  void xRange(double& lo, double& hi) const override;
  void yRange(double& lo, double& hi) const override;
  unsigned points(unsigned section, double* x, double* y, unsigned max, unsigned start) const override;
  // Section becomes n points; a null array leaves that coordinate as it was.
  void data(unsigned section, unsigned n, const double* x, const double* y);
  void data(unsigned section, unsigned n, const float* x, const float* y);
  // n points from index on; the section grows when shorter, never shrinks.
  void data(unsigned section, unsigned index, unsigned n, const double* x, const double* y);
  // n points from index on; the section becomes index + n points.
  void data(unsigned section, unsigned index, unsigned n, const float* x, const float* y);
  double x(unsigned section, unsigned i) const;
  double y(unsigned section, unsigned i) const;
  void x(unsigned section, unsigned i, double v);
  void y(unsigned section, unsigned i, double v);
  // Removes the first n points of a section, or the first n sections (the
  // later ones, with their intensities, move to the front); both mark the
  // curve changed.
  void removePoints(unsigned section, unsigned n);
  void removeSections(unsigned n);
  // Marks the curve changed when the offset moves.
  void xOffset(double dx);
  double xOffset() const { return _xOffset; }

 protected:
  // Reduces from the summaries that _prepare made: on any thread, beside
  // other curves' reductions.
  void _reduce(unsigned section, columns_t& columns) const override;
  // Makes every section's summaries.
  size_t _prepare() override;

 private:
  // Points in a block of level 0, and blocks of level l - 1 in level l.
  static constexpr unsigned kFanBits = 4, kFan = 1u << kFanBits;
  // A block: the x extent, the lowest and highest point (the earliest of
  // equals) with their indices, of its points whose coordinates are both
  // finite (none: an empty extent, +inf to -inf); finite when all of its
  // points are; sorted when those points' x never decreases. The extremes
  // are copied: drawing a long curve reads them from everywhere in the
  // points, which would cost a cache miss each.
  struct block_t {
    double xMin, xMax;
    point_t lowPoint, highPoint;
    unsigned low, high;
    bool finite, sorted;
  };
  // A section's finite points: whether they are in x order, their x extent
  // and their lowest and highest y.
  struct order_t {
    bool sorted;
    double xMin, xMax, yLow, yHigh;
  };
  // The reduction of a section in x order, column by column.
  struct run_t;
  // Points in a block of the level.
  static uint64_t _size(unsigned level) { return uint64_t(1) << (kFanBits * (level + 1)); }
  // Makes the blocks that the section's points complete; the GUI thread's
  // (on a section summarized already, it only reads).
  void _summarize(unsigned section) const;
  // Drops the blocks that hold point `from` or a later one.
  void _forget(unsigned section, unsigned from);
  static block_t _block(const std::vector<point_t>& points, unsigned first);
  static block_t _block(const block_t* children);
  // Offers a section's points in order as the fewest blocks, the largest
  // first (block(level, index)), and the points no block holds (each(point)).
  template <class block_f, class each_f>
  void _cover(unsigned section, block_f&& block, each_f& each) const;
  // Visits a section's points in order, the largest blocks first: whole(b,
  // first, last) may take a finite block whole (true); otherwise its
  // smaller blocks are offered, and at last its points to each(point).
  template <class whole_f, class each_f>
  void _walk(unsigned section, whole_f& whole, each_f& each) const;
  template <class whole_f, class each_f>
  void _walk(unsigned section, unsigned level, uint64_t block, whole_f& whole, each_f& each) const;
  order_t _order(unsigned section) const;
  // A section in x order on a linear axis growing to the right falls into
  // the pixel columns one after the other: each column's points are
  // gathered from the blocks without mapping them. False, having reduced
  // nothing, for any other section.
  bool _reduceSorted(unsigned section, columns_t& columns) const;
  void _sections(unsigned n);
  // The section, added when missing; null for one that cannot exist.
  std::vector<point_t>* _section(unsigned section);
  // Sizes the section without marking the curve; false when it cannot exist.
  bool _resize(unsigned section, unsigned n);
  void _range(double point_t::*coordinate, double offset, double& lo, double& hi) const;
  template <class value_t>
  void _write(unsigned section, unsigned index, unsigned n, const value_t* x, const value_t* y);

  std::vector<std::vector<point_t>> _data;
  double _xOffset = 0;
  // Per section, per level, made when drawn.
  mutable std::vector<std::vector<std::vector<block_t>>> _blocks;
};
