// Passivity enforcement by iterative residue perturbation.
//
// The unknowns. The change is symmetric, ΔY_ab = ΔY_ba, so a reciprocal model
// stays reciprocal and the change of the Hermitian part is real:
// ΔH(ω) = ΔY + ΔYᴴ = 2·Re ΔY(jω). For each port pair e = (a, b), a <= b, the
// change is a real vector x_e of P numbers, one per real parameter that can
// move without moving a pole:
//   low-pass pole p, residue r:   r += x         basis φ(s) = 1/(s − p)
//   band-pass pair p, p̄:         r += xr + j·xi, r̄ follows
//                                 basis 1/(s−p) + 1/(s−p̄) and j/(s−p) − j/(s−p̄)
//   high-pass pole h:             r += x         basis s/(s − h)
//   all-pass constant D:          D += x         basis 1
// so that ΔY_ab(s) = φ(s)ᵀ·x_e.
//
// The cost is the change of the response at the data frequencies, every
// sample and position weighted alike (the relative RMS error's weighting):
//   Σ_k Σ_ab |ΔY_ab(s_k)|² = Σ_e c_e·x_eᵀ Q x_e,  Q = Re Σ_k φ̄(s_k) φ(s_k)ᵀ,
// c_e = 1 on the diagonal and 2 off it (two positions move). Q also gets a few
// samples above and below the band with a small weight and a tiny ridge: the
// parameters that the band hardly sees must not run away.
//
// The constraints. At a frequency s_i where H has an eigenvalue λ with unit
// eigenvector v, first-order perturbation gives
//   λ' = λ + vᴴ ΔH v = λ + Σ_e u_e·ψ_iᵀ x_e,  ψ_i = Re φ(s_i),
//   u_e = 2|v_a|² (a = b),  u_e = 4·Re(v̄_a v_b) (a < b),
// and we ask λ' >= margin. Frequencies come from the check's negative bands
// (several samples across each band; the worst points of the check) and are
// kept from one iteration to the next, so that a band lifted once is not
// pushed down again by the next change. The s → ∞ limit (only the constant
// and the high-pass residues remain) is one more sample.
//
// The quadratic programme
//   minimise ½ Σ_e c_e x_eᵀ Q x_e  subject to  Σ_e u_{e,i} ψ_iᵀ x_e >= b_i
// has a dual in the constraint multipliers μ >= 0 alone:
//   x_e = (1/c_e)·Q⁻¹ Σ_i μ_i u_{e,i} ψ_i,
//   maximise bᵀμ − ½ μᵀ M μ,  M_ij = (Σ_e u_{e,i} u_{e,j} / c_e)·(ψ_iᵀ Q⁻¹ ψ_j).
// M is as small as the number of constraints (tens to a few hundred) however
// many ports the model has, so the dual is solved exactly by an active-set
// (Lawson–Hanson) loop with Eigen's LDLT, and x follows in O(N²·P·constraints).
// The smallest eigenvalue is a concave function of H, so the linear
// prediction is optimistic: the loop linearises again at the new model until
// the check proves it passive or the iteration limit is reached.
//
// The s-term. Its antisymmetric part and the negative eigenvalues of its
// symmetric part go before the first step (settle_slope). Lifting a negative
// capacitance moves every sample by jω·ΔE, a change no constraint asks for;
// when it does, the run is made twice, once with that move left as it is and
// once with its least-squares compensation by the residues and D at the data
// frequencies (compensate_slope_change), and the passive model nearer the
// fitted one in the band is kept. On Agilent_E5071B.s4p (a −23 fF capacitance)
// this takes the error after enforcement from 8.4e-3 to 7.8e-3 (4.0e-3 fitted).
//
// Where the rest of the cost comes from, on the shared measured 4-ports: from
// the constraints just above the data band, at high-Q poles the fit leaves
// there with residues that the band hardly sees (Agilent_E5071B: a pole at
// 5.02 GHz of Q 231 above the 4.5 GHz band, −1.5 S; splitter_4port: 4.27 GHz,
// Q 76, above 4 GHz). The first step's dual objective is 1.33e-3 for the
// splitter's constraints from 4 to 100 GHz, 3.4e-5 above 100 GHz (s → ∞
// included) and 7e-8 in the band. Sampled densely, the first linearised step
// alone already changes the band by 5.1e-3 (relative), against 5.4e-3 after
// the iterations: the cost is that of the poles, not of the iteration.
#include "engine/passivity_enforcement.h"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <vector>

