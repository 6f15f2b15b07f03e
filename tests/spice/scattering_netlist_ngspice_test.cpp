// The netlist of a scattering model, judged by ngspice as a network analyser
// measures S: every port driven in turn behind its reference resistance, the
// others terminated in theirs. The S so measured must be the model's to 1e-6,
// also where the model has no admittance matrix at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "model/macromodel.h"
#include "output/netlist_form.h"
#include "support/hand_model.h"
#include "support/ngspice_harness.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_band_pass;
using testing::hand_group;
using cd = std::complex<double>;

// The hand-computed S of a case at s = j·2π·f: [i][j], 0-based.
using Truth = std::vector<std::vector<cd>> (*)(double f);

struct ScatteringCase {
  const char* name;
  Macromodel (*make)();
  Truth truth;
};

// An ideal three-way junction at 50 Ω: S = (2/3)·J − I at every frequency;
// I + S = (2/3)·J has rank one, so there is no admittance matrix.
Macromodel ideal_tee() {
  Macromodel model;
  model.port_count = 3;
  std::vector<Complex> d;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) d.push_back({i == j ? -1.0 / 3 : 2.0 / 3, 0});
  }
  model.ap = hand_group(3, {{{0, 0}, d}});
  model.s_references = {50, 50, 50};
  return model;
}

std::vector<std::vector<cd>> ideal_tee_truth(double) {
  std::vector<std::vector<cd>> s(3, std::vector<cd>(3, 2.0 / 3));
  for (int i = 0; i < 3; ++i) s[i][i] = -1.0 / 3;
  return s;
}

// A through line with a shunt capacitor C at 50 Ω (τ = C·50 = 50 ps): with
// y = s·τ, S11 = S22 = −y/(2 + y), S21 = S12 = 2/(2 + y). The two ports are
// one node, so Y exists nowhere. As poles and residues: D = −I and the pole
// −2/τ with the residue (2/τ)·J.
constexpr double kTau = 50e-12;

Macromodel shunt_capacitor_through() {
  const double g = 2 / kTau;
  Macromodel model;
  model.port_count = 2;
  model.lp = hand_group(2, {{{-g, 0}, {{g, 0}, {g, 0}, {g, 0}, {g, 0}}}});
  model.ap = hand_group(2, {{{0, 0}, {{-1, 0}, {0, 0}, {0, 0}, {-1, 0}}}});
  model.s_references = {50, 50};
  return model;
}

std::vector<std::vector<cd>> shunt_capacitor_truth(double f) {
  const cd y{0, 2 * std::numbers::pi * f * kTau};
  const cd reflected = -y / (2.0 + y);
  const cd through = 2.0 / (2.0 + y);
  return {{reflected, through}, {through, reflected}};
}

// Known poles and residues at different references (50 and 75 Ω): a real
// pole at −2π·1 GHz, a pair at −2π·0.2 GHz ± j2π·3 GHz, a constant.
constexpr double kW = 2 * std::numbers::pi * 1e9;
const cd kRealResidue[4] = {0.3 * kW, 0.1 * kW, 0.1 * kW, -0.2 * kW};
const cd kPairResidue[4] = {{0.05 * kW, 0.02 * kW},
                            {-0.03 * kW, 0.04 * kW},
                            {-0.03 * kW, 0.04 * kW},
                            {0.06 * kW, -0.01 * kW}};
const double kConstant[4] = {0.1, 0.05, 0.05, -0.2};
const cd kPair{-0.2 * kW, 3 * kW};

Macromodel known_two_port() {
  Macromodel model;
  model.port_count = 2;
  std::vector<Complex> real, pair, constant;
  for (int m = 0; m < 4; ++m) {
    real.push_back({kRealResidue[m].real(), 0});
    pair.push_back({kPairResidue[m].real(), kPairResidue[m].imag()});
    constant.push_back({kConstant[m], 0});
  }
  model.lp = hand_group(2, {{{-kW, 0}, real}});
  model.bp = hand_band_pass(2, {{{kPair.real(), kPair.imag()}, pair}});
  model.ap = hand_group(2, {{{0, 0}, constant}});
  model.s_references = {50, 75};
  return model;
}

