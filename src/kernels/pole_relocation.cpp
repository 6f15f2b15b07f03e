#include "kernels/pole_relocation.h"

#include <Eigen/QR>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernels/eigen_service.h"
#include "kernels/least_squares.h"
#include "kernels/structured_least_squares.h"
#include "model/parallel_for.h"

namespace tesk {

namespace {

// Below this imaginary part (rad/s) an eigenvalue's imaginary part is taken as
// rounding noise and the zero as real.
constexpr double kRealThreshold = 1e-5;
// At or above this imaginary part (rad/s) a zero lies far outside any band the
// kernel fits (frequencies are normalised to end at 1 Hz): not a pole.
constexpr double kHighestResonance = 1e10;

// Weighting columns of one port into d (2K × n_w, real parts over imaginary
// parts): the basis columns of the low-pass and band-pass poles times −Y_ii,
// then −Y_ii.
void fill_weighting_columns(const ComplexMatrix& target, const ComplexVector& frequencies, int K,
                            int e, const PoleGroup& lp, const PoleGroup& bp,
                            Eigen::Ref<ColumnMajorMatrix> d) {
  const int n_L = lp.count;
  const int n_P = bp.count / 2;
  const int n_w = n_L + 2 * n_P + 1;
  auto put = [&](int k, int column, Complex value) {
    d(k - 1, column) = value.re;
    d(K + k - 1, column) = value.im;
  };
  for (int k = 1; k <= K; ++k) {
    const Complex s = sample_frequency(frequencies[k]);
    const Complex y = target[k][e];
    const Complex minus_y{-y.re, -y.im};
    for (int q = 1; q <= n_L; ++q) {
      const Complex quotient = y / Complex{s.re - lp.poles[q].re, s.im};
      put(k, q - 1, {-quotient.re, -quotient.im});
    }
    const double a = s.re;
    const double b = s.im;
    for (int q = 1; q <= n_P; ++q) {
      const double alpha = bp.poles[2 * q - 1].re;
      const double beta = bp.poles[2 * q - 1].im;
      const Complex Q{a * a - b * b - 2.0 * alpha * a + alpha * alpha + beta * beta,
                      2.0 * a * b - 2.0 * alpha * b};
      // The products with Y first, then the division by Q, then the sign.
      const Complex first = (y * Complex{2.0 * (a - alpha), 2.0 * b}) / Q;
      const Complex second = (y * Complex{-2.0 * beta, 0.0}) / Q;
      put(k, n_L + q - 1, {-first.re, -first.im});
      put(k, n_L + n_P + q - 1, {-second.re, -second.im});
    }
    put(k, n_w - 1, minus_y);
  }
}

// The weighting residues from the weighting part x_w[0..n_w−1] of a solution
// scaled to a last component of 1.
void store_weights(const RealColumn& x_w, const PoleGroup& lp, const PoleGroup& bp,
                   WeightingResidues& weights) {
  const int n_L = lp.count;
  const int n_P = bp.count / 2;
  weights.lp_count = n_L;
  weights.bp_count = bp.count;
  weights.lp = fcvector(1, n_L);
  weights.bp = fcvector(1, bp.count);
  for (int q = 1; q <= n_L; ++q) weights.lp[q] = {x_w[q - 1], 0.0};
  for (int q = 1; q <= n_P; ++q) {
    const Complex weight{x_w[n_L + q - 1], x_w[n_L + n_P + q - 1]};
    weights.bp[2 * q - 1] = weight;
    weights.bp[2 * q] = conjugate(weight);
  }
}

// The triangular factor of the stacked relocation system, by blocks:
//   [ R          C_1 ]
//   [    ⋱       ⋮   ]
//   [       R    C_N ]
//   [            T   ]
// R (n_c × n_c) is the basis block's factor, the same for every port; C_p
// (n_c × n_w) sits in rows p·n_c.. of c; T (n_w × n_w) closes the weighting
// columns over all ports. Vectors are stacked the same way: the N basis parts
// first, the weighting part last.
struct StackedFactor {
  int ports = 0;
  Eigen::Index n_c = 0;
  Eigen::Index n_w = 0;
  ColumnMajorMatrix r;
  double* c_data = nullptr;  // in the workspace's border buffer
  ColumnMajorMatrix t;
  Eigen::Map<const ColumnMajorMatrix> c() const { return {c_data, ports * n_c, n_w}; }
};

// Below this magnitude the constant d̃ of the relaxed weighting function
// counts as zero (σ's real part averages 1 over the samples, so d̃ is of order
// one when the data determine it): the relaxed form then cannot be divided
// by it, and the weights come from the form with d̃ fixed at 1.
constexpr double kSmallestConstant = 1e-8;

// The minimiser of ‖M·w − rhs‖ through a column-pivoting QR of M with its
// columns scaled to unit length first (the weighting columns differ by orders
// of magnitude when the data span decades); zero columns stay zero.
RealColumn scaled_least_squares(const ColumnMajorMatrix& m, const RealColumn& rhs) {
  RealColumn norms = m.colwise().norm().transpose();
  for (Eigen::Index j = 0; j < norms.size(); ++j) {
    if (!(norms[j] > 0.0) || !std::isfinite(norms[j])) norms[j] = 1.0;
  }
  const ColumnMajorMatrix scaled = m * norms.cwiseInverse().asDiagonal();
  const Eigen::ColPivHouseholderQR<ColumnMajorMatrix> qr(scaled);
  return qr.solve(rhs).cwiseQuotient(norms);
}

// The weighting part of the relaxed relocation system. σ(s) = d̃ + Σ c̃_q·φ_q(s)
// and the residues of σ·Y_ii are free; with those eliminated, what is left of
// the stacked least-squares system is T·(c̃, d̃) ≈ 0 (T the weighting block's
// triangular factor, its last column belonging to d̃). A fixed d̃ = 1 (or a
// free unit-length vector) lets the fit shrink σ towards zero wherever the
// data are large, and a vector with d̃ = 0 ends the identification; instead
// one more row asks Re Σ_k σ(s_k) = K, weighted like the data
// (‖Y_diag‖/K), which excludes the trivial σ = 0 without fixing d̃. The
// weights are then c̃/d̃. When d̃ still comes out (near) zero the form with
// d̃ = 1 fixed is solved instead. `sum_of_basis` holds Σ_k Re φ_q(s_k) for
// the n_w − 1 weighting columns. The result is finite or all zero (zero
// weights leave the poles where they are).
RealColumn relaxed_weights(const ColumnMajorMatrix& t, const RealColumn& sum_of_basis,
                           double data_norm, int K) {
  const Eigen::Index n_w = t.cols();
  RealColumn zero = RealColumn::Zero(n_w);
  if (!t.allFinite() || !sum_of_basis.allFinite() || !(data_norm > 0.0) ||
      !std::isfinite(data_norm)) {
    return zero;
  }
  const double weight = data_norm / K;
  ColumnMajorMatrix m(t.rows() + 1, n_w);
  m.topRows(t.rows()) = t;
  m.bottomRows(1).leftCols(n_w - 1) = weight * sum_of_basis.transpose();
  m(t.rows(), n_w - 1) = weight * K;
  RealColumn rhs = RealColumn::Zero(t.rows() + 1);
  rhs[t.rows()] = weight * K;
  const RealColumn w = scaled_least_squares(m, rhs);
  const double d = w[n_w - 1];
  RealColumn x = zero;
  if (w.allFinite() && std::abs(d) >= kSmallestConstant) {
    x.head(n_w - 1) = w.head(n_w - 1) / d;
  } else if (n_w > 1) {
    x.head(n_w - 1) = scaled_least_squares(t.leftCols(n_w - 1), -t.col(n_w - 1));
  }
  x[n_w - 1] = 1.0;
  return x.allFinite() ? x : zero;
}

// Σ_k Re φ_q(s_k) for the low-pass and band-pass columns of σ.
RealColumn sum_of_weighting_basis(const ComplexVector& frequencies, int K,
                                  const Macromodel& model) {
  const int n_c =
      basis_column_count(model.lp.count, model.bp.count, model.hp.count, model.ap.count);
  const int n_w1 = model.lp.count + 2 * (model.bp.count / 2);
  std::vector<Complex> values(static_cast<std::size_t>(std::max(n_c, 1)));
  RealColumn sum = RealColumn::Zero(n_w1);
  for (int k = 1; k <= K; ++k) {
    basis_values(sample_frequency(frequencies[k]), model, values.data());
    for (int q = 0; q < n_w1; ++q) sum[q] += values[q].re;
  }
  return sum;
}

// Above this many ports a relocation over every entry weighs N sums of
// entries instead of the N² entries themselves, so that its cost stays that
// of the diagonal: sum j holds the entries (i, i + j mod N), each with a
// fixed sign. Every entry is in exactly one sum, and a sum of entries of a
// common-pole model has the same poles; the signs keep a reciprocal pair
// (i, k), (k, i) of the same sum from cancelling as often as adding.
constexpr int kMostPortsWeighedOneByOne = 8;

// The sign of entry (i, k) in its sum (0-based), from a fixed hash.
double entry_sign(int i, int k) {
  const std::uint32_t h = (static_cast<std::uint32_t>(i) + 1u) * 2654435761u ^
                          (static_cast<std::uint32_t>(k) + 1u) * 40503u;
  return ((h >> 7) & 1u) != 0u ? -1.0 : 1.0;
}

// The columns the relocation weighs: positions `entries` of `*table`, which
// is the target's own table or `combined` (the sums above, or the folded
// pairs below).
struct WeighedColumns {
  ComplexMatrix combined;
  const ComplexMatrix* table = nullptr;
  std::vector<int> entries;
};

// A scattering table whose transposed entries differ by at most this much
// (RMS over all of them, relative to the RMS of the table) counts as
// reciprocal: the rounding of a simulator or of a file's digits, far below
// any error a fit is asked for.
constexpr double kReciprocalTolerance = 1e-10;

bool reciprocal_table(const ComplexMatrix& table, int N, int K) {
  double asymmetry = 0.0;
  double total = 0.0;
  for (int k = 1; k <= K; ++k) {
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const Complex v = table[k][i * N + j + 1];
        total += squared_modulus(v);
        if (j > i) asymmetry += squared_modulus(v - table[k][j * N + i + 1]);
      }
    }
  }
  return total > 0.0 && std::sqrt(asymmetry) <= kReciprocalTolerance * std::sqrt(total);
}