#include "engine/residue_basis.h"
#include "engine/slope_term.h"
#include "kernels/extreme_eigenvalues.h"
#include "model/measures.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

using cd = std::complex<double>;
using DenseMatrix = Eigen::MatrixXd;
using DenseVector = Eigen::VectorXd;
using ComplexDense = Eigen::MatrixXcd;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Constraints ask for this multiple of the margin: the linear prediction
// overshoots, so aim a little higher than the margin itself.
constexpr double kTargetFactor = 2.0;
// Eigenvalues below this fraction of H's largest eigenvalue magnitude at a
// sampled frequency become constraints even when they are fine now: they are
// the ones a change could push below zero.
constexpr double kWatchFraction = 1e-3;
// Samples across a finite negative band, and log-spaced decades above the
// start of an unbounded one.
constexpr int kBandSamples = 9;
constexpr int kUnboundedDecades = 4;
// Out-of-band samples of the cost: log-spaced over these decades beyond each
// end of the data band, with this share of the in-band weight in total.
constexpr int kOutOfBandSamples = 24;
constexpr double kOutOfBandDecades = 3.0;
// Three weights are tried in turn (see run_attempts), each but the last for
// at most kLightIterations iterations.
//
// The light attempt measures the change at an out-of-band sample relative to
// the model's own size there (see OutOfBandScale). Fitted to a narrow band far
// from DC, a model can be a thousand times larger outside the band than in it
// (ring_slot.s2p, 75 to 110 GHz: a pair at 1.8 GHz peaking at 44 S against
// 0.02 S in the band); an absolute weight then pins those huge responses and
// pays for it in the band: its fits of orders 6 to 16 (2e-7 to 3e-5 of
// relative error) came out of enforcement at 5e-5 to 1.3e-2 (order 6: from
// 2.0e-6 to 1.3e-3), and with the relative light weight at 1.0e-5 to 6.7e-5
// (order 6: 1.7e-5). The two heavier attempts stay absolute: on the measured
// 4-ports the violations sit at high-Q poles just above the band, and there
// relative weights reach the same result in more iterations (Agilent_E5071B:
// 4.0e-3 fitted, 7.8e-3 after, 14 iterations against 16).
constexpr double kLightOutOfBandShare = 1e-5;
constexpr double kMiddleOutOfBandShare = 1e-3;
constexpr double kOutOfBandShare = 1e-2;
constexpr int kLightIterations = 8;
// An attempt stops when the worst eigenvalue falls below this multiple of
// the model's own worst one.
constexpr double kRunawayFactor = 10.0;
// The last attempt stops when the worst eigenvalue of its last kStallWindow
// iterations is not at least kStallFactor times nearer zero than the best
// before them. Attempts that converge do so steadily (Agilent_E5071B at
// orders 130 to 160: the worst eigenvalue falls by 2 to 10 times every 8
// iterations until it crosses zero after 12 to 22); those that cannot
// hover (a 4-port line of 1,000 points fitted with 128 poles: between −2.5
// and −5 S for 20 iterations; Agilent order 190: −0.3 to −0.16 S).
constexpr int kStallWindow = 8;
constexpr double kStallFactor = 0.5;
// Ridge of Q (scaled to a unit diagonal), and of the dual matrix M relative
// to its mean diagonal.
constexpr double kCostRidge = 1e-10;
constexpr double kDualRidge = 1e-12;
// The most sampled frequencies kept across iterations.
constexpr std::size_t kMaxSamples = 4000;

// Whether the worst eigenvalues of an attempt's iterations so far (below
// zero while the model is not passive) have stalled (see kStallWindow).
bool stalled(const std::vector<double>& worst) {
  const std::size_t n = worst.size();
  if (n <= static_cast<std::size_t>(kStallWindow)) return false;
  const auto split = worst.end() - kStallWindow;
  const double before = *std::max_element(worst.begin(), split);
  const double recent = *std::max_element(split, worst.end());
  return before < 0.0 && recent < kStallFactor * before;
}

// ---- parameters -------------------------------------------------------------

using Layout = ResidueLayout;

