#include "kernels/scattering_domain.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include "kernels/parameter_conversion.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

using CMatrix = Eigen::MatrixXcd;

Complex from_std(std::complex<double> c) {
  return {c.real(), c.imag()};
}

// The real state-space form of an S model (see the header).
struct StateSpace {
  Eigen::MatrixXd a, b, c, d;
};

// Appends one real pole p with residue R (real part taken) or one pair
// p, p̄ with residue R: A = [σI ωI; −ωI σI], B = [2I; 0], C = [Re R, Im R]
// gives R/(s − p) + R̄/(s − p̄).
void add_real_pole(int N, double p, const Complex* residue, int& at, StateSpace& ss) {
  for (int i = 0; i < N; ++i) {
    ss.a(at + i, at + i) = p;
    ss.b(at + i, i) = 1.0;
    for (int r = 0; r < N; ++r) ss.c(r, at + i) = residue[r * N + i + 1].re;
  }
  at += N;
}

void add_pair(int N, Complex p, const Complex* residue, int& at, StateSpace& ss) {
  for (int i = 0; i < N; ++i) {
    ss.a(at + i, at + i) = p.re;
    ss.a(at + N + i, at + N + i) = p.re;
    ss.a(at + i, at + N + i) = p.im;
    ss.a(at + N + i, at + i) = -p.im;
    ss.b(at + i, i) = 2.0;
    for (int r = 0; r < N; ++r) {
      ss.c(r, at + i) = residue[r * N + i + 1].re;
      ss.c(r, at + N + i) = residue[r * N + i + 1].im;
    }
  }
  at += 2 * N;
}

// The pair's first member has the positive imaginary part (see macromodel.h).
bool state_space(const Macromodel& s, StateSpace& ss, std::string& why) {
  const int N = s.port_count;
  int states = N * (s.lp.count + s.hp.count) + N * s.bp.count;
  ss.a = Eigen::MatrixXd::Zero(states, states);
  ss.b = Eigen::MatrixXd::Zero(states, N);
  ss.c = Eigen::MatrixXd::Zero(N, states);
  ss.d = Eigen::MatrixXd::Zero(N, N);
  int at = 0;
  for (int k = 1; k <= s.lp.count; ++k)
    add_real_pole(N, s.lp.poles[k].re, s.lp.residues[k], at, ss);
  // R·s/(s − p) = R + R·p/(s − p); the high-pass poles are real.
  std::vector<Complex> scaled(static_cast<std::size_t>(N) * N + 1);
  for (int k = 1; k <= s.hp.count; ++k) {
    const double p = s.hp.poles[k].re;
    for (int m = 1; m <= N * N; ++m) {
      scaled[m] = p * s.hp.residues[k][m];
      ss.d((m - 1) / N, (m - 1) % N) += s.hp.residues[k][m].re;
    }
    add_real_pole(N, p, scaled.data(), at, ss);
  }
  for (int k = 1; k + 1 <= s.bp.count; k += 2) {
    add_pair(N, s.bp.poles[k], s.bp.residues[k], at, ss);
  }
  for (int k = 1; k <= s.ap.count; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      if (s.ap.residues[k][m].im != 0.0) {
        why = "the S model has an s-term (it grows without bound with frequency)";
        return false;
      }
      ss.d((m - 1) / N, (m - 1) % N) += s.ap.residues[k][m].re;
    }
  }
  return true;
}

// Newton steps that refine a zero of det(I + S) (see the conversion).
constexpr int kNewtonSteps = 3;
// Above this smallest singular value of I + S(λ), λ is no zero of det(I + S).
constexpr double kZeroSingularValue = 1e-6;
// An eigenvalue of the feedback matrix within this fraction of its largest
// entry of a pole of S is that pole (the eigenvalues are accurate to a small
// multiple of ε times that entry). A true zero of det(I + S) so near a pole
// would be a near-cancellation whose term the conversion's own check of the
// admittance form against S then finds missing.
constexpr double kSamePole = 1e-10;

std::complex<double> to_std(Complex c) {
  return {c.re, c.im};
}

