#include "engine/passivity_check.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <vector>

#include "support/hand_model.h"

namespace tesk {
namespace {

using std::complex;

// A network of branches between port nodes (node 0 is ground), written both
// as a macromodel in pole-residue form and as its admittance computed branch
// by branch: the independent truth the check is judged against.
struct Branch {
  enum Kind { kSeriesRLC, kSeriesRL, kShuntG, kShuntC } kind;
  int a, b;         // nodes, b = 0 for ground
  double r, l, c;   // ohm, henry, farad (kShuntG: r is the conductance)
  double sign = 1;  // -1: the branch's admittance enters negated
};

// u·uᵀ for u = e_a − e_b (1-based ports), at position (i, j).
double stamp(const Branch& br, int i, int j) {
  auto u = [&br](int k) { return (k == br.a ? 1.0 : 0.0) - (k == br.b ? 1.0 : 0.0); };
  return u(i) * u(j);
}

complex<double> branch_admittance(const Branch& br, complex<double> s) {
  switch (br.kind) {
    case Branch::kSeriesRLC:
      return 1.0 / (br.r + s * br.l + 1.0 / (s * br.c));
    case Branch::kSeriesRL:
      return 1.0 / (br.r + s * br.l);
    case Branch::kShuntG:
      return br.r;
    case Branch::kShuntC:
      return s * br.c;
  }
  return 0.0;
}

// Y(j·2π·f) summed branch by branch (N×N).
Eigen::MatrixXcd network_admittance(int N, const std::vector<Branch>& branches, double f) {
  const complex<double> s(0.0, kTwoPi * f);
  Eigen::MatrixXcd y = Eigen::MatrixXcd::Zero(N, N);
  for (const Branch& br : branches) {
    const complex<double> yb =
        br.sign * (f == 0.0 && br.kind == Branch::kSeriesRLC ? complex<double>(0.0)
                                                             : branch_admittance(br, s));
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= N; ++j) y(i - 1, j - 1) += yb * stamp(br, i, j);
  }
  return y;
}

double smallest_eigenvalue(const Eigen::MatrixXcd& y) {
  const Eigen::MatrixXcd h = y + y.adjoint();
  return Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(h, Eigen::EigenvaluesOnly)
      .eigenvalues()(0);
}

void add_entry(int N, PoleGroup& group, Complex pole, const Branch& br, Complex scale) {
  PoleGroup one;
  one.count = 1;
  one.poles = fcvector(1, 1);
  one.poles[1] = pole;
  one.residues = fcmatrix(1, 1, 1, N * N);
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) one.residues[1][(i - 1) * N + j] = stamp(br, i, j) * scale;
  append_group(N, one, group);
}

// The pole-residue form:
//   series RLC: (s/L)/(s² + (R/L)s + 1/(LC)), poles p = −R/2L ± jβ, residue at
//     p: p/(L·(p − p̄)) = p/(2jβL) (underdamped branches only);
//   series RL: (1/L)/(s + R/L): a low-pass pole −R/L with residue 1/L;
//   shunt G and C: the all-pass constant and s-term.
Macromodel network_model(int N, const std::vector<Branch>& branches) {
  Macromodel model;
  model.port_count = N;
  PoleGroup ap;
  ap.count = 1;
  ap.poles = fcvector(1, 1);
  ap.residues = fcmatrix(1, 1, 1, N * N);
  for (const Branch& br : branches) {
    if (br.kind == Branch::kSeriesRLC) {
      const double alpha = -br.r / (2.0 * br.l);
      const double beta = std::sqrt(1.0 / (br.l * br.c) - alpha * alpha);
      const complex<double> p(alpha, beta);
      const complex<double> residue = br.sign * p / (complex<double>(0.0, 2.0 * beta) * br.l);
      add_entry(N, model.bp, {alpha, beta}, br, {residue.real(), residue.imag()});
      add_entry(N, model.bp, {alpha, -beta}, br, {residue.real(), -residue.imag()});
    } else if (br.kind == Branch::kSeriesRL) {
      add_entry(N, model.lp, {-br.r / br.l, 0.0}, br, {br.sign / br.l, 0.0});
    } else {
      for (int i = 1; i <= N; ++i) {
        for (int j = 1; j <= N; ++j) {
          const double v = br.sign * stamp(br, i, j);
          if (br.kind == Branch::kShuntG) ap.residues[1][(i - 1) * N + j].re += v * br.r;
          if (br.kind == Branch::kShuntC) ap.residues[1][(i - 1) * N + j].im += v * br.c;
        }
      }
    }
  }
  append_group(N, ap, model.ap);
  return model;
}