// Adds the change x_e (P numbers) to positions m1 and m2 (equal on the diagonal).
void apply_change(Macromodel& model, const Layout& layout, int m1, int m2, const DenseVector& x) {
  auto add = [m1, m2](ComplexMatrix& residues, int k, double re, double im) {
    residues[k][m1].re += re;
    residues[k][m1].im += im;
    if (m2 != m1) {
      residues[k][m2].re += re;
      residues[k][m2].im += im;
    }
  };
  int at = 0;
  for (int k = 1; k <= layout.lp; ++k, ++at) add(model.lp.residues, k, x(at), 0.0);
  for (int q = 1; q <= layout.pairs; ++q, at += 2) {
    add(model.bp.residues, 2 * q - 1, x(at), x(at + 1));
    add(model.bp.residues, 2 * q, x(at), -x(at + 1));
  }
  for (int k = 1; k <= layout.hp; ++k, ++at) add(model.hp.residues, k, x(at), 0.0);
  if (layout.constant) add(model.ap.residues, 1, x(at), 0.0);
}

// ---- the cost ---------------------------------------------------------------

void add_sample(DenseMatrix& q, const Eigen::VectorXcd& phi, double weight) {
  const DenseVector re = phi.real();
  const DenseVector im = phi.imag();
  q.noalias() += weight * (re * re.transpose() + im * im.transpose());
}

// How an out-of-band sample of the cost weighs a change: in siemens, as the
// band does, or relative to the model's response there, the weight divided
// by ‖Y(f)‖²_F / mean over the band of ‖Y‖²_F where that ratio exceeds 1 (a
// model no larger outside the band than in it is weighed as in kAbsolute).
enum class OutOfBandScale { kAbsolute, kRelative };

struct OutOfBandWeight {
  double share = kOutOfBandShare;  // of the in-band weight, over all samples
  OutOfBandScale scale = OutOfBandScale::kAbsolute;
};

// The mean of ‖Y‖²_F over the frequencies, from at most kSizeSamples of
// them picked evenly: a scale for the weights, not a measure, and the model's
// response at every sample of a large model costs as much as a step.
constexpr int kSizeSamples = 64;

double mean_squared_response(const Macromodel& model, const ComplexVector& frequencies, int nf) {
  if (nf < 1) return 0.0;
  const int stride = std::max(1, nf / kSizeSamples);
  const int count = (nf + stride - 1) / stride;
  ComplexVector picked = fcvector(1, count);
  for (int i = 0; i < count; ++i) picked[i + 1] = frequencies[1 + i * stride];
  const ComplexMatrix response = model_response(model, picked, count);
  const double norm = response_norm(model.port_count, response, count, 'M');
  return norm * norm / count;
}

// Q, scaled to a unit diagonal (its parameters differ by many orders of
// magnitude: a pole's basis is about 1/|p|, the constant's is 1) and
// factorised, with a ridge relative to each parameter's own weight.
struct CostFactor {
  DenseVector scale;  // Q = S⁻¹·Q̃·S⁻¹ with S = diag(scale)
  Eigen::LDLT<DenseMatrix> scaled;
  DenseMatrix solve(const DenseMatrix& rhs) const {
    return scale.asDiagonal() * scaled.solve(scale.asDiagonal() * rhs);
  }
};

CostFactor cost_factor(const Macromodel& model, const Layout& layout,
                       const ComplexVector& frequencies, int nf,
                       const OutOfBandWeight& out_of_band) {
  const int P = layout.size();
  DenseMatrix q = DenseMatrix::Zero(P, P);
  double f_low = kInfinity;
  double f_high = 0.0;
  for (int k = 1; k <= nf; ++k) {
    const double f = frequencies[k].im;
    add_sample(q, residue_basis(model, layout, f), 1.0);
    if (f > 0.0) f_low = std::min(f_low, f);
    f_high = std::max(f_high, f);
  }
  if (f_high > 0.0) {
    const double weight = out_of_band.share * std::max(nf, 1) / (2.0 * kOutOfBandSamples);
    const double band_size = out_of_band.scale == OutOfBandScale::kRelative
                                 ? mean_squared_response(model, frequencies, nf)
                                 : 0.0;
    auto add_out_of_band = [&](double f) {
      double w = weight;
      if (band_size > 0.0) {
        ComplexVector at = fcvector(1, 1);
        at[1] = {0.0, f};
        const double size = mean_squared_response(model, at, 1);
        if (size > band_size) w *= band_size / size;
      }
      add_sample(q, residue_basis(model, layout, f), w);
    };
    for (int k = 1; k <= kOutOfBandSamples; ++k) {
      const double t = kOutOfBandDecades * k / kOutOfBandSamples;
      add_out_of_band(f_high * std::pow(10.0, t));
      if (std::isfinite(f_low)) add_out_of_band(f_low * std::pow(10.0, -t));
    }
  }
  CostFactor factor;
  factor.scale.resize(P);
  for (int i = 0; i < P; ++i) {
    factor.scale(i) = q(i, i) > 0.0 ? 1.0 / std::sqrt(q(i, i)) : 1.0;
  }
  DenseMatrix scaled = factor.scale.asDiagonal() * q * factor.scale.asDiagonal();
  scaled.diagonal().array() += kCostRidge;
  factor.scaled.compute(scaled);
  return factor;
}

