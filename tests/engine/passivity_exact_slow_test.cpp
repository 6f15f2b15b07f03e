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
#include <random>
#include <utility>
#include <vector>

#include "engine/passivity_check.h"
#include "engine/passivity_hamiltonian.h"
#include "model/parallel_for.h"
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

// Every route of the grid-free test: by size (here dense: the residues are of
// rank one, so the realisation is small), the certified sweep and the Arnoldi
// search, each forced whatever the size.
constexpr ExactRoute kRoutes[] = {ExactRoute::kAutomatic, ExactRoute::kSweep, ExactRoute::kArnoldi};

const char* route_name(ExactRoute route) {
  switch (route) {
    case ExactRoute::kAutomatic:
      return "by size";
    case ExactRoute::kDense:
      return "dense";
    case ExactRoute::kSweep:
      return "sweep";
    case ExactRoute::kArnoldi:
      return "Arnoldi";
  }
  return "";
}

// The report says the route it was asked for.
void expect_route(const PassivityReport& report, ExactRoute route) {
  EXPECT_TRUE(report.grid_free) << passivity_details(report);
  if (route == ExactRoute::kSweep) {
    EXPECT_TRUE(report.swept);
    EXPECT_GT(report.sweep_points, 0);
  }
  if (route == ExactRoute::kArnoldi) {
    EXPECT_TRUE(report.structured);
    EXPECT_FALSE(report.swept);
    EXPECT_GT(report.shifts, 0);
  }
}

// Narrow violations (down to 1e-4 of the 10 GHz band) planted beside a
// crowd of Q-1000 poles, in and out of the band, at DC and above every pole,
// found by every route.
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
    for (const ExactRoute route : kRoutes) {
      SCOPED_TRACE(route_name(route));
      const PassivityReport report =
          check_passivity(model, band_to(band), 201, PassivityTests::kAll, route);
      expect_route(report, route);
      EXPECT_FALSE(report.passive);
      expect_one_band(report, c.low, c.high);
      EXPECT_EQ(
          passivity_verdict(report).rfind("not passive: 1 band with a negative eigenvalue: ", 0),
          0u)
          << passivity_verdict(report);
    }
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
    for (const ExactRoute route : kRoutes) {
      SCOPED_TRACE(route_name(route));
      const PassivityReport report =
          check_passivity(model, band_to(10e9), 201, PassivityTests::kAll, route);
      expect_route(report, route);
      EXPECT_TRUE(report.passive) << passivity_details(report);
      EXPECT_EQ(passivity_verdict(report), "passive (proven)");
    }
  }
}

// The bands of two reports agree: as many, with edges within 1e-6 of their
// frequency (the sweep brackets a crossing of the level −tolerance, 1e-9 of
// H's scale below the dense route's zero crossing).
void expect_same_bands(const PassivityReport& a, const PassivityReport& b) {
  ASSERT_EQ(a.bands.size(), b.bands.size()) << passivity_details(a) << passivity_details(b);
  for (std::size_t i = 0; i < a.bands.size(); ++i) {
    EXPECT_NEAR(a.bands[i].low_hz, b.bands[i].low_hz, 1e-6 * b.bands[i].low_hz + 1.0);
    if (std::isfinite(b.bands[i].high_hz)) {
      EXPECT_NEAR(a.bands[i].high_hz, b.bands[i].high_hz, 1e-6 * b.bands[i].high_hz);
    } else {
      EXPECT_TRUE(std::isinf(a.bands[i].high_hz));
    }
  }
}

Macromodel scaled_copy(const Macromodel& model, double residues, double constant) {
  Macromodel scaled;
  const int N = model.port_count;
  scaled.port_count = N;
  for (int g = 0; g < 4; ++g) {
    copy_group(N, model.group(g), scaled.group(g));
    const double factor = g == 3 ? constant : residues;
    for (int k = 1; k <= scaled.group(g).count; ++k) {
      for (int m = 1; m <= N * N; ++m) {
        scaled.group(g).residues[k][m].re *= factor;
        scaled.group(g).residues[k][m].im *= factor;
      }
    }
  }
  return scaled;
}