// A reciprocal table weighed by its N(N+1)/2 distinct entries: the diagonal,
// then (S_ij + S_ji)/√2 for i < j. Two equal rows of the least-squares
// system weigh as one row times √2, so the relocation is that of all N²
// entries at about half the cost.
void fold_reciprocal(const ComplexMatrix& table, int N, int K, WeighedColumns& columns) {
  const int distinct = N * (N + 1) / 2;
  columns.combined = fcmatrix(1, std::max(K, 1), 1, distinct);
  const double half = std::sqrt(0.5);
  for (int k = 1; k <= K; ++k) {
    int at = 1;
    for (int i = 0; i < N; ++i) columns.combined[k][at++] = table[k][i * N + i + 1];
    for (int i = 0; i < N; ++i) {
      for (int j = i + 1; j < N; ++j) {
        const Complex sum = table[k][i * N + j + 1] + table[k][j * N + i + 1];
        columns.combined[k][at++] = {half * sum.re, half * sum.im};
      }
    }
  }
  columns.table = &columns.combined;
  for (int e = 1; e <= distinct; ++e) columns.entries.push_back(e);
}

WeighedColumns weighed_columns(const SampledTarget& sampled) {
  const int N = sampled.ports;
  const int K = sampled.samples;
  WeighedColumns columns;
  columns.table = &sampled.values;
  if (sampled.scattering && N > 1 && N <= kMostPortsWeighedOneByOne &&
      reciprocal_table(sampled.values, N, K)) {
    fold_reciprocal(sampled.values, N, K, columns);
    return columns;
  }
  if (!sampled.scattering || N <= kMostPortsWeighedOneByOne) {
    for (int e = 1; e <= N * N; ++e) {
      if (sampled.scattering || (e - 1) / N == (e - 1) % N) columns.entries.push_back(e);
    }
    return columns;
  }
  columns.combined = fcmatrix(1, std::max(K, 1), 1, N);
  for (int k = 1; k <= K; ++k) {
    for (int j = 0; j < N; ++j) {
      Complex sum{0.0, 0.0};
      for (int i = 0; i < N; ++i) {
        const int col = (i + j) % N;
        const double sign = entry_sign(i, col);
        const Complex v = sampled.values[k][i * N + col + 1];
        sum = sum + Complex{sign * v.re, sign * v.im};
      }
      columns.combined[k][j + 1] = sum;
    }
  }
  columns.table = &columns.combined;
  for (int j = 1; j <= N; ++j) columns.entries.push_back(j);
  return columns;
}

