// The passivity check.
//
// The mathematics of the grid-free test.
//
// Time is scaled by ω0 = 2π·f_ref (f_ref the highest data frequency), so that
// the matrices hold numbers of order one: s' = s/ω0. In scaled time the model
// is Y(s') = C(s'I − A)⁻¹B + D + s'E with the real state-space form
//   low-pass pole a, residue R:       A-block a·I_N, B-block I_N, C-block R
//   high-pass pole h, residue R:      R·s/(s − h) = R + R·h/(s − h), so
//                                     D += R and the block of a low-pass pole
//                                     h with residue h·R
//   band-pass pair p = α + jβ, R = Rr + jRi:
//                                     R/(s − p) + R̄/(s − p̄)
//                                       = (2Rr(s − α) − 2Riβ) / ((s − α)² + β²),
//                                     A-block [[αI, βI], [−βI, αI]],
//                                     B-block [I; 0], C-block [2Rr, 2Ri]
//   all-pass entry (constant D0, slope E0): D += D0, E += E0 (times ω0)
// with poles and residues divided by ω0 (residues of the high-pass kind are
// dimensionless and stay). Real poles carry real residues: the basis of the
// residue fit has no other kind, and the netlist realises only the real part.
//
// For real s = jω the Hermitian part H(ω) = Y(jω) + Y(jω)ᴴ equals the
// para-Hermitian H(s) = Y(s) + Yᵀ(−s) on the imaginary axis, and
//   H(s) = R0 + s·Ê + Ĉ(sI − Â)⁻¹B̂,
//   Â = diag(A, −Aᵀ), B̂ = [B; Cᵀ], Ĉ = [C, −Bᵀ], R0 = D + Dᵀ, Ê = E − Eᵀ.
// The symmetric part of E cancels on the axis (jωE − jωEᵀ), so only the
// antisymmetric part Ê enters; for a reciprocal model it is zero.
// An eigenvalue of H(ω) is zero exactly where det H(jω) = 0, that is at the
// imaginary zeros of H(s):
//   - when Ê = 0 and R0 is positive definite, the zeros of H are the
//     eigenvalues of the Hamiltonian matrix M = Â − B̂·R0⁻¹·Ĉ (order 2n);
//   - otherwise they are the finite generalised eigenvalues of the pencil
//     s·diag(I, Ê) − [[Â, B̂], [−Ĉ, −R0]] (order 2n + N), whose Schur
//     complement is H(s) itself; a singular Ê or R0 gives infinite eigenvalues.
// Eigenvalues that belong to modes the residues cannot reach (a residue of
// low rank) come out at the poles p and −p̄, off the axis for a stable model.
// Every eigenvalue near the imaginary axis is taken as a possible crossing
// ω = |Im λ|; sorted, they cut [0, ∞) into intervals in which no eigenvalue of
// H(ω) changes sign, so the smallest eigenvalue at one point of each interval
// decides the whole interval. A spurious candidate only adds an interval.
#include "engine/passivity_check.h"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <vector>

#include "engine/slope_term.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

using DenseMatrix = Eigen::MatrixXd;
using ComplexDense = Eigen::MatrixXcd;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An eigenvalue of H counts as negative below −1e-12 times the largest
// eigenvalue magnitude of H at that frequency: a Hermitian eigen-decomposition
// is exact to about 1e-16 of that, and a model that merely touches zero (a
// lossless frequency) stays passive.
constexpr double kNegativeFraction = 1e-12;
// Nor does one above −1e-9 times the largest eigenvalue magnitude of H met
// anywhere on the grid: a fit is not that accurate, so a violation so small
// is the fit's noise (a fitted constant term of −1e-12 S where the network's
// is 0), not a property of the network.
constexpr double kNegligibleViolation = 1e-9;
// Ê below this fraction of E's largest entry is rounding of a reciprocal fit.
constexpr double kAntisymmetricRounding = 1e-12;
// R0 is used through its inverse only when its smallest eigenvalue magnitude
// is above this fraction of its largest; otherwise the pencil. (The zeros of
// H(s) = R0 + Ĉ(sI − Â)⁻¹B̂ are the eigenvalues of Â − B̂R0⁻¹Ĉ for any
// invertible R0, indefinite too: a fit's Y(∞) often is, before enforcement.)
constexpr double kR0Conditioning = 1e-8;
// An eigenvalue λ is a crossing candidate when |Re λ| <= 1e-3·|λ|. Rounding
// moves a true crossing off the axis by far less; extra candidates cost one
// more interval each.
constexpr double kAxisTolerance = 1e-3;
// The grid: uniform points from 0 to ten times the highest data frequency,
// log-spaced points from a tenth of the lowest frequency of interest, and
// points around every pole's resonance at these multiples of its half-width.
constexpr double kGridSpan = 10.0;
constexpr int kUniformPoints = 2000;
constexpr int kLogPoints = 400;
constexpr double kResonanceOffsets[] = {-4.0, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 4.0};
// Frequencies per parallel item of the grid.
constexpr int kChunk = 64;
// The search for the worst eigenvalue inside a negative band: samples, then
// golden-section steps around the smallest sample.
constexpr int kBandSamples = 33;
constexpr int kGoldenSteps = 40;

