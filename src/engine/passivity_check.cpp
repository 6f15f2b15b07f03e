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
// dimensionless and stay). Each block is then cut down to the rank r of its
// residue, R = U·Wᴴ (r states per real pole, 2r per pair; realise_blocks). Real poles carry real
// residues: the basis of the residue fit has no other kind, and the netlist realises only the real
// part.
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
#include "kernels/extreme_eigenvalues.h"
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

// The largest singular value of the N×N matrix y[0..N²−1].
double largest_singular_value_of(const Complex* y, int N) {
  ComplexDense s(N, N);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) s(i, j) = {y[i * N + j].re, y[i * N + j].im};
  }
  return largest_singular_value(s);
}

// The extremes of H at every frequency of f (Hz), on all kernel threads.
// For a scattering model (`scattering`), min is 1 − σmax(S) and scale 1.
std::vector<Extremes> hermitian_extremes(const Macromodel& model, const std::vector<double>& f,
                                         bool scattering) {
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
      Extremes& e = result[first + k - 1];
      if (scattering) {
        e.min = 1.0 - largest_singular_value_of(y.data(), N);
        e.scale = 1.0;
        continue;
      }
      // The two outer eigenvalues alone (a NaN in H gives NaN for both).
      const EigenvalueRange range = extreme_eigenvalues(hermitian_part(y.data(), N));
      e.min = range.lowest;
      e.scale = std::max(std::abs(range.lowest), std::abs(range.highest));
    }
  });
  return result;
}