// ---- the constraints --------------------------------------------------------

struct Constraint {
  DenseVector psi;  // Re φ(s_i), P numbers
  DenseVector u;    // eigenvector weights, one per port pair
  double b = 0.0;   // required increase of the eigenvalue
};

// H(ω) at f (Hz; ∞: the limit).
ComplexDense hermitian_part_at(const Macromodel& model, double f_hz) {
  const int N = model.port_count;
  ComplexDense y = ComplexDense::Zero(N, N);
  if (std::isfinite(f_hz)) {
    ComplexVector frequency = fcvector(1, 1);
    frequency[1] = {0.0, f_hz};
    const ComplexMatrix response = model_response(model, frequency, 1);
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const Complex v = response[1][i * N + j + 1];
        y(i, j) = {v.re, v.im};
      }
    }
  } else {
    // Y(∞): the high-pass residues and the all-pass constants (the s-term's
    // symmetric part cancels in H; its antisymmetric part is left aside).
    for (int g : {2, 3}) {
      const PoleGroup& group = model.group(g);
      for (int k = 1; k <= group.count; ++k) {
        for (int i = 0; i < N; ++i) {
          for (int j = 0; j < N; ++j) y(i, j) += group.residues[k][i * N + j + 1].re;
        }
      }
    }
  }
  return y + y.adjoint();
}

void add_constraints_at(const Macromodel& model, const Layout& layout, double f_hz, double margin,
                        std::vector<Constraint>& constraints) {
  const int N = model.port_count;
  const ComplexDense h = hermitian_part_at(model, f_hz);
  if (!h.allFinite()) return;
  Eigen::SelfAdjointEigenSolver<ComplexDense> solver(h);
  if (solver.info() != Eigen::Success) return;
  const DenseVector values = solver.eigenvalues();
  const double scale = std::max(std::abs(values(0)), std::abs(values(N - 1)));
  const DenseVector psi = residue_basis(model, layout, f_hz).real();
  if (psi.isZero(0.0)) return;  // nothing can move H here
  for (int k = 0; k < N; ++k) {
    const double lambda = values(k);
    if (lambda >= std::max(kTargetFactor * margin, kWatchFraction * scale)) break;
    const Eigen::VectorXcd v = solver.eigenvectors().col(k);
    Constraint c;
    c.psi = psi;
    c.u.resize(N * (N + 1) / 2);
    int e = 0;
    for (int a = 0; a < N; ++a) {
      for (int b = a; b < N; ++b, ++e) {
        c.u(e) = a == b ? 2.0 * std::norm(v(a)) : 4.0 * (std::conj(v(a)) * v(b)).real();
      }
    }
    c.b = kTargetFactor * margin - lambda;
    constraints.push_back(std::move(c));
  }
}

// Frequencies to sample from one check: across every negative band, and the
// worst points.
void add_band_samples(const PassivityReport& report, std::vector<double>& samples) {
  auto add_band = [&samples](const PassivityBand& band) {
    if (!std::isfinite(band.high_hz)) {
      const double start = std::max(band.low_hz, 1.0);
      for (int k = 0; k <= 2 * kUnboundedDecades; ++k) {
        samples.push_back(start * std::pow(10.0, 0.5 * k));
      }
      samples.push_back(kInfinity);
      return;
    }
    if (band.high_hz <= band.low_hz) {
      samples.push_back(band.low_hz);
      return;
    }
    for (int k = 0; k < kBandSamples; ++k) {
      samples.push_back(band.low_hz + (band.high_hz - band.low_hz) * (k + 0.5) / kBandSamples);
    }
  };
  // Each band's worst point too: the exact test's bands can be far narrower
  // than the spacing of the samples across them.
  for (const PassivityBand& band : report.bands) {
    add_band(band);
    samples.push_back(band.worst_hz);
  }
  for (const PassivityBand& band : report.grid_bands) add_band(band);
  samples.push_back(report.worst_frequency_hz);
  samples.push_back(report.grid_worst_frequency_hz);
  std::sort(samples.begin(), samples.end());
  samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
  if (samples.size() > kMaxSamples) samples.erase(samples.begin() + kMaxSamples, samples.end());
}

// ---- the dual ---------------------------------------------------------------

