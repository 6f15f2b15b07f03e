// The Hamiltonian eigenvalue search of the passivity test (see the header for
// the mathematics).
#include "engine/passivity_hamiltonian.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>

#include "engine/slope_term.h"

// ARPACK's reverse-communication routines (Fortran; hidden string lengths
// last).
extern "C" {
void znaupd_(int* ido, const char* bmat, const int* n, const char* which, const int* nev,
             const double* tol, std::complex<double>* resid, const int* ncv,
             std::complex<double>* v, const int* ldv, int* iparam, int* ipntr,
             std::complex<double>* workd, std::complex<double>* workl, const int* lworkl,
             double* rwork, int* info, std::size_t bmat_length, std::size_t which_length);
void zneupd_(const int* rvec, const char* howmny, int* select, std::complex<double>* d,
             std::complex<double>* z, const int* ldz, const std::complex<double>* sigma,
             std::complex<double>* workev, const char* bmat, const int* n, const char* which,
             const int* nev, const double* tol, std::complex<double>* resid, const int* ncv,
             std::complex<double>* v, const int* ldv, int* iparam, int* ipntr,
             std::complex<double>* workd, std::complex<double>* workl, const int* lworkl,
             double* rwork, int* info, std::size_t howmny_length, std::size_t bmat_length,
             std::size_t which_length);
}

