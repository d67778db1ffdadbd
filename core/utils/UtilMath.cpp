/*
 * Solves monic quadratic and cubic equations in closed form, and computes vector products and fit
 * statistics. Both solvers return the number of real roots, which tells the caller how to read the
 * outputs.
 */
#include "UtilMath.h"

#include <algorithm>
#include <cmath>

#include "UtilString.h"

namespace {

// Real cube root keeping the sign of its argument.
double signedCbrt(double v) { return v < 0 ? -std::pow(-v, 1.0 / 3.0) : std::pow(v, 1.0 / 3.0); }

const double notComputed = -999;

}  // namespace

// Solves x^3 + p x^2 + q x + r = 0. roots needs room for three values, but only roots[0] is
// written when D > 0.
int API_UtilMathSolveCubic(double p, double q, double r, double* roots) {
  const double s = -p / 3;
  // Depressed form y^3 + P y + Q = 0 with x = y + s.
  const double P = (3 * q - p * p) / 3;
  const double Q = (2 * p * p * p - 9 * p * q + 27 * r) / 27;
  const double D = Q * Q / 4 + P * P * P / 27;
  if (D > 0) {
    const double sq = std::sqrt(D);
    roots[0] = signedCbrt(-Q / 2 + sq) + signedCbrt(-Q / 2 - sq) + s;
    return 1;
  }
  // Three real roots: the two cube roots of the conjugate pair w +- i k in
  // polar form; their sum and difference give the roots.
  const double w = -Q / 2, k = std::sqrt(-D);
  // w^2 + k^2 is the squared modulus, so its sixth root is the cube root of the modulus.
  const double rho = std::pow(w * w + k * k, 1.0 / 6.0);
  const double phi1 = std::atan2(k, w) / 3, phi2 = std::atan2(-k, w) / 3;
  const double A = rho * std::cos(phi1) + rho * std::cos(phi2);
  const double B = std::sqrt(3.0) / 2 * (rho * std::sin(phi2) - rho * std::sin(phi1));
  roots[0] = A + s;
  // For x^3 - x, A = 1 and B = -0.5, giving 1, -1 and 0 before the sort.
  roots[1] = -A / 2 + B + s;
  roots[2] = -A / 2 - B + s;
  std::sort(roots, roots + 3);
  return 3;
}

int UtilMath::solve(double p, double q, double& x1, double& x2) {
  const double h = -p / 2, D = h * h - q;
  if (D >= 0) {
    x1 = h - std::sqrt(D);
    x2 = h + std::sqrt(D);
    return 2;
  }
  // No real root: x1 and x2 become the real and imaginary parts. x^2 + 2x + 5 gives -1 and 2,
  // meaning -1 +- 2i.
  x1 = h;
  x2 = std::sqrt(-D);
  return 0;
}

int UtilMath::solve(double a, double b, double c, double& x1, double& x2, double& x3) {
  // Zeroed because a single real root leaves the other two unwritten; x2 and x3 are then 0, not
  // roots.
  double roots[3] = {0, 0, 0};
  const int n = API_UtilMathSolveCubic(a, b, c, roots);
  x1 = roots[0];
  x2 = roots[1];
  x3 = roots[2];
  return n;
}

double UtilMath::dotProduct(const vector_t& lh, const vector_t& rh) {
  // Vectors of different lengths give 0, the same result as orthogonal ones.
  if (lh.size() != rh.size())
    return 0;
  double sum = 0;
  for (index_t i = 0; i < lh.size(); ++i)
    sum += lh[i] * rh[i];
  return sum;
}

double UtilMath::norm(const vector_t& vector) { return std::sqrt(dotProduct(vector, vector)); }

bool UtilMath::goodnessOfFit(const vector_t& data, const vector_t& fit_values, int dof, double weight, double& sse,
                             double& rSquare, double& rmse, double& mse, UtilString& error) {
  // Set first, so that both error returns leave -999 in all four results.
  sse = rSquare = rmse = mse = notComputed;
  const index_t n = data.size();
  if (fit_values.size() != n) {
    error =
        "ERROR: Number of elements in observations does not equal number of elements in "
        "fitted data.";
    return false;
  }
  // A dof below 1 asks for the default, n - 2. The cast comes before the subtraction so that n = 1
  // gives -1 and is refused below, instead of wrapping.
  if (dof < 1)
    dof = static_cast<int>(n) - 2;
  if (dof < 1) {
    error = "ERROR: Not enough observations for the degrees of freedom of the fit.";
    return false;
  }
  double sumSq = 0, sumFit = 0;
  for (index_t i = 0; i < n; ++i) {
    sumSq += (fit_values[i] - data[i]) * (fit_values[i] - data[i]);
    sumFit += fit_values[i];
  }
  const double mean = sumFit / n;
  double sumDev = 0;
  for (index_t i = 0; i < n; ++i)
    sumDev += (fit_values[i] - mean) * (fit_values[i] - mean);
  sse = weight * sumSq;
  mse = sumSq;
  rmse = sse / dof;
  rSquare = 1 - sse / (weight * sumDev);
  return true;
}
