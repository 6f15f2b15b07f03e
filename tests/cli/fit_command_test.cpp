#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::quoted;
using testing::run_cli;

// The number after `label` in the summary, or -1.
double summary_number(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label);
  if (at == std::string::npos) return -1.0;
  return std::stod(out.substr(at + label.size()));
}

class FitCommand : public ::testing::Test {
 protected:
  // A 2-port file generated from a known model of order 5 (40 points).
  std::string known_file(const std::string& name) {
    known_ = testing::make_known_model(2, 5, 40, 1e8, 1e9, 21);
    const std::string path = (dir_.path() / name).string();
    std::string reason;
    const Macromodel& m = known_.model;
    EXPECT_TRUE(write_touchstone_y(path, 2, known_.frequencies, 40,
                                   testing::model_of(2, m.lp, m.bp, m.hp, m.ap), &reason))
        << reason;
    return path;
  }

  testing::TempDir dir_;
  testing::KnownModel known_;
};

TEST_F(FitCommand, FitsTheBundledExampleAndSavesTheThreeFiles) {
  const std::filesystem::path example =
      std::filesystem::path(TESK_SOURCE_DIR) / "examples" / "coupled_rlc.s2p";
  if (!std::filesystem::exists(example)) GTEST_SKIP() << "no " << example;
  const std::filesystem::path out_dir = dir_.path() / "out";
  const testing::CliResult r = run_cli({"fit", quoted(example.string()), "--method", "automatic",
                                        "--passes", "1", "--out-dir", quoted(out_dir.string())},
                                       dir_.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Status: Running ..."), std::string::npos);
  EXPECT_NE(r.out.find("Finished !!!"), std::string::npos);
  EXPECT_NE(r.out.find("\nEnd: LP:"), std::string::npos);
  EXPECT_NE(r.out.find("Passes: 1"), std::string::npos) << r.out;
  for (const char* name : {"coupled_rlc_Allof2.s2p", "coupled_rlc_Allof2.m2p",
                           "coupled_rlc_Allof2.b2p", "coupled_rlc_Allof2.stt"}) {
    EXPECT_TRUE(std::filesystem::exists(out_dir / name)) << name;
  }
  EXPECT_NE(r.out.find("SPICE netlist: " + (out_dir / "coupled_rlc_Allof2.b2p").string()),
            std::string::npos);
  const double rms = summary_number(r.out, "Relative RMS error of Y: ");
  EXPECT_GE(rms, 0.0);
  EXPECT_LT(rms, 1.0);
}

// A plan that fits nothing leaves the zero model (relative RMS error 1): the
// files are written, and the summary, the End line, the time log and the exit
// status say that the fit failed.
TEST_F(FitCommand, AFitThatExplainsNothingFailsWithStatusTwo) {
  const std::string input = known_file("known.s2p");
  const std::string plan =
      dir_.write("nothing.fss", "! no groups at all\n1 (1 40) (2 2) (---- ----) (----) (0)\n");
  const testing::CliResult r =
      run_cli({"fit", quoted(input), "--manual", quoted(plan)}, dir_.path());
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NEAR(summary_number(r.out, "Relative RMS error of Y: "), 1.0, 1e-12) << r.out;
  EXPECT_NE(r.out.find("\nFit failed: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Fit failed\n"), std::string::npos) << r.out;  // the End line
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "known_Allof2.b2p"));
  const std::string log = testing::read_text(dir_.path() / "known_Allof2.stt");
  EXPECT_NE(log.find("Fit failed: relative RMS error"), std::string::npos) << log;
}