namespace tesk {
namespace {

using DenseMatrix = Eigen::MatrixXd;
using ComplexDense = Eigen::MatrixXcd;
using ComplexColumn = Eigen::VectorXcd;
using cplx = std::complex<double>;

// The antisymmetric part of E below this fraction of E's largest entry is
// rounding of a reciprocal fit.
constexpr double kAntisymmetricRounding = 1e-12;
// R0 is used through its inverse only when its smallest eigenvalue magnitude
// is above this fraction of its largest; otherwise the pencil. (The zeros of
// Φ are the eigenvalues of Â − B̂R0⁻¹Ĉ for any invertible R0, indefinite too:
// a fit's Y(∞) often is, before enforcement.)
constexpr double kR0Conditioning = 1e-8;
// An eigenvalue λ is a crossing candidate when |Re λ| <= 1e-3·|λ|. Rounding
// moves a true crossing off the axis by far less; extra candidates cost one
// more interval each.
constexpr double kAxisTolerance = 1e-3;
// Arnoldi: eigenvalues per shift, Krylov dimension, restarts.
constexpr int kNev = 8;
constexpr int kNcv = 20;
// The shift's distance from the axis, as a fraction of the expected radius.
constexpr double kTieBreak = 0.25;
constexpr int kMaxRestarts = 400;
// Ritz values are accepted when their residual is below this fraction of
// their size: an eigenvalue λ = σ + 1/θ is then off by about that fraction of
// its distance from the shift, far below what moves a crossing noticeably
// (the intervals' signs are decided by evaluating H itself).
constexpr double kArnoldiTolerance = 1e-10;
// Shifts of one search at most (a cluster of eigenvalues too dense to be
// covered ends the proof instead of the program).
constexpr int kMaxShifts = 200000;
// The disc a shift trusts is shrunk by this fraction, so that an eigenvalue
// just outside the nev nearest (as far as the farthest of them) is in the next
// disc.
constexpr double kDiscShrink = 1e-6;

void add_candidate(cplx lambda, std::vector<double>& candidates) {
  if (!std::isfinite(lambda.real()) || !std::isfinite(lambda.imag())) return;
  if (std::abs(lambda.real()) <= kAxisTolerance * std::abs(lambda)) {
    candidates.push_back(std::abs(lambda.imag()));
  }
}

int rows_of(HamiltonianForm form, int N) {
  return form == HamiltonianForm::kPositiveReal ? N : 2 * N;
}

DenseMatrix r0_of(const PoleBlocks& b, HamiltonianForm form) {
  const int N = b.N;
  if (form == HamiltonianForm::kPositiveReal) return b.D + b.D.transpose();
  DenseMatrix r0 = DenseMatrix::Identity(2 * N, 2 * N);
  r0.topRightCorner(N, N) = b.D;
  r0.bottomLeftCorner(N, N) = b.D.transpose();
  return r0;
}

// The antisymmetric part of the s-term, the only part that enters Φ on the
// axis (positive-real form; a bounded-real model with an s-term is not
// bounded at all, which the caller says).
DenseMatrix e_hat_of(const PoleBlocks& b, HamiltonianForm form) {
  const int m = rows_of(form, b.N);
  if (form == HamiltonianForm::kBoundedReal || b.E.size() == 0) return DenseMatrix::Zero(m, m);
  DenseMatrix e_hat = b.E - b.E.transpose();
  if (e_hat.cwiseAbs().maxCoeff() <= kAntisymmetricRounding * b.E.cwiseAbs().maxCoeff()) {
    e_hat.setZero();
  }
  return e_hat;
}

struct R0Facts {
  double smallest = 0.0;  // smallest eigenvalue magnitude
  double largest = 0.0;
  bool invertible = false;
};

R0Facts r0_facts(const DenseMatrix& r0) {
  R0Facts facts;
  if (r0.size() == 0) return facts;
  const Eigen::SelfAdjointEigenSolver<DenseMatrix> solver(r0, Eigen::EigenvaluesOnly);
  const Eigen::VectorXd values = solver.eigenvalues().cwiseAbs();
  facts.smallest = values.minCoeff();
  facts.largest = values.maxCoeff();
  facts.invertible = facts.largest > 0.0 && facts.smallest > kR0Conditioning * facts.largest;
  return facts;
}

// ---- the dense route ----------------------------------------------------------

DenseMatrix dense_a(const PoleBlocks& b) {
  const int n = b.states();
  DenseMatrix a = DenseMatrix::Zero(n, n);
  int at = 0;
  for (std::size_t k = 0; k < b.real_poles.size(); ++k) {
    const int r = b.real_rank[k];
    a.block(at, at, r, r).diagonal().setConstant(b.real_poles[k]);
    at += r;
  }
  for (std::size_t q = 0; q < b.pair_alpha.size(); ++q) {
    const int r = b.pair_rank[q];
    a.block(at, at, r, r).diagonal().setConstant(b.pair_alpha[q]);
    a.block(at, at + r, r, r).diagonal().setConstant(b.pair_beta[q]);
    a.block(at + r, at, r, r).diagonal().setConstant(-b.pair_beta[q]);
    a.block(at + r, at + r, r, r).diagonal().setConstant(b.pair_alpha[q]);
    at += 2 * r;
  }
  return a;
}

// Whether det(A − λE) is not zero for every λ, tested at two points (a
// regular pencil is singular at its finitely many eigenvalues only). Eigen's
// QZ on a pencil whose E part (or the whole pencil) vanishes chases zeros down
// the diagonal without end; a singular pencil (a direction in which Φ is zero
// at every frequency, say an open port) has no meaningful eigenvalues anyway.
bool regular_pencil(const DenseMatrix& a, const DenseMatrix& e) {
  if (a.isZero(0.0) || e.isZero(0.0)) return false;
  for (const double lambda : {0.6180339887498949, -1.4142135623730951}) {
    const Eigen::FullPivLU<DenseMatrix> lu(a - lambda * e);
    if (lu.rank() == a.rows()) return true;
  }
  return false;
}

}  // namespace

namespace {

// R·P = Q·T with the rank r of kResidueRankTolerance: u = Q's first r
// columns, w_h = T's first r rows times Pᵀ, so that R = u·w_h but for the
// trailing block; `norm` an upper bound of ‖u·w_h‖₂.
template <typename Matrix>
void factor_residue(const Matrix& r, double tolerance, Matrix& u, Matrix& w_h, double& norm) {
  const int N = static_cast<int>(r.rows());
  const Eigen::ColPivHouseholderQR<Matrix> qr(r);
  const Matrix t = qr.matrixR().template triangularView<Eigen::Upper>();
  const double total = t.norm();
  int rank = 0;
  // Trailing Frobenius norms of T's rows below `rank` (T is upper
  // triangular, so the trailing block is its rows from `rank` on).
  while (rank < N && (tolerance < 0.0 || t.bottomRows(N - rank).norm() > tolerance * total)) {
    ++rank;
  }
  const Matrix q = qr.householderQ() * Matrix::Identity(N, rank);
  u = q;
  w_h = t.topRows(rank) * qr.colsPermutation().transpose();
  norm = 0.0;
  if (rank > 0) {
    const Matrix gram = w_h * w_h.adjoint();  // ‖u·w_h‖₂² = λmax(w_h·w_hᴴ), u orthonormal
    const Eigen::SelfAdjointEigenSolver<Matrix> solver(gram, Eigen::EigenvaluesOnly);
    // The eigenvalue is exact to about 1e-16 of itself; the factor covers
    // that and u's departure from orthonormality.
    norm = std::sqrt(std::max(solver.eigenvalues().maxCoeff(), 0.0)) * (1.0 + 1e-10);
  }
}

// Appends columns to b.C and rows to b.B.
void append_states(PoleBlocks& b, const DenseMatrix& c_cols, const DenseMatrix& b_rows) {
  const Eigen::Index n = b.C.cols();
  const Eigen::Index added = c_cols.cols();
  b.C.conservativeResize(b.N, n + added);
  b.C.rightCols(added) = c_cols;
  b.B.conservativeResize(n + added, b.N);
  b.B.bottomRows(added) = b_rows;
}

}  // namespace

void add_real_pole(PoleBlocks& b, double a, const DenseMatrix& r, double rank_tolerance) {
  DenseMatrix u, w_t;
  double norm = 0.0;
  factor_residue(r, rank_tolerance, u, w_t, norm);
  b.real_poles.push_back(a);
  b.real_rank.push_back(static_cast<int>(u.cols()));
  b.real_residue.push_back(u * w_t);
  b.real_norm.push_back(norm);
  append_states(b, u, w_t);
}

void add_pole_pair(PoleBlocks& b, double alpha, double beta, const DenseMatrix& r_re,
                   const DenseMatrix& r_im, double rank_tolerance) {
  ComplexDense r(b.N, b.N);
  r.real() = r_re;
  r.imag() = r_im;
  ComplexDense u, w_h;
  double norm = 0.0;
  factor_residue(r, rank_tolerance, u, w_h, norm);
  const int rank = static_cast<int>(u.cols());
  DenseMatrix c_cols(b.N, 2 * rank);
  c_cols << 2.0 * u.real(), 2.0 * u.imag();
  DenseMatrix b_rows(2 * rank, b.N);
  b_rows << w_h.real(), -w_h.imag();
  const ComplexDense realised = u * w_h;
  b.pair_alpha.push_back(alpha);
  b.pair_beta.push_back(beta);
  b.pair_rank.push_back(rank);
  b.pair_residue_re.push_back(realised.real());
  b.pair_residue_im.push_back(realised.imag());
  b.pair_norm.push_back(norm);
  append_states(b, c_cols, b_rows);
}

PoleBlocks realise_blocks(const Macromodel& model, double w0, double rank_tolerance) {
  const int N = model.port_count;
  const int pairs = model.bp.count / 2;
  PoleBlocks b;
  b.N = N;
  b.C = DenseMatrix::Zero(N, 0);
  b.B = DenseMatrix::Zero(0, N);
  b.D = DenseMatrix::Zero(N, N);
  b.E = slope_matrix(model) * w0;
  auto residue = [N](const PoleGroup& group, int k, bool imaginary) {
    DenseMatrix r(N, N);
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const Complex v = group.residues[k][i * N + j + 1];
        r(i, j) = imaginary ? v.im : v.re;
      }
    }
    return r;
  };
  // Low-pass R/(s − a); high-pass R·s/(s − h) = R + h·R/(s − h).
  for (int k = 1; k <= model.lp.count; ++k) {
    add_real_pole(b, model.lp.poles[k].re / w0, residue(model.lp, k, false) / w0, rank_tolerance);
  }
  for (int k = 1; k <= model.hp.count; ++k) {
    const double h = model.hp.poles[k].re / w0;
    const DenseMatrix r = residue(model.hp, k, false);
    b.D += r;
    add_real_pole(b, h, h * r, rank_tolerance);
  }
  for (int q = 1; q <= pairs; ++q) {
    const Complex p = model.bp.poles[2 * q - 1];
    add_pole_pair(b, p.re / w0, p.im / w0, residue(model.bp, 2 * q - 1, false) / w0,
                  residue(model.bp, 2 * q - 1, true) / w0, rank_tolerance);
  }
  for (int k = 1; k <= model.ap.count; ++k) b.D += residue(model.ap, k, false);
  return b;
}