// The sweep and the Arnoldi search find the dense decomposition's bands, in
// the positive-real and the bounded-real form, on a model with several bands
// (one up to infinity: an indefinite Y(∞)) beside high-Q poles.
TEST(PassivityExact, EveryRouteFindsTheDenseBands) {
  const double band = 10e9;
  std::vector<OnePort> ports = passive_ports(4, 4.3e9);
  const Dip dip{4.3e9, 1e-3 * band, 50.0};
  ports[0] = {0.01, {dip.branch(), resonance(2e9, 30.0, -0.5)}, {}};
  ports[2].g = -0.001;  // indefinite Y(∞): a band up to infinity
  const Macromodel model = rotated_model(ports);
  // Scaled down so that S(∞) has singular values below one.
  const Macromodel s_model = scaled_copy(model, 0.02, 20.0);
  for (const bool scattering : {false, true}) {
    SCOPED_TRACE(scattering ? "bounded-real" : "positive-real");
    auto run = [&](ExactRoute route) {
      return scattering
                 ? check_bounded_real(s_model, band_to(band), 201, PassivityTests::kAll, route)
                 : check_passivity(model, band_to(band), 201, PassivityTests::kAll, route);
    };
    const PassivityReport dense = run(ExactRoute::kDense);
    ASSERT_TRUE(dense.grid_free) << passivity_details(dense);
    ASSERT_FALSE(dense.bands.empty());
    for (const ExactRoute route : {ExactRoute::kSweep, ExactRoute::kArnoldi}) {
      SCOPED_TRACE(route_name(route));
      const PassivityReport report = run(route);
      expect_route(report, route);
      expect_same_bands(report, dense);
    }
  }
}

// A conduction path (a real pole at a 200 Hz corner, 1e4 S at DC, as an
// interconnect's L/R) on one mode lifts that mode only: the sweep still
// finds the dense bands of a narrow dip on another mode below 100 MHz, and
// the path's term, held at its value at the end of each step, does not
// shorten the steps across the low band while a third mode holds the value
// small (2e-4 S; the bound of the path's whole change needs three times the
// points).
TEST(PassivityExact, SweepFindsTheBandsBesideAConductionPath) {
  const double band = 10e9;
  std::vector<OnePort> ports = passive_ports(4, 4.3e9);
  const Dip dip{80e6, 2e5, 50.0};
  ports[0] = {0.01, {dip.branch()}, {}};
  const double corner = kTwoPi * 200.0;
  ports[1].low_pass = {{1e4 * corner, corner}};
  ports[3].g = 2e-4;  // a mode that conducts little: the value stays small
  const Macromodel model = rotated_model(ports);
  const PassivityReport dense =
      check_passivity(model, band_to(band), 201, PassivityTests::kAll, ExactRoute::kDense);
  ASSERT_TRUE(dense.grid_free) << passivity_details(dense);
  const PassivityReport swept =
      check_passivity(model, band_to(band), 201, PassivityTests::kAll, ExactRoute::kSweep);
  expect_route(swept, ExactRoute::kSweep);
  expect_same_bands(swept, dense);
  expect_one_band(swept, dip.edge(-1.0), dip.edge(1.0));
  EXPECT_LT(swept.sweep_points, 20000);
}

