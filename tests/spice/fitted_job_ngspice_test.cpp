// The netlist a whole job saves, judged by ngspice: a job fits noise-free
// data of a known model, saves its three files, and the saved subcircuit
// simulated in an AC sweep must realise the true admittance matrix.
#include <gtest/gtest.h>

#include <string>

#include "app/job.h"
#include "output/spice_writer.h"
#include "support/known_job.h"
#include "support/known_model.h"
#include "support/ngspice_harness.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk {
namespace {

struct JobCase {
  const char* name;
  char method;
  int order;
  // How far the fit itself may be from the truth (worst entry, relative to
  // its peak): exact data at the true order, or the Global method's target.
  double fit_tolerance;
};

class FittedJobInNgspice : public ::testing::TestWithParam<JobCase> {};

TEST_P(FittedJobInNgspice, SavedNetlistRealisesTheTrueModel) {
  if (!testing::ngspice_available()) GTEST_SKIP() << "ngspice is not installed";
  const JobCase& c = GetParam();
  const int N = 2;
  const int nf = 80;
  const double f_low = 1e7, f_high = 1e9;
  const testing::KnownModel known = testing::make_known_model(N, c.order, nf, f_low, f_high, 5);
  const testing::TempDir dir;
  testing::ScriptedJobUi ui;
  Job job;
  testing::run_job_on_known_model(known, c.method, c.order, dir, ui, job);
  if (HasFatalFailure()) return;
  ASSERT_EQ(ui.save_requests.size(), 3u);
  const std::string netlist = ui.save_requests[2].proposed_path;
  ASSERT_EQ(netlist, (dir.path() / "known_Allof2.b2p").string());

  const testing::TempDir sim;
  std::string log;
  const testing::Sweep sweep = testing::simulate_netlist(
      sim, netlist, subcircuit_name(netlist), N, testing::SweepRange{10, f_low, f_high}, log);
  ASSERT_GE(sweep.nf, 20) << log;
  // The netlist holds the model the job saved ...
  const ComplexMatrix saved = model_response(job.model, sweep.frequencies, sweep.nf);
  EXPECT_LE(testing::worst_relative_error(N, saved, sweep), 1e-6) << log;
  // ... and that model is the truth, within what the fit leaves.
  const ComplexMatrix true_response = model_response(known.model, sweep.frequencies, sweep.nf);
  EXPECT_LE(testing::worst_relative_error(N, true_response, sweep), c.fit_tolerance) << log;
}

const JobCase kJobCases[] = {
    {"manual_true_order", 'M', 7, 1e-6},
    {"global", 'G', 7, 1e-2},
};
INSTANTIATE_TEST_SUITE_P(Methods, FittedJobInNgspice, ::testing::ValuesIn(kJobCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