CrossingSearch find_crossings_dense(const PoleBlocks& b, HamiltonianForm form) {
  CrossingSearch search;
  const int N = b.N;
  const int n = b.states();
  const int m = rows_of(form, N);
  const DenseMatrix r0 = r0_of(b, form);
  const DenseMatrix e_hat = e_hat_of(b, form);
  const R0Facts facts = r0_facts(r0);
  const bool hamiltonian = e_hat.isZero(0.0) && facts.invertible;
  search.used_pencil = !hamiltonian;
  search.size = hamiltonian ? 2 * n : 2 * n + m;
  // Without poles Φ(jω) = R0 + jωÊ; with Ê = 0 it never changes, whatever R0
  // is (R0 = 0 too: an all-zero pencil, on which Eigen's QZ never returns).
  if (n == 0 && e_hat.isZero(0.0)) {
    search.ok = true;
    return search;
  }
  const DenseMatrix a = dense_a(b);
  const DenseMatrix& bb = b.B;
  DenseMatrix a_hat = DenseMatrix::Zero(2 * n, 2 * n);
  a_hat.topLeftCorner(n, n) = a;
  a_hat.bottomRightCorner(n, n) = -a.transpose();
  DenseMatrix b_hat = DenseMatrix::Zero(2 * n, m);
  DenseMatrix c_hat = DenseMatrix::Zero(m, 2 * n);
  if (form == HamiltonianForm::kPositiveReal) {
    b_hat << bb, b.C.transpose();
    c_hat << b.C, -bb.transpose();
  } else {
    b_hat.block(0, N, n, N) = bb;
    b_hat.block(n, 0, n, N) = b.C.transpose();
    c_hat.block(0, 0, N, n) = b.C;
    c_hat.block(N, n, N, n) = -bb.transpose();
  }
  search.failure = "the Hamiltonian's eigenvalues could not be computed";
  if (hamiltonian) {
    const DenseMatrix mm = a_hat - b_hat * r0.partialPivLu().solve(c_hat);
    if (!mm.allFinite()) return search;
    Eigen::EigenSolver<DenseMatrix> solver(mm, false);
    if (solver.info() != Eigen::Success) return search;
    for (const auto& lambda : solver.eigenvalues()) add_candidate(lambda, search.omegas);
    search.ok = true;
    return search;
  }
  const int size = 2 * n + m;
  DenseMatrix pa(size, size);
  pa << a_hat, b_hat, -c_hat, -r0;
  DenseMatrix pe = DenseMatrix::Zero(size, size);
  pe.topLeftCorner(2 * n, 2 * n).setIdentity();
  pe.bottomRightCorner(m, m) = e_hat;
  if (!pa.allFinite() || !pe.allFinite()) return search;
  if (!regular_pencil(pa, pe)) {
    search.failure =
        "the Hamiltonian pencil is singular (a direction in which the model is "
        "lossless at every frequency)";
    return search;
  }
  Eigen::GeneralizedEigenSolver<DenseMatrix> solver(pa, pe, false);
  if (solver.info() != Eigen::Success) return search;
  for (int i = 0; i < size; ++i) {
    const double beta = solver.betas()(i);
    if (beta == 0.0) continue;  // an infinite eigenvalue
    add_candidate(solver.alphas()(i) / beta, search.omegas);
  }
  search.ok = true;
  search.failure.clear();
  return search;
}