struct Extremes {
  double min = 0.0;    // smallest eigenvalue of H
  double scale = 0.0;  // largest eigenvalue magnitude of H
};

// `tolerance`: the model-wide floor (PassivityReport::tolerance).
bool is_negative(const Extremes& e, double tolerance) {
  // NaN (a pole on the axis) counts as a violation.
  return !(e.min >= -std::max(kNegativeFraction * e.scale, tolerance));
}

// Y at the positions y[0..N²−1] into H = Y + Yᴴ.
ComplexDense hermitian_part(const Complex* y, int N) {
  ComplexDense h(N, N);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const Complex v = y[i * N + j];
      h(i, j) = {v.re, v.im};
    }
  }
  return h + h.adjoint();
}

ComplexDense hermitian_part(const ComplexMatrix& response, int row, int N) {
  return hermitian_part(response[row] + 1, N);
}

// Y(jω) of the model into y[0..N²−1], for the grid of the check: one
// reciprocal 1/(s − p) per pole and a product per position, where the
// model's own evaluation (model_response) divides per position to reproduce
// the plain formula bit for bit. A band-pass pair, whose second entry is the
// exact conjugate of the first, takes one product per position too:
// R·a + R̄·b = Re R·(a + b) + Im R·j(a − b), with a = 1/(s − p), b = 1/(s − p̄).
// The grid holds thousands of frequencies, evaluated again at every step of
// the enforcement; what it decides does not hang on the last bit.
void response_at(const Macromodel& model, double omega, Complex* y) {
  const int positions = model.port_count * model.port_count;
  for (int m = 0; m < positions; ++m) y[m] = {0.0, 0.0};
  const Complex s = {0.0, omega};
  auto add = [y, positions](const Complex* r, Complex factor) {
    for (int m = 0; m < positions; ++m) {
      y[m].re += r[m].re * factor.re - r[m].im * factor.im;
      y[m].im += r[m].re * factor.im + r[m].im * factor.re;
    }
  };
  for (int p = 1; p <= model.lp.count; ++p) {
    add(model.lp.residues[p] + 1, reciprocal(s - model.lp.poles[p]));
  }
  for (int p = 1; p < model.bp.count; p += 2) {
    const Complex a = reciprocal(s - model.bp.poles[p]);
    const Complex b = reciprocal(s - model.bp.poles[p + 1]);
    const Complex u = a + b;
    const Complex v = {b.im - a.im, a.re - b.re};  // j(a − b)
    const Complex* r = model.bp.residues[p] + 1;
    for (int m = 0; m < positions; ++m) {
      y[m].re += r[m].re * u.re + r[m].im * v.re;
      y[m].im += r[m].re * u.im + r[m].im * v.im;
    }
  }
  for (int p = 1; p <= model.hp.count; ++p) {
    add(model.hp.residues[p] + 1, s * reciprocal(s - model.hp.poles[p]));
  }
  // The constant and s-terms: D + jω·E, stored as D + j·E.
  for (int p = 1; p <= model.ap.count; ++p) {
    const Complex* r = model.ap.residues[p] + 1;
    for (int m = 0; m < positions; ++m) {
      y[m].re += r[m].re;
      y[m].im += omega * r[m].im;
    }
  }
}