// Whether the relocation of `sampled` leaves out the s-term column, the last
// of a basis of `columns` columns: for a scattering target whose model has
// its all-pass entry (constant and s-term) and whose basis is not cut short
// by fewer rows than columns.
bool without_slope(const SampledTarget& sampled, const Macromodel& model, Eigen::Index columns) {
  return sampled.scattering && model.ap.count == 1 &&
         columns ==
             basis_column_count(model.lp.count, model.bp.count, model.hp.count, model.ap.count);
}

// √(Σ_e Σ_k |Y_e(s_k)|²) over the weighed columns.
double weighed_norm(const WeighedColumns& columns, int K) {
  double sum = 0.0;
  for (const int e : columns.entries) {
    for (int k = 1; k <= K; ++k) sum += squared_modulus((*columns.table)[k][e]);
  }
  return std::sqrt(sum);
}

// The stacked factor: the basis block factored once, then per port the
// products of its orthogonal factor with the weighting columns; what the
// orthogonal factor leaves of them is triangularised per port, and the N
// triangles are merged into T by one more QR.
bool stack_factor(const SampledTarget& sampled, const WeighedColumns& weighed,
                  const Macromodel& model, SolveWorkspace& workspace, StackedFactor& f) {
  const int K = sampled.samples;
  const ComplexMatrix& target = *weighed.table;
  const std::vector<int>& entries = weighed.entries;
  const ComplexVector& frequencies = sampled.frequencies;
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const BasisFactor basis = factor_basis(frequencies, K, model, workspace);
  if (!basis.finite) return false;
  const int N = static_cast<int>(entries.size());  // blocks of the stacked system
  f.ports = N;
  f.n_c = basis.r.cols();
  f.n_w = lp.count + 2 * (bp.count / 2) + 1;
  f.r = basis.r;
  const Eigen::Index rows = 2 * static_cast<Eigen::Index>(K);
  const Eigen::Index n_w = f.n_w;
  // A scattering target's numerator has no s-term. It is the last column of
  // Φ, and Q's columns follow Φ's (no pivoting): the leading ones alone are
  // the orthogonal factor of the others.
  const Eigen::Index r = basis.q.cols() - (without_slope(sampled, model, basis.q.cols()) ? 1 : 0);
  f.c_data = workspace.buffer(SolveWorkspace::kBorders, N * f.n_c * n_w);
  Eigen::Map<ColumnMajorMatrix> c(f.c_data, N * f.n_c, n_w);
  c.setZero();
  ColumnMajorMatrix triangles = ColumnMajorMatrix::Zero(N * n_w, n_w);
  const double work = 4.0 * rows * (r + n_w) * n_w;
  parallel_for(N, work, [&](int p) {
    const int e = entries[static_cast<std::size_t>(p)];
    // The port's columns are needed only until their triangle is taken: one
    // table per item (a few hundred kilobytes, served again and again by the
    // allocator) instead of one for all ports (tens of megabytes, mapped
    // afresh whenever the order grows).
    ColumnMajorMatrix d(rows, n_w);
    fill_weighting_columns(target, frequencies, K, e, lp, bp, d);
    c.middleRows(p * f.n_c, r).noalias() = basis.q.leftCols(r).transpose() * d;
    d.noalias() -= basis.q.leftCols(r) * c.middleRows(p * f.n_c, r);
    const Eigen::HouseholderQR<Eigen::Ref<ColumnMajorMatrix>> qr(d);  // in place
    const Eigen::Index kept = std::min(rows, n_w);
    triangles.middleRows(p * n_w, kept) =
        qr.matrixQR().topRows(kept).triangularView<Eigen::Upper>();
  });
  const Eigen::HouseholderQR<ColumnMajorMatrix> merged(triangles);
  f.t = ColumnMajorMatrix::Zero(n_w, n_w);
  const Eigen::Index kept = std::min(triangles.rows(), n_w);
  f.t.topRows(kept) = merged.matrixQR().topRows(kept).triangularView<Eigen::Upper>();
  return c.allFinite() && f.t.allFinite();
}

