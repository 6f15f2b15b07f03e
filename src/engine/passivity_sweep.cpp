// The certified frequency sweep of the exact passivity test.
//
// The model in scaled time, G(s) = D + Σ_q R_q/(s − q) over every pole q
// (a pair's two members separately, R̄ at q̄), is either an admittance Y,
// tested through v(G) = λmin(G + Gᴴ), or a scattering matrix S, tested
// through v(G) = 1 − σmax(G). Both are concave functions of the matrix G and
// change by at most κ‖ΔG‖₂ when G does (Weyl's inequality), κ = 2 and 1.
//
// On the imaginary axis, with f_q(ω) = 1/(jω − q),
//   f_q(ω) − f_q(a)                 = −j(ω − a)·f_q(ω)·f_q(a),
//   f_q(ω) − f_q(a) − (ω − a)f_q'(a) = −(ω − a)²·f_q(ω)·f_q(a)²,
// so over [a, a + h], with δ_q the distance from q to that stretch of the
// axis and d_q = |ja − q|,
//   ‖G(ω) − G(a)‖                 ≤ h·Σ‖R_q‖/(d_q·δ_q)   =: h·s1,
//   ‖G(ω) − G(a) − (ω − a)G'(a)‖ ≤ h²·Σ‖R_q‖/(d_q²·δ_q) =: h²·s2.
// Lower bounds of v on [a, a + h]:
//   first order   v(ω) ≥ v(a) − κh·s1;
//   second order  v(ω) ≥ v(G(a) + tG'(a)) − κh²·s2, t = ω − a, and as
//                 t ↦ v(G(a) + tG'(a)) is concave its smallest value on
//                 [0, h] is at an end: v(ω) ≥ min(v(a), v(G(a) + hG'(a))) − κh²s2.
// Upper bounds: v(ω) ≤ v(a) + κh·s1, and v(G(a) + tG'(a)) ≤ v(a) + t·g with
// the supergradient g = vᴴ(G' + G'ᴴ)v for the eigenvector v of λmin (Y), or
// g = −Re(uᴴG'v) for the top singular pair (S), so v(ω) ≤ v(a) + max(0, hg) + κh²s2.
//
// The sweep walks [0, W] from point to point. At each point a it takes the
// longest step h (doubling after a success, halving after a failure) over
// which a lower bound stays above −tolerance or an upper bound below it; the
// value then does not cross the level −tolerance inside. When no step of at
// least 1e-10·a passes, the level is crossed within that step: its midpoint is
// a crossing. Beyond W the value is within κΣ‖R_q‖/(ω − max Im q) of v(D),
// which settles its side of the level: W = max Im q + κΣ‖R_q‖/|v(D) + tolerance|.
// The second-order bounds take a step across a point where the value touches
// the level in a number of steps that grows only with the logarithm of the
// gap, and approach a crossing at the rate of Newton's method; the first
// order spares the linearised eigenvalue problem where the margin is wide.
//
// An admittance's real pole −α whose residue R has a positive semidefinite
// symmetric part R₊ (the eigenvalues of (R + Rᵀ)/2 above zero, kept as
// R₊ = V·max(Λ, 0)·Vᵀ) adds R₊·2α/(ω² + α²) to G + Gᴴ: positive semidefinite
// and falling with ω ≥ 0, so on [a, a + h] it is at least its value at
// a + h. With H₋ the Hermitian part of the rest (every other term, and
// R − R₊ of these poles),
//   v(ω) ≥ λmin(H₋(ω) + P(a + h)) ≥ λmin(H(a) − P(a) + P(a + h)) − κh·s1₋,
// s1₋ the sum s1 over the rest. A conduction path's pole near DC (an
// interconnect's L/R corner, with a residue of thousands of siemens
// times its corner frequency) would otherwise hold the step to a tiny
// fraction of that corner across the whole low band, though it only lifts
// the value there.
//
// The stretch [0, W] is cut at fixed points (the poles' frequencies in equal
// shares) and the pieces are swept independently on the kernel threads: the
// crossings are the same for every thread count. Rounding in G, about 1e-16
// of its size, is far below any tolerance the check uses (1e-9 of H's scale).
#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "engine/passivity_hamiltonian.h"
#include "kernels/extreme_eigenvalues.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

using cplx = std::complex<double>;
using ComplexDense = Eigen::MatrixXcd;