// maximise bᵀμ − ½μᵀMμ over μ >= 0 by the Lawson–Hanson active-set loop:
// grow the free set by the multiplier of the largest gradient, solve the free
// block exactly, step back to the boundary while a free multiplier would turn
// negative.
DenseVector solve_dual(const DenseMatrix& m, const DenseVector& b) {
  const int c = static_cast<int>(b.size());
  DenseVector mu = DenseVector::Zero(c);
  std::vector<bool> free(c, false);
  const double tolerance = 1e-12 * std::max(b.cwiseAbs().maxCoeff(), 1e-300);
  auto solve_free = [&](DenseVector& z) {
    std::vector<int> index;
    for (int i = 0; i < c; ++i) {
      if (free[i]) index.push_back(i);
    }
    const int n = static_cast<int>(index.size());
    DenseMatrix block(n, n);
    DenseVector rhs(n);
    for (int i = 0; i < n; ++i) {
      rhs(i) = b(index[i]);
      for (int j = 0; j < n; ++j) block(i, j) = m(index[i], index[j]);
    }
    const DenseVector solution = block.ldlt().solve(rhs);
    z = DenseVector::Zero(c);
    for (int i = 0; i < n; ++i) z(index[i]) = solution(i);
  };
  for (int outer = 0; outer < 3 * c + 10; ++outer) {
    const DenseVector gradient = b - m * mu;
    int best = -1;
    for (int i = 0; i < c; ++i) {
      if (!free[i] && gradient(i) > tolerance && (best < 0 || gradient(i) > gradient(best))) {
        best = i;
      }
    }
    if (best < 0) break;
    free[best] = true;
    for (int inner = 0; inner < c + 1; ++inner) {
      DenseVector z;
      solve_free(z);
      double alpha = 1.0;
      bool feasible = true;
      for (int i = 0; i < c; ++i) {
        if (free[i] && z(i) <= 0.0) {
          feasible = false;
          alpha = std::min(alpha, mu(i) / (mu(i) - z(i)));
        }
      }
      if (feasible) {
        mu = z;
        break;
      }
      mu += alpha * (z - mu);
      for (int i = 0; i < c; ++i) {
        if (free[i] && mu(i) <= 1e-15 * std::max(1.0, mu.cwiseAbs().maxCoeff())) {
          free[i] = false;
          mu(i) = 0.0;
        }
      }
    }
  }
  return mu;
}

// One linearised step: the change of every port pair from the constraints.
// False when there was nothing to solve.
bool perturbation_step(Macromodel& model, const Layout& layout, const CostFactor& cost,
                       const std::vector<Constraint>& constraints) {
  const int N = model.port_count;
  const int c = static_cast<int>(constraints.size());
  if (c == 0) return false;
  const int P = layout.size();
  const int pairs = N * (N + 1) / 2;
  DenseMatrix psi(P, c);
  DenseMatrix u(pairs, c);
  DenseVector b(c);
  for (int i = 0; i < c; ++i) {
    psi.col(i) = constraints[i].psi;
    u.col(i) = constraints[i].u;
    b(i) = constraints[i].b;
  }
  DenseVector inverse_weight(pairs);
  int e = 0;
  for (int a = 0; a < N; ++a) {
    for (int bb = a; bb < N; ++bb, ++e) inverse_weight(e) = a == bb ? 1.0 : 0.5;
  }
  const DenseMatrix q_inverse_psi = cost.solve(psi);
  const DenseMatrix pair_part = u.transpose() * inverse_weight.asDiagonal() * u;
  DenseMatrix m = pair_part.cwiseProduct(psi.transpose() * q_inverse_psi);
  const double mean_diagonal = m.trace() / c;
  m.diagonal().array() += kDualRidge * (mean_diagonal > 0.0 ? mean_diagonal : 1.0);
  const DenseVector mu = solve_dual(m, b);
  if (!mu.allFinite() || mu.isZero(0.0)) return false;
  // x_e = (1/c_e)·Q⁻¹Ψ·(μ ∘ u_e)
  e = 0;
  for (int a = 0; a < N; ++a) {
    for (int bb = a; bb < N; ++bb, ++e) {
      const DenseVector weights = mu.cwiseProduct(u.row(e).transpose());
      if (weights.isZero(0.0)) continue;
      const DenseVector x = inverse_weight(e) * (q_inverse_psi * weights);
      apply_change(model, layout, a * N + bb + 1, bb * N + a + 1, x);
    }
  }
  return true;
}

