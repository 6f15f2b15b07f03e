#include "kernels/structured_least_squares.h"

#include <Eigen/QR>
#include <Eigen/SVD>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "kernels/least_squares.h"

namespace tesk {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Above this order the divide-and-conquer SVD is much faster than the
// two-sided Jacobi one and just as accurate for our purpose; below it Jacobi
// is the more accurate and about as fast.
constexpr Eigen::Index kJacobiLimit = 64;

// The leading rows of a Householder QR's compact storage as the square
// cols × cols triangular factor; rows beyond min(rows, cols) are zero.
ColumnMajorMatrix square_triangular_factor(const Eigen::Ref<const ColumnMajorMatrix>& compact,
                                           Eigen::Index cols) {
  const Eigen::Index r = std::min(compact.rows(), cols);
  ColumnMajorMatrix out = ColumnMajorMatrix::Zero(cols, cols);
  out.topRows(r) = compact.topRows(r).triangularView<Eigen::Upper>();
  return out;
}

// The right singular vector of the smallest singular value of a square matrix.
RealColumn smallest_right_singular_vector(const ColumnMajorMatrix& r) {
  const Eigen::Index n = r.cols();
  if (n <= kJacobiLimit) {
    Eigen::JacobiSVD<ColumnMajorMatrix> svd(r, Eigen::ComputeFullV);
    return svd.matrixV().col(n - 1);
  }
  Eigen::BDCSVD<ColumnMajorMatrix> svd(r, Eigen::ComputeThinV);
  return svd.matrixV().col(n - 1);
}

// For a predicate that is false at lo (≥ 0) and true at hi > lo, and monotone
// in between: the smallest double x in (lo, hi] where it holds. Non-negative
// doubles are ordered like their bit patterns, so halving the pattern range
// reaches adjacent doubles after at most 64 steps, whatever the magnitudes.
template <typename Predicate>
double first_true(double lo, double hi, Predicate holds) {
  std::uint64_t a = std::bit_cast<std::uint64_t>(lo);
  std::uint64_t b = std::bit_cast<std::uint64_t>(hi);
  while (b - a > 1) {
    const std::uint64_t middle = a + (b - a) / 2;
    if (holds(std::bit_cast<double>(middle))) {
      b = middle;
    } else {
      a = middle;
    }
  }
  return std::bit_cast<double>(b);
}

}  // namespace

namespace {

// Φ into `phi` (2K × n_c, column-major, leading dimension 2K).
void fill_basis(const ComplexVector& frequencies, int K, const Macromodel& model,
                Eigen::Ref<ColumnMajorMatrix> phi) {
  const Eigen::Index n_c = phi.cols();
  std::vector<Complex> values(static_cast<std::size_t>(n_c));
  for (int k = 1; k <= K; ++k) {
    basis_values(sample_frequency(frequencies[k]), model, values.data());
    for (Eigen::Index c = 0; c < n_c; ++c) {
      phi(k - 1, c) = values[c].re;
      phi(K + k - 1, c) = values[c].im;
    }
  }
}

}  // namespace

ColumnMajorMatrix basis_matrix(const ComplexVector& frequencies, int K, const Macromodel& model) {
  const int n_c =
      basis_column_count(model.lp.count, model.bp.count, model.hp.count, model.ap.count);
  ColumnMajorMatrix phi(2 * static_cast<Eigen::Index>(K), n_c);
  fill_basis(frequencies, K, model, phi);
  return phi;
}

BasisFactor factor_basis(const ComplexVector& frequencies, int K, const Macromodel& model,
                         SolveWorkspace& workspace) {
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const PoleGroup& hp = model.hp;
  const PoleGroup& ap = model.ap;
  const Eigen::Index rows = 2 * static_cast<Eigen::Index>(std::max(K, 0));
  const Eigen::Index cols = basis_column_count(lp.count, bp.count, hp.count, ap.count);
  if (rows == 0 || cols == 0) return {};
  const Eigen::Index r = std::min(rows, cols);
  double* q_data = workspace.buffer(SolveWorkspace::kOrthogonalFactor, rows * r);
  const Eigen::Map<const ColumnMajorMatrix> q_view(q_data, rows, r);

  // The key: the samples (by address and count) and every pole, bit for bit.
  std::vector<std::uint64_t> key = {static_cast<std::uint64_t>(K),
                                    reinterpret_cast<std::uintptr_t>(frequencies.data())};
  for (const PoleGroup* g : {&lp, &bp, &hp, &ap}) {
    key.push_back(static_cast<std::uint64_t>(g->count));
    for (int p = 1; p <= g->count; ++p) {
      key.push_back(std::bit_cast<std::uint64_t>(g->poles[p].re));
      key.push_back(std::bit_cast<std::uint64_t>(g->poles[p].im));
    }
  }
  if (key == workspace.factor_key) {
    return {q_view, Eigen::Map<const ColumnMajorMatrix>(workspace.factor_r.data(), cols, cols),
            true};
  }
  workspace.factor_key.clear();

  const auto size = static_cast<std::size_t>(rows * cols);
  Eigen::Map<ColumnMajorMatrix> phi(workspace.buffer(SolveWorkspace::kBasis, size), rows, cols);
  fill_basis(frequencies, K, model, phi);
  if (!phi.allFinite()) return {};
  const Eigen::HouseholderQR<Eigen::Ref<ColumnMajorMatrix>> qr(phi);  // in place
  Eigen::Map<ColumnMajorMatrix> q(q_data, rows, r);
  q.setIdentity();
  qr.householderQ().applyThisOnTheLeft(q);
  BasisFactor factor{q_view, square_triangular_factor(qr.matrixQR(), cols), true};
  workspace.factor_r.assign(factor.r.data(), factor.r.data() + cols * cols);
  workspace.factor_key = std::move(key);
  return factor;
}