namespace {

// ---- the structured route -----------------------------------------------------

// The operator (M − σI)⁻¹ at one shift σ.
class ShiftedInverse {
 public:
  ShiftedInverse(const PoleBlocks& b, HamiltonianForm form, const DenseMatrix& r0, cplx sigma)
      : b_(b), form_(form), sigma_(sigma), n_(b.states()), m_(rows_of(form, b.N)) {
    // Φ(σ) = R0 − ĈK⁻¹B̂, block by block: T1 = C(A − σ)⁻¹B and
    // T2 = Bᵀ(−Aᵀ − σ)⁻¹Cᵀ; positive-real Φ = R0 − T1 + T2, bounded-real
    // Φ = [[I, D − T1], [Dᵀ + T2, I]].
    // Per real pole C_k·B_k = R; per pair C(A − σ)⁻¹B = (2Rr·d + 2Ri·β)/(d² + β²)
    // with d = α − σ, and Bᵀ(−Aᵀ − σ)⁻¹Cᵀ the same with d = −α − σ, transposed
    // and with the sign of the Ri part changed.
    const int N = b.N;
    ComplexDense t1 = ComplexDense::Zero(N, N);
    ComplexDense t2 = ComplexDense::Zero(N, N);
    for (std::size_t k = 0; k < b.real_poles.size(); ++k) {
      const double p = b.real_poles[k];
      const DenseMatrix& r = b.real_residue[k];
      t1 += r.cast<cplx>() / (p - sigma);
      t2 += r.transpose().cast<cplx>() / (-p - sigma);
    }
    for (std::size_t q = 0; q < b.pair_alpha.size(); ++q) {
      const double alpha = b.pair_alpha[q];
      const double beta = b.pair_beta[q];
      const DenseMatrix& c1 = b.pair_residue_re[q];
      const DenseMatrix& c2 = b.pair_residue_im[q];
      const cplx d1 = alpha - sigma;
      const cplx det1 = d1 * d1 + beta * beta;
      t1 += (c1.cast<cplx>() * (2.0 * d1) + c2.cast<cplx>() * (2.0 * beta)) / det1;
      const cplx d2 = -alpha - sigma;
      const cplx det2 = d2 * d2 + beta * beta;
      t2 +=
          (c1.transpose().cast<cplx>() * (2.0 * d2) - c2.transpose().cast<cplx>() * (2.0 * beta)) /
          det2;
    }
    ComplexDense phi = r0.cast<cplx>();
    if (form == HamiltonianForm::kPositiveReal) {
      phi += t2 - t1;
    } else {
      phi.topRightCorner(N, N) -= t1;
      phi.bottomLeftCorner(N, N) += t2;
    }
    lu_.compute(phi);
    const double norm = phi.cwiseAbs().rowwise().sum().maxCoeff();
    // A rough reciprocal condition: Φ(σ) singular means σ is an eigenvalue.
    const double inverse_norm = lu_.inverse().cwiseAbs().rowwise().sum().maxCoeff();
    usable_ = std::isfinite(inverse_norm) && norm * inverse_norm < 1e13;
  }