ComplexVector band_to(double f_high, int nf = 101) {
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) f[k] = {0.0, f_high * (k - 1) / (nf - 1)};
  return f;
}

// A 3-port of passive branches; with_shunt_g false leaves Y(∞) singular.
std::vector<Branch> passive_network(bool with_shunt_g) {
  std::vector<Branch> b = {
      {Branch::kSeriesRLC, 1, 0, 10.0, 1e-9, 1e-12},   {Branch::kSeriesRL, 1, 2, 5.0, 2e-9, 0.0},
      {Branch::kSeriesRLC, 2, 3, 20.0, 3e-9, 0.5e-12}, {Branch::kSeriesRL, 3, 0, 50.0, 1e-8, 0.0},
      {Branch::kSeriesRLC, 2, 0, 2.0, 0.4e-9, 2e-12},  {Branch::kShuntC, 1, 0, 0.0, 0.0, 0.3e-12},
      {Branch::kShuntC, 2, 3, 0.0, 0.0, 0.1e-12},
  };
  if (with_shunt_g) {
    b.push_back({Branch::kShuntG, 1, 0, 0.02, 0.0, 0.0});
    b.push_back({Branch::kShuntG, 2, 0, 0.01, 0.0, 0.0});
    b.push_back({Branch::kShuntG, 3, 0, 0.03, 0.0, 0.0});
  }
  return b;
}

// A one-port: a conductance G in parallel with a series RLC branch entered
// negated, k·y. Re Y = G − k·R/(R² + X²), X = ωL − 1/(ωC), is negative where
// |X| < X0 = sqrt(kR/G − R²): between ω = (∓X0 + sqrt(X0² + 4L/C))/(2L).
struct NegativeBand {
  double g = 0.01, r = 10.0, l = 1e-9, c = 1e-12, k = 0.5;
  double edge(double sign) const {
    const double x0 = std::sqrt(k * r / g - r * r);
    return (sign * x0 + std::sqrt(x0 * x0 + 4.0 * l / c)) / (2.0 * l) / kTwoPi;
  }
};

// k scales the branch: resistance r/k, inductance l/k, capacitance c·k give
// k·y. Built that way so the branch itself is an ordinary one.
std::vector<Branch> scaled_negative_band(const NegativeBand& nb) {
  return {{Branch::kShuntG, 1, 0, nb.g, 0, 0},
          {Branch::kSeriesRLC, 1, 0, nb.r / nb.k, nb.l / nb.k, nb.c * nb.k, -1.0}};
}