// The sweep's pieces and crossings do not depend on the thread count.
TEST(PassivityExact, SweepTheSameOnOneAndTwoThreads) {
  std::vector<OnePort> ports = passive_ports(6, 4.3e9);
  const Dip dip{4.3e9, 1e-3 * 10e9, 50.0};
  ports[0] = {0.01, {dip.branch(), resonance(2e9, 30.0, -0.5)}, {}};
  const PoleBlocks blocks = realise_blocks(rotated_model(ports), kTwoPi * 10e9);
  set_kernel_thread_count(1);
  const CrossingSearch one = find_crossings_sweep(blocks, HamiltonianForm::kPositiveReal, 1e-9);
  set_kernel_thread_count(2);
  const CrossingSearch two = find_crossings_sweep(blocks, HamiltonianForm::kPositiveReal, 1e-9);
  set_kernel_thread_count(0);
  ASSERT_TRUE(one.ok && two.ok);
  EXPECT_FALSE(one.omegas.empty());
  EXPECT_EQ(one.omegas, two.omegas);
  EXPECT_EQ(one.points, two.points);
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
  const double u = std::sqrt((2.0 * d * c + c * c) / (1.0 - d * d) - 1.0);
  const double w0 = kTwoPi * f0;
  auto edge = [&](double sign) {
    const double h = zeta * w0 * sign * u;
    return (h + std::sqrt(h * h + w0 * w0)) / kTwoPi;
  };
  for (const ExactRoute route : kRoutes) {
    SCOPED_TRACE(route_name(route));
    const PassivityReport report =
        check_bounded_real(s_model, band_to(10e9), 201, PassivityTests::kAll, route);
    expect_route(report, route);
    EXPECT_FALSE(report.passive);
    expect_one_band(report, edge(-1.0), edge(1.0));
    // 1 − σmax at the worst point: at ω0, |s_1| = d + c.
    EXPECT_NEAR(report.worst_eigenvalue, 1.0 - (d + c), 1e-9);
    EXPECT_EQ(
        passivity_verdict(report).rfind("not passive: 1 band with a singular value above one: ", 0),
        0u)
        << passivity_verdict(report);
  }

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
  for (const ExactRoute route : kRoutes) {
    SCOPED_TRACE(route_name(route));
    const PassivityReport proven =
        check_bounded_real(passive, band_to(10e9), 201, PassivityTests::kAll, route);
    expect_route(proven, route);
    EXPECT_TRUE(proven.passive) << passivity_details(proven);
  }
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// The state matrix of a realisation, from its poles and ranks.
Eigen::MatrixXd state_matrix(const PoleBlocks& b) {
  const int n = b.states();
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
  int at = 0;
  for (std::size_t k = 0; k < b.real_poles.size(); ++k) {
    for (int i = 0; i < b.real_rank[k]; ++i) a(at + i, at + i) = b.real_poles[k];
    at += b.real_rank[k];
  }
  for (std::size_t q = 0; q < b.pair_alpha.size(); ++q) {
    const int r = b.pair_rank[q];
    for (int i = 0; i < r; ++i) {
      a(at + i, at + i) = a(at + r + i, at + r + i) = b.pair_alpha[q];
      a(at + i, at + r + i) = b.pair_beta[q];
      a(at + r + i, at + i) = -b.pair_beta[q];
    }
    at += 2 * r;
  }
  return a;
}

// A model as a scattering fit converted to Y gives it: many distinct poles,
// each with a rank-one residue r·u·uᵀ along its own (not orthogonal)
// direction u, a few of them with a negative real part (violations), and a
// constant. Realised with one state per real pole and two per pair (N times
// fewer than N per pole); the realisation reproduces Y to rounding, and every
// route finds the bands of the dense decomposition, whose crossings are those
// of the full realisation.
TEST(PassivityExact, RankOneResiduesRealisedWithTheirRank) {
  const int N = 5;
  const int pairs = 40;
  const double band = 10e9;
  std::mt19937 engine(11);
  auto uniform = [&engine]() { return engine() / 4294967296.0; };
  auto direction = [&]() {
    Eigen::VectorXd u(N);
    for (int i = 0; i < N; ++i) u(i) = uniform() - 0.5;
    return Eigen::VectorXd(u / u.norm());
  };
  auto outer = [](const Eigen::VectorXd& u, std::complex<double> r) {
    std::vector<Complex> m;
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) m.push_back({r.real() * u(i) * u(j), r.imag() * u(i) * u(j)});
    }
    return m;
  };
  std::vector<testing::HandEntry> bp;
  for (int q = 0; q < pairs; ++q) {
    const double beta = kTwoPi * band * (q + 0.5 + 0.3 * uniform()) / pairs;
    const double alpha = -beta / (10.0 + 190.0 * uniform());  // Q from 5 to 100
    // Every seventh term negative: a dip where it resonates.
    const double sign = q % 7 == 3 ? -0.4 : 1.0;
    const std::complex<double> r(sign * -alpha * (0.5 + uniform()), 0.1 * alpha);
    bp.push_back({{alpha, beta}, outer(direction(), r)});
  }
  const std::vector<testing::HandEntry> lp = {
      {{-kTwoPi * 2e9, 0.0}, outer(direction(), kTwoPi * 2e9 * 0.02)}};
  std::vector<Complex> constant(static_cast<std::size_t>(N * N), Complex{0.0, 0.0});
  for (int i = 0; i < N; ++i) constant[static_cast<std::size_t>(i * N + i)] = {0.02, 0.0};
  const Macromodel model = testing::model_of(
      N, testing::hand_group(N, lp), testing::hand_band_pass(N, bp), testing::hand_group(N, {}),
      testing::hand_group(N, {{{0.0, 0.0}, constant}}));

  const double w0 = kTwoPi * band;
  const PoleBlocks reduced = realise_blocks(model, w0);
  const PoleBlocks full = realise_blocks(model, w0, -1.0);
  EXPECT_EQ(reduced.states(), 2 * pairs + 1);
  EXPECT_EQ(full.states(), N * (2 * pairs + 1));

  // Y from the reduced realisation against the model's own evaluation.
  const Eigen::MatrixXd a = state_matrix(reduced);
  for (const double f : {0.0, 1.3e9, 4.71e9, 9.9e9, 31e9}) {
    ComplexVector frequency = fcvector(1, 1);
    frequency[1] = {0.0, f};
    const ComplexMatrix truth = model_response(model, frequency, 1);
    const std::complex<double> s(0.0, f / band);
    const Eigen::MatrixXcd resolvent =
        (s * Eigen::MatrixXcd::Identity(a.rows(), a.cols()) - a.cast<std::complex<double>>())
            .partialPivLu()
            .solve(reduced.B.cast<std::complex<double>>());
    const Eigen::MatrixXcd y =
        reduced.D.cast<std::complex<double>>() + reduced.C.cast<std::complex<double>>() * resolvent;
    double largest = 0.0, error = 0.0;
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const Complex t = truth[1][i * N + j + 1];
        largest = std::max(largest, std::abs(std::complex<double>(t.re, t.im)));
        error = std::max(error, std::abs(y(i, j) - std::complex<double>(t.re, t.im)));
      }
    }
    EXPECT_LE(error, 1e-12 * largest) << f;
  }

  // The crossings of the reduced and the full realisation (whose extra
  // eigenvalues sit on the poles, Q ≤ 100: off the axis).
  const CrossingSearch small = find_crossings_dense(reduced, HamiltonianForm::kPositiveReal);
  const CrossingSearch large = find_crossings_dense(full, HamiltonianForm::kPositiveReal);
  ASSERT_TRUE(small.ok && large.ok);
  ASSERT_FALSE(small.omegas.empty());
  for (const auto& [from, to] : {std::pair{&small, &large}, {&large, &small}}) {
    for (const double w : from->omegas) {
      const bool found = std::any_of(to->omegas.begin(), to->omegas.end(),
                                     [w](double x) { return std::abs(x - w) <= 1e-7 * w; });
      EXPECT_TRUE(found) << w;
    }
  }

  const PassivityReport dense =
      check_passivity(model, band_to(band), 201, PassivityTests::kAll, ExactRoute::kDense);
  ASSERT_TRUE(dense.grid_free);
  EXPECT_FALSE(dense.passive);
  EXPECT_EQ(dense.hamiltonian_size, 2 * (2 * pairs + 1));
  for (const ExactRoute route : kRoutes) {
    SCOPED_TRACE(route_name(route));
    const PassivityReport report =
        check_passivity(model, band_to(band), 201, PassivityTests::kAll, route);
    expect_route(report, route);
    expect_same_bands(report, dense);
  }
}

}  // namespace
}  // namespace tesk