bool last_component_is_zero(double last) {
  return !(std::abs(last) > 4.0 * kEpsilon);
}

RealColumn dense_total_least_squares(ColumnMajorMatrix a) {
  const Eigen::Index n = a.cols();
  RealColumn x = RealColumn::Zero(n);
  if (n == 0) return x;
  x[n - 1] = 1.0;
  if (a.rows() == 0 || !a.allFinite()) return x;
  // In place: the relocation's reference system is large.
  const Eigen::HouseholderQR<Eigen::Ref<ColumnMajorMatrix>> qr(a);
  const RealColumn v = smallest_right_singular_vector(square_triangular_factor(qr.matrixQR(), n));
  if (last_component_is_zero(v[n - 1])) return x;
  RealColumn scaled = v / v[n - 1];
  scaled[n - 1] = 1.0;
  if (!scaled.allFinite()) return x;
  return scaled;
}

BorderedSolver::BorderedSolver(const ColumnMajorMatrix& r) {
  const Eigen::Index n = r.cols();
  sigma_.resize(n);
  u_t_.resize(n, n);
  v_.resize(n, n);
  auto keep = [&](const auto& svd) {
    // The solvers return descending singular values; keep them ascending.
    for (Eigen::Index i = 0; i < n; ++i) {
      const Eigen::Index source = n - 1 - i;
      sigma_[i] = svd.singularValues()[source];
      u_t_.row(i) = svd.matrixU().col(source).transpose();
      v_.col(i) = svd.matrixV().col(source);
    }
  };
  if (n <= kJacobiLimit) {
    keep(Eigen::JacobiSVD<ColumnMajorMatrix>(r, Eigen::ComputeFullU | Eigen::ComputeFullV));
  } else {
    keep(Eigen::BDCSVD<ColumnMajorMatrix>(r, Eigen::ComputeFullU | Eigen::ComputeFullV));
  }
}

RealColumn BorderedSolver::solve_ordinary(const RealColumn& c) const {
  const Eigen::Index n = size();
  RealColumn z = -(u_t_ * c);
  // Directions the basis does not determine (singular values at rounding
  // level of the largest) get no coefficient.
  const double floor = n > 0 ? sigma_[n - 1] * n * kEpsilon : 0.0;
  for (Eigen::Index i = 0; i < n; ++i) z[i] = sigma_[i] > floor ? z[i] / sigma_[i] : 0.0;
  RealColumn x = v_ * z;
  if (!x.allFinite()) return RealColumn::Zero(n);
  return x;
}

RealColumn BorderedSolver::solve(const RealColumn& c, double rho) const {
  const Eigen::Index n = size();
  const RealColumn none = RealColumn::Zero(n);
  RealColumn h = u_t_ * c;
  if (!h.allFinite() || !std::isfinite(rho)) return none;
  // The equation is homogeneous in (σ_i, h, σ, ρ) and z of degree 0: scale
  // everything into [0, 1] so that no square overflows.
  const double scale = std::max({sigma_[n - 1], h.cwiseAbs().maxCoeff(), std::abs(rho)});
  if (!(scale > 0.0)) return none;  // all zero: nothing to fit
  const RealColumn s = sigma_ / scale;
  h /= scale;
  rho = std::abs(rho) / scale;
  const double s_min = s[0];
  if (!(s_min > 0.0)) return none;  // the basis alone has a null vector

  RealColumn z(n);
  if (rho == 0.0) {
    // An exact fit: σ = 0, the ordinary least-squares coefficients.
    z = -h.cwiseQuotient(s);
  } else {
    const double half = 0.5 * s_min;
    // √ψ(σ) = σ·√(1 + Σ h_i²/((σ_i − σ)(σ_i + σ))), compared with ρ rather
    // than squared, so a tiny ρ does not underflow.
    auto root_psi_low = [&](double sigma) {
      double sum = 1.0;
      for (Eigen::Index i = 0; i < n; ++i) sum += h[i] * h[i] / ((s[i] - sigma) * (s[i] + sigma));
      return sigma * std::sqrt(sum);
    };
    if (root_psi_low(half) >= rho) {
      const double sigma = first_true(0.0, half, [&](double x) { return root_psi_low(x) >= rho; });
      for (Eigen::Index i = 0; i < n; ++i) z[i] = -s[i] * h[i] / ((s[i] - sigma) * (s[i] + sigma));
    } else {
      // σ lies in (σ_min/2, σ_min): bisect on δ = σ_min − σ with
      // σ_i − σ = (σ_i − σ_min) + δ, exact to rounding however close σ is.
      const RealColumn d = s.array() - s_min;
      auto root_psi_near = [&](double delta) {
        double sum = 1.0;
        for (Eigen::Index i = 0; i < n; ++i) {
          const double numerator = h[i] * h[i];
          if (numerator != 0.0) sum += numerator / ((d[i] + delta) * (s[i] + s_min - delta));
        }
        return (s_min - delta) * std::sqrt(sum);
      };
      const double delta =
          first_true(0.0, s_min - half, [&](double x) { return root_psi_near(x) < rho; });
      // No root above the smallest positive double: the minimiser is the
      // basis direction of σ_min itself, with a zero last component.
      if (delta == std::numeric_limits<double>::denorm_min()) return none;
      for (Eigen::Index i = 0; i < n; ++i) {
        z[i] = h[i] == 0.0 ? 0.0 : -s[i] * h[i] / ((d[i] + delta) * (s[i] + s_min - delta));
      }
    }
  }
  if (!z.allFinite() || last_component_is_zero(1.0 / std::hypot(1.0, z.norm()))) return none;
  RealColumn x = v_ * z;
  if (!x.allFinite()) return none;
  return x;
}

}  // namespace tesk
