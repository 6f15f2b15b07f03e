// The exact passivity test on models whose violations are known in closed
// form: independent one-port functions y_p(s) turned by a fixed orthogonal Q,
// G(s) = Q·diag(y_p(s))·Qᵀ. Then G(jω) + G(jω)ᴴ = Q·diag(2·Re y_p(jω))·Qᵀ
// and the singular values of G(jω) are |y_p(jω)|, so each band's edges come
// from one scalar formula, while the residue matrices the test sees are full.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

#include "engine/passivity_check.h"
#include "engine/passivity_hamiltonian.h"
#include "support/hand_model.h"

namespace tesk {
namespace {

using std::complex;

// y(s) = scale·(s/L)/(s² + (R/L)·s + 1/(LC)), the admittance of a series RLC
// branch times `scale`: a pair α ± jβ, α = −R/2L, with residue
// scale·p/(2jβL) at p = α + jβ.
struct Resonance {
  double r, l, c, scale = 1.0;
};

// g + Σ resonances + Σ low-pass terms k/(s + a).
struct OnePort {
  double g = 0.0;
  std::vector<Resonance> resonances;
  std::vector<std::pair<double, double>> low_pass;  // (k, a)
};

Eigen::MatrixXd householder(int N) {
  Eigen::VectorXd v(N);
  for (int i = 0; i < N; ++i) v(i) = 1.0 + 0.37 * i;
  return Eigen::MatrixXd::Identity(N, N) - 2.0 * v * v.transpose() / v.squaredNorm();
}

std::vector<Complex> rank_one(const Eigen::MatrixXd& q, int port, complex<double> scale) {
  const int N = static_cast<int>(q.rows());
  std::vector<Complex> r;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const complex<double> v = scale * q(i, port) * q(j, port);
      r.push_back({v.real(), v.imag()});
    }
  }
  return r;
}

Macromodel rotated_model(const std::vector<OnePort>& ports) {
  const int N = static_cast<int>(ports.size());
  const Eigen::MatrixXd q = householder(N);
  std::vector<testing::HandEntry> lp, bp;
  std::vector<Complex> constant(static_cast<std::size_t>(N * N), Complex{0.0, 0.0});
  for (int p = 0; p < N; ++p) {
    const std::vector<Complex> g = rank_one(q, p, ports[p].g);
    for (std::size_t m = 0; m < g.size(); ++m) constant[m].re += g[m].re;
    for (const Resonance& x : ports[p].resonances) {
      const double alpha = -x.r / (2.0 * x.l);
      const double beta = std::sqrt(1.0 / (x.l * x.c) - alpha * alpha);
      const complex<double> pole(alpha, beta);
      const complex<double> residue = x.scale * pole / (complex<double>(0.0, 2.0 * beta) * x.l);
      bp.push_back({{alpha, beta}, rank_one(q, p, residue)});
    }
    for (const auto& [k, a] : ports[p].low_pass) lp.push_back({{-a, 0.0}, rank_one(q, p, k)});
  }
  return testing::model_of(N, testing::hand_group(N, lp), testing::hand_band_pass(N, bp),
                           testing::hand_group(N, {}),
                           testing::hand_group(N, {{{0.0, 0.0}, constant}}));
}

ComplexVector band_to(double f_high, int nf = 201) {
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) f[k] = {0.0, f_high * (k - 1) / (nf - 1)};
  return f;
}

// A series RLC branch resonant at f0 with quality factor q (L = 1 nH).
Resonance resonance(double f0, double q, double scale = 1.0) {
  const double l = 1e-9;
  const double w0 = kTwoPi * f0;
  return {w0 * l / q, l, 1.0 / (w0 * w0 * l), scale};
}

