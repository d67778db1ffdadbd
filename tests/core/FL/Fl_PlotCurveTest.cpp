// labels: tsan
#include "GuiTest.h"

#include <climits>

#include "Fl_PlotCurveDataXY.h"
#include "Fl_PlotXY.h"

#include <FL/Fl_Window.H>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

namespace {

std::vector<double> xsOf(const Fl_PlotCurveDataXY& c, unsigned section) {
  std::vector<double> out;
  for (unsigned i = 0; i < c.numPoints(section); ++i)
    out.push_back(c.x(section, i));
  return out;
}

TEST(PlotCurveData, WritesIntoSectionsGrowOrCutAsEachFormSays) {
  const double d[] = {100, 101, 102};
  const float f[] = {200, 201, 202};
  struct case_t {
    const char* what;
    void (*write)(Fl_PlotCurveDataXY&, const double*, const float*);
    std::vector<double> xs;
  };
  const case_t cases[] = {
      {"double from index 2 keeps 10",
       [](Fl_PlotCurveDataXY& c, const double* x, const float*) { c.data(0, 2, 3, x, x); },
       {0, 1, 100, 101, 102, 5, 6, 7, 8, 9}},
      {"float from index 2 cuts to 5",
       [](Fl_PlotCurveDataXY& c, const double*, const float* x) { c.data(0, 2, 3, x, x); },
       {0, 1, 200, 201, 202}},
      {"double from index 9 grows",
       [](Fl_PlotCurveDataXY& c, const double* x, const float*) { c.data(0, 9, 3, x, x); },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 101, 102}},
      {"whole section of 2",
       [](Fl_PlotCurveDataXY& c, const double* x, const float*) { c.data(0, 2u, x, x); },
       {100, 101}},
      {"null x keeps x",
       [](Fl_PlotCurveDataXY& c, const double* x, const float*) { c.data(0, 3u, nullptr, x); },
       {0, 1, 2}},
  };
  for (const case_t& c : cases) {
    Fl_PlotCurveDataXY curve;
    curve.numSections(1);
    curve.numPoints(0, 10);
    for (unsigned i = 0; i < 10; ++i)
      curve.x(0, i, i);
    c.write(curve, d, f);
    EXPECT_EQ(xsOf(curve, 0), c.xs) << c.what;
  }
}

TEST(PlotCurveData, SectionsEmptinessRangesAndChangeMarks) {
  Fl_PlotCurveDataXY curve;
  double lo = 1, hi = 1;
  curve.xRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  EXPECT_TRUE(curve.empty());

  const double x[] = {3, -2, 7}, y[] = {10, 20, -30};
  curve.data(1, 3u, x, y);  // a section beyond the count adds sections
  EXPECT_EQ(curve.numSections(), 2u);
  EXPECT_TRUE(curve.empty());  // section 0 is what counts
  EXPECT_DOUBLE_EQ(curve.intensity(1), 1.0);
  curve.yRange(lo, hi);
  EXPECT_EQ(lo, -30);
  EXPECT_EQ(hi, 20);
  double vx, vy;
  curve.data(5, 0, vx, vy);  // no such point: (0, 0)
  EXPECT_EQ(vx, 0);

  curve.draw();
  EXPECT_FALSE(curve.changed());
  curve.color(Fl_PlotCurve::kAutoColor);  // already automatic
  curve.x(1, 0, 5);                       // writing points does not mark
  EXPECT_FALSE(curve.changed());
  curve.title("probe 1");
  EXPECT_TRUE(curve.changed());
}

// Sizing marks the curve changed (the plots redraw only on a change);
// writing points in place does not.
TEST(PlotCurveData, SizingSectionsOrPointsMarksTheCurveChanged) {
  Fl_PlotCurveDataXY curve;
  const double x[] = {1, 2}, y[] = {3, 4};
  for (auto size : {+[](Fl_PlotCurveDataXY& c) { c.numSections(2); },
                    +[](Fl_PlotCurveDataXY& c) { c.numSections(0); },
                    +[](Fl_PlotCurveDataXY& c) { c.numPoints(0, 5); },
                    +[](Fl_PlotCurveDataXY& c) { c.numPoints(3, 1); }}) {
    curve.data(0, 2u, x, y);
    curve.draw();
    size(curve);
    EXPECT_TRUE(curve.changed());
  }
  curve.draw();
  curve.data(0, 0u, 2u, x, y);
  curve.y(0, 1, 7);
  EXPECT_FALSE(curve.changed());
}

