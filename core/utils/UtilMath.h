#pragma once

// Closed-form real roots of polynomials up to degree 3, polynomial values,
// and a few vector and fit-quality routines. All static, no state: any
// thread may call them.
//
// Degenerate leading coefficients are not caught: a zero leading coefficient
// divides by zero and gives infinities or NaN in the outputs.

#include "Util.h"
#include "UtilArray.h"

class UtilString;

// Real roots of x^3 + p x^2 + q x + r = 0 into roots[0..2]. Returns 1 (only
// roots[0] written, roots[1] and roots[2] left as they were) or 3 (all
// three, ascending; a double root appears twice). No iteration.
int API_UtilMathSolveCubic(double p, double q, double r, double* roots);

class UtilMath {
 public:
  typedef UtilArray<double, 1024u> vector_t;

  // x + b = 0; returns 1.
  static int solve(double b, double& x) {
    x = -b;
    return 1;
  }
  // a x + b = 0; returns 1.
  static int solve(double a, double b, double& x) { return solve(b / a, x); }
  // x^2 + p x + q = 0. Returns 2 with x1 <= x2, or 0 for a complex pair,
  // then x1 is the real part and x2 the imaginary part (positive).
  static int solve(double p, double q, double& x1, double& x2);
  // a x^2 + b x + c = 0, as above.
  static int solve(double a, double b, double c, double& x1, double& x2) { return solve(b / a, c / a, x1, x2); }
  // x^3 + a x^2 + b x + c = 0. Returns 1 (x1 the root, x2 = x3 = 0) or 3
  // (x1 <= x2 <= x3).
  static int solve(double a, double b, double c, double& x1, double& x2, double& x3);
  // a x^3 + b x^2 + c x + d = 0, as above.
  static int solve(double a, double b, double c, double d, double& x1, double& x2, double& x3) {
    return solve(b / a, c / a, d / a, x1, x2, x3);
  }

  // Polynomial values, coefficients from the highest power down (Horner).
  static double poly(double x, double c1, double c0) { return c1 * x + c0; }
  static double poly(double x, double c2, double c1, double c0) { return poly(x, c2, c1) * x + c0; }
  static double poly(double x, double c3, double c2, double c1, double c0) { return poly(x, c3, c2, c1) * x + c0; }
  static double poly(double x, double c4, double c3, double c2, double c1, double c0) {
    return poly(x, c4, c3, c2, c1) * x + c0;
  }
  static double poly(double x, double c5, double c4, double c3, double c2, double c1, double c0) {
    return poly(x, c5, c4, c3, c2, c1) * x + c0;
  }
  static double poly(double x, double c6, double c5, double c4, double c3, double c2, double c1, double c0) {
    return poly(x, c6, c5, c4, c3, c2, c1) * x + c0;
  }

  // Sum of lh[i] * rh[i]; 0 when the sizes differ or both are empty.
  static double dotProduct(const vector_t& lh, const vector_t& rh);
  // Euclidean length; 0 for an empty vector.
  static double norm(const vector_t& vector);

  // Quality of a fit with dof degrees of freedom (n - 2 when dof < 1) and one
  // weight for every point, with the figures stored fits have always carried:
  //   sse     = weight * sum (fit - data)^2
  //   mse     = sum (data - fit)^2             (neither weighted nor divided)
  //   rmse    = sse / dof                      (no square root)
  //   rSquare = 1 - sse / sst, sst = weight * sum (fit - mean(fit))^2
  // All four start at -999, the "not computed" mark. Returns false and sets
  // error when the sizes differ or dof is still below 1 (fewer than three
  // points without an explicit dof); the outputs then stay -999. Constant
  // fit values (sst 0) give an infinite or NaN rSquare.
  static bool goodnessOfFit(const vector_t& data, const vector_t& fit_values, int dof, double weight, double& sse,
                            double& rSquare, double& rmse, double& mse, UtilString& error);
};