// g − k·y_RLC with Re negative where |X| < X0, X = ωL − 1/(ωC): chosen so
// that the band is `width` Hz wide around f0. Edges
// ω = (∓X0 + sqrt(X0² + 4L/C)) / 2L.
struct Dip {
  double f0, width, q, g = 0.01;
  Resonance branch() const {
    const Resonance x = resonance(f0, q);
    const double x0 = kTwoPi * width * x.l;
    // Re(k·y) at resonance is k/R; |X| < X0 negative when k/(R(1 + X0²/R²)) > g.
    const double k = g * (x0 * x0 + x.r * x.r) / x.r;
    return {x.r, x.l, x.c, -k};
  }
  double edge(double sign) const {
    const Resonance x = resonance(f0, q);
    const double x0 = kTwoPi * width * x.l;
    return (sign * x0 + std::sqrt(x0 * x0 + 4.0 * x.l / x.c)) / (2.0 * x.l) / kTwoPi;
  }
};

// Ports 2..N: a conductance and high-Q resonances across and above the band.
std::vector<OnePort> passive_ports(int N, double crowd_at_hz) {
  std::vector<OnePort> ports(static_cast<std::size_t>(N));
  for (int p = 1; p < N; ++p) {
    ports[p].g = 0.02 + 0.003 * p;
    ports[p].resonances = {
        resonance(0.7e9 * p, 200.0 + 100.0 * p), resonance(1.3e9 * p + 0.2e9, 500.0),
        resonance(crowd_at_hz * (1.0 + 1e-4 * p), 1000.0), resonance(9e9 + 3e9 * p, 300.0)};
  }
  return ports;
}

struct Planted {
  const char* name;
  int ports;
  double low_hz, high_hz;  // the truth; high infinite for an open band; low < 0: none
};

// The bands' truth against the report: one band with the given edges, to a
// thousandth of its width (or of its lower edge for an open band).
void expect_one_band(const PassivityReport& report, double low, double high) {
  ASSERT_EQ(report.bands.size(), 1u) << passivity_details(report);
  const double scale = std::isfinite(high) ? high - low : low;
  EXPECT_NEAR(report.bands[0].low_hz, low, 1e-3 * scale + 1e-6);
  if (std::isfinite(high)) {
    EXPECT_NEAR(report.bands[0].high_hz, high, 1e-3 * scale);
  } else {
    EXPECT_TRUE(std::isinf(report.bands[0].high_hz));
  }
  EXPECT_LT(report.worst_eigenvalue, 0.0);
  EXPECT_GE(report.bands[0].worst_hz, low - 1e-3 * scale);
  if (std::isfinite(high)) {
    EXPECT_LE(report.bands[0].worst_hz, high + 1e-3 * scale);
  }
}

// Narrow violations (down to 1e-4 of the 10 GHz band) planted beside a
// crowd of Q-1000 poles, in and out of the band, at DC and above every pole,
// in models large enough for the Arnoldi search (Hamiltonian order > 500).
TEST(PassivityExact, PlantedViolationsFoundWithTheirEdges) {
  const double band = 10e9;
  const int N = 8;
  struct Case {
    const char* name;
    OnePort port1;
    double low, high;
    double crowd_at;
  };
  std::vector<Case> cases;
  {
    const Dip dip{4.3e9, 1e-4 * band, 50.0};
    cases.push_back({"in band beside high-Q poles",
                     {0.01, {dip.branch()}, {}},
                     dip.edge(-1.0),
                     dip.edge(1.0),
                     4.3e9 + 0.5e6});
  }
  {
    const Dip dip{37e9, 1e-3 * band, 80.0};
    cases.push_back(
        {"above the band", {0.01, {dip.branch()}, {}}, dip.edge(-1.0), dip.edge(1.0), 37e9});
  }
  {
    const Dip dip{160e9, 2e-3 * band, 80.0};
    cases.push_back(
        {"above the grid", {0.01, {dip.branch()}, {}}, dip.edge(-1.0), dip.edge(1.0), 5e9});
  }
  {
    // g − k·a/(ω² + a²) < 0 below ω_c = 2π·1 MHz: k = g(ω_c² + a²)/a.
    const double g = 0.01, a = kTwoPi * 5e6, wc = kTwoPi * 1e6;
    const double k = g * (wc * wc + a * a) / a;
    cases.push_back({"at DC", {g, {}, {{-k, a}}}, 0.0, 1e6, 2e9});
  }
  {
    // −g + k·a/(ω² + a²) < 0 above ω_c = 2π·200 GHz, far above every pole.
    const double g = 1e-4, a = kTwoPi * 2e9, wc = kTwoPi * 200e9;
    const double k = g * (wc * wc + a * a) / a;
    cases.push_back({"above the highest pole",
                     {-g, {}, {{k, a}}},
                     200e9,
                     std::numeric_limits<double>::infinity(),
                     8e9});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OnePort> ports = passive_ports(N, c.crowd_at);
    ports[0] = c.port1;
    const Macromodel model = rotated_model(ports);
    const PassivityReport report = check_passivity(model, band_to(band), 201);
    EXPECT_TRUE(report.grid_free) << passivity_details(report);
    EXPECT_TRUE(report.structured);
    EXPECT_GT(report.hamiltonian_size, kHamiltonianSizeLimit);
    EXPECT_FALSE(report.passive);
    expect_one_band(report, c.low, c.high);
    EXPECT_EQ(
        passivity_verdict(report).rfind("not passive: 1 band with a negative eigenvalue: ", 0), 0u)
        << passivity_verdict(report);
  }
}