TEST(PassivityCheck, NegativeConductanceBandFoundWithExactEdges) {
  const NegativeBand nb;
  const Macromodel model = network_model(1, scaled_negative_band(nb));
  const PassivityReport report = check_passivity(model, band_to(10e9), 101);

  EXPECT_FALSE(report.passive);
  EXPECT_TRUE(report.grid_free);
  ASSERT_EQ(report.bands.size(), 1u);
  EXPECT_NEAR(report.bands[0].low_hz, nb.edge(-1.0), 1e-8 * nb.edge(-1.0));
  EXPECT_NEAR(report.bands[0].high_hz, nb.edge(1.0), 1e-8 * nb.edge(1.0));
  // The worst point is the branch's resonance, where H = 2(G − k/R).
  const double f0 = 1.0 / (kTwoPi * std::sqrt(nb.l * nb.c));
  EXPECT_NEAR(report.worst_eigenvalue, 2.0 * (nb.g - nb.k / nb.r), 1e-9);
  EXPECT_NEAR(report.worst_frequency_hz, f0, 1e-4 * f0);
  EXPECT_EQ(report.unstable_poles, 0);
  // The grid sees the same band, to within its spacing.
  ASSERT_EQ(report.grid_bands.size(), 1u);
  const double step = report.grid_top_hz / 2000;
  EXPECT_NEAR(report.grid_bands[0].low_hz, nb.edge(-1.0), step);
  EXPECT_NEAR(report.grid_bands[0].high_hz, nb.edge(1.0), step);
  EXPECT_GT(report.grid_share, 0.0);
  EXPECT_LT(report.grid_share, 1.0);
  EXPECT_EQ(passivity_verdict(report).rfind("not passive: 1 band with a negative eigenvalue: ", 0),
            0u)
      << passivity_verdict(report);
  EXPECT_DOUBLE_EQ(report.bands[0].worst_value, report.worst_eigenvalue);
}

// Passive networks, once with a conductance at every port (Y(∞) regular: the
// Hamiltonian matrix) and once without (Y(∞) singular: the pencil).
TEST(PassivityCheck, PassiveNetworkFoundPassive) {
  for (const bool with_g : {true, false}) {
    SCOPED_TRACE(with_g ? "with shunt conductances" : "without");
    const std::vector<Branch> branches = passive_network(with_g);
    const Macromodel model = network_model(3, branches);
    // The pole-residue form is the network.
    for (const double f : {0.0, 1e8, 3e9, 7e9, 5e10}) {
      const Eigen::MatrixXcd truth = network_admittance(3, branches, f);
      EXPECT_NEAR(hermitian_part_eigenvalues(model, f)[0], smallest_eigenvalue(truth),
                  1e-12 * (1.0 + truth.norm()));
    }
    const PassivityReport report = check_passivity(model, band_to(10e9), 101);
    EXPECT_TRUE(report.passive) << passivity_details(report);
    EXPECT_TRUE(report.grid_free);
    EXPECT_EQ(report.used_pencil, !with_g);
    EXPECT_TRUE(report.bands.empty());
    EXPECT_EQ(report.grid_share, 0.0);
    EXPECT_FALSE(report.negative_slope);
    EXPECT_EQ(passivity_verdict(report), "passive (proven)");
  }
}

// A 3-port with one negated resonant branch between ports 1 and 2: the
// grid-free bands agree with a dense sweep of the network's own admittance.
TEST(PassivityCheck, GridFreeBandsAgreeWithDenseSweep) {
  std::vector<Branch> branches = passive_network(true);
  branches.push_back({Branch::kSeriesRLC, 1, 2, 20.0, 6.3e-9, 1e-12, -1.0});
  const Macromodel model = network_model(3, branches);
  const PassivityReport report = check_passivity(model, band_to(10e9), 101);
  ASSERT_TRUE(report.grid_free);
  ASSERT_FALSE(report.bands.empty()) << passivity_details(report);
  EXPECT_FALSE(report.passive);

  const int points = 20000;
  const double top = 2.0 * report.grid_top_hz;
  const double step = top / points;
  std::vector<PassivityBand> sweep;
  double worst = 0.0;
  bool inside = false;
  for (int k = 0; k <= points; ++k) {
    const double f = k * step;
    const Eigen::MatrixXcd y = network_admittance(3, branches, f);
    const double value = smallest_eigenvalue(y);
    worst = std::min(worst, value);
    const bool negative = value < -1e-12 * (y + y.adjoint()).norm();
    if (negative && !inside) sweep.push_back({f, f});
    if (negative) sweep.back().high_hz = f;
    inside = negative;
  }
  ASSERT_EQ(sweep.size(), report.bands.size());
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    EXPECT_NEAR(report.bands[i].low_hz, sweep[i].low_hz, step);
    EXPECT_NEAR(report.bands[i].high_hz, sweep[i].high_hz, step);
  }
  // The worst eigenvalue found is at least as low as the sweep's, and real.
  EXPECT_LE(report.worst_eigenvalue, worst + 1e-12);
  const Eigen::MatrixXcd at_worst = network_admittance(3, branches, report.worst_frequency_hz);
  EXPECT_NEAR(smallest_eigenvalue(at_worst), report.worst_eigenvalue, 1e-12);
}

