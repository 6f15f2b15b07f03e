// tesk-cli fit on every real instrument and solver file of the shared data
// folder: two passes of the Automatic method, and the Global method; the
// netlist each run saves is simulated in ngspice against the saved poles and
// residues and in a terminated circuit (operating point and transient).
// Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "input/poles_residues_reader.h"
#include "input/touchstone_reader.h"
#include "model/macromodel.h"
#include "output/spice_writer.h"
#include "support/ngspice_harness.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::quoted;

// tee.s3p holds a network without an admittance matrix: the Global method
// fits it in S (its S-domain netlist is simulated by the no-Y tests), the
// methods that fit Y refuse it at Setup.
const char* const kWithoutY = "tee.s3p";

std::vector<std::filesystem::path> shared_files(const std::filesystem::path& data) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// The path printed after `label` on a line of the summary.
std::string printed_path(const std::string& out, const std::string& label) {
  const std::size_t at = out.find("\n" + label);
  if (at == std::string::npos) return {};
  const std::size_t start = at + 1 + label.size();
  return out.substr(start, out.find('\n', start) - start);
}

// The saved netlist, simulated over the data band, realises the saved poles
// and residues (read back by their own reader) to 1e-6 of every entry's peak.
void expect_netlist_realises_model(const std::string& out) {
  const std::string netlist = printed_path(out, "SPICE netlist: ");
  const std::string poles = printed_path(out, "Poles and residues: ");
  const std::string touchstone = printed_path(out, "Touchstone Y file: ");
  const int N = port_count_from_path(netlist);
  ASSERT_GT(N, 0) << out;
  Macromodel model;
  std::string message;
  ASSERT_TRUE(read_poles_residues(poles, model, message)) << message;
  TouchstoneData saved;
  const TouchstoneStatus status = load_touchstone(touchstone, N, saved);
  ASSERT_TRUE(status.ok()) << status.message;
  double f_low = saved.frequencies[1].im;
  if (f_low <= 0.0 && saved.freq_count > 1) f_low = saved.frequencies[2].im;

  const double f_high = saved.frequencies[saved.freq_count].im;
  // About 40 points over the band, however narrow it is.
  const int per_decade = std::max(10, static_cast<int>(40.0 / std::log10(f_high / f_low)));

  const testing::TempDir sim;
  std::string log;
  const testing::Sweep sweep = testing::simulate_netlist(sim, netlist, subcircuit_name(netlist), N,
                                                         {per_decade, f_low, f_high}, log);
  ASSERT_GE(sweep.nf, 30) << log;
  const ComplexMatrix expected = model_response(model, sweep.frequencies, sweep.nf);
  EXPECT_LE(testing::worst_relative_error(N, expected, sweep), 1e-6) << netlist;

  // Terminated in 50 Ω with 1 V behind 50 Ω on port 1: the operating point is
  // the model's own, and a 10 ns transient runs to its end (ngspice is
  // stopped after a minute: a netlist it cannot solve fails here).
  const testing::TerminatedRun run =
      testing::simulate_terminated(sim, netlist, subcircuit_name(netlist), N, 10e-9, 60, log);
  ASSERT_TRUE(run.op_done) << netlist << "\n" << log;
  const std::vector<double> truth = testing::terminated_dc_voltages(model);
  for (int i = 0; i < N; ++i) {
    EXPECT_NEAR(run.op[static_cast<std::size_t>(i)], truth[static_cast<std::size_t>(i)], 1e-6)
        << netlist << ", port " << i + 1;
  }
  EXPECT_TRUE(run.transient_done) << netlist << "\n" << log;
  EXPECT_LT(run.transient_peak, 10.0) << netlist;
}

struct MethodCase {
  const char* name;
  std::vector<std::string> options;
  const char* expected_line;  // a line of the summary
};

class SharedDataFit : public ::testing::TestWithParam<MethodCase> {};

TEST_P(SharedDataFit, EveryFileFitsWithASimulatingNetlistOrIsRefusedAtSetup) {
  const std::filesystem::path data = testing::shared_data_dir();
  if (data.empty()) GTEST_SKIP() << "no shared data folder";
  const bool simulate = testing::ngspice_available();
  const std::vector<std::filesystem::path> files = shared_files(data);
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    testing::TempDir dir;
    std::vector<std::string> words = {"fit", quoted(file.string())};
    words.insert(words.end(), GetParam().options.begin(), GetParam().options.end());
    words.insert(words.end(), {"--out-dir", quoted(dir.path().string())});
    const testing::CliResult r = testing::run_cli(words, dir.path());
    if (file.filename() == kWithoutY) {
      if (GetParam().name == std::string("global")) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(GetParam().expected_line), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find("Y does not exist"), std::string::npos) << r.err;
      }
      continue;
    }
    // The Automatic method may fail on a file (relative RMS error above 0.5):
    // it must then say so and exit with 2, its files written all the same.
    if (r.status == 2) {
      EXPECT_NE(r.out.find("\nFit failed: "), std::string::npos) << r.out;
      EXPECT_NE(GetParam().name, std::string("global")) << r.out;
    } else {
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    EXPECT_NE(r.out.find(GetParam().expected_line), std::string::npos) << r.out;
    if (simulate) expect_netlist_realises_model(r.out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SharedDataFit,
    ::testing::Values(MethodCase{"automatic_two_passes",
                                 {"--method", "automatic", "--passes", "2"},
                                 "\nPasses: 2\n"},
                      MethodCase{"global", {"--method", "global"}, "\nPassivity: passive (proven)"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