// Makes the s-term E a positive semi-definite symmetric matrix: its
// antisymmetric part is dropped (on the axis it adds jω(E − Eᵀ) to H, whose
// eigenvalues come in ± pairs growing with ω: a negative one without bound,
// however small E − Eᵀ is) and the negative eigenvalues of its symmetric part
// (a negative capacitance across the ports) are lifted to zero. The change
// goes to the first all-pass entry. Returns the symmetric part of the change
// of E (N×N, farad; zero without all-pass entries).
DenseMatrix settle_slope(Macromodel& model) {
  const int N = model.port_count;
  if (model.ap.count < 1) return DenseMatrix::Zero(N, N);
  const DenseMatrix e = slope_matrix(model);
  const DenseMatrix change = passive_slope(e) - e;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) model.ap.residues[1][i * N + j + 1].im += change(i, j);
  }
  return 0.5 * (change + change.transpose());
}

// Gives back in the band what settling the slope took: a symmetric change ΔE
// of the s-term moves every position by jω·ΔE_ab, which no constraint asks
// for. The residues and D take the least-squares compensation of it at the
// data frequencies, x_e = −ΔE_e·Q⁻¹w with w = Σ_k ω_k·Im φ(s_k) (the cross
// term of |φᵀx + jωΔE|² summed over the samples), with the same cost matrix
// as the enforcement steps, so that parameters the band hardly sees stay put.
// On a few points with a large negative capacitance this is most of the
// model's accuracy; the steps that follow repair whatever it makes negative.
void compensate_slope_change(Macromodel& model, const Layout& layout, const CostFactor& cost,
                             const ComplexVector& frequencies, int nf, const DenseMatrix& change) {
  const int N = model.port_count;
  if (nf < 1 || change.isZero(0.0)) return;
  DenseVector w = DenseVector::Zero(layout.size());
  for (int k = 1; k <= nf; ++k) {
    const double f = frequencies[k].im;
    w += kTwoPi * f * residue_basis(model, layout, f).imag();
  }
  const DenseVector unit = cost.solve(w);
  if (!unit.allFinite()) return;
  for (int a = 0; a < N; ++a) {
    for (int b = a; b < N; ++b) {
      if (change(a, b) == 0.0) continue;
      apply_change(model, layout, a * N + b + 1, b * N + a + 1, -change(a, b) * unit);
    }
  }
}

// Whether a change ΔE of the s-term moves the band by more than the check's
// tolerance (|ω·ΔE_ij| at the highest data frequency): a change at rounding
// level (a capacitance already settled by the fit, rebuilt from its
// eigenvalues) has nothing to give back, and a second run would repeat the
// first.
bool moves_the_band(const DenseMatrix& change, const ComplexVector& frequencies, int nf,
                    double tolerance) {
  double f_top = 0.0;
  for (int k = 1; k <= nf; ++k) f_top = std::max(f_top, frequencies[k].im);
  return change.size() > 0 && kTwoPi * f_top * change.cwiseAbs().maxCoeff() > tolerance;
}

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

}  // namespace

DataPassivity check_data_passivity(int N, const ComplexMatrix& data,
                                   const ComplexVector& frequencies, int nf) {
  DataPassivity result;
  if (N < 1 || nf < 1) return result;
  result.worst_eigenvalue = kInfinity;
  // Every frequency alone, in blocks of 16 over the cores (two N×N eigenvalue
  // problems each); then judged in frequency order, so the first of equal
  // worst eigenvalues names the frequency on any thread count.
  struct Point {
    bool finite = false;
    double smallest = 0.0;  // H's smallest eigenvalue
    double bound = 0.0;     // 2‖Y‖₂
  };
  std::vector<Point> points(static_cast<std::size_t>(nf));
  constexpr int kPointsPerBlock = 16;
  const int blocks = (nf + kPointsPerBlock - 1) / kPointsPerBlock;
  const double n = N;
  parallel_for(blocks, 40.0 * kPointsPerBlock * n * n * n, [&](int block) {
    const int last = std::min(nf, (block + 1) * kPointsPerBlock);
    for (int k = block * kPointsPerBlock + 1; k <= last; ++k) {
      ComplexDense y(N, N);
      for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
          const Complex v = data[k][i * N + j + 1];
          y(i, j) = {v.re, v.im};
        }
      }
      const ComplexDense h = y + y.adjoint();
      if (!h.allFinite()) continue;
      Point& point = points[static_cast<std::size_t>(k - 1)];
      point.finite = true;
      point.smallest = extreme_eigenvalues(h).lowest;
      // The scale is that of Y itself, 2‖Y‖₂, the bound of H's eigenvalues:
      // the data's noise is relative to Y, and of a lossless or low-loss
      // network H is nearly zero while Y is not, so H's own eigenvalues
      // would make its rounding look like gain. ‖Y‖₂² is the largest
      // eigenvalue of Y·Yᴴ.
      const ComplexDense gram = y * y.adjoint();
      point.bound = 2.0 * std::sqrt(std::max(extreme_eigenvalues(gram).highest, 0.0));
    }
  });
  for (int k = 1; k <= nf; ++k) {
    const Point& point = points[static_cast<std::size_t>(k - 1)];
    if (!point.finite) continue;
    result.largest_magnitude = std::max(result.largest_magnitude, point.bound);
    if (point.smallest < result.worst_eigenvalue) {
      result.worst_eigenvalue = point.smallest;
      result.worst_frequency_hz = frequencies[k].im;
    }
  }
  if (!std::isfinite(result.worst_eigenvalue)) result.worst_eigenvalue = 0.0;
  result.passive = result.worst_eigenvalue >= -kDataNoiseFraction * result.largest_magnitude;
  return result;
}