// Sections and points that 32-bit counts cannot hold are not written.
TEST(PlotCurveData, WritesPastThirtyTwoBitsAreIgnored) {
  Fl_PlotCurveDataXY curve;
  const double x[] = {1, 2}, y[] = {3, 4};
  const float fx[] = {1, 2}, fy[] = {3, 4};
  curve.data(0, 2u, x, y);
  curve.data(0, UINT_MAX, 2u, x, y);
  curve.data(0, UINT_MAX - 1, 2u, fx, fy);
  curve.data(UINT_MAX, 2u, x, y);
  curve.data(UINT_MAX, 0u, 2u, fx, fy);
  curve.numPoints(UINT_MAX, 3);
  EXPECT_EQ(curve.numSections(), 1u);
  EXPECT_EQ(curve.numPoints(0), 2u);
  EXPECT_EQ(curve.x(0, 1), 2);
  EXPECT_EQ(curve.y(0, 0), 3);
}

// An x offset moves the whole curve: reads, ranges and drawing see every
// stored x plus the offset; missing points still read (0, 0).
TEST(PlotCurveData, XOffsetMovesEveryPointAndMarksOnlyAMove) {
  Fl_PlotCurveDataXY curve;
  const double x[] = {1, 4}, y[] = {3, 5};
  curve.data(0, 2u, x, y);
  curve.draw();
  curve.xOffset(0);
  EXPECT_FALSE(curve.changed());
  curve.xOffset(-10);
  EXPECT_TRUE(curve.changed());
  EXPECT_EQ(curve.x(0, 1), -6);
  EXPECT_EQ(curve.y(0, 1), 5);
  EXPECT_EQ(curve.x(0, 7), 0);
  double lo, hi;
  curve.xRange(lo, hi);
  EXPECT_EQ(lo, -9);
  EXPECT_EQ(hi, -6);
  curve.yRange(lo, hi);
  EXPECT_EQ(lo, 3);
  Fl_PlotAxis axis(nullptr);
  axis.resize(0, 0, 100, 0);
  axis.range(-10, 0);
  curve.xAxis(&axis);
  double px[2], py[2];
  ASSERT_EQ(curve.points(0, px, py, 2, 0), 2u);
  EXPECT_NEAR(px[0], axis.mapX(-9), 1e-9);
  EXPECT_NEAR(px[1], axis.mapX(-6), 1e-9);
  Fl_PlotCurveDataXY none;
  none.xOffset(5);
  none.xRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
}

// Removing from the front moves the later points and sections forward,
// intensities with them.
TEST(PlotCurveData, RemovingFromTheFrontKeepsTheRest) {
  Fl_PlotCurveDataXY curve;
  const double x[] = {1, 2, 3}, y[] = {4, 5, 6};
  for (unsigned s = 0; s < 3; ++s)
    curve.data(s, 3u - s, x, y);
  curve.intensity(2, 51);
  curve.draw();
  curve.removePoints(0, 2);
  EXPECT_TRUE(curve.changed());
  EXPECT_EQ(xsOf(curve, 0), std::vector<double>{3});
  curve.removePoints(1, 7);
  EXPECT_EQ(curve.numPoints(1), 0u);
  curve.removeSections(2);
  ASSERT_EQ(curve.numSections(), 1u);
  EXPECT_EQ(xsOf(curve, 0), std::vector<double>{1});
  EXPECT_DOUBLE_EQ(curve.intensity(0), 0.2);
  curve.removeSections(5);
  EXPECT_EQ(curve.numSections(), 0u);
}