// Empties a weighting-residue vector set when there are no weights.
void clear_weights(WeightingResidues& weights) {
  weights.lp.reset();
  weights.bp.reset();
  weights.lp_count = 0;
  weights.bp_count = 0;
}

}  // namespace

void identify_weighting_function(const SampledTarget& sampled, const Macromodel& model,
                                 WeightingResidues& weights) {
  SolveWorkspace workspace;
  identify_weighting_function(sampled, model, weights, workspace);
}

void identify_weighting_function(const SampledTarget& sampled, const Macromodel& model,
                                 WeightingResidues& weights, SolveWorkspace& workspace) {
  const int N = sampled.ports;
  const int K = sampled.samples;
  const ComplexVector& frequencies = sampled.frequencies;
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const int n_w = lp.count + 2 * (bp.count / 2) + 1;
  if (lp.count + bp.count == 0) {
    clear_weights(weights);
    return;
  }
  RealColumn x_w = RealColumn::Zero(n_w);
  StackedFactor f;
  const WeighedColumns weighed = weighed_columns(sampled);
  if (N >= 1 && K >= 1 && stack_factor(sampled, weighed, model, workspace, f)) {
    x_w = relaxed_weights(f.t, sum_of_weighting_basis(frequencies, K, model),
                          weighed_norm(weighed, K), K);
  }
  store_weights(x_w, lp, bp, weights);
}