  bool usable() const { return usable_; }

  // y = (M − σI)⁻¹x, x and y of length 2n.
  void apply(const cplx* x, cplx* y) const {
    const int N = b_.N;
    const int n = n_;
    Eigen::Map<const ComplexColumn> xv(x, 2 * n);
    ComplexColumn w(2 * n);
    solve_k(xv, w);
    // t = Ĉw.
    ComplexColumn t(m_);
    const ComplexColumn top = w.head(n);
    const Eigen::VectorXd top_re = top.real();
    const Eigen::VectorXd top_im = top.imag();
    ComplexColumn c_top(N);
    c_top.real() = b_.C * top_re;
    c_top.imag() = b_.C * top_im;
    const ComplexColumn bottom = w.tail(n);
    const Eigen::VectorXd bottom_re = bottom.real();
    const Eigen::VectorXd bottom_im = bottom.imag();
    ComplexColumn bt_bottom(N);
    bt_bottom.real() = b_.B.transpose() * bottom_re;
    bt_bottom.imag() = b_.B.transpose() * bottom_im;
    if (form_ == HamiltonianForm::kPositiveReal) {
      t = c_top - bt_bottom;
    } else {
      t.head(N) = c_top;
      t.tail(N) = -bt_bottom;
    }
    const ComplexColumn u = lu_.solve(t);
    // z = B̂u.
    ComplexColumn z(2 * n);
    const ComplexColumn to_b = form_ == HamiltonianForm::kPositiveReal ? u : u.tail(N);
    const ComplexColumn to_c = form_ == HamiltonianForm::kPositiveReal ? u : u.head(N);
    const Eigen::VectorXd b_re = to_b.real();
    const Eigen::VectorXd b_im = to_b.imag();
    z.head(n).real() = b_.B * b_re;
    z.head(n).imag() = b_.B * b_im;
    const Eigen::VectorXd u_re = to_c.real();
    const Eigen::VectorXd u_im = to_c.imag();
    z.tail(n).real() = b_.C.transpose() * u_re;
    z.tail(n).imag() = b_.C.transpose() * u_im;
    Eigen::Map<ComplexColumn> yv(y, 2 * n);
    ComplexColumn kz(2 * n);
    solve_k(z, kz);
    yv = w + kz;
  }