Eigen::VectorXd eigenvalues_of(const ComplexDense& h) {
  if (!h.allFinite()) {
    return Eigen::VectorXd::Constant(h.rows(), std::numeric_limits<double>::quiet_NaN());
  }
  Eigen::SelfAdjointEigenSolver<ComplexDense> solver(h, Eigen::EigenvaluesOnly);
  return solver.eigenvalues();
}

// The extremes of H at every frequency of f (Hz), on all kernel threads.
std::vector<Extremes> hermitian_extremes(const Macromodel& model, const std::vector<double>& f) {
  const int N = model.port_count;
  const int count = static_cast<int>(f.size());
  std::vector<Extremes> result(f.size());
  if (N < 1 || count == 0) return result;
  const int chunks = (count + kChunk - 1) / kChunk;
  int poles = 1;
  for (int g = 0; g < 4; ++g) poles += model.group(g).count;
  const double work = kChunk * (10.0 * N * N * poles + 10.0 * N * N * N);
  parallel_for(chunks, work, [&](int chunk) {
    const int first = chunk * kChunk;
    const int size = std::min(kChunk, count - first);
    std::vector<Complex> y(static_cast<std::size_t>(N) * N);
    for (int k = 1; k <= size; ++k) {
      response_at(model, kTwoPi * f[first + k - 1], y.data());
      const Eigen::VectorXd values = eigenvalues_of(hermitian_part(y.data(), N));
      Extremes& e = result[first + k - 1];
      e.min = values(0);
      e.scale = std::max(std::abs(values(0)), std::abs(values(N - 1)));
    }
  });
  return result;
}

Extremes extremes_at(const Macromodel& model, double f_hz) {
  return hermitian_extremes(model, {f_hz}).front();
}

// ---- the model's numbers ----------------------------------------------------

int unstable_pole_count(const Macromodel& model) {
  int unstable = 0;
  for (int g = 0; g < 3; ++g) {
    const PoleGroup& group = model.group(g);
    for (int k = 1; k <= group.count; ++k) {
      if (!(group.poles[k].re < 0.0)) ++unstable;
    }
  }
  return unstable;
}

// The reference frequency (Hz) of the time scaling and of the grid: the
// highest data frequency, else the largest pole magnitude, else 1 Hz.
double reference_frequency(const Macromodel& model, const ComplexVector& frequencies, int nf) {
  double f_ref = 0.0;
  for (int k = 1; k <= nf; ++k) f_ref = std::max(f_ref, frequencies[k].im);
  if (f_ref > 0.0) return f_ref;
  for (int g = 0; g < 3; ++g) {
    const PoleGroup& group = model.group(g);
    for (int k = 1; k <= group.count; ++k) {
      f_ref = std::max(f_ref, std::hypot(group.poles[k].re, group.poles[k].im) / kTwoPi);
    }
  }
  return f_ref > 0.0 && std::isfinite(f_ref) ? f_ref : 1.0;
}

// ---- the grid-free test -----------------------------------------------------

struct StateSpace {
  int n = 0;
  DenseMatrix A, B, C, D, E;
};

StateSpace realise(const Macromodel& model, double w0) {
  const int N = model.port_count;
  const int pairs = model.bp.count / 2;
  StateSpace ss;
  ss.n = N * (model.lp.count + 2 * pairs + model.hp.count);
  ss.A = DenseMatrix::Zero(ss.n, ss.n);
  ss.B = DenseMatrix::Zero(ss.n, N);
  ss.C = DenseMatrix::Zero(N, ss.n);
  ss.D = DenseMatrix::Zero(N, N);
  ss.E = slope_matrix(model) * w0;
  const DenseMatrix identity = DenseMatrix::Identity(N, N);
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
  auto real_pole = [&](double a, const DenseMatrix& c) {
    ss.A.block(at, at, N, N) = a * identity;
    ss.B.block(at, 0, N, N) = identity;
    ss.C.block(0, at, N, N) = c;
    at += N;
  };
  for (int k = 1; k <= model.lp.count; ++k) {
    real_pole(model.lp.poles[k].re / w0, residue(model.lp, k, false) / w0);
  }
  for (int q = 1; q <= pairs; ++q) {
    const Complex p = model.bp.poles[2 * q - 1];
    const double alpha = p.re / w0;
    const double beta = p.im / w0;
    ss.A.block(at, at, N, N) = alpha * identity;
    ss.A.block(at, at + N, N, N) = beta * identity;
    ss.A.block(at + N, at, N, N) = -beta * identity;
    ss.A.block(at + N, at + N, N, N) = alpha * identity;
    ss.B.block(at, 0, N, N) = identity;
    ss.C.block(0, at, N, N) = 2.0 * residue(model.bp, 2 * q - 1, false) / w0;
    ss.C.block(0, at + N, N, N) = 2.0 * residue(model.bp, 2 * q - 1, true) / w0;
    at += 2 * N;
  }
  for (int k = 1; k <= model.hp.count; ++k) {
    const double h = model.hp.poles[k].re / w0;
    const DenseMatrix r = residue(model.hp, k, false);
    ss.D += r;
    real_pole(h, h * r);
  }
  for (int k = 1; k <= model.ap.count; ++k) ss.D += residue(model.ap, k, false);
  return ss;
}