// The same models with every port passive (the dip's branch scaled below its
// threshold, by a hair): never flagged, at any size.
TEST(PassivityExact, PassiveByConstructionProvenPassive) {
  for (const int N : {2, 8, 12}) {
    SCOPED_TRACE(N);
    std::vector<OnePort> ports = passive_ports(N, 4.3e9);
    Resonance x = resonance(4.3e9, 50.0);
    // k·(1/R) = 0.999·g at resonance: Re y_1 ≥ 0.001·g everywhere.
    x.scale = -0.999 * 0.01 * x.r;
    ports[0] = {0.01, {x}, {}};
    const Macromodel model = rotated_model(ports);
    const PassivityReport report = check_passivity(model, band_to(10e9), 201);
    EXPECT_TRUE(report.passive) << passivity_details(report);
    EXPECT_EQ(passivity_verdict(report), "passive (proven)");
    EXPECT_EQ(report.structured, report.hamiltonian_size > kHamiltonianSizeLimit);
  }
}

// The Arnoldi search and the dense decomposition find the same crossings on
// models both can handle (positive-real and bounded-real forms).
TEST(PassivityExact, StructuredSearchAgreesWithDense) {
  const double band = 10e9;
  std::vector<OnePort> ports = passive_ports(4, 4.3e9);
  const Dip dip{4.3e9, 1e-3 * band, 50.0};
  ports[0] = {0.01, {dip.branch(), resonance(2e9, 30.0, -0.5)}, {}};
  ports[2].g = -0.001;  // indefinite Y(∞): a band up to infinity
  const Macromodel model = rotated_model(ports);
  const PoleBlocks blocks = realise_blocks(model, kTwoPi * band);
  for (const HamiltonianForm form :
       {HamiltonianForm::kPositiveReal, HamiltonianForm::kBoundedReal}) {
    PoleBlocks b = blocks;
    if (form == HamiltonianForm::kBoundedReal) {
      // Scaled down so that S(∞) has singular values below one.
      b.C *= 0.02;
      b.D *= 20.0;
    }
    const CrossingSearch dense = find_crossings_dense(b, form);
    const CrossingSearch structured = find_crossings_structured(b, form);
    ASSERT_TRUE(dense.ok) << dense.failure;
    ASSERT_TRUE(structured.ok) << structured.failure;
    if (form == HamiltonianForm::kPositiveReal) {
      ASSERT_FALSE(dense.omegas.empty());
    }
    // Every crossing either finds is found by the other. The residues are of
    // rank one, so N − 1 eigenvalues sit exactly on every pole; those of the
    // Q-1000 poles lie within the candidates' distance from the axis, and
    // whether a copy of such a multiple eigenvalue is met is up to rounding:
    // candidates at a pole's frequency are left out of the comparison.
    auto at_a_pole = [&b](double w) {
      return std::any_of(b.pair_beta.begin(), b.pair_beta.end(),
                         [w](double beta) { return std::abs(beta - w) <= 1e-6 * beta; });
    };
    for (const auto& [from, to] : {std::pair{&dense, &structured}, {&structured, &dense}}) {
      for (const double w : from->omegas) {
        if (at_a_pole(w)) continue;
        const bool found = std::any_of(to->omegas.begin(), to->omegas.end(),
                                       [w](double x) { return std::abs(x - w) <= 1e-7 * w; });
        EXPECT_TRUE(found) << w;
      }
    }
  }
}