// A non-reciprocal s-term: H = 2G·I + jω(E − Eᵀ) has eigenvalues 2G ± 2eω,
// negative above ω = G/e, far beyond the data.
// Two ports with conductance g and capacitance c each, and the
// antisymmetric slope [[0, e], [−e, 0]] between them:
// H(ω) = 2g·I + 2jω·[[0, e], [−e, 0]] has the eigenvalues 2(g ± ωe), one
// negative above ω = g/e.
Macromodel antisymmetric_slope_model(double g, double c, double e) {
  Macromodel model;
  model.port_count = 2;
  model.ap.count = 1;
  model.ap.poles = fcvector(1, 1);
  model.ap.residues = fcmatrix(1, 1, 1, 4);
  model.ap.residues[1][1] = {g, c};
  model.ap.residues[1][2] = {0.0, e};
  model.ap.residues[1][3] = {0.0, -e};
  model.ap.residues[1][4] = {g, c};
  return model;
}

TEST(PassivityCheck, AntisymmetricSlopeViolatesAboveItsCrossing) {
  const double g = 0.01, c = 1e-12, e = 1e-13;
  const Macromodel model = antisymmetric_slope_model(g, c, e);
  const PassivityReport report = check_passivity(model, band_to(10e9), 101);
  EXPECT_FALSE(report.passive);
  ASSERT_TRUE(report.grid_free);
  EXPECT_TRUE(report.used_pencil);
  ASSERT_EQ(report.bands.size(), 1u);
  const double crossing = g / e / kTwoPi;
  EXPECT_NEAR(report.bands[0].low_hz, crossing, 1e-9 * crossing);
  EXPECT_TRUE(std::isinf(report.bands[0].high_hz));
  EXPECT_FALSE(report.negative_slope);
}

// An indefinite but regular Y(∞), as a fit often has before enforcement: a
// conductance g1 at port 1 and Y22 = −g + r/(s + a) at port 2, whose real
// part −g + r·a/(ω² + a²) turns negative above ω_c² = r·a/g − a². R0 is
// invertible, so the crossing comes from the Hamiltonian matrix.
TEST(PassivityCheck, IndefiniteRegularLimitUsesTheHamiltonianMatrix) {
  const double g1 = 0.02, g = 0.01, a = kTwoPi * 1e9, f_c = 3e9;
  const double w_c = kTwoPi * f_c;
  const double r = g * (w_c * w_c + a * a) / a;
  Macromodel model;
  model.port_count = 2;
  model.lp.count = 1;
  model.lp.poles = fcvector(1, 1);
  model.lp.poles[1] = {-a, 0.0};
  model.lp.residues = fcmatrix(1, 1, 1, 4);
  model.lp.residues[1][4] = {r, 0.0};
  model.ap.count = 1;
  model.ap.poles = fcvector(1, 1);
  model.ap.residues = fcmatrix(1, 1, 1, 4);
  model.ap.residues[1][1] = {g1, 0.0};
  model.ap.residues[1][4] = {-g, 0.0};
  const PassivityReport report = check_passivity(model, band_to(10e9), 101);
  EXPECT_FALSE(report.passive);
  ASSERT_TRUE(report.grid_free);
  EXPECT_FALSE(report.used_pencil);
  ASSERT_EQ(report.bands.size(), 1u);
  EXPECT_NEAR(report.bands[0].low_hz, f_c, 1e-9 * f_c);
  EXPECT_TRUE(std::isinf(report.bands[0].high_hz));
}