 private:
  // out = (Â − σI)⁻¹in, block by block: the top half with A, the bottom half
  // with −Aᵀ (the same form with α negated).
  void solve_k(const ComplexColumn& in, ComplexColumn& out) const {
    const int n = n_;
    for (int half = 0; half < 2; ++half) {
      const int base = half * n;
      const double sign = half == 0 ? 1.0 : -1.0;
      int at = 0;
      for (std::size_t k = 0; k < b_.real_poles.size(); ++k) {
        const int r = b_.real_rank[k];
        const cplx f = 1.0 / (sign * b_.real_poles[k] - sigma_);
        for (int i = 0; i < r; ++i) out(base + at + i) = in(base + at + i) * f;
        at += r;
      }
      for (std::size_t q = 0; q < b_.pair_alpha.size(); ++q) {
        const int r = b_.pair_rank[q];
        const cplx d = sign * b_.pair_alpha[q] - sigma_;
        const double beta = b_.pair_beta[q];
        const cplx inv = 1.0 / (d * d + beta * beta);
        for (int i = 0; i < r; ++i) {
          const cplx p = in(base + at + i);
          const cplx x = in(base + at + r + i);
          out(base + at + i) = (d * p - beta * x) * inv;
          out(base + at + r + i) = (beta * p + d * x) * inv;
        }
        at += 2 * r;
      }
    }
  }