// A crossing is bracketed to this fraction of its frequency ...
constexpr double kResolution = 1e-10;
// ... or of this scaled frequency near DC (1e-6 of the reference frequency).
constexpr double kResolutionFloor = 1e-6;
// Pieces of [0, W] swept independently.
constexpr int kPieces = 16;
// The sweep gives up (and the Arnoldi search takes over) after about this
// many floating-point operations of evaluations: a model lossless over a
// stretch of the axis keeps its value at the level and every step short.
constexpr double kBudgetFlops = 1e11;
// The search for the zero next to a crossing of the level: doublings of the
// resolution outwards (2^60 of it spans any frequency range), bisections.
constexpr int kOutwardSteps = 60;
constexpr int kBisections = 60;

struct Point {
  double value = 0.0;
  double slope = 0.0;  // the supergradient g
  ComplexDense g, dg;  // G(a), G'(a)
};

// 1/z and |jω − q| without the library's guards against overflow and
// infinities (hypot, the complex division's scaling), which took a fifth of
// a large model's sweep: poles and frequencies here are finite, of at most
// about 1e13 rad/s, so the squares stay far inside the double range.
std::complex<double> reciprocal(std::complex<double> z) {
  const double squared = z.real() * z.real() + z.imag() * z.imag();
  return {z.real() / squared, -z.imag() / squared};
}

double distance(double w, std::complex<double> q) {
  const double dw = w - q.imag();
  return std::sqrt(q.real() * q.real() + dw * dw);
}

class Sweep {
 public:
  Sweep(const PoleBlocks& b, HamiltonianForm form, double tolerance)
      : b_(b), scattering_(form == HamiltonianForm::kBoundedReal), tolerance_(tolerance) {
    kappa_ = scattering_ ? 1.0 : 2.0;
    for (std::size_t k = 0; k < b.real_poles.size(); ++k) {
      poles_.push_back({b.real_poles[k], 0.0});
      norms_.push_back(b.real_norm[k]);
      rest_norms_.push_back(scattering_ ? b.real_norm[k] : split_definite(k));
    }
    for (std::size_t q = 0; q < b.pair_alpha.size(); ++q) {
      for (const double sign : {1.0, -1.0}) {
        poles_.push_back({b.pair_alpha[q], sign * b.pair_beta[q]});
        norms_.push_back(b.pair_norm[q]);
        rest_norms_.push_back(b.pair_norm[q]);
      }
    }
  }

  // The value of G alone (no slope).
  double value_of(const ComplexDense& g) const {
    if (!g.allFinite()) return std::numeric_limits<double>::quiet_NaN();
    // The outer eigenvalue alone, by bisection on the tridiagonal form: as
    // accurate as the full solver's, at a fraction of its cost.
    if (scattering_) return 1.0 - largest_singular_value(g);
    return extreme_eigenvalues(g + g.adjoint()).lowest;
  }

  // G(ω) and G'(ω), the value and its supergradient.
  void evaluate(double w, Point& point) const {
    const int N = b_.N;
    point.g = b_.D.cast<cplx>();
    point.dg = ComplexDense::Zero(N, N);
    const cplx s(0.0, w);
    const cplx minus_j(0.0, -1.0);
    cplx* g = point.g.data();
    cplx* dg = point.dg.data();
    const int size = N * N;
    for (std::size_t k = 0; k < b_.real_poles.size(); ++k) {
      const cplx f = reciprocal(s - b_.real_poles[k]);
      const cplx df = minus_j * f * f;
      const double* r = b_.real_residue[k].data();
      for (int m = 0; m < size; ++m) {
        g[m] += r[m] * f;
        dg[m] += r[m] * df;
      }
    }
    for (std::size_t q = 0; q < b_.pair_alpha.size(); ++q) {
      // R·fa + R̄·fb = Re R·(fa + fb) + Im R·j(fa − fb).
      const cplx fa = reciprocal(s - cplx(b_.pair_alpha[q], b_.pair_beta[q]));
      const cplx fb = reciprocal(s - cplx(b_.pair_alpha[q], -b_.pair_beta[q]));
      const cplx dfa = minus_j * fa * fa;
      const cplx dfb = minus_j * fb * fb;
      const cplx u = fa + fb, v = cplx(0.0, 1.0) * (fa - fb);
      const cplx du = dfa + dfb, dv = cplx(0.0, 1.0) * (dfa - dfb);
      const double* rr = b_.pair_residue_re[q].data();
      const double* ri = b_.pair_residue_im[q].data();
      for (int m = 0; m < size; ++m) {
        g[m] += rr[m] * u + ri[m] * v;
        dg[m] += rr[m] * du + ri[m] * dv;
      }
    }
    if (!point.g.allFinite() || !point.dg.allFinite()) {
      point.value = std::numeric_limits<double>::quiet_NaN();
      point.slope = 0.0;
      return;
    }
    point.value = value_of(point.g);
    // The supergradient serves only the upper bounds, below the level; a
    // passive model's sweep never needs it, and the eigenvectors cost several
    // times the eigenvalues.
    point.slope = point.value < -tolerance_ ? supergradient(point) : 0.0;
  }

