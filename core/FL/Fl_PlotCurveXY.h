#pragma once

#include "Fl_PlotCurve.h"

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
  Fl_PlotCurveXY() = default;

 private:
  void _range(bool ofY, double& lo, double& hi) const;

  const Fl_PlotAxis* _xAxis = nullptr;
  const Fl_PlotAxis* _yAxis = nullptr;
  std::vector<unsigned char> _intensity;
};