// Candidate crossings (scaled ω) from eigenvalues λ = α/β.
void add_candidate(std::complex<double> lambda, std::vector<double>& candidates) {
  if (!std::isfinite(lambda.real()) || !std::isfinite(lambda.imag())) return;
  if (std::abs(lambda.real()) <= kAxisTolerance * std::abs(lambda)) {
    candidates.push_back(std::abs(lambda.imag()));
  }
}

// Whether det(A - λE) is not zero for every λ, tested at two points
// (a regular pencil is singular at its finitely many eigenvalues only). Eigen's QZ bounds its
// sweeps, but on a pencil whose E part (or the whole pencil) vanishes it chases zeros down the
// diagonal without end; a singular pencil (a direction in which H is zero at
// every frequency, say an open port) has no meaningful eigenvalues anyway, and
// the dense grid decides then.
bool regular_pencil(const DenseMatrix& a, const DenseMatrix& e) {
  if (a.isZero(0.0) || e.isZero(0.0)) return false;
  for (const double lambda : {0.6180339887498949, -1.4142135623730951}) {
    const Eigen::FullPivLU<DenseMatrix> lu(a - lambda * e);
    if (lu.rank() == a.rows()) return true;
  }
  return false;
}

// The crossing candidates in scaled frequency; false when the decomposition
// failed or the matrix is above its size limit (size and form are reported).
bool crossing_candidates(const StateSpace& ss, PassivityReport& report,
                         std::vector<double>& candidates) {
  const int n = ss.n;
  const int N = static_cast<int>(ss.D.rows());
  const DenseMatrix r0 = ss.D + ss.D.transpose();
  DenseMatrix e_hat = ss.E - ss.E.transpose();
  if (e_hat.cwiseAbs().maxCoeff() <= kAntisymmetricRounding * ss.E.cwiseAbs().maxCoeff()) {
    e_hat.setZero();
  }
  const Eigen::SelfAdjointEigenSolver<DenseMatrix> r0_eigen(r0, Eigen::EigenvaluesOnly);
  const Eigen::VectorXd r0_values = r0_eigen.eigenvalues();
  const double r0_scale = r0_values.cwiseAbs().maxCoeff();
  const bool hamiltonian =
      e_hat.isZero(0.0) && r0_values.cwiseAbs().minCoeff() > kR0Conditioning * r0_scale;

  DenseMatrix a_hat = DenseMatrix::Zero(2 * n, 2 * n);
  a_hat.topLeftCorner(n, n) = ss.A;
  a_hat.bottomRightCorner(n, n) = -ss.A.transpose();
  DenseMatrix b_hat(2 * n, N);
  b_hat << ss.B, ss.C.transpose();
  DenseMatrix c_hat(N, 2 * n);
  c_hat << ss.C, -ss.B.transpose();

  report.used_pencil = !hamiltonian;
  report.hamiltonian_size = hamiltonian ? 2 * n : 2 * n + N;
  if (report.hamiltonian_size > (hamiltonian ? kHamiltonianSizeLimit : kPencilSizeLimit)) {
    return false;
  }
  // Without poles H(ω) = R0 + jωÊ; with Ê = 0 it never changes, whatever R0
  // is (R0 = 0 too: an all-zero pencil, on which Eigen's QZ never returns).
  if (n == 0 && e_hat.isZero(0.0)) return true;
  if (hamiltonian) {
    const DenseMatrix m = a_hat - b_hat * r0.ldlt().solve(c_hat);
    if (!m.allFinite()) return false;
    Eigen::EigenSolver<DenseMatrix> solver(m, false);
    if (solver.info() != Eigen::Success) return false;
    for (const auto& lambda : solver.eigenvalues()) add_candidate(lambda, candidates);
    return true;
  }
  const int size = 2 * n + N;
  DenseMatrix a(size, size);
  a << a_hat, b_hat, -c_hat, -r0;
  DenseMatrix e = DenseMatrix::Zero(size, size);
  e.topLeftCorner(2 * n, 2 * n).setIdentity();
  e.bottomRightCorner(N, N) = e_hat;
  if (!a.allFinite() || !e.allFinite()) return false;
  if (!regular_pencil(a, e)) return false;
  Eigen::GeneralizedEigenSolver<DenseMatrix> solver(a, e, false);
  if (solver.info() != Eigen::Success) return false;
  for (int i = 0; i < size; ++i) {
    const double beta = solver.betas()(i);
    if (beta == 0.0) continue;  // an infinite eigenvalue
    add_candidate(solver.alphas()(i) / beta, candidates);
  }
  return true;
}