  const PoleBlocks& b_;
  HamiltonianForm form_;
  cplx sigma_;
  int n_ = 0;
  int m_ = 0;
  Eigen::PartialPivLU<ComplexDense> lu_;
  bool usable_ = false;
};

// ARPACK keeps its state between reverse-communication calls in static
// storage: one search at a time in the whole program.
std::mutex& arpack_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct ShiftResult {
  bool ok = false;
  std::vector<cplx> eigenvalues;  // of M, the nev nearest σ
  double radius = 0.0;            // distance of the farthest
};

ShiftResult arnoldi_at(const ShiftedInverse& op, int size, cplx sigma, int nev, int ncv) {
  ShiftResult result;
  ncv = std::min(ncv, size - 1);
  nev = std::min(nev, ncv - 2);
  if (nev < 1) return result;
  const int lworkl = 3 * ncv * ncv + 5 * ncv;
  std::vector<cplx> resid(static_cast<std::size_t>(size));
  // A fixed start vector (every direction present), so that a search gives
  // the same result whatever ran before it.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < size; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double re = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double im = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    resid[static_cast<std::size_t>(i)] = {re, im};
  }
  std::vector<cplx> v(static_cast<std::size_t>(size) * ncv);
  std::vector<cplx> workd(3 * static_cast<std::size_t>(size));
  std::vector<cplx> workl(static_cast<std::size_t>(lworkl));
  std::vector<double> rwork(static_cast<std::size_t>(ncv));
  int iparam[11] = {1, 0, kMaxRestarts, 1, 0, 0, 1, 0, 0, 0, 0};
  int ipntr[14] = {};
  int ido = 0;
  int info = 1;  // use resid as the start vector
  const double tol = kArnoldiTolerance;
  const char bmat[] = "I";
  const char which[] = "LM";
  for (;;) {
    znaupd_(&ido, bmat, &size, which, &nev, &tol, resid.data(), &ncv, v.data(), &size, iparam,
            ipntr, workd.data(), workl.data(), &lworkl, rwork.data(), &info, 1, 2);
    if (ido != -1 && ido != 1) break;
    op.apply(workd.data() + ipntr[0] - 1, workd.data() + ipntr[1] - 1);
  }
  if (info < 0) return result;
  const int rvec = 0;
  std::vector<int> select(static_cast<std::size_t>(ncv));
  std::vector<cplx> d(static_cast<std::size_t>(nev) + 1);
  std::vector<cplx> workev(2 * static_cast<std::size_t>(ncv));
  int einfo = 0;
  zneupd_(&rvec, "A", select.data(), d.data(), v.data(), &size, &sigma, workev.data(), bmat, &size,
          which, &nev, &tol, resid.data(), &ncv, v.data(), &size, iparam, ipntr, workd.data(),
          workl.data(), &lworkl, rwork.data(), &einfo, 1, 1, 2);
  const int converged = iparam[4];
  if (einfo != 0 || converged < nev) return result;
  for (int i = 0; i < nev; ++i) {
    const cplx theta = d[static_cast<std::size_t>(i)];
    if (theta == cplx(0.0, 0.0)) return result;
    const cplx lambda = sigma + 1.0 / theta;
    result.eigenvalues.push_back(lambda);
    result.radius = std::max(result.radius, std::abs(lambda - sigma));
  }
  result.ok = std::isfinite(result.radius);
  return result;
}

}  // namespace