// The same kind of model with its crossing above the grid's top (ten times
// the 10 GHz band): the grid alone sees nothing, the full check finds the
// band. Enforcement steps on the grid alone and relies on the full check
// for the verdict.
TEST(PassivityCheck, GridAloneMissesWhatTheFullCheckFinds) {
  const double g = 0.01, c = 1e-12, e = 1e-14;
  const Macromodel model = antisymmetric_slope_model(g, c, e);
  const double crossing = g / e / kTwoPi;
  const PassivityReport grid =
      check_passivity(model, band_to(10e9), 101, PassivityTests::kGridOnly);
  ASSERT_GT(crossing, grid.grid_top_hz);
  EXPECT_TRUE(grid.bands.empty());
  EXPECT_FALSE(grid.passive);
  EXPECT_FALSE(grid.grid_free);
  EXPECT_EQ(passivity_verdict(grid), "passivity unproven: only the dense grid was run");
  const PassivityReport full = check_passivity(model, band_to(10e9), 101);
  EXPECT_FALSE(full.passive);
  ASSERT_EQ(full.bands.size(), 1u);
  EXPECT_NEAR(full.bands[0].low_hz, crossing, 1e-9 * crossing);
}

// The grid evaluates the model its own (faster) way; what it reports must be
// the model's Hermitian part as the model's own evaluation gives it, for terms
// of every kind: a model of all four groups whose constant term makes it
// non-passive, its grid worst against the eigenvalues there.
TEST(PassivityCheck, GridEvaluationIsTheModelsOwn) {
  const int N = 2;
  const Macromodel model = testing::model_of(
      N, testing::hand_group(N, {{{-2e9, 0}, {{3e9, 0}, {-1e9, 0}, {-1e9, 0}, {2e9, 0}}}}),
      testing::hand_band_pass(N,
                              {{{-4e8, 2e10}, {{1e9, 3e8}, {2e8, -1e8}, {2e8, -1e8}, {5e8, 1e8}}}}),
      testing::hand_group(N, {{{-3e10, 0}, {{0.01, 0}, {0.004, 0}, {0.004, 0}, {0.02, 0}}}}),
      testing::hand_group(N, {{{0, 0}, {{-0.02, 1e-13}, {0.001, 0}, {0.001, 0}, {0.01, 2e-13}}}}));
  const PassivityReport report =
      check_passivity(model, band_to(10e9), 101, PassivityTests::kGridOnly);
  ASSERT_FALSE(report.passive);
  const double own = hermitian_part_eigenvalues(model, report.grid_worst_frequency_hz)[0];
  EXPECT_NEAR(report.grid_worst_eigenvalue, own, 1e-12 * std::abs(own));
}

TEST(PassivityCheck, UnstablePoleAndNegativeCapacitanceAreViolations) {
  {
    // Y = 1/(s − a) with a > 0: Re Y(jω) = −a/(a² + ω²) < 0, and unstable.
    Macromodel model;
    model.port_count = 1;
    add_entry(1, model.lp, {1e9, 0.0}, {Branch::kShuntG, 1, 0, 0, 0, 0}, {1e9, 0.0});
    const PassivityReport report = check_passivity(model, band_to(1e9), 11);
    EXPECT_FALSE(report.passive);
    EXPECT_EQ(report.unstable_poles, 1);
    EXPECT_EQ(passivity_verdict(report).rfind("not passive: 1 unstable pole", 0), 0u);
  }
  {
    // G − s·1 pF: on the axis H = 2G > 0, but a negative capacitance.
    const Macromodel model = network_model(
        1, {{Branch::kShuntG, 1, 0, 0.02, 0, 0}, {Branch::kShuntC, 1, 0, 0, 0, 1e-12, -1}});
    const PassivityReport report = check_passivity(model, band_to(1e9), 11);
    EXPECT_FALSE(report.passive);
    EXPECT_TRUE(report.bands.empty());
    EXPECT_TRUE(report.negative_slope);
    EXPECT_NEAR(report.slope_min_eigenvalue, -1e-12, 1e-24);
    EXPECT_NE(passivity_verdict(report).find("negative s-term"), std::string::npos);
  }
}