class CurveDrawing : public testing::Test {
 protected:
  void SetUp() override {
    GUI_TEST_NEEDS_DISPLAY();
    plot->plotColor(FL_WHITE);
    plot->gridColor(FL_WHITE);
    plot->xAxis()->range(0, 10);
    plot->yAxis()->range(0, 10);
    window.show();
  }
  Fl_Window window{0, 0, 240, 200};
  Fl_PlotXY* plot = [this] {
    auto* p = new Fl_PlotXY(0, 0, 240, 200);
    window.end();
    return p;
  }();
};

TEST_F(CurveDrawing, SectionIntensityBlendsWithTheBackground) {
  const double x[] = {0, 10}, y[] = {5, 5}, y2[] = {2, 2};
  auto* curve = new Fl_PlotCurveDataXY(2, x, y);
  curve->color(FL_BLACK);
  curve->data(1, 2u, x, y2);
  curve->intensity(1, 0);
  plot->add(curve);
  GuiTest::image_t image = GuiTest::render(&window);
  const int px = static_cast<int>(plot->xAxis()->mapX(5) + 0.5);
  const int py = static_cast<int>(plot->yAxis()->mapY(5) + 0.5);
  const int py2 = static_cast<int>(plot->yAxis()->mapY(2) + 0.5);
  EXPECT_EQ(image.at(px, py), GuiTest::rgbOf(FL_BLACK));
  EXPECT_EQ(image.at(px, py2), GuiTest::rgbOf(FL_WHITE));  // intensity 0 draws in the background
}

TEST_F(CurveDrawing, ALongCurveLooksLikeItsShortForm) {
  // A saw tooth of 200000 points between 2 and 8 draws the same band of
  // pixels as the reduced form does: every column from the lowest to the
  // highest value is filled, and nothing is drawn outside it.
  std::vector<double> x(200000), y(200000);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = 10.0 * i / x.size();
    y[i] = i % 2 ? 8 : 2;
  }
  auto* curve = new Fl_PlotCurveDataXY(static_cast<unsigned>(x.size()), x.data(), y.data());
  curve->color(FL_BLACK);
  plot->add(curve);
  GuiTest::image_t image = GuiTest::render(&window);
  const int column = static_cast<int>(plot->xAxis()->mapX(5) + 0.5);
  const int top = static_cast<int>(plot->yAxis()->mapY(8) + 0.5);
  const int bottom = static_cast<int>(plot->yAxis()->mapY(2) + 0.5);
  for (int py = top; py <= bottom; ++py)
    EXPECT_EQ(image.at(column, py), GuiTest::rgbOf(FL_BLACK)) << py;
  EXPECT_EQ(image.at(column, top - 2), GuiTest::rgbOf(FL_WHITE));
  EXPECT_EQ(image.at(column, bottom + 2), GuiTest::rgbOf(FL_WHITE));
}

// A curve's reduced points of section 0 between pixel columns left and
// right, as its drawing makes them.
template <class curve_t>
class Reducing : public curve_t {
 public:
  using curve_t::curve_t;
  std::vector<double> reduced(int left, int right) const {
    std::vector<double> x, y;
    typename curve_t::columns_t columns(x, y, left, right);
    this->_reduce(0, columns);
    columns.flush();
    x.insert(x.end(), y.begin(), y.end());
    return x;
  }
};

// The same points, sections, colour and style through the plain
// reduction, point by point, on the GUI thread.
class PlainCurve : public Fl_PlotCurveXY {
 public:
  explicit PlainCurve(const Fl_PlotCurveDataXY& data) : _points(data.numSections()) {
    numSections(data.numSections());
    for (unsigned s = 0; s < data.numSections(); ++s) {
      intensity(s, static_cast<unsigned char>(std::lround(data.intensity(s) * 255)));
      for (unsigned i = 0; i < data.numPoints(s); ++i)
        _points[s].push_back({data.x(s, i), data.y(s, i)});
    }
    color(data.color());
    style(data.style());
  }
  unsigned numPoints(unsigned section) const override {
    return section < _points.size() ? unsigned(_points[section].size()) : 0;
  }
  void data(unsigned section, unsigned i, double& x, double& y) const override {
    x = _points[section][i].x;
    y = _points[section][i].y;
  }

 private:
  std::vector<std::vector<Fl_PlotCurveDataXY::point_t>> _points;
};

