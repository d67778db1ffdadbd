/*
 * Checks polynomial solving and evaluation, vector products and fit statistics against known
 * results. The solver tests fill their outputs with 9 or 42 first, so a slot that was written can
 * be told from one left alone. Fit statistics go through a small wrapper that makes the call in
 * its constructor and keeps the verdict, the figures and the message for the asserts.
 */
#include "UtilMath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "UtilString.h"

namespace {

typedef UtilMath::vector_t vec;

vec make(std::initializer_list<double> v) { return vec(v.begin(), static_cast<index_t>(v.size())); }

TEST(UtilMath, CubicRoots) {
  // Coefficients of x^3 + p x^2 + q x + r. n counts real roots with multiplicity, so a double root
  // still gives 3, and roots are listed in ascending order.
  struct Case {
    double p, q, r;
    int n;
    double roots[3];
  };
  const Case cases[] = {
      {-6, 11, -6, 3, {1, 2, 3}},  // (x-1)(x-2)(x-3)
      {0, -3, 2, 3, {-2, 1, 1}},   // double root
      {-3, 3, -1, 3, {1, 1, 1}},   // triple root
      {0, 0, 0, 3, {0, 0, 0}},
      {2, -5, -6, 3, {-3, -1, 2}},  // (x+1)(x-2)(x+3)
      {0, 1, 1, 1, {-0.6823278038280193, 42, 42}},
      {0, 0, -8, 1, {2, 42, 42}},
      {-1, 1, -1, 1, {1, 42, 42}},  // (x-1)(x^2+1)
  };
  for (const Case& c : cases) {
    // With a single real root the other two slots must still hold 42, which is why the loop below
    // compares all three whatever n is.
    double roots[3] = {42, 42, 42};
    SCOPED_TRACE(::testing::Message() << c.p << " " << c.q << " " << c.r);
    ASSERT_EQ(API_UtilMathSolveCubic(c.p, c.q, c.r, roots), c.n);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(roots[i], c.roots[i], 1e-7) << "#" << i;
  }
}

// Unlike the array form, the member sets outputs without a root to 0. With four coefficients the
// leading one comes first and is divided out: 2 -12 22 -12 becomes -6 11 -6, with roots 1, 2, 3.
TEST(UtilMath, CubicMembersScaleAndClearUnusedOutputs) {
  double x1 = 9, x2 = 9, x3 = 9;
  EXPECT_EQ(UtilMath::solve(0.0, 1.0, 1.0, x1, x2, x3), 1);
  EXPECT_NEAR(x1, -0.6823278038280193, 1e-12);
  EXPECT_EQ(x2, 0);
  EXPECT_EQ(x3, 0);
  EXPECT_EQ(UtilMath::solve(2.0, -12.0, 22.0, -12.0, x1, x2, x3), 3);
  EXPECT_NEAR(x1, 1, 1e-9);
  EXPECT_NEAR(x2, 2, 1e-9);
  EXPECT_NEAR(x3, 3, 1e-9);
}

TEST(UtilMath, QuadraticAndLinear) {
  // For x^2 + p x + q. A result of 0 means a complex pair, with x1 the real part and x2 the
  // positive imaginary part: p = 2, q = 5 gives -1 and sqrt(5 - 1) = 2.
  struct Case {
    double p, q;
    int n;
    double x1, x2;
  };
  const Case cases[] = {
      {-3, 2, 2, 1, 2},  {-2, 1, 2, 1, 1},  // double root
      {0, 1, 0, 0, 1},                      // x^2 + 1: real part 0, imaginary part 1
      {2, 5, 0, -1, 2},                     // -1 +- 2i
      {0, -4, 2, -2, 2},
  };
  for (const Case& c : cases) {
    double x1 = 9, x2 = 9;
    EXPECT_EQ(UtilMath::solve(c.p, c.q, x1, x2), c.n) << c.p << " " << c.q;
    EXPECT_DOUBLE_EQ(x1, c.x1);
    EXPECT_DOUBLE_EQ(x2, c.x2);
  }
  double x1, x2, x;
  EXPECT_EQ(UtilMath::solve(2.0, -6.0, 4.0, x1, x2), 2);
  EXPECT_DOUBLE_EQ(x1, 1);
  EXPECT_DOUBLE_EQ(x2, 2);
  // The short form solves x + 3 = 0, the longer one 2x + 4 = 0.
  EXPECT_EQ(UtilMath::solve(3.0, x), 1);
  EXPECT_EQ(x, -3);
  EXPECT_EQ(UtilMath::solve(2.0, 4.0, x), 1);
  EXPECT_EQ(x, -2);
}

TEST(UtilMath, PolyIsHighestPowerFirst) {
  const double x = 1.5;
  // Reference sum: k starts at the count less one, so the last coefficient is the constant term.
  // For {2, 3} that is 2 * 1.5 + 3 = 6.
  auto powers = [x](std::initializer_list<double> c) {
    double sum = 0;
    int k = static_cast<int>(c.size()) - 1;
    for (double ci : c)
      sum += ci * std::pow(x, k--);
    return sum;
  };
  EXPECT_DOUBLE_EQ(UtilMath::poly(x, 2, 3), powers({2, 3}));
  EXPECT_DOUBLE_EQ(UtilMath::poly(x, 2, 3, 5), powers({2, 3, 5}));
  EXPECT_DOUBLE_EQ(UtilMath::poly(x, 2, 3, 5, 7), powers({2, 3, 5, 7}));
  EXPECT_DOUBLE_EQ(UtilMath::poly(x, 2, 3, 5, 7, 11), powers({2, 3, 5, 7, 11}));
  EXPECT_DOUBLE_EQ(UtilMath::poly(x, 2, 3, 5, 7, 11, 13), powers({2, 3, 5, 7, 11, 13}));
  EXPECT_DOUBLE_EQ(UtilMath::poly(x, 2, 3, 5, 7, 11, 13, 17), powers({2, 3, 5, 7, 11, 13, 17}));
}

TEST(UtilMath, DotProductAndNorm) {
  EXPECT_EQ(UtilMath::dotProduct(make({1, 2, 3}), make({4, -5, 6})), 12);
  // Vectors of different length give 0, not a product over the common part.
  EXPECT_EQ(UtilMath::dotProduct(make({1, 2, 3}), make({4, 5})), 0);
  EXPECT_EQ(UtilMath::dotProduct(vec(), vec()), 0);
  EXPECT_EQ(UtilMath::norm(make({3, -4})), 5);
  EXPECT_EQ(UtilMath::norm(vec()), 0);
}

struct Fit {
  double sse, rSquare, rmse, mse;
  UtilString error;
  bool ok;
  Fit(const vec& data, const vec& fit, int dof, double weight) {
    ok = UtilMath::goodnessOfFit(data, fit, dof, weight, sse, rSquare, rmse, mse, error);
  }
};

// data 1 2 3 4, fit 1.1 1.9 3.2 3.8: squared errors 0.01 0.01 0.04 0.04,
// sum 0.1; mean of the fit values 2.5, their squared deviations 1.96 0.36
// 0.49 1.69, sum 4.5.
TEST(UtilMath, GoodnessOfFitFigures) {
  const vec data = make({1, 2, 3, 4}), fit = make({1.1, 1.9, 3.2, 3.8});
  struct Case {
    int dof;
    double weight, sse, mse, rmse, rSquare;
  };
  const double r2 = 1 - 0.1 / 4.5;
  const Case cases[] = {
      {0, 1, 0.1, 0.1, 0.05, r2},  // dof defaults to n - 2 = 2
      {-1, 1, 0.1, 0.1, 0.05, r2},
      {3, 1, 0.1, 0.1, 0.1 / 3, r2},
      {0, 2, 0.2, 0.1, 0.1, r2},  // the weight scales sse and sst, not mse
  };
  // The expected rmse is sse over the degrees of freedom: 0.1 / 2, 0.1 / 3 and, with weight 2, 0.2
  // / 2.
  for (const Case& c : cases) {
    Fit f(data, fit, c.dof, c.weight);
    ASSERT_TRUE(f.ok);
    EXPECT_NEAR(f.sse, c.sse, 1e-12) << c.dof << " " << c.weight;
    EXPECT_NEAR(f.mse, c.mse, 1e-12) << c.dof << " " << c.weight;
    EXPECT_NEAR(f.rmse, c.rmse, 1e-12) << c.dof << " " << c.weight;
    EXPECT_NEAR(f.rSquare, c.rSquare, 1e-12) << c.dof << " " << c.weight;
  }
  Fit perfect(data, data, 0, 1);
  EXPECT_EQ(perfect.sse, 0);
  EXPECT_EQ(perfect.rSquare, 1);
  // The spread is that of the fit values, not of the data.
  Fit flatData(make({2, 2, 2}), make({2, 2.1, 1.9}), 0, 1);
  EXPECT_TRUE(flatData.ok);
  // Errors 0, 0.1, -0.1 sum to 0.02 squared, and so do the fit's deviations from its mean 2, hence
  // 1 - 1 = 0. The data's own spread would be 0 here.
  EXPECT_NEAR(flatData.sse, 0.02, 1e-12);
  EXPECT_NEAR(flatData.rSquare, 0, 1e-12);
}

TEST(UtilMath, GoodnessOfFitRefusesWhatItCannotCompute) {
  Fit sizes(make({1, 2, 3}), make({1, 2, 3, 4}), 0, 1);
  EXPECT_FALSE(sizes.ok);
  EXPECT_EQ(sizes.error,
            "ERROR: Number of elements in observations does not equal number of "
            "elements in fitted data.");
  for (double v : {sizes.sse, sizes.rSquare, sizes.rmse, sizes.mse})
    EXPECT_EQ(v, -999);

  // Two points and no dof leave no degrees of freedom; empty arrays neither.
  for (const vec& d : {make({1, 2}), vec()}) {
    // The same vector on both sides rules out the size mismatch, so the refusal comes from n - 2
    // being 0 or -2.
    Fit f(d, d, 0, 1);
    EXPECT_FALSE(f.ok);
    EXPECT_NE(f.error.len(), 0u);
    for (double v : {f.sse, f.rSquare, f.rmse, f.mse})
      EXPECT_EQ(v, -999);
  }
}

}  // namespace
