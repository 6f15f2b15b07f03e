// tesk-cli fit --passivity enforce|check|off, and the data's passivity line
// of tesk-cli info. The files hold a known model whose residues were lowered
// at one band-pass pair: barely (the data stay passive within noise, the
// exact fit is not passive) or far (the data themselves are not passive).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/non_passive_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::run_cli;

class PassivityOption : public ::testing::Test {
 protected:
  // A 2-port file of 80 points from a known model of order 9, its second
  // pair lowered by `overshoot` (1 just reaches zero).
  std::string file(const std::string& name, double overshoot) {
    const testing::KnownModel known = testing::make_known_model(2, 9, 80, 1e8, 1e9, 5);
    Macromodel m;
    m.port_count = 2;
    for (int g = 0; g < 4; ++g) copy_group(2, known.model.group(g), m.group(g));
    testing::lower_pair_residues(m, {2}, overshoot);
    const std::string path = (dir_.path() / name).string();
    std::string reason;
    EXPECT_TRUE(write_touchstone_y(path, 2, known.frequencies, 80,
                                   testing::model_of(2, m.lp, m.bp, m.hp, m.ap), &reason))
        << reason;
    return path;
  }

  testing::CliResult fit(const std::string& path, std::vector<std::string> extra) {
    // The admittance fit: its passivity step (check and enforcement of Y) is
    // what these tests read; a fit in S is made bounded-real before it.
    std::vector<std::string> args = {
        "fit", testing::quoted(path), "--method", "global", "--target-error", "1e-9", "--domain",
        "y"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args, dir_.path());
  }

  testing::TempDir dir_;
};

// Lowered by 1.02: the exact fit's smallest eigenvalue at that resonance is
// about −2e-2 of what it was; the 80 samples do not even show it negative.
constexpr double kWithinNoise = 1.02;

TEST_F(PassivityOption, EnforceIsTheDefaultAndReportsBeforeAndAfter) {
  const testing::CliResult r = fit(file("slight.s2p", kWithinNoise), {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nData passivity: passive (worst eigenvalue "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPassivity before enforcement: not passive: "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nRelative RMS error of Y before enforcement: "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nPassivity: passive (proven) after enforcement ("), std::string::npos)
      << r.out;
  // "fitted" is the fit itself (before enforcement: far more accurate
  // here), "saved" the model written, after enforcement.
  const auto number_after = [&r](const std::string& label) {
    const std::size_t at = r.out.find(label);
    return at == std::string::npos ? -1.0 : std::stod(r.out.substr(at + label.size()));
  };
  const std::string before_line = "\nRelative RMS error of Y before enforcement: ";
  const std::size_t after_at = r.out.find(", after: ", r.out.find(before_line));
  ASSERT_NE(after_at, std::string::npos) << r.out;
  const double after = std::stod(r.out.substr(after_at + 9));
  const double fitted = number_after("\nRelative RMS error of Y: ");
  EXPECT_LT(fitted, 0.1 * after) << r.out;
  EXPECT_NEAR(fitted, number_after("\nFitted model, Y: relative RMS "), 1e-3 * fitted) << r.out;
  const std::size_t saved_at = r.out.find(" (fitted), ");
  ASSERT_NE(saved_at, std::string::npos) << r.out;
  EXPECT_NEAR(std::stod(r.out.substr(saved_at + 11)), after, 1e-5 * after) << r.out;
  EXPECT_NE(r.out.find("  Passivity: passive (proven) after enforcement ("), std::string::npos)
      << r.out;  // the End line
  const std::string log = testing::read_text(dir_.path() / "slight_Allof2.stt");
  EXPECT_NE(log.find("\nPassivity before enforcement: not passive: "), std::string::npos) << log;
  EXPECT_NE(log.find("\nEnforcement: "), std::string::npos) << log;
  EXPECT_NE(log.find("\nPassivity: passive (proven) after enforcement ("), std::string::npos)
      << log;
}

TEST_F(PassivityOption, CheckOnlyReportsAndOffDoesNothing) {
  const std::string path = file("slight.s2p", kWithinNoise);
  const testing::CliResult check = fit(path, {"--passivity", "check"});
  ASSERT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("\nPassivity: not passive: "), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("after enforcement"), std::string::npos) << check.out;

  const testing::CliResult off = fit(path, {"--passivity", "off"});
  ASSERT_EQ(off.status, 0) << off.out << off.err;
  EXPECT_EQ(off.out.find("Passivity before enforcement"), std::string::npos) << off.out;
  EXPECT_EQ(off.out.find("  Passivity: "), std::string::npos) << off.out;  // no verdict in End

  const testing::CliResult wrong = fit(path, {"--passivity", "maybe"});
  EXPECT_NE(wrong.status, 0);
}

TEST_F(PassivityOption, DataThatAreNotPassiveAreNotEnforced) {
  const std::string path = file("active.s2p", 1.5);
  const testing::CliResult r = fit(path, {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("data not passive: worst eigenvalue -"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; enforcement skipped\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("after enforcement"), std::string::npos) << r.out;

  const testing::CliResult info = run_cli({"info", testing::quoted(path)}, dir_.path());
  ASSERT_EQ(info.status, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("\nPassivity: data not passive: worst eigenvalue -"), std::string::npos)
      << info.out;
}

TEST_F(PassivityOption, InfoPrintsTheDataPassivity) {
  const testing::CliResult r =
      run_cli({"info", testing::quoted(file("plain.s2p", 0.0))}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nPassivity: passive (worst eigenvalue "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tesk