// Bit for bit, so that NaN breaks compare equal.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A long curve drawn and ranged from its blocks' summaries reduces to
// exactly the points, and so looks exactly as, drawn point by point, and
// has the same extent: in time order with gaps, shifted by an x offset,
// zoomed in with most points off the plot, with runs of one x, with x on
// and beside the pixel columns' edges, far from the x origin, on a
// reversed axis, and with x out of order; appended to and rewritten
// between redraws.
TEST_F(CurveDrawing, BlockSummariesDrawExactlyWhatEveryPointDraws) {
  std::mt19937 random(11);
  auto* curve = new Reducing<Fl_PlotCurveDataXY>();
  curve->color(FL_BLACK);
  plot->add(curve);
  auto fill = [&](unsigned n, bool ordered) {
    for (unsigned i = 0; i < n; ++i) {
      const double x = ordered ? 10.0 * i / n : double(random() % 10000) / 1000;
      const double y = i % 5000 < 30 ? NAN : 5 + 4 * std::sin(i / 3000.0) * double(random() % 1000) / 1000;
      curve->data(0, i, 1u, &x, &y);
    }
  };
  struct case_t {
    const char* what;
    std::function<void()> change;
  };
  const case_t cases[] = {
      {"ordered, with gaps", [&] { fill(300000, true); }},
      {"appended", [&] { fill(333333, true); }},
      {"x offset", [&] { curve->xOffset(-0.25); }},
      {"rewritten in place", [&] { curve->y(0, 123456, 9.5); }},
      {"front removed", [&] { curve->removePoints(0, 1000); }},
      {"zoomed in", [&] { plot->xAxis()->range(3.001, 3.2); }},
      {"runs of one x", [&] {
         plot->xAxis()->range(0, 10);
         for (unsigned i = 0; i < curve->numPoints(0); ++i)
           curve->x(0, i, std::floor(curve->x(0, i) * 30) / 30);
       }},
      {"x on the edges of the columns", [&] {
         // Runs just before each pixel's edge, on it and just after it.
         curve->xOffset(0);
         const Fl_PlotAxis& X = *plot->xAxis();
         const unsigned n = curve->numPoints(0), run = n / 3 / 250 + 1;
         for (unsigned i = 0; i < n; ++i) {
           const double edge = X.unmapX(X.x(0) + double(i / run / 3));
           const unsigned where = i / run % 3;
           curve->x(0, i, where == 1 ? edge : std::nextafter(edge, where == 0 ? -HUGE_VAL : HUGE_VAL));
         }
       }},
      {"far from the origin", [&] {
         for (unsigned i = 0; i < curve->numPoints(0); ++i)
           curve->x(0, i, 1e9 + 10.0 * i / curve->numPoints(0));
         curve->xOffset(-1e9);
       }},
      {"reversed", [&] {
         curve->xOffset(0);
         fill(333333, true);
         plot->xAxis()->range(10, 0);
       }},
      {"x out of order", [&] {
         plot->xAxis()->range(0, 10);
         curve->numPoints(0, 0);
         fill(100000, false);
       }},
  };
  for (const case_t& c : cases) {
    c.change();
    const GuiTest::image_t blocks = GuiTest::render(&window);
    Reducing<PlainCurve>* plain = new Reducing<PlainCurve>(*curve);
    plain->xAxis(plot->xAxis());
    plain->yAxis(plot->yAxis());
    plot->remove(curve);
    plot->add(plain);
    const GuiTest::image_t points = GuiTest::render(&window);
    double range[2][4];
    curve->xRange(range[0][0], range[0][1]);
    curve->yRange(range[0][2], range[0][3]);
    plain->xRange(range[1][0], range[1][1]);
    plain->yRange(range[1][2], range[1][3]);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(range[0][k], range[1][k]) << c.what << " range " << k;
    const int left = plot->xAxis()->x(0), right = plot->xAxis()->x(1);
    EXPECT_TRUE(sameBits(curve->reduced(left, right), plain->reduced(left, right))) << c.what;
    plot->remove(plain);
    delete plain;
    plot->add(curve);
    int differ = 0;
    for (int y = 0; y < window.h(); ++y)
      for (int x = 0; x < window.w(); ++x)
        differ += blocks.at(x, y) != points.at(x, y);
    EXPECT_EQ(differ, 0) << c.what;
  }
}