// The smallest eigenvalue inside [low, high] (Hz; high may be infinite): the
// smallest of kBandSamples samples, refined by golden-section steps between
// its neighbours. Returns the value and sets `where`.
double band_minimum(const Macromodel& model, double low, double high, double& where) {
  std::vector<double> f(kBandSamples);
  const bool unbounded = !std::isfinite(high);
  // An unbounded band is searched on a log scale over five decades.
  const double top = unbounded ? std::max(low, 1.0) * 1e5 : high;
  for (int i = 0; i < kBandSamples; ++i) {
    const double t = static_cast<double>(i) / (kBandSamples - 1);
    f[i] = unbounded ? std::max(low, 1.0) * std::pow(top / std::max(low, 1.0), t)
                     : low + (high - low) * t;
  }
  const std::vector<Extremes> e = hermitian_extremes(model, f);
  int best = 0;
  for (int i = 1; i < kBandSamples; ++i) {
    if (e[i].min < e[best].min) best = i;
  }
  double a = f[std::max(best - 1, 0)];
  double b = f[std::min(best + 1, kBandSamples - 1)];
  where = f[best];
  double value = e[best].min;
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double x1 = b - ratio * (b - a);
  double x2 = a + ratio * (b - a);
  double v1 = extremes_at(model, x1).min;
  double v2 = extremes_at(model, x2).min;
  for (int step = 0; step < kGoldenSteps && b - a > 1e-12 * b; ++step) {
    if (v1 < v2) {
      b = x2;
      x2 = x1;
      v2 = v1;
      x1 = b - ratio * (b - a);
      v1 = extremes_at(model, x1).min;
    } else {
      a = x1;
      x1 = x2;
      v1 = v2;
      x2 = a + ratio * (b - a);
      v2 = extremes_at(model, x2).min;
    }
  }
  if (v1 < value) {
    value = v1;
    where = x1;
  }
  if (v2 < value) {
    value = v2;
    where = x2;
  }
  return value;
}

void note_worst(PassivityReport& report, double value, double f_hz) {
  if (value < report.worst_eigenvalue || std::isnan(value)) {
    report.worst_eigenvalue = value;
    report.worst_frequency_hz = f_hz;
  }
}

// Runs the grid-free test; false when it could not run.
bool grid_free_test(const Macromodel& model, double f_ref, PassivityReport& report) {
  const double w0 = kTwoPi * f_ref;
  const StateSpace ss = realise(model, w0);
  std::vector<double> candidates;
  if (!crossing_candidates(ss, report, candidates)) return false;
  std::vector<double> edges = {0.0};
  for (const double w : candidates) edges.push_back(w * f_ref);  // scaled ω → Hz
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end(),
                          [](double x, double y) { return y - x <= 1e-12 * y; }),
              edges.end());
  std::vector<double> tests;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i)
    tests.push_back(0.5 * (edges[i] + edges[i + 1]));
  tests.push_back(edges.back() > 0.0 ? 2.0 * edges.back() : f_ref);
  const std::vector<Extremes> e = hermitian_extremes(model, tests);
  for (std::size_t i = 0; i < tests.size(); ++i) {
    note_worst(report, e[i].min, tests[i]);
    if (!is_negative(e[i], report.tolerance)) continue;
    const double low = edges[i];
    const double high = i + 1 < edges.size() ? edges[i + 1] : kInfinity;
    if (!report.bands.empty() && report.bands.back().high_hz == low) {
      report.bands.back().high_hz = high;
    } else {
      report.bands.push_back({low, high});
    }
  }
  for (const PassivityBand& band : report.bands) {
    double where = 0.0;
    const double value = band_minimum(model, band.low_hz, band.high_hz, where);
    note_worst(report, value, where);
  }
  return true;
}