  // g at a point whose value is known: vᴴ(G' + G'ᴴ)v with v the eigenvector
  // of λmin (Y), or −Re(uᴴG'v) with the top singular pair (S).
  double supergradient(const Point& point) const {
    const int N = b_.N;
    if (scattering_) {
      const ComplexDense gram = point.g.adjoint() * point.g;
      const Eigen::SelfAdjointEigenSolver<ComplexDense> solver(gram);
      const double sigma = std::sqrt(std::max(solver.eigenvalues()(N - 1), 0.0));
      if (!(sigma > 0.0)) return std::numeric_limits<double>::infinity();  // no usable bound
      const Eigen::VectorXcd right = solver.eigenvectors().col(N - 1);
      const Eigen::VectorXcd left = point.g * right / sigma;
      return -(left.adjoint() * point.dg * right)(0, 0).real();
    }
    const ComplexDense h = point.g + point.g.adjoint();
    const Eigen::SelfAdjointEigenSolver<ComplexDense> solver(h);
    const Eigen::VectorXcd x = solver.eigenvectors().col(0);
    return 2.0 * (x.adjoint() * point.dg * x)(0, 0).real();
  }

  // s1 and s2 over [a, a + h], with the residue norms `norms`.
  void sums(double a, double h, const std::vector<double>& norms, double& s1, double& s2) const {
    s1 = 0.0;
    s2 = 0.0;
    for (std::size_t i = 0; i < poles_.size(); ++i) {
      const cplx q = poles_[i];
      const double d = distance(a, q);
      double delta;
      if (q.imag() >= a && q.imag() <= a + h) {
        delta = std::abs(q.real());
      } else {
        delta = std::min(d, distance(a + h, q));
      }
      s1 += norms[i] / (d * delta);
      s2 += norms[i] / (d * d * delta);
    }
  }

  // The lower bound of v on [a, a + h] with the definite parts held at
  // their value at a + h (see the top of the file).
  double lower_with_definite_parts(double a, double h, const Point& p) const {
    ComplexDense shifted = p.g + p.g.adjoint();
    for (const Definite& term : definite_) {
      const double alpha2 = term.alpha * term.alpha;
      const double drop =
          2.0 * term.alpha * (1.0 / (a * a + alpha2) - 1.0 / ((a + h) * (a + h) + alpha2));
      shifted -= (drop * term.positive).cast<cplx>();
    }
    double s1 = 0.0, s2 = 0.0;
    sums(a, h, rest_norms_, s1, s2);
    return extreme_eigenvalues(shifted).lowest - kappa_ * h * s1;
  }

  // Whether [a, a + h] is certified on one side of the level.
  bool certified(double a, double h, const Point& p) const {
    if (!(std::isfinite(p.value))) return false;
    double s1 = 0.0, s2 = 0.0;
    sums(a, h, norms_, s1, s2);
    const double level = -tolerance_;
    if (p.value > level) {
      if (p.value - kappa_ * h * s1 > level) return true;
      const double linear = value_of(p.g + h * p.dg);
      if (std::min(p.value, linear) - kappa_ * h * h * s2 > level) return true;
      return !definite_.empty() && lower_with_definite_parts(a, h, p) > level;
    }
    if (p.value < level) {
      if (p.value + kappa_ * h * s1 < level) return true;
      return p.value + std::max(0.0, h * p.slope) + kappa_ * h * h * s2 < level;
    }
    return false;
  }