// The large-model routes (the certified sweep, the Arnoldi search), forced
// here since the branches' rank-one residues make a small realisation: the
// band is the one-port's, whose edges are known.
TEST(PassivityCheck, LargeModelRoutesFindTheBandAtItsEdges) {
  const NegativeBand nb;
  std::vector<Branch> branches = scaled_negative_band(nb);
  const int N = 8;
  // Ports 2..8 resonate elsewhere and stay passive.
  for (int port = 2; port <= N; ++port) {
    branches.push_back({Branch::kShuntG, port, 0, 0.02, 0, 0});
    for (int q = 1; q <= 3; ++q) {
      branches.push_back({Branch::kSeriesRLC, port, 0, 30.0, q * 1e-9, 1e-12});
    }
  }
  const Macromodel model = network_model(N, branches);
  for (const ExactRoute route : {ExactRoute::kSweep, ExactRoute::kArnoldi}) {
    SCOPED_TRACE(route == ExactRoute::kSweep ? "sweep" : "Arnoldi");
    const PassivityReport report =
        check_passivity(model, band_to(10e9), 101, PassivityTests::kAll, route);
    EXPECT_TRUE(report.grid_free) << passivity_details(report);
    EXPECT_TRUE(report.structured);
    EXPECT_EQ(report.swept, route == ExactRoute::kSweep);
    EXPECT_FALSE(report.passive);
    ASSERT_EQ(report.bands.size(), 1u);
    EXPECT_NEAR(report.bands[0].low_hz, nb.edge(-1.0), 1e-8 * nb.edge(-1.0));
    EXPECT_NEAR(report.bands[0].high_hz, nb.edge(1.0), 1e-8 * nb.edge(1.0));
  }
}

// Models whose crossing pencil is degenerate: no poles and nothing (or only
// some ports) connected. Eigen's QZ never returns on an all-zero pencil, so
// these must be decided without it: the constant H of a pole-free model
// without slope needs no crossing search, a singular pencil goes to the grid.
TEST(PassivityCheck, DegeneratePencilsEndWithAnAnswer) {
  struct Case {
    const char* name;
    bool with_constant_group;  // an all-pass entry of all-zero residues
    bool slope_on_ports_1_2;   // g and an antisymmetric slope on ports 1, 2; port 3 open
    bool passive;
  };
  const Case cases[] = {
      {"NoGroups", false, false, true},
      {"ZeroConstant", true, false, true},
      {"OpenThirdPort", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Macromodel model;
    model.port_count = 3;
    if (c.with_constant_group) {
      model.ap.count = 1;
      model.ap.poles = fcvector(1, 1);
      model.ap.residues = fcmatrix(1, 1, 1, 9);
    }
    if (c.slope_on_ports_1_2) {
      const double g = 0.01, e = 1e-13;
      model.ap.residues[1][1] = {g, 0.0};
      model.ap.residues[1][2] = {0.0, e};
      model.ap.residues[1][4] = {0.0, -e};
      model.ap.residues[1][5] = {g, 0.0};
    }
    const PassivityReport report = check_passivity(model, band_to(10e9), 101);
    EXPECT_EQ(report.passive, c.passive);
  }
}

}  // namespace
}  // namespace tesk