// ---- the dense grid ---------------------------------------------------------

std::vector<double> grid_frequencies(const Macromodel& model, const ComplexVector& frequencies,
                                     int nf, double f_top) {
  std::vector<double> f;
  for (int k = 0; k <= kUniformPoints; ++k) f.push_back(f_top * k / kUniformPoints);
  double f_low = f_top / kGridSpan;
  for (int k = 1; k <= nf; ++k) {
    if (frequencies[k].im > 0.0) f_low = std::min(f_low, frequencies[k].im);
  }
  for (int g = 0; g < 3; ++g) {
    const PoleGroup& group = model.group(g);
    for (int k = 1; k <= group.count; ++k) {
      const Complex p = group.poles[k];
      const double magnitude = std::hypot(p.re, p.im) / kTwoPi;
      if (magnitude > 0.0 && std::isfinite(magnitude)) f_low = std::min(f_low, magnitude);
      if (g == 1) {
        // A resonance at |Im p|, half-width |Re p| (both rad/s).
        const double centre = std::abs(p.im) / kTwoPi;
        const double width = std::abs(p.re) / kTwoPi;
        for (const double c : kResonanceOffsets) f.push_back(centre + c * width);
      } else {
        // A real pole's corner.
        for (const double c : {0.5, 1.0, 2.0}) f.push_back(c * magnitude);
      }
    }
  }
  f_low /= kGridSpan;
  if (f_low > 0.0 && f_low < f_top) {
    for (int k = 0; k < kLogPoints; ++k) {
      f.push_back(f_low * std::pow(f_top / f_low, static_cast<double>(k) / (kLogPoints - 1)));
    }
  }
  std::erase_if(f, [](double x) { return !(x >= 0.0) || !std::isfinite(x); });
  std::sort(f.begin(), f.end());
  f.erase(std::unique(f.begin(), f.end()), f.end());
  return f;
}

void grid_test(const Macromodel& model, const ComplexVector& frequencies, int nf, double f_ref,
               PassivityReport& report) {
  report.grid_top_hz = kGridSpan * f_ref;
  const std::vector<double> f = grid_frequencies(model, frequencies, nf, report.grid_top_hz);
  const std::vector<Extremes> e = hermitian_extremes(model, f);
  report.grid_points = static_cast<int>(f.size());
  report.grid_worst_eigenvalue = kInfinity;
  double largest = 0.0;
  for (const Extremes& x : e) {
    if (std::isfinite(x.scale)) largest = std::max(largest, x.scale);
  }
  report.tolerance = kNegligibleViolation * largest;
  int negative = 0;
  bool in_band = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (e[i].min < report.grid_worst_eigenvalue || std::isnan(e[i].min)) {
      report.grid_worst_eigenvalue = e[i].min;
      report.grid_worst_frequency_hz = f[i];
    }
    const bool bad = is_negative(e[i], report.tolerance);
    if (bad) {
      ++negative;
      if (in_band) {
        report.grid_bands.back().high_hz = f[i];
      } else {
        report.grid_bands.push_back({f[i], f[i]});
      }
    }
    in_band = bad;
  }
  report.grid_share = f.empty() ? 0.0 : static_cast<double>(negative) / f.size();
  if (!f.empty()) note_worst(report, report.grid_worst_eigenvalue, report.grid_worst_frequency_hz);
}

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

std::string band_text(const PassivityBand& band) {
  if (!std::isfinite(band.high_hz)) return format("above %.6e Hz", band.low_hz);
  return format("%.6e to %.6e Hz", band.low_hz, band.high_hz);
}

}  // namespace

std::vector<double> hermitian_part_eigenvalues(const Macromodel& model, double f_hz) {
  const int N = model.port_count;
  if (N < 1) return {};
  ComplexVector frequency = fcvector(1, 1);
  frequency[1] = {0.0, f_hz};
  const ComplexMatrix response = model_response(model, frequency, 1);
  const Eigen::VectorXd values = eigenvalues_of(hermitian_part(response, 1, N));
  return {values.data(), values.data() + values.size()};
}

