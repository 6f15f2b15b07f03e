#include "engine/scattering_passivity.h"

#include "engine/passivity_check.h"
#include "engine/residue_basis.h"
#include "kernels/extreme_eigenvalues.h"
#include "model/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include <Eigen/Dense>

namespace tesk {
namespace {

using cd = std::complex<double>;
using Vector = Eigen::VectorXd;
using Matrix = Eigen::MatrixXd;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Every violation is pushed this far below 1, so that the next sweep's finer
// look (a maximum between two of its points) and the rounding of a writer do
// not bring it back.
constexpr double kMargin = 1e-6;
// The sweep: points per data point inside the band (at most kBandPoints),
// log-spaced points above it to kTopFactor times the highest data frequency,
// and offsets around each pole's resonance in its half-widths.
constexpr int kPointsPerSample = 8;
constexpr int kBandPoints = 20000;
constexpr int kAbovePoints = 2000;
constexpr double kTopFactor = 100.0;
constexpr double kPoleOffsets[] = {-4.0, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 4.0};
// The cost's samples above the band (log-spaced to kTopFactor times the
// highest data frequency) and their total weight beside the band's.
constexpr int kOutOfBandSamples = 100;
constexpr double kOutOfBandShare = 0.1;
// Golden-section steps that place a violation's maximum between its grid
// neighbours.
constexpr int kRefineSteps = 30;

using Layout = ResidueLayout;

void apply_change(Macromodel& model, const Layout& layout, int m, const Vector& x) {
  int at = 0;
  for (int k = 1; k <= layout.lp; ++k, ++at) model.lp.residues[k][m].re += x(at);
  for (int q = 1; q <= layout.pairs; ++q, at += 2) {
    model.bp.residues[2 * q - 1][m] += Complex{x(at), x(at + 1)};
    model.bp.residues[2 * q][m] += Complex{x(at), -x(at + 1)};
  }
  for (int k = 1; k <= layout.hp; ++k, ++at) model.hp.residues[k][m].re += x(at);
  if (layout.constant) model.ap.residues[1][m].re += x(at);
}

Eigen::MatrixXcd s_at(const Macromodel& model, double f_hz) {
  const int N = model.port_count;
  Eigen::MatrixXcd s = Eigen::MatrixXcd::Zero(N, N);
  if (!std::isfinite(f_hz)) {
    for (int k = 1; k <= model.ap.count; ++k) {
      for (int m = 1; m <= N * N; ++m) s((m - 1) / N, (m - 1) % N) += model.ap.residues[k][m].re;
    }
    for (int k = 1; k <= model.hp.count; ++k) {
      for (int m = 1; m <= N * N; ++m) {
        const Complex r = model.hp.residues[k][m];
        s((m - 1) / N, (m - 1) % N) += cd(r.re, r.im);
      }
    }
    return s;
  }
  ComplexVector f = fcvector(1, 1);
  f[1] = {0.0, f_hz};
  const ComplexMatrix response = model_response(model, f, 1);
  for (int m = 1; m <= N * N; ++m) {
    s((m - 1) / N, (m - 1) % N) = cd(response[1][m].re, response[1][m].im);
  }
  return s;
}

double sigma_at(const Macromodel& model, double f_hz) {
  return largest_singular_value(s_at(model, f_hz));
}

double highest(const ComplexVector& frequencies, int nf) {
  double top = 0.0;
  for (int k = 1; k <= nf; ++k) top = std::max(top, frequencies[k].im);
  return top;
}

std::vector<double> sweep_points(const Macromodel& model, const ComplexVector& frequencies,
                                 int nf) {
  double top = highest(frequencies, nf);
  for (int k = 1; k <= model.bp.count; ++k) {
    top = std::max(top, std::abs(model.bp.poles[k].im) / kTwoPi);
  }
  if (!(top > 0.0)) top = 1.0;
  std::vector<double> f;
  const int band = std::clamp(kPointsPerSample * std::max(nf, 1), 200, kBandPoints);
  for (int i = 0; i <= band; ++i) f.push_back(top * i / band);
  for (int i = 1; i <= kAbovePoints; ++i) {
    f.push_back(top * std::pow(kTopFactor, static_cast<double>(i) / kAbovePoints));
  }
  for (int k = 1; k <= model.bp.count; k += 2) {
    const double centre = std::abs(model.bp.poles[k].im) / kTwoPi;
    const double half_width = std::abs(model.bp.poles[k].re) / kTwoPi;
    for (double t : kPoleOffsets) {
      const double at = centre + t * half_width;
      if (at >= 0.0) f.push_back(at);
    }
  }
  std::sort(f.begin(), f.end());
  f.erase(std::unique(f.begin(), f.end()), f.end());
  return f;
}

struct Violation {
  double f_hz = 0.0;  // infinity for S(∞)
  double sigma = 0.0;
};

// The sweep, and the local maxima above `threshold` (placed between their
// neighbours by golden-section search).
BoundedRealSweep sweep(const Macromodel& model, const ComplexVector& frequencies, int nf,
                       double threshold, std::vector<Violation>* violations) {
  BoundedRealSweep result;
  const int N = model.port_count;
  const std::vector<double> f = sweep_points(model, frequencies, nf);
  const int count = static_cast<int>(f.size());
  ComplexVector points = fcvector(1, count);
  for (int i = 0; i < count; ++i) points[i + 1] = {0.0, f[static_cast<std::size_t>(i)]};
  const ComplexMatrix response = model_response(model, points, count);
  std::vector<double> sigma(static_cast<std::size_t>(count));
  // Each point on its own: the same values on any thread count.
  constexpr int kChunk = 64;
  const int chunks = (count + kChunk - 1) / kChunk;
  parallel_for(chunks, kChunk * 40.0 * N * N * N, [&](int chunk) {
    Eigen::MatrixXcd s(N, N);
    for (int i = chunk * kChunk; i < std::min(count, (chunk + 1) * kChunk); ++i) {
      for (int m = 1; m <= N * N; ++m) {
        s((m - 1) / N, (m - 1) % N) = cd(response[i + 1][m].re, response[i + 1][m].im);
      }
      sigma[static_cast<std::size_t>(i)] = largest_singular_value(s);
    }
  });
  auto note = [&](double at, double value) {
    if (!(value <= result.worst)) {
      result.worst = value;
      result.worst_hz = at;
    }
    if (value > threshold) {
      ++result.violations;
      if (violations != nullptr) violations->push_back({at, value});
    }
  };
  for (int i = 0; i < count; ++i) {
    const double here = sigma[static_cast<std::size_t>(i)];
    const double left = i > 0 ? sigma[static_cast<std::size_t>(i - 1)] : -1.0;
    const double right = i + 1 < count ? sigma[static_cast<std::size_t>(i + 1)] : -1.0;
    if (!(here >= left && here >= right)) {
      if (here > result.worst) {
        result.worst = here;
        result.worst_hz = f[static_cast<std::size_t>(i)];
      }
      continue;
    }
    // A local maximum: the true one lies between the neighbours.
    double a = f[static_cast<std::size_t>(i > 0 ? i - 1 : i)];
    double b = f[static_cast<std::size_t>(i + 1 < count ? i + 1 : i)];
    double best_f = f[static_cast<std::size_t>(i)];
    double best = here;
    if (here > threshold && b > a) {
      const double g = 0.5 * (std::sqrt(5.0) - 1.0);
      double c = b - g * (b - a);
      double d = a + g * (b - a);
      double fc = sigma_at(model, c);
      double fd = sigma_at(model, d);
      for (int step = 0; step < kRefineSteps; ++step) {
        if (fc > fd) {
          b = d;
          d = c;
          fd = fc;
          c = b - g * (b - a);
          fc = sigma_at(model, c);
        } else {
          a = c;
          c = d;
          fc = fd;
          d = a + g * (b - a);
          fd = sigma_at(model, d);
        }
      }
      if (std::max(fc, fd) > best) {
        best = std::max(fc, fd);
        best_f = fc > fd ? c : d;
      }
    }
    note(best_f, best);
  }
  note(kInfinity, sigma_at(model, kInfinity));
  return result;
}

// maximise bᵀμ − ½μᵀMμ over μ >= 0 by projected Gauss–Seidel sweeps.
Vector solve_dual(const Matrix& m, const Vector& b) {
  const int c = static_cast<int>(b.size());
  Vector mu = Vector::Zero(c);
  for (int sweep_index = 0; sweep_index < 2000; ++sweep_index) {
    double largest_change = 0.0;
    for (int i = 0; i < c; ++i) {
      if (!(m(i, i) > 0.0)) continue;
      const double updated = std::max(0.0, mu(i) + (b(i) - m.row(i).dot(mu)) / m(i, i));
      largest_change = std::max(largest_change, std::abs(updated - mu(i)));
      mu(i) = updated;
    }
    if (largest_change <= 1e-14 * std::max(1.0, mu.cwiseAbs().maxCoeff())) break;
  }
  return mu;
}

// One linearised step at the violations; false when nothing could be solved.
bool step(Macromodel& model, const Layout& layout, const ComplexVector& frequencies, int nf,
          const std::vector<Violation>& violations) {
  const int N = model.port_count;
  const int P = layout.size();
  const int C = static_cast<int>(violations.size());
  if (P == 0 || C == 0) return false;
  // The in-band cost Q = Σ Re φ·Re φᵀ + Im φ·Im φᵀ, scaled to a unit
  // diagonal (a pole's basis is about 1/|p|, the constant's 1) with a small
  // ridge.
  Matrix q = Matrix::Zero(P, P);
  auto add_sample = [&](double f_hz, double weight) {
    const Eigen::VectorXcd phi = residue_basis(model, layout, f_hz);
    const Vector re = phi.real();
    const Vector im = phi.imag();
    q.noalias() += weight * (re * re.transpose() + im * im.transpose());
  };
  for (int k = 1; k <= nf; ++k) add_sample(frequencies[k].im, 1.0);
  // Outside the band the model may change, but not for free: a change there
  // that the in-band cost does not see turns into the next violation.
  const double top = std::max(highest(frequencies, nf), 1.0);
  const double outside = kOutOfBandShare * std::max(nf, 1) / kOutOfBandSamples;
  for (int i = 1; i <= kOutOfBandSamples; ++i) {
    add_sample(top * std::pow(kTopFactor, static_cast<double>(i) / kOutOfBandSamples), outside);
  }
  add_sample(kInfinity, outside);
  Vector scale(P);
  for (int i = 0; i < P; ++i) scale(i) = q(i, i) > 0.0 ? 1.0 / std::sqrt(q(i, i)) : 1.0;
  Matrix scaled = scale.asDiagonal() * q * scale.asDiagonal();
  scaled.diagonal().array() += 1e-10;
  const Eigen::LDLT<Matrix> factor(scaled);
  auto q_solve = [&](const Matrix& rhs) -> Matrix {
    return scale.asDiagonal() * factor.solve(scale.asDiagonal() * rhs);
  };
  Matrix r_phi(P, C);
  Matrix i_phi(P, C);
  Matrix r_w(N * N, C);  // Re(conj(u_i)·v_j) per position and constraint
  Matrix i_w(N * N, C);
  Vector b(C);
  for (int c = 0; c < C; ++c) {
    const Violation& v = violations[static_cast<std::size_t>(c)];
    const Eigen::VectorXcd phi = residue_basis(model, layout, v.f_hz);
    r_phi.col(c) = phi.real();
    i_phi.col(c) = phi.imag();
    const Eigen::JacobiSVD<Eigen::MatrixXcd> svd(s_at(model, v.f_hz),
                                                 Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::VectorXcd u = svd.matrixU().col(0);
    const Eigen::VectorXcd w = svd.matrixV().col(0);
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const cd weight = std::conj(u(i)) * w(j);
        r_w(i * N + j, c) = weight.real();
        i_w(i * N + j, c) = weight.imag();
      }
    }
    // Required fall of σ: to 1 − margin.
    b(c) = svd.singularValues()(0) - (1.0 - kMargin);
  }
  // Constraint c: −Σ_m (Re w·Re φ − Im w·Im φ)ᵀ·x_m >= b_c.
  const Matrix z = q_solve(r_phi);  // Q⁻¹·Re φ
  const Matrix y = q_solve(i_phi);  // Q⁻¹·Im φ
  const Matrix rr = r_phi.transpose() * z;
  const Matrix ri = r_phi.transpose() * y;
  const Matrix ir = i_phi.transpose() * z;
  const Matrix ii = i_phi.transpose() * y;
  Matrix m = Matrix::Zero(C, C);
  for (int p = 0; p < N * N; ++p) {
    const Vector rw = r_w.row(p).transpose();
    const Vector iw = i_w.row(p).transpose();
    m += (rw * rw.transpose()).cwiseProduct(rr) - (rw * iw.transpose()).cwiseProduct(ri) -
         (iw * rw.transpose()).cwiseProduct(ir) + (iw * iw.transpose()).cwiseProduct(ii);
  }
  const double mean_diagonal = m.trace() / C;
  m.diagonal().array() += 1e-12 * (mean_diagonal > 0.0 ? mean_diagonal : 1.0);
  const Vector mu = solve_dual(m, b);
  if (!mu.allFinite() || mu.isZero(0.0)) return false;
  for (int p = 0; p < N * N; ++p) {
    const Vector rw = r_w.row(p).transpose().cwiseProduct(mu);
    const Vector iw = i_w.row(p).transpose().cwiseProduct(mu);
    const Vector x = -(z * rw - y * iw);
    if (!x.allFinite()) return false;
    apply_change(model, layout, p + 1, x);
  }
  return true;
}

}  // namespace