CrossingSearch find_crossings_structured(const PoleBlocks& b, HamiltonianForm form) {
  CrossingSearch search;
  search.structured = true;
  const int n = b.states();
  const int size = 2 * n;
  search.size = size;
  const DenseMatrix r0 = r0_of(b, form);
  const R0Facts facts = r0_facts(r0);
  if (!e_hat_of(b, form).isZero(0.0)) {
    search.failure = "the s-term is not symmetric and the model is too large for the pencil form";
    return search;
  }
  if (!facts.invertible) {
    search.failure = form == HamiltonianForm::kPositiveReal
                         ? "Y(∞) + Y(∞)ᵀ is singular and the model is too large for the pencil "
                           "form"
                         : "S(∞) has a singular value of one and the model is too large for the "
                           "pencil form";
    return search;
  }
  if (n == 0) {
    search.ok = true;
    return search;
  }
  // The bound of the imaginary eigenvalues.
  // c_k: the norm of the numerator of the k-th term, 2‖R‖ for a pair (R/(s−p)
  // and R̄/(s−p̄) each within ‖R‖/(ω − P)).
  double largest_pole = 0.0;
  double numerators = 0.0;
  for (std::size_t k = 0; k < b.real_poles.size(); ++k) {
    largest_pole = std::max(largest_pole, std::abs(b.real_poles[k]));
    numerators += b.real_norm[k];
  }
  for (std::size_t q = 0; q < b.pair_alpha.size(); ++q) {
    largest_pole = std::max(largest_pole, std::hypot(b.pair_alpha[q], b.pair_beta[q]));
    numerators += 2.0 * b.pair_norm[q];
  }
  search.omega_max = 1.01 * (largest_pole + 2.0 * numerators / facts.smallest);
  if (!std::isfinite(search.omega_max)) {
    search.failure = "the bound of the crossing frequencies is not finite";
    return search;
  }

  std::lock_guard<std::mutex> lock(arpack_mutex());
  struct Disc {
    double low, high;
  };
  std::vector<Disc> discs;  // discs not yet joined to the covered stretch
  double covered = 0.0;     // [0, covered) lies in the union of the discs
  double next = 0.0;
  // The expected radius of the first disc: the span of the poles shared out
  // among the eigenvalues, kNev of them.
  double guess = std::max(largest_pole, 1e-6) * kNev / n;
  while (covered <= search.omega_max) {
    if (search.shifts >= kMaxShifts) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "%d Arnoldi shifts did not cover the imaginary axis (reached %.3e of %.3e)",
                    kMaxShifts, covered, search.omega_max);
      search.failure = text;
      return search;
    }
    // The shift sits a little off the axis, by a quarter of the expected
    // radius: on it, every eigenvalue λ = a + jb has its mirror −a + jb (and
    // at ω = 0 its conjugates too) at exactly the same distance, and ties
    // across the edge of the wanted set keep the Arnoldi iteration from
    // converging. A failed attempt is made again with another offset.
    ShiftResult shift;
    cplx sigma;
    for (int attempt = 0; attempt < 3 && !shift.ok; ++attempt) {
      const double delta = kTieBreak * guess * (attempt == 1 ? 2.3 : attempt == 2 ? 0.43 : 1.0);
      sigma = cplx(delta, next == 0.0 ? 0.6 * delta : next);
      ShiftedInverse op(b, form, r0, sigma);
      if (!op.usable()) continue;  // σ on an eigenvalue: the next offset
      shift = arnoldi_at(op, size, sigma, kNev, attempt == 2 ? 3 * kNcv : kNcv);
    }
    ++search.shifts;
    if (!shift.ok) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "the Arnoldi iteration did not converge at the scaled frequency %.6e", next);
      search.failure = text;
      return search;
    }
    for (const cplx lambda : shift.eigenvalues) add_candidate(lambda, search.omegas);
    const double radius = shift.radius * (1.0 - kDiscShrink);
    // The stretch of the axis inside the disc (its centre may sit off the axis).
    const double r = std::sqrt(std::max(radius * radius - sigma.real() * sigma.real(), 0.0));
    discs.push_back({sigma.imag() - r, sigma.imag() + r});
    const double before = covered;
    // Extend the covered stretch through every disc that now joins it.
    for (bool grew = true; grew;) {
      grew = false;
      for (const Disc& d : discs) {
        if (d.low < covered && d.high > covered) {
          covered = d.high;
          grew = true;
        }
      }
    }
    std::erase_if(discs, [covered](const Disc& d) { return d.high <= covered; });
    guess = shift.radius;
    if (covered > before) {
      next = covered + 0.8 * r;
    } else {
      // A gap below this disc: shift nearer the covered end.
      next = covered + 0.5 * (sigma.imag() - covered);
    }
  }
  search.ok = true;
  return search;
}

bool slope_enters(const PoleBlocks& b, HamiltonianForm form) {
  return !e_hat_of(b, form).isZero(0.0);
}

CrossingSearch find_crossings(const PoleBlocks& b, HamiltonianForm form, double tolerance,
                              ExactRoute route) {
  switch (route) {
    case ExactRoute::kDense:
      return find_crossings_dense(b, form);
    case ExactRoute::kSweep:
      return find_crossings_sweep(b, form, tolerance);
    case ExactRoute::kArnoldi:
      return find_crossings_structured(b, form);
    case ExactRoute::kAutomatic:
      break;
  }
  const int n = b.states();
  const int m = rows_of(form, b.N);
  const bool pencil = slope_enters(b, form) || !r0_facts(r0_of(b, form)).invertible;
  const int size = pencil ? 2 * n + m : 2 * n;
  if (size <= (pencil ? kPencilSizeLimit : kHamiltonianSizeLimit)) {
    return find_crossings_dense(b, form);
  }
  // The sweep needs neither an invertible R0 nor the pencil; it fails only
  // with an s-term that enters or when its budget runs out (a model lossless
  // over a stretch of the axis, where the value sits at the level).
  CrossingSearch search = find_crossings_sweep(b, form, tolerance);
  if (!search.ok) {
    const int points = search.points;
    const std::string why = search.failure;
    search = find_crossings_structured(b, form);
    search.points = points;
    if (!search.ok) search.failure = why + "; " + search.failure;
  }
  if (!search.swept) {
    search.size = size;
    search.used_pencil = pencil;
  }
  return search;
}

}  // namespace tesk
