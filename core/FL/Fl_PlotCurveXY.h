#pragma once

#include "Fl_PlotCurve.h"

#include <algorithm>
#include <vector>

class Fl_PlotAxis;

// A curve on an x and a y axis (not owned; they must outlive the curve's
// drawing), made of sections of points, each with its own intensity. How
// points are stored is the subclass's business. Drawing maps the points to
// pixels and keeps at most four per pixel column (first, lowest, highest,
// last of each run in one column), so a long curve redraws about as fast as
// a short one and looks the same.
class Fl_PlotCurveXY : public Fl_PlotCurve {
 public:
  bool empty() const override;
  void draw() override;

  virtual unsigned numPoints(unsigned section) const = 0;
  virtual void data(unsigned section, unsigned i, double& x, double& y) const = 0;
  virtual void xRange(double& lo, double& hi) const;
  virtual void yRange(double& lo, double& hi) const;
  // Point i as pixels through the curve's axes (not rounded).
  virtual void point(unsigned section, unsigned i, double& x, double& y) const;
  // Up to max mapped points from start on; the count.
  virtual unsigned points(unsigned section, double* x, double* y, unsigned max, unsigned start) const;

  void xAxis(const Fl_PlotAxis* axis);
  void yAxis(const Fl_PlotAxis* axis);
  const Fl_PlotAxis* xAxis() const { return _xAxis; }
  const Fl_PlotAxis* yAxis() const { return _yAxis; }

  unsigned numSections() const { return static_cast<unsigned>(_intensity.size()); }
  // Virtual so that a subclass keeps its storage in step with the count.
  virtual void numSections(unsigned n) { _intensity.resize(n, 255); }
  double intensity(unsigned i) const { return _intensity.at(i) / 255.0; }
  void intensity(unsigned i, unsigned char value) { _intensity.at(i) = value; }

 protected:
  // Reduces a stream of pixel points: consecutive points in one pixel
  // column become the first, the lowest, the highest and the last of
  // them, in their order, appended to x and y. Columns beyond left and
  // right merge into one on each side; the lines among those points stay
  // outside the box, so nothing visible changes. A point that is not
  // finite passes as it is and breaks the line.
  class columns_t {
   public:
    columns_t(std::vector<double>& x, std::vector<double>& y, int left, int right);
    void add(double px, double py);
    void flush();
    // The column a finite pixel x falls into.
    long column(double px) const {
      const double clamped = std::clamp(px, _left - 1.0, _right + 1.0);
      // Truncating a value that is not negative is its floor.
      return static_cast<long>(clamped - (_left - 1.0)) + (_left - 1L);
    }
    // Whether the points added last lie in that column.
    bool continues(long column) const { return _count && column == _column; }

   private:
    struct point_t {
      double x, y;
      long seq;
    };
    void _emit(double px, double py) {
      _x.push_back(px);
      _y.push_back(py);
    }
    std::vector<double>& _x;
    std::vector<double>& _y;
    const int _left, _right;
    long _column = 0;
    long _count = 0;
    point_t _first{}, _low{}, _high{}, _last{};
  };

  Fl_PlotCurveXY() = default;
  // Feeds a section's mapped points to the reduction, in their order. The
  // base maps every point. A subclass may pass a run of points that falls
  // into one pixel column as the run's first, lowest (the earliest of
  // equals), highest and last point only: the reduction is the same.
  // A subclass whose _reduce may run on any thread, beside other curves',
  // says so by returning its points from _prepare (the base reduces
  // through buffers shared by every curve, and returns 0).
  virtual void _reduce(unsigned section, columns_t& columns) const;
  // Takes the plot box; _compute reduces the sections and cuts their
  // lines to it.
  size_t _prepare() override;
  void _compute() override;

 private:
  void _range(bool ofY, double& lo, double& hi) const;
  // The section's points, one per pixel that a dot covers, into the
  // shared buffers.
  void _dots(unsigned section) const;

  // The columns of the plot box and the box lines are cut to; the lines of
  // the sections one after the other (section s's ending at _ends[s]),
  // made by _compute for draw().
  int _left = 0, _right = -1;
  box_t _box{};
  bool _computed = false;
  std::vector<segment_t> _lines;
  std::vector<size_t> _ends;

  const Fl_PlotAxis* _xAxis = nullptr;
  const Fl_PlotAxis* _yAxis = nullptr;
  std::vector<unsigned char> _intensity;
};
