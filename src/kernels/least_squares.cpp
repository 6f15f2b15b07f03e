#include "kernels/least_squares.h"

#include <Eigen/QR>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "kernels/solve_workspace.h"
#include "kernels/structured_least_squares.h"
#include "model/parallel_for.h"

namespace tesk {

namespace {

std::atomic<SolverForm> current_form{SolverForm::structured};

// Positions are solved in blocks of this many target columns: the products
// with the orthogonal factor then run as matrix-matrix products. The blocks do
// not depend on the thread count, so neither do the results.
constexpr int kPositionsPerBlock = 32;

int blocks_of(int positions) {
  return (positions + kPositionsPerBlock - 1) / kPositionsPerBlock;
}

struct Counts {
  int n_L, n_P, n_H, n_A;

  int columns() const { return basis_column_count(n_L, 2 * n_P, n_H, n_A); }
};

Counts counts_of(const PoleGroup& lp, const PoleGroup& bp, const PoleGroup& hp,
                 const PoleGroup& ap) {
  return {lp.count, bp.count / 2, hp.count, ap.count};
}

void allocate_residues(int N, PoleGroup& group) {
  if (group.count > 0) group.residues = fcmatrix(1, group.count, 1, N * N);
}

// Zero-filled residue tables for every group of the model, and the counts
// its coefficients are stored by.
Counts prepare_residues(int N, Macromodel& model) {
  for (int g = 0; g < 4; ++g) allocate_residues(N, model.group(g));
  return counts_of(model.lp, model.bp, model.hp, model.ap);
}

// Stores the coefficients x[0..n_c−1] of one position e as residues.
void store_coefficients(const double* x, int e, const Counts& n, Macromodel& model) {
  for (int q = 1; q <= n.n_L; ++q) model.lp.residues[q][e] = {x[q - 1], 0.0};
  for (int q = 1; q <= n.n_P; ++q) {
    const Complex residue{x[n.n_L + q - 1], x[n.n_L + n.n_P + q - 1]};
    model.bp.residues[2 * q - 1][e] = residue;
    model.bp.residues[2 * q][e] = conjugate(residue);
  }
  const int hp_base = n.n_L + 2 * n.n_P;
  for (int q = 1; q <= n.n_H; ++q) model.hp.residues[q][e] = {x[hp_base + q - 1], 0.0};
  const int ap_base = hp_base + n.n_H;
  for (int q = 1; q <= n.n_A; ++q) {
    model.ap.residues[q][e] = {x[ap_base + q - 1], x[ap_base + n.n_A + q - 1]};
  }
}

}  // namespace

int basis_column_count(int n_L, int n_B, int n_H, int n_A) {
  return n_L + 2 * (n_B / 2) + n_H + 2 * n_A;
}

void basis_values(Complex s, const Macromodel& model, Complex* values) {
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const PoleGroup& hp = model.hp;
  const PoleGroup& ap = model.ap;
  const Complex one{1.0, 0.0};
  const int n_P = bp.count / 2;
  Complex* out = values;
  for (int q = 1; q <= lp.count; ++q) *out++ = one / Complex{s.re - lp.poles[q].re, s.im};
  const double a = s.re;
  const double b = s.im;
  for (int q = 1; q <= n_P; ++q) {
    const double alpha = bp.poles[2 * q - 1].re;
    const double beta = bp.poles[2 * q - 1].im;
    const Complex Q{a * a - b * b - 2.0 * alpha * a + alpha * alpha + beta * beta,
                    2.0 * a * b - 2.0 * alpha * b};
    out[q - 1] = Complex{2.0 * (a - alpha), 2.0 * b} / Q;
    out[n_P + q - 1] = Complex{-2.0 * beta, 0.0} / Q;
  }
  out += 2 * n_P;
  for (int q = 1; q <= hp.count; ++q) *out++ = s / Complex{s.re - hp.poles[q].re, s.im};
  for (int q = 1; q <= ap.count; ++q) {
    out[q - 1] = one;
    out[ap.count + q - 1] = {0.0, b};
  }
}

void solve_total_least_squares(const RealMatrix& A, int m, int n, RealVector& x) {
  if (n < 1) {
    x.reset();
    return;
  }
  ColumnMajorMatrix a(std::max(m, 0), n);
  for (int r = 1; r <= m; ++r) {
    for (int c = 1; c <= n; ++c) a(r - 1, c - 1) = A[r][c];
  }
  const RealColumn solution = dense_total_least_squares(std::move(a));
  x = vector(1, n);
  for (int j = 1; j <= n; ++j) x[j] = solution[j - 1];
}

void identify_residues(const SampledTarget& sampled, Macromodel& model) {
  ResidueProjection unused;
  SolveWorkspace workspace;
  identify_residues_keeping_projection(sampled, model, unused, workspace);
}

void identify_residues_keeping_projection(const SampledTarget& sampled, Macromodel& model,
                                          ResidueProjection& kept, SolveWorkspace& workspace) {
  const int N = sampled.ports;
  const int K = sampled.samples;
  const ComplexMatrix& target = sampled.values;
  const ComplexVector& frequencies = sampled.frequencies;
  kept = ResidueProjection{};
  const Counts counts = prepare_residues(N, model);
  const int n_c = counts.columns();
  if (n_c == 0 || N < 1 || K < 1) return;

  const BasisFactor factor = factor_basis(frequencies, K, model, workspace);
  if (!factor.finite) return;
  const BorderedSolver solver(factor.r);
  const Eigen::Index rows = 2 * static_cast<Eigen::Index>(K);
  const Eigen::Index r = factor.q.cols();

  const int positions = N * N;
  kept.border = ColumnMajorMatrix::Zero(n_c, positions);
  kept.rho.resize(positions);
  const int blocks = (positions + kPositionsPerBlock - 1) / kPositionsPerBlock;
  const double work = 4.0 * static_cast<double>(rows) * r * kPositionsPerBlock;
  parallel_for(blocks, work, [&](int block) {
    const int first = block * kPositionsPerBlock;
    const int width = std::min(kPositionsPerBlock, positions - first);
    // The bordering columns: the negated targets, real parts over imaginary.
    // One table per block, needed only within it (a few hundred kilobytes,
    // served again and again by the allocator, where one table for all
    // positions would be tens of megabytes of fresh pages).
    ColumnMajorMatrix y(rows, width);
    for (int k = 1; k <= K; ++k) {
      for (int j = 0; j < width; ++j) {
        const Complex value = target[k][first + j + 1];
        y(k - 1, j) = -value.re;
        y(K + k - 1, j) = -value.im;
      }
    }
    // Qᵀy is the border above the diagonal; the norm of what Q leaves of y is
    // the corner ρ (from the residual itself, not from ‖y‖² − ‖Qᵀy‖²).
    auto border = kept.border.middleCols(first, width);
    border.topRows(r).noalias() = factor.q.transpose() * y;
    y.noalias() -= factor.q * border.topRows(r);
    for (int j = 0; j < width; ++j) {
      kept.rho[first + j] = y.col(j).norm();
      const RealColumn x = solver.solve_ordinary(border.col(j));
      store_coefficients(x.data(), first + j + 1, counts, model);
    }
  });
  kept.r = factor.r;
  kept.valid = true;
}

void identify_residues_with_slope(const SampledTarget& sampled, const RealVector& slope,
                                  Macromodel& model) {
  const int N = sampled.ports;
  const int K = sampled.samples;
  if (model.ap.count != 1) {
    identify_residues(sampled, model);
    return;
  }
  const Counts counts = prepare_residues(N, model);
  const int n_c = counts.columns();
  if (N < 1 || K < 1) return;
  SolveWorkspace workspace;
  const BasisFactor factor = factor_basis(sampled.frequencies, K, model, workspace);
  if (!factor.finite) return;
  // The s-term is the last basis column, so Φ without it is Q times R
  // without its last column: the leading (n_c − 1)-square block of R, whose
  // last row is zero left of the diagonal.
  const Eigen::Index kept = n_c - 1;
  const BorderedSolver solver(factor.r.topLeftCorner(kept, kept));
  const Eigen::Index rows = 2 * static_cast<Eigen::Index>(K);
  const Eigen::Index r = factor.q.cols();
  const Eigen::Index in_range = std::min(kept, r);
  const int positions = N * N;
  const int blocks = (positions + kPositionsPerBlock - 1) / kPositionsPerBlock;
  const double work = 4.0 * static_cast<double>(rows) * r * kPositionsPerBlock;
  // Blocks of positions as in identify_residues: each is computed alone, in
  // blocks fixed by the position count, so the thread count changes no bit.
  parallel_for(blocks, work, [&](int block) {
    const int first = block * kPositionsPerBlock;
    const int width = std::min(kPositionsPerBlock, positions - first);
    // The negated targets minus the fixed s-term jω·E, real parts over
    // imaginary parts.
    ColumnMajorMatrix y(rows, width);
    for (int k = 1; k <= K; ++k) {
      const double omega = sample_frequency(sampled.frequencies[k]).im;
      for (int j = 0; j < width; ++j) {
        const int e = first + j + 1;
        const Complex value = sampled.values[k][e];
        y(k - 1, j) = -value.re;
        y(K + k - 1, j) = -(value.im - omega * slope[e]);
      }
    }
    const ColumnMajorMatrix projected = factor.q.transpose() * y;
    RealColumn x(n_c);
    for (int j = 0; j < width; ++j) {
      const int e = first + j + 1;
      RealColumn border = RealColumn::Zero(kept);
      border.head(in_range) = projected.col(j).head(in_range);
      x.head(kept) = solver.solve_ordinary(border);
      x[kept] = slope[e];
      store_coefficients(x.data(), e, counts, model);
    }
  });
}

namespace {

// Column e − 1 of x (n_c long) from the groups' residues at position e;
// false when a residue cannot be expressed in the real basis.
bool basis_coefficients(const PoleGroup& lp, const PoleGroup& bp, const PoleGroup& hp,
                        const PoleGroup& ap, const Counts& n, int e, double* column) {
  for (int q = 1; q <= n.n_L; ++q) {
    if (lp.residues[q][e].im != 0.0) return false;
    column[q - 1] = lp.residues[q][e].re;
  }
  for (int q = 1; q <= n.n_P; ++q) {
    const Complex first = bp.residues[2 * q - 1][e];
    if (!(bp.residues[2 * q][e] == conjugate(first))) return false;
    column[n.n_L + q - 1] = first.re;
    column[n.n_L + n.n_P + q - 1] = first.im;
  }
  const int hp_base = n.n_L + 2 * n.n_P;
  for (int q = 1; q <= n.n_H; ++q) {
    if (hp.residues[q][e].im != 0.0) return false;
    column[hp_base + q - 1] = hp.residues[q][e].re;
  }
  const int ap_base = hp_base + n.n_H;
  for (int q = 1; q <= n.n_A; ++q) {
    column[ap_base + q - 1] = ap.residues[q][e].re;
    column[ap_base + n.n_A + q - 1] = ap.residues[q][e].im;
  }
  return true;
}

}  // namespace

bool projected_model_error(int N, int K, const ResidueProjection& kept, const Macromodel& model,
                           double& error) {
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const PoleGroup& hp = model.hp;
  const PoleGroup& ap = model.ap;
  const int n_c = basis_column_count(lp.count, bp.count, hp.count, ap.count);
  if (!kept.valid || n_c != kept.r.cols() || bp.count % 2 != 0) return false;
  const Counts n = counts_of(lp, bp, hp, ap);
  const int positions = N * N;
  // ‖Φ·x − y‖² = ‖R·x − Qᵀy‖² + ρ² with Φ = Q·R and the border c = Qᵀ(−y),
  // for the coefficients x the groups hold now; a residue the real basis
  // cannot express (a complex one on a real pole, a pair that is no
  // conjugate pair) sends the caller to the full evaluation. Blocks of
  // positions over the cores, each column's square alone, then the squares
  // added in the order of the positions.
  std::vector<double> squares(static_cast<std::size_t>(positions), 0.0);
  std::vector<char> expressible(static_cast<std::size_t>(blocks_of(positions)), 1);
  const double work = static_cast<double>(n_c) * (n_c + 2) * kPositionsPerBlock;
  parallel_for(blocks_of(positions), work, [&](int block) {
    const int first = block * kPositionsPerBlock;
    const int count = std::min(kPositionsPerBlock, positions - first);
    ColumnMajorMatrix x(n_c, count);
    for (int c = 0; c < count; ++c) {
      if (!basis_coefficients(lp, bp, hp, ap, n, first + c + 1, x.col(c).data())) {
        expressible[static_cast<std::size_t>(block)] = 0;
        return;
      }
    }
    const ColumnMajorMatrix in_range =
        kept.r.triangularView<Eigen::Upper>() * x + kept.border.middleCols(first, count);
    for (int c = 0; c < count; ++c) {
      const double rho = kept.rho[first + c];
      squares[static_cast<std::size_t>(first + c)] = in_range.col(c).squaredNorm() + rho * rho;
    }
  });
  if (std::find(expressible.begin(), expressible.end(), 0) != expressible.end()) return false;
  double sum = 0.0;
  for (const double square : squares) sum += square;
  error = std::sqrt(sum) / (static_cast<double>(K) * positions);
  return true;
}

void identify_residues_dense(const SampledTarget& sampled, Macromodel& model) {
  const int N = sampled.ports;
  const int K = sampled.samples;
  const ComplexMatrix& target = sampled.values;
  const ComplexVector& frequencies = sampled.frequencies;
  const Counts counts = prepare_residues(N, model);
  const int n_c = counts.columns();
  if (n_c == 0 || N < 1 || K < 1) return;

  const ColumnMajorMatrix phi = basis_matrix(frequencies, K, model);
  if (!phi.allFinite()) return;
  const Eigen::ColPivHouseholderQR<ColumnMajorMatrix> qr(phi);
  const int positions = N * N;
  const double work = 2.0 * phi.rows() * (n_c + 1.0);
  parallel_for(positions, work, [&](int index) {
    const int e = index + 1;
    RealColumn y(2 * K);
    for (int k = 1; k <= K; ++k) {
      y[k - 1] = target[k][e].re;
      y[K + k - 1] = target[k][e].im;
    }
    RealColumn x = qr.solve(y);
    if (!x.allFinite()) x.setZero();
    store_coefficients(x.data(), e, counts, model);
  });
}

void set_solver_form(SolverForm form) {
  current_form.store(form);
}

SolverForm solver_form() {
  return current_form.load();
}

int largest_determined_order(int N, int nf) {
  const long long positions = static_cast<long long>(N) * N;
  const long long room = 2 * static_cast<long long>(nf) * positions - 2 * positions - 1;
  if (room < 0) return 0;
  return static_cast<int>(std::min<long long>(room / (positions + 1), 1 << 30));
}

}  // namespace tesk