BoundedRealSweep sweep_bounded_real(const Macromodel& s_model, const ComplexVector& frequencies,
                                    int nf) {
  return sweep(s_model, frequencies, nf, 1.0, nullptr);
}

BoundedRealEnforcement make_bounded_real(Macromodel& s_model, const ComplexVector& frequencies,
                                         int nf, const BoundedRealSettings& settings) {
  BoundedRealEnforcement result;
  result.before = check_bounded_real(s_model, frequencies, nf, PassivityTests::kGridFirst);
  result.after = result.before;
  if (result.before.passive) return result;
  // Residues cannot move a pole into the left half-plane; nor is an
  // unfinished proof a violation to push against.
  if (result.before.unstable_poles > 0 || !result.before.unproven.empty()) return result;
  Macromodel original;
  original.port_count = s_model.port_count;
  for (int g = 0; g < 4; ++g) copy_group(s_model.port_count, s_model.group(g), original.group(g));
  const Layout layout = residue_layout_of(s_model);
  for (int t = 1; t <= settings.max_iterations; ++t) {
    // The sweep's local maxima, and the worst point of every band the exact
    // test found: a band can be far narrower than the sweep's spacing.
    std::vector<Violation> violations;
    sweep(s_model, frequencies, nf, 1.0 - 0.5 * kMargin, &violations);
    for (const auto* bands : {&result.after.bands, &result.after.grid_bands}) {
      for (const PassivityBand& band : *bands) {
        const double at = std::isfinite(band.high_hz) ? band.worst_hz : kInfinity;
        violations.push_back({at, sigma_at(s_model, at)});
      }
    }
    if (!step(s_model, layout, frequencies, nf, violations)) break;
    result.changed = true;
    result.iterations = t;
    if (settings.stop && settings.stop(s_model)) {
      result.stopped = true;
      break;
    }
    // The grid first: a violation it finds is real and costs no exact test;
    // only a model it finds passive is put to the proof.
    result.after = check_bounded_real(s_model, frequencies, nf, PassivityTests::kGridFirst);
    if (result.after.passive || !result.after.unproven.empty()) break;
  }
  result.passive = result.after.passive;
  if (!result.passive && result.changed) {
    // As the admittance enforcement does: a model that could not be made
    // passive is given back as it came.
    for (int g = 0; g < 4; ++g) {
      copy_group(s_model.port_count, original.group(g), s_model.group(g));
    }
    result.changed = false;
    result.after = result.before;
  }
  return result;
}

double largest_data_singular_value(int N, const ComplexMatrix& s_data, int nf) {
  double largest = 0.0;
  Eigen::MatrixXcd s(N, N);
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      s((m - 1) / N, (m - 1) % N) = cd(s_data[k][m].re, s_data[k][m].im);
    }
    largest = std::max(largest, largest_singular_value(s));
  }
  return largest;
}

}  // namespace tesk