void identify_weighting_function_dense(const SampledTarget& sampled, const Macromodel& model,
                                       WeightingResidues& weights) {
  const int K = sampled.samples;
  const ComplexVector& frequencies = sampled.frequencies;
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const int n_w = lp.count + 2 * (bp.count / 2) + 1;
  if (lp.count + bp.count == 0) {
    clear_weights(weights);
    return;
  }
  RealColumn x_w = RealColumn::Zero(n_w);
  if (sampled.ports >= 1 && K >= 1) {
    const WeighedColumns weighed = weighed_columns(sampled);
    const ComplexMatrix& table = *weighed.table;
    const std::vector<int>& entries = weighed.entries;
    const int N = static_cast<int>(entries.size());  // blocks of the stacked system
    const ColumnMajorMatrix full = basis_matrix(frequencies, K, model);
    // Without the s-term column for a scattering target (see stack_factor).
    const ColumnMajorMatrix phi =
        full.leftCols(full.cols() - (without_slope(sampled, model, full.cols()) ? 1 : 0));
    const Eigen::Index n_c = phi.cols();
    const Eigen::Index rows_per_port = 2 * static_cast<Eigen::Index>(K);
    ColumnMajorMatrix a = ColumnMajorMatrix::Zero(N * rows_per_port, N * n_c + n_w);
    for (int p = 0; p < N; ++p) {
      ColumnMajorMatrix d(rows_per_port, n_w);
      fill_weighting_columns(table, frequencies, K, entries[static_cast<std::size_t>(p)], lp, bp,
                             d);
      // Real rows of port p at p·K + k − 1, imaginary rows at N·K + p·K + k − 1.
      for (int part = 0; part < 2; ++part) {
        const Eigen::Index to = part * static_cast<Eigen::Index>(N) * K + p * K;
        a.block(to, p * n_c, K, n_c) = phi.middleRows(part * K, K);
        a.block(to, N * n_c, K, n_w) = d.middleRows(part * K, K);
      }
    }
    // The residue columns come first: the trailing n_w × n_w block of the
    // triangular factor is what is left of the weighting columns.
    const Eigen::Index rows = a.rows();
    const Eigen::Index cols = a.cols();
    ColumnMajorMatrix t = ColumnMajorMatrix::Zero(n_w, n_w);
    if (a.allFinite()) {
      const Eigen::HouseholderQR<Eigen::Ref<ColumnMajorMatrix>> qr(a);  // in place
      const Eigen::Index first = N * n_c;
      const Eigen::Index kept = std::max<Eigen::Index>(0, std::min(rows, cols) - first);
      // Fewer rows than residue columns (a handful of samples) leave nothing
      // of the weighting columns: t stays zero.
      if (kept > 0) {
        t.topRows(kept) =
            qr.matrixQR().block(first, first, kept, n_w).triangularView<Eigen::Upper>();
      }
      x_w = relaxed_weights(t, sum_of_weighting_basis(frequencies, K, model),
                            weighed_norm(weighed, K), K);
    }
  }
  store_weights(x_w, lp, bp, weights);
}

