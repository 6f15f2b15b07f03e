// Saved netlists in a circuit, as a user simulates them: port 1 driven by 1 V
// behind 50 Ω, every other port terminated in 50 Ω. The operating point must
// be found and equal the one the model itself gives, and a transient must run
// to its end and stay bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/macromodel.h"
#include "output/netlist_form.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/ngspice_harness.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_band_pass;
using testing::hand_group;
using testing::HandEntry;

// Two ports, three pairs at 1, 2 and 3 GHz with 5 % damping whose residues
// are almost purely imaginary (Re c / Im c = 1e-7 on the diagonal, 5e-7 off
// it), kept passive by a 1 S constant on the diagonal. Measured and fitted
// models hold such pairs; their branches need resistors of about ±1e15 Ω
// that cancel at DC.
Macromodel nearly_imaginary_residues() {
  constexpr double kRatio = 1e-7;
  std::vector<HandEntry> pairs;
  for (int k = 1; k <= 3; ++k) {
    const double b = kTwoPi * 1e9 * k;
    const double diagonal = 0.01 * b;
    const double cross = 0.002 * b;
    pairs.push_back({{-0.05 * b, b},
                     {{kRatio * diagonal, diagonal},
                      {5 * kRatio * cross, cross},
                      {5 * kRatio * cross, cross},
                      {kRatio * diagonal, diagonal}}});
  }
  Macromodel model;
  model.port_count = 2;
  model.bp = hand_band_pass(2, pairs);
  model.ap = hand_group(2, {{{0, 0}, {{1.0, 1e-13}, {0, 0}, {0, 0}, {1.0, 1e-13}}}});
  return model;
}

std::string write_netlist(const testing::TempDir& dir, const std::string& file,
                          const Macromodel& model, NetlistForm form) {
  const int N = model.port_count;
  IntVector ports = ivector(1, N);
  for (int i = 1; i <= N; ++i) ports[i] = i;
  const std::string path = (dir.path() / file).string();
  std::string reason;
  EXPECT_TRUE(write_netlist_file(
      path, form, N, ports, testing::model_of(N, model.lp, model.bp, model.hp, model.ap), &reason))
      << reason;
  return path;
}

// The largest difference of a port voltage from the model's own operating
// point, relative to the largest of those voltages.
double operating_point_error(const testing::TerminatedRun& run, const Macromodel& model) {
  const std::vector<double> truth = testing::terminated_dc_voltages(model);
  double scale = 0;
  for (const double v : truth) scale = std::max(scale, std::fabs(v));
  double worst = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    worst = std::max(worst, std::fabs(run.op[i] - truth[i]) / scale);
  }
  return worst;
}

// A ngspice run that does not end within this time is stopped: the netlist
// has failed (the default form needs well under a second for these models).
constexpr double kLimitSeconds = 60;
constexpr double kStop = 100e-9;

struct TerminatedCase {
  const char* name;
  Macromodel (*make)();
};

Macromodel known_three_port() {
  const testing::KnownModel known = testing::make_known_model(3, 9, 50, 1e8, 3e9, 7);
  Macromodel model;
  model.port_count = 3;
  for (int g = 0; g < 4; ++g) copy_group(3, known.model.group(g), model.group(g));
  return model;
}

class TerminatedNetlist : public ::testing::TestWithParam<TerminatedCase> {};

TEST_P(TerminatedNetlist, DefaultFormFindsTheOperatingPointAndRunsTheTransient) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  const testing::TempDir dir;
  const Macromodel model = GetParam().make();
  const int N = model.port_count;
  const std::string path = write_netlist(dir, "model.b2p", model, kDefaultNetlistForm);
  std::string log;
  const testing::TerminatedRun run =
      testing::simulate_terminated(dir, path, "model", N, kStop, kLimitSeconds, log);
  ASSERT_TRUE(run.op_done) << log;
  EXPECT_LE(operating_point_error(run, model), 1e-6) << log;
  EXPECT_TRUE(run.transient_done) << log;
  // A passive model between passive terminations, driven by at most 1 V.
  EXPECT_LE(run.transient_peak, 2.0) << log;
}

INSTANTIATE_TEST_SUITE_P(Models, TerminatedNetlist,
                         ::testing::Values(TerminatedCase{"nearly_imaginary_residues",
                                                          nearly_imaginary_residues},
                                           TerminatedCase{"known_three_port", known_three_port}),
                         [](const auto& row) { return std::string(row.param.name); });

// Why the branch form is not the default: its resistors of ±1e15 Ω cancel at
// DC, and ngspice's operating point of the same model is off by about 1e-3.
TEST(TerminatedNetlistCheck, SeesTheBranchFormsCancellingResistors) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  const testing::TempDir dir;
  const Macromodel model = nearly_imaginary_residues();
  const std::string path = write_netlist(dir, "branches.b2p", model, NetlistForm::kBranches);
  std::string log;
  const testing::TerminatedRun run =
      testing::simulate_terminated(dir, path, "branches", 2, 1e-9, kLimitSeconds, log);
  ASSERT_TRUE(run.op_done) << log;
  EXPECT_GT(operating_point_error(run, model), 1e-5) << log;
}

}  // namespace
}  // namespace tesk