std::vector<std::vector<cd>> known_two_port_truth(double f) {
  const cd s{0, 2 * std::numbers::pi * f};
  std::vector<std::vector<cd>> out(2, std::vector<cd>(2));
  for (int m = 0; m < 4; ++m) {
    out[m / 2][m % 2] = kConstant[m] + kRealResidue[m] / (s + kW) + kPairResidue[m] / (s - kPair) +
                        std::conj(kPairResidue[m]) / (s - std::conj(kPair));
  }
  return out;
}

std::string write_netlist(const testing::TempDir& dir, const Macromodel& model) {
  const int N = model.port_count;
  IntVector ports = ivector(1, N);
  for (int i = 1; i <= N; ++i) ports[i] = i;
  const std::string path = (dir.path() / "model.bNp").string();
  std::string reason;
  EXPECT_TRUE(write_netlist_file(path, kDefaultNetlistForm, N, ports, model, &reason)) << reason;
  return path;
}

class ScatteringNetlist : public ::testing::TestWithParam<ScatteringCase> {};

TEST_P(ScatteringNetlist, TerminatedSweepGivesTheModelsS) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  const testing::TempDir dir;
  const Macromodel model = GetParam().make();
  const int N = model.port_count;
  const std::string path = write_netlist(dir, model);
  std::string log;
  const testing::Sweep sweep =
      testing::simulate_scattering(dir, path, "model", model.s_references, {5, 1e7, 1e11}, log);
  ASSERT_GT(sweep.nf, 20) << log << testing::read_text(path);
  double worst = 0;
  for (int k = 1; k <= sweep.nf; ++k) {
    const auto truth = GetParam().truth(sweep.frequencies[k].im);
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const Complex got = sweep.y[k][i * N + j + 1];
        worst = std::max(worst, std::abs(cd{got.re, got.im} - truth[i][j]));
      }
    }
  }
  EXPECT_LE(worst, 1e-6) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Models, ScatteringNetlist,
    ::testing::Values(ScatteringCase{"ideal_tee", ideal_tee, ideal_tee_truth},
                      ScatteringCase{"shunt_capacitor_through", shunt_capacitor_through,
                                     shunt_capacitor_truth},
                      ScatteringCase{"known_two_port_50_75", known_two_port, known_two_port_truth}),
    [](const auto& row) { return std::string(row.param.name); });

// The tee in a circuit: 1 V behind 50 Ω at port 1, 50 Ω at the others. Three
// matched lines meeting at one node: every port sits at 1/3 V, at DC and
// through the step of the transient.
TEST(ScatteringNetlistInCircuit, IdealTeeOperatingPointAndTransient) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  const testing::TempDir dir;
  const std::string path = write_netlist(dir, ideal_tee());
  std::string log;
  const testing::TerminatedRun run =
      testing::simulate_terminated(dir, path, "model", 3, 20e-9, 60, log);
  ASSERT_TRUE(run.op_done) << log;
  for (const double v : run.op) EXPECT_NEAR(v, 1.0 / 3, 1e-9) << log;
  EXPECT_TRUE(run.transient_done) << log;
  EXPECT_NEAR(run.transient_peak, 1.0 / 3, 1e-6) << log;
}

// The branch form realises Y only: a scattering model is refused by it, with
// the reason, and written nowhere.
TEST(ScatteringNetlistForm, BranchFormRefusesAScatteringModel) {
  const testing::TempDir dir;
  IntVector ports = ivector(1, 3);
  for (int i = 1; i <= 3; ++i) ports[i] = i;
  const std::string path = (dir.path() / "tee.b3p").string();
  std::string reason;
  EXPECT_FALSE(write_netlist_file(path, NetlistForm::kBranches, 3, ports, ideal_tee(), &reason));
  EXPECT_NE(reason.find("the model is in S"), std::string::npos) << reason;
}

}  // namespace
}  // namespace tesk