// S(λ) and S'(λ) of the S model at a complex λ (rad/s): the constant, every
// low-pass and band-pass entry R/(λ − p) (both members of a pair are
// stored), the high-pass entries R·λ/(λ − p).
void response_at(const Macromodel& s, std::complex<double> at, CMatrix& value, CMatrix& slope) {
  const int N = s.port_count;
  value.setZero(N, N);
  slope.setZero(N, N);
  auto add = [&](const PoleGroup& group, bool high_pass) {
    for (int k = 1; k <= group.count; ++k) {
      const std::complex<double> p = to_std(group.poles[k]);
      const std::complex<double> inverse = 1.0 / (at - p);
      const std::complex<double> term = high_pass ? at * inverse : inverse;
      const std::complex<double> derivative =
          high_pass ? -p * inverse * inverse : -inverse * inverse;
      for (int m = 1; m <= N * N; ++m) {
        const std::complex<double> r = to_std(group.residues[k][m]);
        value((m - 1) / N, (m - 1) % N) += r * term;
        slope((m - 1) / N, (m - 1) % N) += r * derivative;
      }
    }
  };
  add(s.lp, false);
  add(s.bp, false);
  add(s.hp, true);
  for (int k = 1; k <= s.ap.count; ++k) {
    for (int m = 1; m <= N * N; ++m) value((m - 1) / N, (m - 1) % N) += s.ap.residues[k][m].re;
  }
}

void new_group(int N, int count, PoleGroup& group) {
  group = PoleGroup{};
  group.count = count;
  if (count == 0) return;
  group.poles = fcvector(1, count);
  group.residues = fcmatrix(1, count, 1, N * N);
}

}  // namespace

ComplexMatrix admittance_table_to_scattering(int N, const ComplexMatrix& y, int nf,
                                             const std::vector<double>& references) {
  ComplexMatrix s = fcmatrix(1, std::max(nf, 1), 1, std::max(N * N, 1));
  if (N < 1 || nf < 1) return s;
  std::vector<Complex> z(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i)
    z[static_cast<std::size_t>(i)] = {references[static_cast<std::size_t>(i)], 0.0};
  // Blocks of 16 frequencies over the cores, every frequency converted alone:
  // the bits do not depend on the thread count. One N×N inversion and two
  // products per frequency.
  constexpr int kRowsPerBlock = 16;
  const int blocks = (nf + kRowsPerBlock - 1) / kRowsPerBlock;
  const double n = N;
  parallel_for(blocks, 10.0 * kRowsPerBlock * n * n * n, [&](int block) {
    ReferencedYToS convert(N);
    const int last = std::min(nf, (block + 1) * kRowsPerBlock);
    for (int k = block * kRowsPerBlock + 1; k <= last; ++k) {
      // Real references: every wave definition gives the same S.
      if (convert.convert(y[k], z.data(), WaveDefinition::kPseudo, s[k]).first_singular_point !=
          0) {
        const double inf = std::numeric_limits<double>::infinity();
        for (int m = 1; m <= N * N; ++m) s[k][m] = {inf, inf};
      }
    }
  });
  return s;
}