PassivityReport check_passivity(const Macromodel& model, const ComplexVector& frequencies, int nf,
                                PassivityTests tests) {
  PassivityReport report;
  const int N = model.port_count;
  if (N < 1) return report;
  report.worst_eigenvalue = kInfinity;
  report.unstable_poles = unstable_pole_count(model);

  const double f_ref = reference_frequency(model, frequencies, nf);
  grid_test(model, frequencies, nf, f_ref, report);

  const DenseMatrix e = slope_matrix(model);
  if (model.ap.count > 0) {
    const DenseMatrix symmetric = 0.5 * (e + e.transpose());
    const Eigen::SelfAdjointEigenSolver<DenseMatrix> solver(symmetric, Eigen::EigenvaluesOnly);
    const Eigen::VectorXd values = solver.eigenvalues();
    report.slope_min_eigenvalue = values(0);
    // Negative when its admittance at the grid's top frequency is beyond the
    // tolerance (and beyond rounding of E itself).
    const double at_top = kTwoPi * report.grid_top_hz;
    report.negative_slope = values(0) < -kNegativeFraction * values.cwiseAbs().maxCoeff() &&
                            values(0) * at_top < -report.tolerance;
  }
  // The grid-free test presumes a stable model (its intervals are those of
  // H on the axis, which an unstable pole does not change but a pole on the
  // axis makes undefined).
  // kGridFirst: the rest only for a model the grid and the s-term pass.
  const bool grid_passes =
      report.grid_bands.empty() && report.unstable_poles == 0 && !report.negative_slope;
  const bool full =
      tests == PassivityTests::kAll || (tests == PassivityTests::kGridFirst && grid_passes);
  report.grid_free = full && grid_free_test(model, f_ref, report);
  if (!report.grid_free) report.bands = report.grid_bands;

  const bool negative_found = !report.bands.empty() || !report.grid_bands.empty();
  report.passive = report.unstable_poles == 0 && !report.negative_slope && !negative_found;
  return report;
}

std::string passivity_verdict(const PassivityReport& report) {
  if (report.passive) return "passive";
  std::string reasons;
  auto add = [&reasons](const std::string& reason) {
    reasons += (reasons.empty() ? "" : "; ") + reason;
  };
  if (report.unstable_poles > 0) {
    add(std::to_string(report.unstable_poles) + " unstable pole" +
        (report.unstable_poles == 1 ? "" : "s"));
  }
  const std::vector<PassivityBand>& bands = report.bands.empty() ? report.grid_bands : report.bands;
  if (!bands.empty()) {
    add(std::to_string(bands.size()) + " negative band" + (bands.size() == 1 ? "" : "s") +
        format(", worst eigenvalue %.3e at %.4e Hz", report.worst_eigenvalue,
               report.worst_frequency_hz));
  }
  if (report.negative_slope) {
    add(format("negative s-term capacitance %.3e F", report.slope_min_eigenvalue));
  }
  return "not passive (" + reasons + ")";
}

std::string passivity_details(const PassivityReport& report) {
  std::string text = "Passivity: " + passivity_verdict(report) + "\n";
  if (report.grid_free) {
    text += std::string("  Grid-free test: ") +
            (report.used_pencil ? "Hamiltonian pencil" : "Hamiltonian matrix") + " of order " +
            std::to_string(report.hamiltonian_size) + "\n";
  } else if (report.hamiltonian_size > 0) {
    text += "  Grid-free test not run: order " + std::to_string(report.hamiltonian_size) +
            " is above the limit " +
            std::to_string(report.used_pencil ? kPencilSizeLimit : kHamiltonianSizeLimit) + "\n";
  }
  text += "  Dense grid: " + std::to_string(report.grid_points) +
          format(" points from 0 to %.4e Hz, smallest eigenvalue %.3e at %.4e Hz",
                 report.grid_top_hz, report.grid_worst_eigenvalue, report.grid_worst_frequency_hz) +
          format(", negative at %.2f %% of the points\n", 100.0 * report.grid_share);
  for (const PassivityBand& band : report.bands)
    text += "  Negative band: " + band_text(band) + "\n";
  return text;
}

}  // namespace tesk