std::string data_passivity_text(const DataPassivity& data) {
  if (!data.passive) {
    return format("data not passive: worst eigenvalue %.3e at %.4e Hz", data.worst_eigenvalue,
                  data.worst_frequency_hz);
  }
  const double ratio =
      data.largest_magnitude > 0.0 ? data.worst_eigenvalue / data.largest_magnitude : 0.0;
  return format("passive (worst eigenvalue %.3e at %.4e Hz, %.1e of the largest)",
                data.worst_eigenvalue, data.worst_frequency_hz, ratio);
}

namespace {

void copy_model(const Macromodel& from, Macromodel& to) {
  to.port_count = from.port_count;
  for (int g = 0; g < 4; ++g) copy_group(from.port_count, from.group(g), to.group(g));
}

// Σ_k Σ_ab |Y_a(s_k) − Y_b(s_k)|² over the data frequencies: the change that
// the cost measures, also the part of it that settling the slope made.
double squared_change(const Macromodel& a, const Macromodel& b, const ComplexVector& frequencies,
                      int nf) {
  const ComplexMatrix ra = model_response(a, frequencies, nf);
  const ComplexMatrix rb = model_response(b, frequencies, nf);
  const int positions = a.port_count * a.port_count;
  double sum = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= positions; ++m) {
      const double re = ra[k][m].re - rb[k][m].re;
      const double im = ra[k][m].im - rb[k][m].im;
      sum += re * re + im * im;
    }
  }
  return sum;
}

enum class SlopeCompensation { kNone, kInBand };

// The attempts of make_passive from `start` into `model` (which holds `start`
// on entry): first a light out-of-band weight (the smallest change in the
// band, also when the violation lies outside it), with a short budget; if
// that does not prove the model passive, again from the start with heavier
// weights, which keep the change outside the band small and converge where
// the light one keeps finding new violations there. Writes outcome
// (kEnforced or kFailed), iterations and after; on kFailed `model` is left
// as the last attempt made it.
void run_attempts(Macromodel& model, const Macromodel& start, const ComplexVector& frequencies,
                  int nf, const EnforcementSettings& settings, double margin,
                  SlopeCompensation compensation, EnforcementResult& result) {
  const Layout layout = residue_layout_of(model);
  result.outcome = EnforcementOutcome::kFailed;
  result.iterations = 0;
  constexpr int kAttempts = 3;
  const OutOfBandWeight weights[kAttempts] = {{kLightOutOfBandShare, OutOfBandScale::kRelative},
                                              {kMiddleOutOfBandShare, OutOfBandScale::kAbsolute},
                                              {kOutOfBandShare, OutOfBandScale::kAbsolute}};
  for (int attempt = 0; attempt < kAttempts && result.outcome != EnforcementOutcome::kEnforced;
       ++attempt) {
    if (attempt > 0) copy_model(start, model);
    const int left = settings.max_iterations - result.iterations;
    const int budget = attempt + 1 < kAttempts ? std::min(kLightIterations, left) : left;
    const CostFactor cost = cost_factor(model, layout, frequencies, nf, weights[attempt]);
    std::vector<double> samples;
    std::vector<double> worst;
    PassivityReport report = result.before;
    for (int i = 0; i < budget; ++i) {
      ++result.iterations;
      const DenseMatrix slope_change = settle_slope(model);
      if (i == 0 && compensation == SlopeCompensation::kInBand) {
        compensate_slope_change(model, layout, cost, frequencies, nf, slope_change);
      }
      add_band_samples(report, samples);
      std::vector<Constraint> constraints;
      for (const double f : samples) add_constraints_at(model, layout, f, margin, constraints);
      if (layout.constant) add_constraints_at(model, layout, kInfinity, margin, constraints);
      const bool stepped = perturbation_step(model, layout, cost, constraints);
      // The grid alone between steps; a model it finds passive gets the
      // full check, whose bands (if any) lead the next step.
      report = check_passivity(model, frequencies, nf, PassivityTests::kGridFirst);
      if (report.passive) {
        result.outcome = EnforcementOutcome::kEnforced;
        break;
      }
      if (!stepped && !report.negative_slope) break;
      // A step that made the worst violation ten times deeper than the
      // model's own is running away (a direction the cost hardly sees).
      if (!(report.worst_eigenvalue >= kRunawayFactor * result.before.worst_eigenvalue)) break;
      worst.push_back(report.worst_eigenvalue);
      if (attempt + 1 == kAttempts && stalled(worst)) break;
    }
    result.after = report;
  }
}

}  // namespace