ScatteringConversion scattering_model_to_admittance(const Macromodel& s_model,
                                                    const std::vector<double>& references,
                                                    Macromodel& y_model) {
  ScatteringConversion result;
  const int N = s_model.port_count;
  for (int g = 0; g < 4; ++g) free_group(N, y_model.group(g));
  y_model.port_count = N;
  if (N < 1 || static_cast<int>(references.size()) < N) {
    result.why = "no ports or no reference resistances";
    return result;
  }
  StateSpace ss;
  if (!state_space(s_model, ss, result.why)) return result;
  const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(N, N);
  const Eigen::MatrixXd i_plus_d = identity + ss.d;
  // I + D singular: S(∞) has the eigenvalue −1 and Y is unbounded there
  // (a capacitance across a port: Y has an s-term, which this proper form
  // cannot express). 1e-12: below this reciprocal condition number the
  // inverse carries no correct digit worth a model.
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(i_plus_d);
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(i_plus_d);
  const double smallest = svd.singularValues()(N - 1);
  const double largest = svd.singularValues()(0);
  // S is normalised (its entries of order one), so the test is absolute too.
  if (!(smallest > 1e-12 * std::max(largest, 1.0))) {
    result.why = "I + S(∞) is singular: S has the eigenvalue -1 at infinite frequency";
    return result;
  }
  const Eigen::MatrixXd f = lu.inverse();
  const Eigen::MatrixXd d_y = 2.0 * f - identity;
  Eigen::VectorXd inverse_root(N);
  for (int i = 0; i < N; ++i) {
    const double r = references[static_cast<std::size_t>(i)];
    if (!(r > 0.0) || !std::isfinite(r)) {
      result.why = "a reference resistance is not positive";
      return result;
    }
    inverse_root(i) = 1.0 / std::sqrt(r);
  }
  const int n = static_cast<int>(ss.a.rows());
  int real_count = 0;
  int pair_count = 0;
  Eigen::VectorXcd lambda;
  double eigen_scale = 0.0;
  if (n > 0) {
    const Eigen::MatrixXd a_y = ss.a - ss.b * f * ss.c;
    // Eigenvalues of a matrix scaled to order one (poles are rad/s, 1e10 and
    // more), scaled back afterwards. Only the eigenvalues: the residues come
    // from N×N problems below, which costs far less than the eigenvectors of
    // the whole matrix.
    double scale = a_y.cwiseAbs().maxCoeff();
    if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
    const Eigen::EigenSolver<Eigen::MatrixXd> eigen(a_y / scale, false);
    if (eigen.info() != Eigen::Success) {
      result.why = "the eigen-decomposition of the feedback state matrix failed";
      return result;
    }
    lambda = eigen.eigenvalues() * scale;
    eigen_scale = scale;
    // A real matrix's eigenvalues: exactly real, or conjugate pairs in a row
    // (Eigen's real Schur form).
    for (int i = 0; i < n; ++i) {
      if (lambda(i).imag() == 0.0) {
        ++real_count;
      } else {
        ++pair_count;
        ++i;
      }
    }
  }
  new_group(N, real_count, y_model.lp);
  new_group(N, 2 * pair_count, y_model.bp);
  new_group(N, 1, y_model.ap);
  // The residue of Y_n at a zero λ of det(I + S): with I + S(λ) singular,
  // its right and left null vectors v and ℓ (ℓᴴ(I + S(λ)) = 0) and
  // I + S(s) ≈ (I + S(λ)) + (s − λ)·S'(λ) near λ,
  //   (I + S(s))⁻¹ ≈ v·ℓᴴ / ((s − λ)·ℓᴴS'(λ)v),
  // so Y_n = 2(I + S)⁻¹ − I has the rank-one residue 2·v·ℓᴴ / (ℓᴴS'(λ)v).
  // λ is first refined by Newton steps on the smallest singular value
  // (λ ← λ − ℓᴴ(I + S)v / ℓᴴS'v): the eigenvalues of the scaled matrix are
  // accurate relative to its largest one, the smallest poles not always.
  // Whether λ is a pole of S to within the eigenvalues' rounding (relative
  // to the feedback matrix's largest entry): S(λ) and S'(λ) are then huge
  // or infinite and their products meaningless.
  auto on_a_pole_of_s = [&](std::complex<double> at) {
    for (int g = 0; g < 3; ++g) {
      const PoleGroup& group = s_model.group(g);
      for (int k = 1; k <= group.count; ++k) {
        if (std::abs(at - to_std(group.poles[k])) <= kSamePole * eigen_scale) return true;
      }
    }
    return false;
  };
  auto residue_into = [&](std::complex<double> pole, Complex* row, bool real,
                          std::complex<double>& refined) {
    CMatrix m(N, N);
    CMatrix dm(N, N);
    auto evaluate = [&](std::complex<double> at) {
      response_at(s_model, at, m, dm);
      m += CMatrix::Identity(N, N);
    };
    // λ on a pole of S itself: a mode of S whose residue is rank-deficient
    // (uncontrollable or unobservable in some direction) stays an
    // eigenvalue of the feedback matrix, but feedback cannot make it seen at
    // the ports: on the residue's range S is unbounded there, so (I + S)⁻¹
    // vanishes on it, and Y is finite. Its term in Y is zero.
    if (on_a_pole_of_s(pole)) {
      refined = pole;
      for (int e = 1; e <= N * N; ++e) row[e] = Complex{0.0, 0.0};
      return;
    }
    evaluate(pole);
    if (!m.allFinite() || !dm.allFinite()) {
      refined = pole;
      for (int e = 1; e <= N * N; ++e) row[e] = Complex{0.0, 0.0};
      return;
    }
    Eigen::JacobiSVD<CMatrix> nearest(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    for (int step = 0; step < kNewtonSteps; ++step) {
      const Eigen::VectorXcd v = nearest.matrixV().col(N - 1);
      const Eigen::VectorXcd l = nearest.matrixU().col(N - 1);
      const std::complex<double> slope = l.dot(dm * v);
      if (slope == 0.0) break;
      std::complex<double> next = pole - l.dot(m * v) / slope;
      if (real) next = {next.real(), 0.0};
      const double before = nearest.singularValues()(N - 1);
      CMatrix m_next(N, N);
      CMatrix dm_next(N, N);
      response_at(s_model, next, m_next, dm_next);
      m_next += CMatrix::Identity(N, N);
      Eigen::JacobiSVD<CMatrix> svd_next(m_next, Eigen::ComputeFullU | Eigen::ComputeFullV);
      if (!(svd_next.singularValues()(N - 1) < before)) break;
      pole = next;
      m = m_next;
      dm = dm_next;
      nearest = svd_next;
    }
    refined = pole;
    // An eigenvalue of the feedback matrix that is no zero of det(I + S):
    // a mode of S that its residues never show at the ports (a rank-deficient
    // residue leaves its pole in the feedback matrix as it was). I + S(λ)
    // stays regular there and Y has no term; the formula below would invent
    // one from whichever singular vector came last.
    // S is normalised (a passive one has norm at most 1), so a zero has a
    // smallest singular value of rounding size; beside a pole of S the
    // largest one is huge, so it cannot be the measure.
    const double sigma_min = nearest.singularValues()(N - 1);
    if (!(sigma_min <= kZeroSingularValue)) {
      for (int e = 1; e <= N * N; ++e) row[e] = Complex{0.0, 0.0};
      return;
    }
    const Eigen::VectorXcd v = nearest.matrixV().col(N - 1);
    const Eigen::VectorXcd l = nearest.matrixU().col(N - 1);
    const std::complex<double> denominator = l.dot(dm * v);
    if (denominator == 0.0) {
      for (int e = 1; e <= N * N; ++e) row[e] = Complex{0.0, 0.0};
      return;
    }
    for (int r = 0; r < N; ++r) {
      for (int c = 0; c < N; ++c) {
        const std::complex<double> value =
            2.0 * v(r) * std::conj(l(c)) / denominator * (inverse_root(r) * inverse_root(c));
        row[r * N + c + 1] = real ? Complex{value.real(), 0.0} : from_std(value);
      }
    }
  };
  int lp_at = 0;
  int bp_at = 0;
  for (int i = 0; i < n; ++i) {
    std::complex<double> refined;
    if (lambda(i).imag() == 0.0) {
      ++lp_at;
      residue_into(lambda(i), y_model.lp.residues[lp_at], true, refined);
      y_model.lp.poles[lp_at] = {refined.real(), 0.0};
      continue;
    }
    // The member with the positive imaginary part first, its conjugate next.
    const int first = lambda(i).imag() > 0.0 ? i : i + 1;
    bp_at += 2;
    residue_into(lambda(first), y_model.bp.residues[bp_at - 1], false, refined);
    y_model.bp.poles[bp_at - 1] = from_std(refined);
    y_model.bp.poles[bp_at] = conjugate(y_model.bp.poles[bp_at - 1]);
    for (int m = 1; m <= N * N; ++m) {
      y_model.bp.residues[bp_at][m] = conjugate(y_model.bp.residues[bp_at - 1][m]);
    }
    ++i;
  }
  y_model.ap.poles[1] = {0.0, 0.0};
  for (int r = 0; r < N; ++r) {
    for (int c = 0; c < N; ++c) {
      y_model.ap.residues[1][r * N + c + 1] = {d_y(r, c) * inverse_root(r) * inverse_root(c), 0.0};
    }
  }
  sort_group(N, y_model.lp, 'L');
  sort_group(N, y_model.bp, 'B');
  result.done = true;
  return result;
}

}  // namespace tesk