// A plot's long curves are reduced at once, each into buffers of its own
// (on the toolkit's workers when the machine has more than one
// processor), and drawn in their order: the plot looks exactly as with the
// same curves drawn one by one, point by point. Curves in x order and out
// of it, sections of their own shade, dots, a curve without points, and
// redraws after the curves changed, the last one too short for the
// workers.
TEST_F(CurveDrawing, CurvesReducedAtOnceDrawAsEachOnItsOwn) {
  std::mt19937 random(5);
  const Fl_Color colors[] = {FL_BLACK, FL_RED, FL_BLUE, FL_DARK_GREEN, FL_MAGENTA, FL_DARK_CYAN};
  std::vector<Fl_PlotCurveDataXY*> curves;
  for (unsigned c = 0; c < std::size(colors); ++c) {
    auto* curve = new Fl_PlotCurveDataXY();
    curve->color(colors[c]);
    for (unsigned s = 0; c > 0 && s < 3; ++s) {
      std::vector<double> x(30000 + 1000 * c), y(x.size());
      for (size_t i = 0; i < x.size(); ++i) {
        x[i] = c == 1 ? double(random() % 10000) / 1000 : s * 3.0 + 3.0 * i / x.size();
        y[i] = c + s + std::sin(i / 500.0 + c) * double(random() % 1000) / 1000;
      }
      curve->data(s, unsigned(x.size()), x.data(), y.data());
      curve->intensity(s, static_cast<unsigned char>(255 - 80 * s));
    }
    if (c == 4)
      curve->style(Fl_PlotCurve::CURVE_STYLE_SYMBOLS);
    plot->add(curve);
    curves.push_back(curve);
  }
  auto looksAlike = [&](const char* what) {
    const GuiTest::image_t together = GuiTest::render(&window);
    std::vector<PlainCurve*> plain;
    for (Fl_PlotCurveDataXY* curve : curves) {
      plot->remove(curve);
      plain.push_back(new PlainCurve(*curve));
      plot->add(plain.back());
    }
    const GuiTest::image_t alone = GuiTest::render(&window);
    for (size_t c = 0; c < curves.size(); ++c) {
      delete plain[c];
      plot->add(curves[c]);
    }
    int differ = 0;
    for (int y = 0; y < window.h(); ++y)
      for (int x = 0; x < window.w(); ++x)
        differ += together.at(x, y) != alone.at(x, y);
    EXPECT_EQ(differ, 0) << what;
  };
  looksAlike("drawn");
  for (Fl_PlotCurveDataXY* curve : curves) {
    const double x = 9.5, y = 5;
    curve->data(0, curve->numPoints(0), 1u, &x, &y);
  }
  curves[2]->xOffset(0.5);
  curves[3]->removeSections(1);
  looksAlike("changed");
  // Too short to be worth the workers: each curve reduces as it draws.
  for (Fl_PlotCurveDataXY* curve : curves)
    for (unsigned s = 0; s < curve->numSections(); ++s)
      curve->numPoints(s, std::min(curve->numPoints(s), 100u));
  looksAlike("cut short");
}

TEST_F(CurveDrawing, PointsFarOutsideThePlotDrawTheVisiblePartOfTheirLines) {
  // A line from far below to far above crosses the box at its true slope.
  const double x[] = {0, 10}, y[] = {-1e9, 1e9};
  auto* curve = new Fl_PlotCurveDataXY(2, x, y);
  curve->color(FL_BLACK);
  plot->add(curve);
  GuiTest::image_t image = GuiTest::render(&window);
  const int px = static_cast<int>(plot->xAxis()->mapX(5) + 0.5);
  const int py = static_cast<int>(plot->yAxis()->mapY(0) + 0.5);
  EXPECT_EQ(image.at(px, py), GuiTest::rgbOf(FL_BLACK));
}

}  // namespace