// S = Q·diag(s_p)·Qᵀ, s_p(s) = d_p + c_p·B_p(s) with the band-pass
// B(s) = 2ζω0·s/(s² + 2ζω0·s + ω0²) (B(jω0) = 1). With u = (ω² − ω0²)/(2ζω0ω)
// |d + c·B|² = d² + (2dc + c²)/(1 + u²), so |s_1| > 1 exactly where
// 1 + u² < (2dc + c²)/(1 − d²).
TEST(PassivityExact, BoundedRealBandAtItsEdges) {
  const int N = 6;
  const double zeta = 0.002, f0 = 3.1e9, d = 0.5, c = 0.5002;
  const Eigen::MatrixXd q = householder(N);
  std::vector<testing::HandEntry> bp;
  std::vector<Complex> constant(static_cast<std::size_t>(N * N), Complex{0.0, 0.0});
  for (int p = 0; p < N; ++p) {
    const double dp = p == 0 ? d : 0.3;
    const std::vector<Complex> dm = rank_one(q, p, dp);
    for (std::size_t m = 0; m < dm.size(); ++m) constant[m].re += dm[m].re;
    const int terms = p == 0 ? 1 : 8;
    for (int t = 0; t < terms; ++t) {
      const double w0 = kTwoPi * (p == 0 ? f0 : 0.4e9 * (t + 1) + 0.11e9 * p);
      const double cp = p == 0 ? c : 0.06;
      const double z = p == 0 ? zeta : 0.001;
      const double alpha = -z * w0;
      const double beta = w0 * std::sqrt(1.0 - z * z);
      const complex<double> pole(alpha, beta);
      const complex<double> residue = cp * 2.0 * z * w0 * pole / complex<double>(0.0, 2.0 * beta);
      bp.push_back({{alpha, beta}, rank_one(q, p, residue)});
    }
  }
  const Macromodel s_model = testing::model_of(
      N, testing::hand_group(N, {}), testing::hand_band_pass(N, bp), testing::hand_group(N, {}),
      testing::hand_group(N, {{{0.0, 0.0}, constant}}));
  const PassivityReport report = check_bounded_real(s_model, band_to(10e9), 201);
  EXPECT_TRUE(report.grid_free) << passivity_details(report);
  EXPECT_TRUE(report.structured);
  EXPECT_FALSE(report.passive);
  const double u = std::sqrt((2.0 * d * c + c * c) / (1.0 - d * d) - 1.0);
  const double w0 = kTwoPi * f0;
  auto edge = [&](double sign) {
    const double h = zeta * w0 * sign * u;
    return (h + std::sqrt(h * h + w0 * w0)) / kTwoPi;
  };
  expect_one_band(report, edge(-1.0), edge(1.0));
  // 1 − σmax at the worst point: at ω0, |s_1| = d + c.
  EXPECT_NEAR(report.worst_eigenvalue, 1.0 - (d + c), 1e-9);
  EXPECT_EQ(
      passivity_verdict(report).rfind("not passive: 1 band with a singular value above one: ", 0),
      0u)
      << passivity_verdict(report);

  // Scaled to c = 0.4999 it stays below one: proven bounded-real.
  Macromodel passive;
  passive.port_count = N;
  for (int g = 0; g < 4; ++g) copy_group(N, s_model.group(g), passive.group(g));
  for (int k = 1; k <= 2; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      passive.bp.residues[k][m].re *= 0.4999 / c;
      passive.bp.residues[k][m].im *= 0.4999 / c;
    }
  }
  const PassivityReport proven = check_bounded_real(passive, band_to(10e9), 201);
  EXPECT_TRUE(proven.passive) << passivity_details(proven);
}

}  // namespace
}  // namespace tesk
