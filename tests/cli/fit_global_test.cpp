// tesk-cli fit --method global: the whole-band method from the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::run_cli;

double summary_number(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label);
  if (at == std::string::npos) return -1.0;
  return std::stod(out.substr(at + label.size()));
}

class FitGlobal : public ::testing::Test {
 protected:
  // A 2-port file from a known model of order 9 (80 points).
  FitGlobal() : known_(testing::make_known_model(2, 9, 80, 1e8, 1e9, 5)) {
    input_ = (dir_.path() / "known.s2p").string();
    std::string reason;
    const Macromodel& m = known_.model;
    EXPECT_TRUE(write_touchstone_y(input_, 2, known_.frequencies, 80,
                                   testing::model_of(2, m.lp, m.bp, m.hp, m.ap), &reason))
        << reason;
  }

  testing::TempDir dir_;
  testing::KnownModel known_;
  std::string input_;
};

TEST_F(FitGlobal, FitsTheKnownModelAndReportsItsPassivity) {
  const testing::CliResult r =
      run_cli({"fit", testing::quoted(input_), "--method", "global", "--target-error", "1e-9"},
              dir_.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nG(1 80) LP:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Passes: 1"), std::string::npos);
  EXPECT_LE(summary_number(r.out, "Relative RMS error of Y: "), 1e-9) << r.out;
  // Positive definite residues, constant and s-term: a passive model.
  EXPECT_NE(r.out.find("\nPassivity: passive (proven)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Passivity: passive (proven)\n"), std::string::npos) << r.out;  // End line
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "known_Allof2.b2p"));
}

// A target the search cannot reach within the maximum order is said, with
// the error it did reach.
TEST_F(FitGlobal, AnUnreachedTargetIsSaid) {
  const testing::CliResult r = run_cli(
      {"fit", testing::quoted(input_), "--max-order", "2", "--target-error", "1e-9"}, dir_.path());
  ASSERT_TRUE(r.status == 0 || r.status == 2) << r.out << r.err;
  const std::size_t at = r.out.find("\nTarget 1.0e-09 not reached: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const double reached = std::stod(r.out.substr(at + 29));
  EXPECT_GT(reached, 1e-9);
  // With no domain asked for, the target is judged by the error in S.
  EXPECT_NEAR(reached, summary_number(r.out, "Relative RMS error of S: "), 0.06 * reached) << r.out;
  const std::string log = testing::read_text(dir_.path() / "known_Allof2.stt");
  EXPECT_NE(log.find("Target 1.0e-09 not reached: "), std::string::npos) << log;
  // Reached: nothing said.
  const testing::CliResult fine =
      run_cli({"fit", testing::quoted(input_), "--target-error", "1e-6"}, dir_.path());
  EXPECT_EQ(fine.out.find("not reached"), std::string::npos) << fine.out;
}

TEST_F(FitGlobal, MaximumOrderLimitsTheSearch) {
  const testing::CliResult r = run_cli(
      {"fit", testing::quoted(input_), "--method", "global", "--max-order", "2", "--domain", "y"},
      dir_.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string fitted = r.out.substr(r.out.find("Fitted orders: "));
  const int lp = std::stoi(fitted.substr(fitted.find("LP:") + 3));
  const int bp = std::stoi(fitted.substr(fitted.find("BP:") + 3));
  EXPECT_LE(lp + bp, 2) << r.out;
}

// Rows: the arguments after FILE, all refused before anything runs.
TEST_F(FitGlobal, RefusesContradictoryOptions) {
  const std::vector<std::vector<std::string>> refused = {
      {"--method", "global", "--manual", "plan.fss"},       // Manual has its own method
      {"--method", "automatic", "--target-error", "1e-6"},  // needs the Global method
      {"--manual", "plan.fss", "--max-order", "10"},        // needs the Global method
      {"--method", "fast"},                                 // no such method
      {"--method", "global", "--target-error", "0"},        // not positive
  };
  for (const auto& extra : refused) {
    std::vector<std::string> words = {"fit", testing::quoted(input_)};
    words.insert(words.end(), extra.begin(), extra.end());
    const testing::CliResult r = run_cli(words, dir_.path());
    EXPECT_NE(r.status, 0) << extra[0] << " " << extra[1];
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "known_Allof2.stt")) << extra[0];
  }
}

}  // namespace
}  // namespace tesk