EnforcementResult make_passive(Macromodel& model, const ComplexVector& frequencies, int nf,
                               const EnforcementSettings& settings) {
  EnforcementResult result;
  // The grid first: a violation it finds needs no further proof, and the
  // full check (an eigenvalue problem of twice the state count, the larger
  // part of a check) is kept for a model the grid finds passive.
  result.before = check_passivity(model, frequencies, nf, PassivityTests::kGridFirst);
  result.after = result.before;
  if (result.before.passive) return result;
  if (result.before.unstable_poles > 0) {
    result.outcome = EnforcementOutcome::kUnstable;
    return result;
  }
  // The check's tolerance is 1e-9 of the largest eigenvalue magnitude on its
  // grid; the margin is taken from the first check's scale (later checks see
  // the same model within a small change).
  const double margin = settings.margin_fraction * result.before.tolerance / 1e-9;
  Macromodel start;
  copy_model(model, start);
  run_attempts(model, start, frequencies, nf, settings, margin, SlopeCompensation::kNone, result);
  // When settling the slope moves the response in the band (a negative
  // capacitance lifted), the run is made again with that move compensated by
  // the residues; the passive model nearer the fitted one in the band is kept
  // (the compensation can also cost more than it gives back, or run away when
  // the capacitance dominates the response).
  Macromodel settled;
  copy_model(start, settled);
  if (moves_the_band(settle_slope(settled), frequencies, nf, result.before.tolerance)) {
    Macromodel compensated;
    copy_model(start, compensated);
    EnforcementResult other = result;
    run_attempts(compensated, start, frequencies, nf, settings, margin, SlopeCompensation::kInBand,
                 other);
    const bool better = other.outcome == EnforcementOutcome::kEnforced &&
                        (result.outcome != EnforcementOutcome::kEnforced ||
                         squared_change(compensated, start, frequencies, nf) <
                             squared_change(model, start, frequencies, nf));
    if (better) {
      copy_model(compensated, model);
      result = other;
    }
  }
  if (result.outcome == EnforcementOutcome::kFailed) {
    // Nothing proven: the model goes back to what it was, so that what is
    // saved is the fit itself and the verdict names its violations.
    copy_model(start, model);
    result.after = result.before;
  }
  return result;
}

std::string enforcement_verdict(const EnforcementResult& result) {
  switch (result.outcome) {
    case EnforcementOutcome::kAlreadyPassive:
      return passivity_verdict(result.before);
    case EnforcementOutcome::kEnforced:
      return "passive (proven) after enforcement (" + std::to_string(result.iterations) +
             " iteration" + (result.iterations == 1 ? "" : "s") + ")";
    case EnforcementOutcome::kFailed: {
      // The model is back as it came: the verdict is the first check's, with
      // the attempt said first.
      const std::string verdict = passivity_verdict(result.after);
      const std::string attempt = " after " + std::to_string(result.iterations) + " iteration" +
                                  (result.iterations == 1 ? "" : "s") + " of enforcement";
      const std::size_t colon = verdict.find(':');
      if (colon == std::string::npos) return verdict + attempt;
      return verdict.substr(0, colon) + attempt + verdict.substr(colon);
    }
    case EnforcementOutcome::kUnstable:
      return passivity_verdict(result.before) + "; enforcement skipped (unstable poles)";
  }
  return passivity_verdict(result.after);
}

}  // namespace tesk
