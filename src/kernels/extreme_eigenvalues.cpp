#include "kernels/extreme_eigenvalues.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace tesk {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// How many eigenvalues of T (diagonal d, squared off-diagonal e2) lie at or
// below x: the pivots q_i of T − xI = LDLᵀ that are not positive. A pivot
// smaller in magnitude than `pivmin` is taken as −pivmin (LAPACK's dlaebz
// does the same): the recurrence then never divides by zero, and the count
// stays monotone in x.
int count_at_or_below(const Eigen::VectorXd& d, const Eigen::VectorXd& e2, double x,
                      double pivmin) {
  const Eigen::Index n = d.size();
  int count = 0;
  double q = d[0] - x;
  if (std::abs(q) < pivmin) q = -pivmin;
  if (q <= 0.0) ++count;
  for (Eigen::Index i = 1; i < n; ++i) {
    q = d[i] - e2[i - 1] / q - x;
    if (std::abs(q) < pivmin) q = -pivmin;
    if (q <= 0.0) ++count;
  }
  return count;
}

// The k-th smallest eigenvalue of T (k from 1) by bisection of [low, high],
// which holds every eigenvalue. Ends when the bracket is narrower than
// `tolerance` (absolute) or than 2ε of its magnitude, or cannot be halved.
double kth_eigenvalue(const Eigen::VectorXd& d, const Eigen::VectorXd& e2, int k, double low,
                      double high, double pivmin, double tolerance) {
  for (;;) {
    const double middle = 0.5 * (low + high);
    const double width = high - low;
    if (width <= tolerance || width <= 2.0 * kEpsilon * std::max(std::abs(low), std::abs(high)) ||
        !(low < middle && middle < high)) {
      return middle;
    }
    if (count_at_or_below(d, e2, middle, pivmin) >= k) {
      high = middle;
    } else {
      low = middle;
    }
  }
}

// Which of the two outer eigenvalues a caller needs: each costs a bisection.
enum class Wanted { kBoth, kHighest };

EigenvalueRange outer_eigenvalues(const Eigen::MatrixXcd& h, Wanted wanted) {
  const Eigen::Index n = h.rows();
  if (n == 0) return {};
  // Scaled by the largest entry of the lower triangle first, as Eigen's
  // solver does, so that no square in the reduction overflows.
  Eigen::MatrixXcd lower = h.triangularView<Eigen::Lower>();
  if (!lower.allFinite()) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  if (n == 1) return {h(0, 0).real(), h(0, 0).real()};
  const double scale = lower.cwiseAbs().maxCoeff();
  if (scale == 0.0) return {};
  // Each part divided by the real scale (a complex quotient would square it).
  lower = lower.unaryExpr([scale](const std::complex<double>& z) {
    return std::complex<double>(z.real() / scale, z.imag() / scale);
  });
  const Eigen::Tridiagonalization<Eigen::MatrixXcd> reduction(lower);
  const Eigen::VectorXd d = reduction.diagonal();
  const Eigen::VectorXd e2 = reduction.subDiagonal().cwiseAbs2();
  // Gershgorin's interval holds every eigenvalue of T.
  double low = d[0];
  double high = d[0];
  double largest_e2 = 0.0;
  for (Eigen::Index i = 0; i < n; ++i) {
    const double left = i > 0 ? std::sqrt(e2[i - 1]) : 0.0;
    const double right = i + 1 < n ? std::sqrt(e2[i]) : 0.0;
    low = std::min(low, d[i] - left - right);
    high = std::max(high, d[i] + left + right);
    if (i + 1 < n) largest_e2 = std::max(largest_e2, e2[i]);
  }
  // LAPACK's dstebz: the smallest pivot, the widening of the interval
  // against rounding in the counts, and the absolute accuracy ε·‖T‖.
  const double pivmin = std::numeric_limits<double>::min() * std::max(1.0, largest_e2);
  const double norm = std::max(std::abs(low), std::abs(high));
  const double widen = 2.1 * kEpsilon * norm * static_cast<double>(n) + 4.2 * pivmin;
  low -= widen;
  high += widen;
  const double tolerance = kEpsilon * norm;
  const int count = static_cast<int>(n);
  const double highest = scale * kth_eigenvalue(d, e2, count, low, high, pivmin, tolerance);
  if (wanted == Wanted::kHighest) return {highest, highest};
  return {scale * kth_eigenvalue(d, e2, 1, low, high, pivmin, tolerance), highest};
}

}  // namespace

EigenvalueRange extreme_eigenvalues(const Eigen::MatrixXcd& h) {
  return outer_eigenvalues(h, Wanted::kBoth);
}

double largest_singular_value(const Eigen::MatrixXcd& a) {
  if (a.size() == 0) return 0.0;
  if (!a.allFinite()) return std::numeric_limits<double>::quiet_NaN();
  const Eigen::MatrixXcd gram = a.adjoint() * a;
  return std::sqrt(std::max(outer_eigenvalues(gram, Wanted::kHighest).highest, 0.0));
}

}  // namespace tesk