TEST_F(FitCommand, ManualPlanOnExactDataReproducesTheModel) {
  const std::string input = known_file("known.s2p");
  const std::string plan = dir_.write(
      "known.fss", "! one step over the whole band\n1 (1 40) (5 5) (---- ----) (LB-A) (0)\n");
  const testing::CliResult r =
      run_cli({"fit", quoted(input), "--manual", quoted(plan)}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Passes: 1"), std::string::npos) << r.out;
  EXPECT_LE(summary_number(r.out, "Relative RMS error of Y: "), 1e-8) << r.out;
  // Default output folder: beside the input, with the time log.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "known_Allof2.b2p"));
  const std::string log = testing::read_text(dir_.path() / "known_Allof2.stt");
  EXPECT_EQ(log.rfind("Time:", 0), 0u) << log;
}

// The saved netlist is in state-space form unless the branch form is asked for.
TEST_F(FitCommand, NetlistFormOptionChoosesTheSavedNetlistsForm) {
  const std::string input = known_file("known.s2p");
  const std::string plan = dir_.write(
      "known.fss", "! one step over the whole band\n1 (1 40) (5 5) (---- ----) (LB-A) (0)\n");
  const std::filesystem::path netlist = dir_.path() / "known_Allof2.b2p";
  for (const char* form : {"", "state-space", "branches"}) {
    std::vector<std::string> words = {"fit", quoted(input), "--manual", quoted(plan)};
    if (*form != '\0') words.insert(words.end(), {"--netlist-form", form});
    const testing::CliResult r = run_cli(words, dir_.path());
    ASSERT_EQ(r.status, 0) << form << r.out << r.err;
    const std::string text = testing::read_text(netlist);
    const bool branches = std::string(form) == "branches";
    EXPECT_EQ(text.find("\nGXB1_1 ") != std::string::npos, !branches) << form << text;
    EXPECT_EQ(text.find("\nRSOS1x1_1 ") != std::string::npos, branches) << form << text;
  }
}

// An existing read-only output is refused like any write failure: the
// message names it and says why, the other files of the set are not replaced
// either (the set stays whole), the summary lists none, and the exit status
// is 1.
TEST_F(FitCommand, ReadOnlyOutputIsRefusedAndLeftOutOfTheSummary) {
  const std::string input = known_file("known.s2p");
  const std::string plan = dir_.write(
      "known.fss", "! one step over the whole band\n1 (1 40) (5 5) (---- ----) (LB-A) (0)\n");
  const std::string protected_file = dir_.write("known_Allof2.m2p", "keep me\n");
  ASSERT_EQ(::chmod(protected_file.c_str(), 0444), 0);
  const testing::CliResult r =
      run_cli({"fit", quoted(input), "--manual", quoted(plan)}, dir_.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Cannot write " + protected_file +
                       ": the file is read-only; none of the files of this save was changed"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(testing::read_text(protected_file), "keep me\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "known_Allof2.s2p"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "known_Allof2.b2p"));
  EXPECT_EQ(r.out.find("Touchstone Y file:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Poles and residues:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("SPICE netlist:"), std::string::npos) << r.out;
}

// Frequencies so small (subnormal, 1e-320 Hz) that the fit's error measure
// is infinite (the phase falls, and the positive s-term that follows it
// overflows at true frequencies): the run says that the fit failed and does
// not end with status 0.
TEST_F(FitCommand, InfiniteErrorIsAFailedFit) {
  const std::string input = dir_.write("tiny.s1p",
                                       "# HZ S MA R 50\n1e-320 0.5 0\n2e-320 0.4 0\n"
                                       "3e-320 0.3 -10\n4e-320 0.3 -20\n");
  const testing::CliResult r = run_cli({"fit", quoted(input), "--domain", "y"}, dir_.path());
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nFit failed: "), std::string::npos) << r.out;
  const std::string log = testing::read_text(dir_.path() / "tiny_Allof1.stt");
  EXPECT_NE(log.find("Fit failed: relative RMS error"), std::string::npos) << log;
}

TEST_F(FitCommand, EveryStatusLineIsPrintedInOrder) {
  const std::string input = known_file("k.s2p");
  const testing::CliResult r =
      run_cli({"fit", quoted(input), "--method", "automatic", "--passes", "1"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::regex order(
      "Loading Y-parameters...\\n"
      "Ready to generate 2-port macromodels of 40-frequency samples.\\n"
      "Time:[^\\n]*\\n"
      "Status: Running ...\\n"
      "[SB]\\([\\s\\S]*"
      "Stopping ...\\n[\\s\\S]*"
      "Time:[^\\n]*\\n"
      "Finished !!!\\n"
      "Orders: LP:\\d+ BP:\\d+ HP:\\d+ AP:\\d+  S: relative RMS [^\\n]*\\n"
      "Orders: [^\\n]*\\n"
      "End: LP:\\d+ BP:\\d+ HP:\\d+ AP:\\d+  S: relative RMS \\S+, largest abs\\(dS\\) \\S+ "
      "\\(\\S+ dB\\)  Passivity: [^\\n]*\\n[\\s\\S]*");
  EXPECT_TRUE(std::regex_match(r.out, order)) << r.out;
}

TEST_F(FitCommand, ReductionValuesFromTheCommandLine) {
  const std::string input = known_file("r.s2p");
  const std::string plan = dir_.write("r.fss", "1 (1 40) (5 5) (---- ----) (LB-A) (0)\n");
  // A percentage of 100 removes every term whose own peak does not exceed
  // the data's: the saved model is judged, its figures shown over all data
  // and over the band, and the verdict follows them.
  const testing::CliResult r = run_cli({"fit", quoted(input), "--manual", quoted(plan), "--band",
                                        "1e8", "1e9", "--min-percent", "100"},
                                       dir_.path());
  const bool failed = r.out.find("\nFit failed: ") != std::string::npos;
  ASSERT_EQ(r.status, failed ? 2 : 0) << r.out << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("Saved orders: LP:\\d+ BP:0 "))) << r.out;
  EXPECT_NE(r.out.find("\nSaved model in the band 1e+08 to 1e+09 Hz, Y: relative RMS "),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(failed) << "no terms left cannot be a model of the data: " << r.out;
}

TEST_F(FitCommand, TimeLimitStopsAnAutomaticRun) {
  const std::string input = known_file("t.s2p");
  const testing::CliResult r =
      run_cli({"fit", quoted(input), "--method", "automatic", "--time", "0.2"}, dir_.path());
  // A run stopped that early may end with a model that explains nothing:
  // then it says so and exits with 2.
  const bool failed = r.out.find("\nFit failed: ") != std::string::npos;
  ASSERT_EQ(r.status, failed ? 2 : 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Stopping ..."), std::string::npos);
  EXPECT_NE(r.out.find("Finished !!!"), std::string::npos);
}

struct RefusedCase {
  const char* name;
  std::string arguments;  // after "fit <known file>"
  std::string message_part;
};

class FitRefused : public FitCommand, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FitRefused, ExitsWithStatusOneAndSaysWhy) {
  const std::string input = known_file("e.s2p");
  const testing::CliResult r = run_cli({"fit", quoted(input), GetParam().arguments}, dir_.path());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find(GetParam().message_part), std::string::npos) << r.err;
}

const RefusedCase kRefused[] = {
    {"port_twice", "--ports '2 2'", "--ports: port 2 is named twice"},
    {"no_valid_port", "--ports '7'", "--ports: \"7\" is not a port number of the file (1..2;"},
    {"missing_plan", "--manual /no/such/plan.fss", "file open error"},
    // Impossible reductions (the data run from 1e8 to 1e9 Hz): each would
    // remove every band-pass term and save a model of nothing.
    {"band_reversed", "--band 3e9 1e9", "is empty: LOW must lie below HIGH"},
    {"band_empty", "--band 1e9 1e9", "is empty: LOW must lie below HIGH"},
    {"band_nan", "--band nan 1e9", "is not a number"},
    {"band_negative", "--band -1e9 -1", "has a negative bound"},
    {"band_above_data", "--band 2e9 3e9", "lies wholly outside the data"},
    {"band_below_data", "--band 0 1e3", "lies wholly outside the data"},
    {"percent_above_100", "--min-percent 200", "lies outside 0 to 100 %"},
};
INSTANTIATE_TEST_SUITE_P(Cases, FitRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& row) { return std::string(row.param.name); });

// The batch front end names the plan and the reason, and leaves no
// error_msg.txt in the user's current folder.
TEST_F(FitCommand, MissingPlanNamesTheFileAndWritesNoLogHere) {
  const std::string input = known_file("e.s2p");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const testing::CliResult r =
      run_cli({"fit", quoted(input), "--manual /no/such/plan.fss"}, dir_.path());
  std::filesystem::current_path(before);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("file open error: /no/such/plan.fss: No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "error_msg.txt"));
}

TEST_F(FitCommand, MissingInputFileIsFatal) {
  const testing::CliResult r =
      run_cli({"fit", quoted((dir_.path() / "absent.s2p").string())}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace tesk