  // Sweeps [low, high]; false when the budget ran out.
  bool sweep(double low, double high, long budget, std::vector<double>& crossings,
             long& evaluations) const {
    Point p;
    double a = low;
    double h = (high - low) / 64.0;
    while (a < high) {
      if (evaluations >= budget) return false;
      evaluate(a, p);
      ++evaluations;
      const double shortest = kResolution * std::max(a, kResolutionFloor);
      h = std::min(2.0 * h, high - a);
      for (;;) {
        if (certified(a, h, p)) {
          a = h >= high - a ? high : a + h;
          break;
        }
        if (h <= shortest) {
          crossings.push_back(a + 0.5 * h);
          a = h >= high - a ? high : a + h;
          break;
        }
        h = std::min(std::max(0.5 * h, shortest), high - a);
      }
    }
    return true;
  }

  // The value at w alone.
  double value_at(double w) const {
    Point p;
    evaluate(w, p);
    return p.value;
  }

  // A run of crossings of the level −tolerance [first, last] (consecutive
  // brackets; `low` and `high` are its neighbours) as the crossings reported:
  // when the value is above the level on one side and below on the other,
  // one crossing, moved to the zero of the value next to the run on the side
  // where it is above, so that a band's edges are those of H's eigenvalue
  // crossing zero (between the zero and the run the value is within the
  // tolerance: no violation either way); else (a dip or a bump narrower than
  // the resolution) both ends.
  void settle_run(double first, double last, double low, double high, std::vector<double>& out,
                  long& evaluations) const {
    const double step = kResolution * std::max(last, kResolutionFloor);
    const double below = std::max(first - step, 0.0);
    const double above = last + step;
    const double left = value_at(below);
    const double right = value_at(above);
    evaluations += 2;
    const double level = -tolerance_;
    if ((left > level) == (right > level)) {
      out.push_back(first);
      if (last > first) out.push_back(last);
      return;
    }
    const double direction = left > right ? -1.0 : 1.0;
    const double start = direction < 0.0 ? first : last;
    double inside = start;  // value below zero
    double outside = start;
    bool found = false;
    for (int k = 1; k <= kOutwardSteps; ++k) {
      const double x = start + direction * step * std::ldexp(1.0, k);
      if (x <= low || x >= high || x < 0.0) break;
      ++evaluations;
      if (value_at(x) >= 0.0) {
        outside = x;
        found = true;
        break;
      }
      inside = x;
    }
    if (!found) {
      out.push_back(start);
      return;
    }
    for (int k = 0; k < kBisections && std::abs(outside - inside) > step; ++k) {
      const double mid = 0.5 * (inside + outside);
      ++evaluations;
      (value_at(mid) >= 0.0 ? outside : inside) = mid;
    }
    out.push_back(0.5 * (inside + outside));
  }

  const std::vector<cplx>& poles() const { return poles_; }
  const std::vector<double>& norms() const { return norms_; }
  double kappa() const { return kappa_; }

 private:
  struct Definite {
    double alpha = 0.0;        // the pole is −α, α > 0 (scaled)
    Eigen::MatrixXd positive;  // R₊
  };

  // Splits real pole k's residue into R₊ (kept in definite_ when it is not
  // zero) and the rest; returns an upper bound of ‖R − R₊‖₂ (its Frobenius
  // norm).
  double split_definite(std::size_t k) {
    const double pole = b_.real_poles[k];
    const Eigen::MatrixXd& r = b_.real_residue[k];
    if (!(pole < 0.0) || !r.allFinite()) return b_.real_norm[k];
    const Eigen::MatrixXd symmetric = 0.5 * (r + r.transpose());
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(symmetric);
    const Eigen::VectorXd kept = solver.eigenvalues().cwiseMax(0.0);
    if (!(kept.maxCoeff() > 0.0)) return b_.real_norm[k];
    Definite term{-pole,
                  solver.eigenvectors() * kept.asDiagonal() * solver.eigenvectors().transpose()};
    const double rest = (r - term.positive).norm();
    definite_.push_back(std::move(term));
    return rest;
  }

  const PoleBlocks& b_;
  bool scattering_;
  double tolerance_;
  double kappa_ = 2.0;
  std::vector<cplx> poles_;
  std::vector<double> norms_;
  std::vector<double> rest_norms_;  // the same, with R − R₊ for the split real poles
  std::vector<Definite> definite_;  // positive-real tests only
};

}  // namespace

