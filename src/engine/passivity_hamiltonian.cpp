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
  const int N = b.N;
  const int n = b.states();
  DenseMatrix a = DenseMatrix::Zero(n, n);
  const DenseMatrix identity = DenseMatrix::Identity(N, N);
  int at = 0;
  for (const double p : b.real_poles) {
    a.block(at, at, N, N) = p * identity;
    at += N;
  }
  for (std::size_t q = 0; q < b.pair_alpha.size(); ++q) {
    a.block(at, at, N, N) = b.pair_alpha[q] * identity;
    a.block(at, at + N, N, N) = b.pair_beta[q] * identity;
    a.block(at + N, at, N, N) = -b.pair_beta[q] * identity;
    a.block(at + N, at + N, N, N) = b.pair_alpha[q] * identity;
    at += 2 * N;
  }
  return a;
}

DenseMatrix dense_b(const PoleBlocks& b) {
  const int N = b.N;
  DenseMatrix m = DenseMatrix::Zero(b.states(), N);
  int at = 0;
  for (std::size_t k = 0; k < b.real_poles.size(); ++k) {
    m.block(at, 0, N, N).setIdentity();
    at += N;
  }
  for (std::size_t q = 0; q < b.pair_alpha.size(); ++q) {
    m.block(at, 0, N, N).setIdentity();
    at += 2 * N;
  }
  return m;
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

PoleBlocks realise_blocks(const Macromodel& model, double w0) {
  const int N = model.port_count;
  const int pairs = model.bp.count / 2;
  PoleBlocks b;
  b.N = N;
  b.C = DenseMatrix::Zero(N, N * (model.lp.count + 2 * pairs + model.hp.count));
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
  int at = 0;
  // Low-pass R/(s − a); high-pass R·s/(s − h) = R + h·R/(s − h).
  for (int k = 1; k <= model.lp.count; ++k) {
    b.real_poles.push_back(model.lp.poles[k].re / w0);
    b.C.block(0, at, N, N) = residue(model.lp, k, false) / w0;
    at += N;
  }
  for (int k = 1; k <= model.hp.count; ++k) {
    const double h = model.hp.poles[k].re / w0;
    const DenseMatrix r = residue(model.hp, k, false);
    b.D += r;
    b.real_poles.push_back(h);
    b.C.block(0, at, N, N) = h * r;
    at += N;
  }
  // R/(s − p) + R̄/(s − p̄) = (2Rr(s − α) − 2Riβ) / ((s − α)² + β²).
  for (int q = 1; q <= pairs; ++q) {
    const Complex p = model.bp.poles[2 * q - 1];
    b.pair_alpha.push_back(p.re / w0);
    b.pair_beta.push_back(p.im / w0);
    b.C.block(0, at, N, N) = 2.0 * residue(model.bp, 2 * q - 1, false) / w0;
    b.C.block(0, at + N, N, N) = 2.0 * residue(model.bp, 2 * q - 1, true) / w0;
    at += 2 * N;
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
  const DenseMatrix bb = dense_b(b);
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
    const int N = b.N;
    ComplexDense t1 = ComplexDense::Zero(N, N);
    ComplexDense t2 = ComplexDense::Zero(N, N);
    int at = 0;
    for (const double p : b.real_poles) {
      const DenseMatrix ck = b.C.block(0, at, N, N);
      t1 += ck.cast<cplx>() / (p - sigma);
      t2 += ck.transpose().cast<cplx>() / (-p - sigma);
      at += N;
    }
    for (std::size_t q = 0; q < b.pair_alpha.size(); ++q) {
      const double alpha = b.pair_alpha[q];
      const double beta = b.pair_beta[q];
      const DenseMatrix c1 = b.C.block(0, at, N, N);
      const DenseMatrix c2 = b.C.block(0, at + N, N, N);
      const cplx d1 = alpha - sigma;
      const cplx det1 = d1 * d1 + beta * beta;
      t1 += (c1.cast<cplx>() * d1 + c2.cast<cplx>() * beta) / det1;
      const cplx d2 = -alpha - sigma;
      const cplx det2 = d2 * d2 + beta * beta;
      t2 += (c1.transpose().cast<cplx>() * d2 - c2.transpose().cast<cplx>() * beta) / det2;
      at += 2 * N;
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
    const ComplexColumn bt_bottom = b_transpose(w.tail(n));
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
    b_times(to_b, z.head(n));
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
    const int N = b_.N;
    const int n = n_;
    for (int half = 0; half < 2; ++half) {
      const int base = half * n;
      const double sign = half == 0 ? 1.0 : -1.0;
      int at = 0;
      for (const double p : b_.real_poles) {
        const cplx f = 1.0 / (sign * p - sigma_);
        for (int i = 0; i < N; ++i) out(base + at + i) = in(base + at + i) * f;
        at += N;
      }
      for (std::size_t q = 0; q < b_.pair_alpha.size(); ++q) {
        const cplx d = sign * b_.pair_alpha[q] - sigma_;
        const double beta = b_.pair_beta[q];
        const cplx inv = 1.0 / (d * d + beta * beta);
        for (int i = 0; i < N; ++i) {
          const cplx p = in(base + at + i);
          const cplx r = in(base + at + N + i);
          out(base + at + i) = (d * p - beta * r) * inv;
          out(base + at + N + i) = (beta * p + d * r) * inv;
        }
        at += 2 * N;
      }
    }
  }

  // Bᵀx: the sum over blocks of each block's first N entries.
  ComplexColumn b_transpose(const ComplexColumn& x) const {
    const int N = b_.N;
    ComplexColumn out = ComplexColumn::Zero(N);
    int at = 0;
    for (std::size_t k = 0; k < b_.real_poles.size(); ++k) {
      out += x.segment(at, N);
      at += N;
    }
    for (std::size_t q = 0; q < b_.pair_alpha.size(); ++q) {
      out += x.segment(at, N);
      at += 2 * N;
    }
    return out;
  }

  template <typename Out>
  void b_times(const ComplexColumn& u, Out&& out) const {
    const int N = b_.N;
    int at = 0;
    for (std::size_t k = 0; k < b_.real_poles.size(); ++k) {
      out.segment(at, N) = u;
      at += N;
    }
    for (std::size_t q = 0; q < b_.pair_alpha.size(); ++q) {
      out.segment(at, N) = u;
      out.segment(at + N, N).setZero();
      at += 2 * N;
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
  double largest_pole = 0.0;
  double numerators = 0.0;
  const int N = b.N;
  int at = 0;
  for (const double p : b.real_poles) {
    largest_pole = std::max(largest_pole, std::abs(p));
    numerators += b.C.block(0, at, N, N).norm();
    at += N;
  }
  for (std::size_t q = 0; q < b.pair_alpha.size(); ++q) {
    largest_pole = std::max(largest_pole, std::hypot(b.pair_alpha[q], b.pair_beta[q]));
    numerators += b.C.block(0, at, N, 2 * N).norm();
    at += 2 * N;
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

CrossingSearch find_crossings(const PoleBlocks& b, HamiltonianForm form) {
  const int n = b.states();
  const int m = rows_of(form, b.N);
  const bool pencil = !e_hat_of(b, form).isZero(0.0) || !r0_facts(r0_of(b, form)).invertible;
  const int size = pencil ? 2 * n + m : 2 * n;
  if (size <= (pencil ? kPencilSizeLimit : kHamiltonianSizeLimit)) {
    return find_crossings_dense(b, form);
  }
  CrossingSearch search = find_crossings_structured(b, form);
  if (pencil) {
    search.size = size;
    search.used_pencil = true;
  }
  return search;
}

}  // namespace tesk