void relocate_poles(const Macromodel& current, const WeightingResidues& weights,
                    RelocatedPoles& relocated) {
  const ComplexVector& lp_poles = current.lp.poles;
  const int lp_count = current.lp.count;
  const ComplexVector& bp_poles = current.bp.poles;
  const int bp_count = current.bp.count;
  const ComplexVector& lp_weights = weights.lp;
  const ComplexVector& bp_weights = weights.bp;
  ComplexVector& new_lp_poles = relocated.lp;
  ComplexVector& new_bp_poles = relocated.bp;
  ComplexVector& new_hp_poles = relocated.hp;
  int& new_lp_count = relocated.lp_count;
  int& new_bp_count = relocated.bp_count;
  int& new_hp_count = relocated.hp_count;
  const int n = lp_count + bp_count;
  if (n == 0) return;
  // A_σ's diagonal and c: low-pass poles and weights as real, then the
  // band-pass entries; each conjugate pair turned into the real block
  // [[α, β], [−β, α]] with b = (2, 0) and c = (Re c, Im c).
  std::vector<double> diagonal_re(n), diagonal_im(n), c_re(n), c_im(n), b(n, 0.0);
  for (int q = 1; q <= lp_count; ++q) {
    diagonal_re[q - 1] = lp_poles[q].re;
    diagonal_im[q - 1] = 0.0;
    c_re[q - 1] = lp_weights[q].re;
    c_im[q - 1] = 0.0;
  }
  for (int q = 1; q <= bp_count; ++q) {
    diagonal_re[lp_count + q - 1] = bp_poles[q].re;
    diagonal_im[lp_count + q - 1] = bp_poles[q].im;
    c_re[lp_count + q - 1] = bp_weights[q].re;
    c_im[lp_count + q - 1] = bp_weights[q].im;
  }
  std::vector<double> h(static_cast<std::size_t>(n) * n, 0.0);
  auto at = [&](int i, int j) -> double& { return h[static_cast<std::size_t>(i) * n + j]; };
  std::vector<double> c(n);
  for (int i = 0; i < n;) {
    // A complex entry without a partner (a malformed last entry) counts as real.
    if (diagonal_im[i] == 0.0 || i + 1 == n) {
      at(i, i) = diagonal_re[i];
      b[i] = 1.0;
      c[i] = c_re[i];
      i += 1;
      continue;
    }
    const double alpha = diagonal_re[i];
    const double beta = diagonal_im[i];
    at(i, i) = alpha;
    at(i + 1, i + 1) = alpha;
    at(i, i + 1) = beta;
    at(i + 1, i) = -beta;
    b[i] = 2.0;
    b[i + 1] = 0.0;
    c[i] = c_re[i];
    c[i + 1] = c_im[i];
    i += 2;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) at(i, j) -= b[i] * c[j];
  }

  std::vector<Complex> zeros(n);
  general_eigenvalues(n, h.data(), zeros.data());
  std::vector<double> real_poles;
  std::vector<Complex> pairs;
  for (Complex zero : zeros) {
    // An unstable zero is mirrored into the left half-plane: dropping it
    // would let the pole count only fall from iteration to iteration.
    if (zero.re > 0.0) zero.re = -zero.re;
    if (!(zero.re <= 0.0) || std::isnan(zero.im)) continue;
    if (std::abs(zero.im) < kRealThreshold) {
      real_poles.push_back(zero.re);
    } else if (zero.im > 0.0 && zero.im < kHighestResonance) {
      pairs.push_back(zero);
    }
  }
  new_lp_count = static_cast<int>(real_poles.size());
  new_hp_count = new_lp_count;
  new_bp_count = 2 * static_cast<int>(pairs.size());
  new_lp_poles = fcvector(1, new_lp_count);
  new_hp_poles = fcvector(1, new_hp_count);
  new_bp_poles = fcvector(1, new_bp_count);
  for (int q = 1; q <= new_lp_count; ++q) {
    new_lp_poles[q] = {real_poles[q - 1], 0.0};
    new_hp_poles[q] = {real_poles[q - 1], 0.0};
  }
  for (int q = 1; q <= new_bp_count / 2; ++q) {
    new_bp_poles[2 * q - 1] = pairs[q - 1];
    new_bp_poles[2 * q] = conjugate(pairs[q - 1]);
  }
}

}  // namespace tesk