CrossingSearch find_crossings_sweep(const PoleBlocks& b, HamiltonianForm form, double tolerance) {
  CrossingSearch search;
  search.structured = true;
  search.swept = true;
  search.size = 2 * b.states();
  if (slope_enters(b, form)) {
    search.failure = "the s-term is not symmetric and the model is too large for the pencil form";
    return search;
  }
  const Sweep sweep(b, form, std::max(tolerance, 0.0));
  const int N = b.N;
  // The value at infinity and the bound beyond W.
  const double at_infinity = sweep.value_of(b.D.cast<cplx>());
  double total = 0.0;
  double top = 0.0;
  for (std::size_t i = 0; i < sweep.poles().size(); ++i) {
    total += sweep.norms()[i];
    top = std::max(top, std::abs(sweep.poles()[i].imag()));
  }
  const double gap = std::abs(at_infinity + std::max(tolerance, 0.0));
  const double w = top + 1.001 * sweep.kappa() * total / gap;
  search.omega_max = w;
  if (!std::isfinite(w) || !std::isfinite(at_infinity)) {
    search.failure = "the value at infinity sits at the level of the tolerance";
    return search;
  }
  if (sweep.poles().empty()) {
    search.ok = true;
    return search;
  }
  // The cuts: the poles' frequencies in equal shares.
  std::vector<double> frequencies;
  for (const cplx q : sweep.poles()) {
    if (q.imag() > 0.0 && q.imag() < w) frequencies.push_back(q.imag());
  }
  std::sort(frequencies.begin(), frequencies.end());
  std::vector<double> cuts = {0.0};
  const int count = static_cast<int>(frequencies.size());
  for (int i = 1; i < kPieces && count > 0; ++i) {
    const double x = frequencies[static_cast<std::size_t>(i * count / kPieces)];
    if (x > cuts.back()) cuts.push_back(x);
  }
  if (w > cuts.back()) cuts.push_back(w);
  const int pieces = static_cast<int>(cuts.size()) - 1;
  const double evaluation_flops =
      8.0 * N * N * static_cast<double>(sweep.poles().size()) + 40.0 * N * N * N;
  const long budget =
      static_cast<long>(kBudgetFlops / evaluation_flops / std::max(pieces, 1)) + 1000;
  std::vector<std::vector<double>> crossings(static_cast<std::size_t>(std::max(pieces, 0)));
  std::vector<long> evaluations(crossings.size(), 0);
  std::vector<char> finished(crossings.size(), 0);
  parallel_for(pieces, evaluation_flops * 200.0, [&](int i) {
    const std::size_t k = static_cast<std::size_t>(i);
    finished[k] = sweep.sweep(cuts[k], cuts[k + 1], budget, crossings[k], evaluations[k]) ? 1 : 0;
  });
  // Runs of consecutive brackets (at most a few resolutions apart), each
  // settled between its neighbouring runs.
  std::vector<double> all;
  for (const std::vector<double>& piece : crossings)
    all.insert(all.end(), piece.begin(), piece.end());
  std::vector<std::pair<double, double>> runs;
  for (const double c : all) {
    if (!runs.empty() &&
        c - runs.back().second <= 4.0 * kResolution * std::max(c, kResolutionFloor)) {
      runs.back().second = c;
    } else {
      runs.push_back({c, c});
    }
  }
  std::vector<std::vector<double>> settled(runs.size());
  std::vector<long> run_evaluations(runs.size(), 0);
  parallel_for(static_cast<int>(runs.size()), evaluation_flops * 100.0, [&](int i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const double low = k > 0 ? runs[k - 1].second : 0.0;
    const double high = k + 1 < runs.size() ? runs[k + 1].first : w;
    sweep.settle_run(runs[k].first, runs[k].second, low, high, settled[k], run_evaluations[k]);
  });
  for (std::size_t k = 0; k < runs.size(); ++k) {
    search.omegas.insert(search.omegas.end(), settled[k].begin(), settled[k].end());
    search.points += static_cast<int>(run_evaluations[k]);
  }
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    search.points += static_cast<int>(evaluations[k]);
    if (!finished[k] && search.failure.empty()) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "the frequency sweep did not settle %.6e to %.6e (scaled) within its budget",
                    cuts[k], cuts[k + 1]);
      search.failure = text;
    }
  }
  search.ok = search.failure.empty();
  return search;
}

}  // namespace tesk