Extremes extremes_at(const Macromodel& model, double f_hz, bool scattering) {
  return hermitian_extremes(model, {f_hz}, scattering).front();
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

// The smallest eigenvalue inside [low, high] (Hz; high may be infinite): the
// smallest of kBandSamples samples, refined by golden-section steps between
// its neighbours. Returns the value and sets `where`.
double band_minimum(const Macromodel& model, double low, double high, double& where,
                    bool scattering) {
  std::vector<double> f(kBandSamples);
  const bool unbounded = !std::isfinite(high);
  // An unbounded band is searched on a log scale over five decades.
  const double top = unbounded ? std::max(low, 1.0) * 1e5 : high;
  for (int i = 0; i < kBandSamples; ++i) {
    const double t = static_cast<double>(i) / (kBandSamples - 1);
    f[i] = unbounded ? std::max(low, 1.0) * std::pow(top / std::max(low, 1.0), t)
                     : low + (high - low) * t;
  }
  const std::vector<Extremes> e = hermitian_extremes(model, f, scattering);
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
  double v1 = extremes_at(model, x1, scattering).min;
  double v2 = extremes_at(model, x2, scattering).min;
  for (int step = 0; step < kGoldenSteps && b - a > 1e-12 * b; ++step) {
    if (v1 < v2) {
      b = x2;
      x2 = x1;
      v2 = v1;
      x1 = b - ratio * (b - a);
      v1 = extremes_at(model, x1, scattering).min;
    } else {
      a = x1;
      x1 = x2;
      v1 = v2;
      x2 = a + ratio * (b - a);
      v2 = extremes_at(model, x2, scattering).min;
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

// Runs the grid-free test; false when it could not complete (the reason is
// in report.unproven).
bool grid_free_test(const Macromodel& model, double f_ref, ExactRoute route,
                    PassivityReport& report) {
  const double w0 = kTwoPi * f_ref;
  const bool scattering = report.scattering;
  const CrossingSearch search =
      find_crossings(realise_blocks(model, w0),
                     scattering ? HamiltonianForm::kBoundedReal : HamiltonianForm::kPositiveReal,
                     report.tolerance, route);
  report.hamiltonian_size = search.size;
  report.used_pencil = search.used_pencil;
  report.structured = search.structured;
  report.swept = search.swept;
  report.sweep_points = search.points;
  report.shifts = search.shifts;
  if (!search.ok) {
    report.unproven = search.failure;
    return false;
  }
  std::vector<double> edges = {0.0};
  for (const double w : search.omegas) edges.push_back(w * f_ref);  // scaled ω → Hz
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end(),
                          [](double x, double y) { return y - x <= 1e-12 * y; }),
              edges.end());
  std::vector<double> tests;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i)
    tests.push_back(0.5 * (edges[i] + edges[i + 1]));
  tests.push_back(edges.back() > 0.0 ? 2.0 * edges.back() : f_ref);
  const std::vector<Extremes> e = hermitian_extremes(model, tests, scattering);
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
  for (PassivityBand& band : report.bands) {
    band.worst_value = band_minimum(model, band.low_hz, band.high_hz, band.worst_hz, scattering);
    note_worst(report, band.worst_value, band.worst_hz);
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
  const std::vector<Extremes> e = hermitian_extremes(model, f, report.scattering);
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
      if (!in_band) report.grid_bands.push_back({f[i], f[i], e[i].min, f[i]});
      PassivityBand& band = report.grid_bands.back();
      band.high_hz = f[i];
      if (e[i].min < band.worst_value || std::isnan(e[i].min)) {
        band.worst_value = e[i].min;
        band.worst_hz = f[i];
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

std::vector<double> passivity_curve_values(const Macromodel& model, const std::vector<double>& f_hz,
                                           bool scattering) {
  const std::vector<Extremes> extremes = hermitian_extremes(model, f_hz, scattering);
  std::vector<double> values(extremes.size());
  for (std::size_t k = 0; k < extremes.size(); ++k) {
    values[k] = scattering ? 1.0 - extremes[k].min : extremes[k].min;
  }
  return values;
}

namespace {

PassivityReport check(const Macromodel& model, const ComplexVector& frequencies, int nf,
                      PassivityTests tests, bool scattering, ExactRoute route) {
  PassivityReport report;
  report.scattering = scattering;
  const int N = model.port_count;
  if (N < 1) return report;
  report.worst_eigenvalue = kInfinity;
  report.unstable_poles = unstable_pole_count(model);

  const double f_ref = reference_frequency(model, frequencies, nf);
  grid_test(model, frequencies, nf, f_ref, report);

  const DenseMatrix e = slope_matrix(model);
  if (model.ap.count > 0 && scattering) {
    // S(jω) grows without bound with any s-term: not bounded-real.
    const double largest = e.cwiseAbs().maxCoeff();
    report.slope_min_eigenvalue = -largest;
    report.negative_slope = largest * kTwoPi * report.grid_top_hz > report.tolerance;
  } else if (model.ap.count > 0) {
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
  if (full) {
    report.grid_free = grid_free_test(model, f_ref, route, report);
  } else {
    report.unproven = "only the dense grid was run";
  }
  if (!report.grid_free) report.bands = report.grid_bands;

  const bool negative_found = !report.bands.empty() || !report.grid_bands.empty();
  const bool violation = report.unstable_poles > 0 || report.negative_slope || negative_found;
  report.passive = !violation && report.grid_free;
  if (violation || report.grid_free) report.unproven.clear();
  return report;
}

}  // namespace

PassivityReport check_passivity(const Macromodel& model, const ComplexVector& frequencies, int nf,
                                PassivityTests tests, ExactRoute route) {
  return check(model, frequencies, nf, tests, false, route);
}

PassivityReport check_bounded_real(const Macromodel& s_model, const ComplexVector& frequencies,
                                   int nf, PassivityTests tests, ExactRoute route) {
  return check(s_model, frequencies, nf, tests, true, route);
}

namespace {

// How many bands a verdict lists; the details list all.
constexpr std::size_t kVerdictBands = 3;

std::string band_with_worst(const PassivityReport& report, const PassivityBand& band) {
  const std::string worst =
      report.scattering
          ? format(" (worst: largest singular value %.9g at %.6e Hz)", 1.0 - band.worst_value,
                   band.worst_hz)
          : format(" (worst eigenvalue %.3e S at %.6e Hz)", band.worst_value, band.worst_hz);
  return band_text(band) + worst;
}

}  // namespace

std::string passivity_verdict(const PassivityReport& report) {
  if (report.passive) return "passive (proven)";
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
    std::string text =
        std::to_string(bands.size()) + (bands.size() == 1 ? " band" : " bands") +
        (report.scattering ? " with a singular value above one" : " with a negative eigenvalue");
    if (!report.grid_free || report.bands.empty()) text += " (grid points; edges approximate)";
    text += ": ";
    for (std::size_t i = 0; i < bands.size() && i < kVerdictBands; ++i) {
      text += (i > 0 ? ", " : "") + band_with_worst(report, bands[i]);
    }
    if (bands.size() > kVerdictBands) {
      text += ", and " + std::to_string(bands.size() - kVerdictBands) + " more";
    }
    add(text);
  }
  if (report.negative_slope) {
    add(report.scattering
            ? format("an s-term of %.3e s: S grows without bound", -report.slope_min_eigenvalue)
            : format("negative s-term capacitance %.3e F", report.slope_min_eigenvalue));
  }
  if (reasons.empty()) {
    return "passivity unproven: " + (report.unproven.empty() ? "no test ran" : report.unproven);
  }
  return "not passive: " + reasons;
}

std::string passivity_details(const PassivityReport& report) {
  std::string text = "Passivity: " + passivity_verdict(report) + "\n";
  const std::string kind = report.used_pencil ? "Hamiltonian pencil" : "Hamiltonian matrix";
  if (report.grid_free) {
    if (report.swept) {
      text += "  Exact test: certified frequency sweep at " + std::to_string(report.sweep_points) +
              " points (bounds of the change between them; Hamiltonian order " +
              std::to_string(report.hamiltonian_size) + ")\n";
    } else {
      text +=
          "  Exact test: " + kind + " of order " + std::to_string(report.hamiltonian_size) +
          (report.structured ? ", shift-and-invert Arnoldi at " + std::to_string(report.shifts) +
                                   " shifts covering every crossing frequency"
                             : ", dense eigenvalues") +
          "\n";
    }
  } else if (!report.unproven.empty()) {
    text += "  Exact test not completed: " + report.unproven + "\n";
  }
  text += "  Dense grid: " + std::to_string(report.grid_points) +
          format(" points from 0 to %.4e Hz, smallest value %.3e at %.4e Hz", report.grid_top_hz,
                 report.grid_worst_eigenvalue, report.grid_worst_frequency_hz) +
          // The share counts values below −tolerance only: rounding-level
          // negatives (a lossless model's 1 − σmax of −1e-12) are no violation.
          format(", below -%.1e (the tolerance) at %.2f %% of the points\n", report.tolerance,
                 100.0 * report.grid_share);
  for (const PassivityBand& band : report.bands) {
    text += "  Band: " + band_with_worst(report, band) + "\n";
  }
  return text;
}

}  // namespace tesk
