// Data whose Y does not exist, through tesk-cli as a user runs it: an ideal
// three-way junction and a through line with a shunt capacitor, written by
// hand from their analytic S. The Global method fits them in S, the saved
// model stays in S (its file says so), its netlist in ngspice with the
// reference terminations gives the analytic S, and the methods that fit Y
// refuse them. So is data whose Y exists but whose S model has no
// admittance form.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "input/poles_residues_reader.h"
#include "model/macromodel.h"
#include "support/ngspice_harness.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using cd = std::complex<double>;
using testing::quoted;
using testing::run_cli;

// The analytic S at f (Hz), [i][j], 0-based.
using Truth = std::vector<std::vector<cd>> (*)(double f);

std::vector<std::vector<cd>> junction(double) {
  std::vector<std::vector<cd>> s(3, std::vector<cd>(3, 2.0 / 3));
  for (int i = 0; i < 3; ++i) s[i][i] = -1.0 / 3;
  return s;
}

// C = 1 pF across a through line at 50 Ω: y = s·C·50.
std::vector<std::vector<cd>> shunt_capacitor(double f) {
  const cd y{0, 2 * std::numbers::pi * f * 1e-12 * 50};
  const cd reflected = -y / (2.0 + y);
  const cd through = 2.0 / (2.0 + y);
  return {{reflected, through}, {through, reflected}};
}

struct Case {
  const char* name;
  int N;
  Truth truth;
};

const Case kCases[] = {{"junction", 3, junction}, {"shunt_c", 2, shunt_capacitor}};

// 41 points from 0.1 to 20 GHz, 17 significant digits.
std::string touchstone_text(const Case& c) {
  std::string text = "# HZ S RI R 50\n";
  char number[64];
  for (int k = 0; k <= 40; ++k) {
    const double f = 1e8 + k * (20e9 - 1e8) / 40;
    std::snprintf(number, sizeof number, "%.17g", f);
    text += number;
    const auto s = c.truth(f);
    for (int i = 0; i < c.N; ++i) {
      for (int j = 0; j < c.N; ++j) {
        std::snprintf(number, sizeof number, " %.17g %.17g", s[i][j].real(), s[i][j].imag());
        text += number;
      }
      text += "\n";
    }
  }
  return text;
}

// The largest |S_model − S_true| over a fine sweep inside the data's band.
double largest_model_error(const Macromodel& model, const Case& c) {
  const int nf = 200;
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) f[k] = {0, 1e8 + (k - 1) * (20e9 - 1e8) / (nf - 1)};
  const ComplexMatrix s = model_response(model, f, nf);
  double worst = 0;
  for (int k = 1; k <= nf; ++k) {
    const auto truth = c.truth(f[k].im);
    for (int i = 0; i < c.N; ++i) {
      for (int j = 0; j < c.N; ++j) {
        const Complex v = s[k][i * c.N + j + 1];
        worst = std::max(worst, std::abs(cd{v.re, v.im} - truth[i][j]));
      }
    }
  }
  return worst;
}

class FitWithoutY : public ::testing::TestWithParam<Case> {
 protected:
  testing::TempDir dir_;
};

TEST_P(FitWithoutY, GlobalFitsInSAndTheNetlistGivesTheAnalyticS) {
  const Case& c = GetParam();
  const std::string ext = std::string("s").append(std::to_string(c.N)).append("p");
  const std::string path = dir_.write(std::string(c.name) + "." + ext, touchstone_text(c));
  // --domain y is overruled: there is no Y to fit. The data are exact and
  // of order one at most: the search goes on to rounding.
  const testing::CliResult r = run_cli({"fit", quoted(path), "--domain", "y", "--target-error",
                                        "1e-10", "--out-dir", quoted(dir_.path().string())},
                                       dir_.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string base =
      (dir_.path() / (std::string(c.name) + "_Allof" + std::to_string(c.N))).string();
  const std::string digit = std::to_string(c.N);
  EXPECT_EQ(r.out.find("Touchstone Y file:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::string("Touchstone S file: ").append(base).append("_S.").append(ext)),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Y: not defined: Y does not exist"), std::string::npos) << r.out;
  const std::string log = testing::read_text(base + ".stt");
  EXPECT_NE(log.find("Global: fitting in S although Y was chosen: the data have no Y"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Y does not exist at 41 of 41 frequency points"), std::string::npos) << log;
  EXPECT_NE(log.find("No Touchstone Y file"), std::string::npos) << log;

  // The saved model is in S at 50 Ω and meets the analytic S.
  Macromodel model;
  std::string message;
  ASSERT_TRUE(read_poles_residues(base + ".m" + digit + "p", model, message)) << message;
  EXPECT_EQ(model.s_references, std::vector<double>(static_cast<std::size_t>(c.N), 50.0));
  EXPECT_LE(largest_model_error(model, c), 1e-6);

  // Its netlist, terminated in 50 Ω, gives the analytic S.
  if (testing::ngspice_available()) {
    std::string spice_log;
    const testing::Sweep sweep = testing::simulate_scattering(
        dir_, base + ".b" + digit + "p", std::string(c.name) + "_Allof" + digit, model.s_references,
        {10, 1e8, 2e10}, spice_log);
    ASSERT_GT(sweep.nf, 10) << spice_log;
    double worst = 0;
    for (int k = 1; k <= sweep.nf; ++k) {
      const auto truth = c.truth(sweep.frequencies[k].im);
      for (int i = 0; i < c.N; ++i) {
        for (int j = 0; j < c.N; ++j) {
          const Complex v = sweep.y[k][i * c.N + j + 1];
          worst = std::max(worst, std::abs(cd{v.re, v.im} - truth[i][j]));
        }
      }
    }
    EXPECT_LE(worst, 1e-6) << spice_log;
  }

  // check proves it bounded-real; netlist regenerates the scattering form.
  const testing::CliResult check =
      run_cli({"check", quoted(base + ".m" + digit + "p")}, dir_.path());
  EXPECT_NE(check.out.find("Domain: S (bounded-real test"), std::string::npos) << check.out;
  const testing::CliResult netlist = run_cli(
      {"netlist", quoted(base + ".m" + digit + "p"), "--frequencies", quoted(path)}, dir_.path());
  EXPECT_EQ(netlist.status, 0) << netlist.out << netlist.err;
  EXPECT_NE(testing::read_text(base + ".b" + digit + "p").find("* Scattering form"),
            std::string::npos);
  EXPECT_NE(netlist.out.find(std::string("Wrote ").append(base).append("_S.").append(ext)),
            std::string::npos)
      << netlist.out;
}

TEST_P(FitWithoutY, MethodsThatFitYRefuseIt) {
  const Case& c = GetParam();
  const std::string path =
      dir_.write(std::string(c.name) + ".s" + std::to_string(c.N) + "p", touchstone_text(c));
  const testing::CliResult r = run_cli(
      {"fit", quoted(path), "--method", "automatic", "--out-dir", quoted(dir_.path().string())},
      dir_.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("and the Automatic method fits Y: choose the Global method"),
            std::string::npos)
      << r.err;
}

// The shared ideal junction (S constant, 12 digits): fitted to 1e-6 in S,
// proven bounded-real, and its netlist with 50 Ω terminations gives the
// file's S to 1e-6.
TEST(FitWithoutYSharedData, TeeFitAndNetlistReproduceTheFile) {
  const std::filesystem::path tee = testing::shared_data_dir() / "tee.s3p";
  if (testing::shared_data_dir().empty() || !std::filesystem::exists(tee)) {
    GTEST_SKIP() << "no shared tee.s3p";
  }
  const testing::TempDir dir;
  const testing::CliResult r =
      run_cli({"fit", quoted(tee.string()), "--out-dir", quoted(dir.path().string())}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Passivity of the saved model (read back from its file): passive (proven)"),
            std::string::npos)
      << r.out;
  Macromodel model;
  std::string message;
  ASSERT_TRUE(read_poles_residues((dir.path() / "tee_Allof3.m3p").string(), model, message))
      << message;
  // The file's values: -0.333333333333 on the diagonal, 0.666666666667 off it.
  const auto truth = [](int i, int j) { return i == j ? -0.333333333333 : 0.666666666667; };
  ComplexVector f = fcvector(1, 3);
  for (int k = 1; k <= 3; ++k) f[k] = {0, 330e9 + (k - 1) * 85e9};
  const ComplexMatrix s = model_response(model, f, 3);
  for (int k = 1; k <= 3; ++k) {
    for (int m = 1; m <= 9; ++m) {
      EXPECT_NEAR(s[k][m].re, truth((m - 1) / 3, (m - 1) % 3), 1e-6);
      EXPECT_NEAR(s[k][m].im, 0.0, 1e-6);
    }
  }
  if (!testing::ngspice_available()) return;
  std::string log;
  const testing::Sweep sweep =
      testing::simulate_scattering(dir, (dir.path() / "tee_Allof3.b3p").string(), "tee_Allof3",
                                   {50, 50, 50}, {5, 3e11, 5e11}, log);
  ASSERT_GT(sweep.nf, 0) << log;
  for (int k = 1; k <= sweep.nf; ++k) {
    for (int m = 1; m <= 9; ++m) {
      EXPECT_NEAR(sweep.y[k][m].re, truth((m - 1) / 3, (m - 1) % 3), 1e-6) << log;
      EXPECT_NEAR(sweep.y[k][m].im, 0.0, 1e-6) << log;
    }
  }
}

// A π of 1 pF shunt capacitors at both ports and 20 Ω between them: Y
// exists, but S(∞) = −I, so an S model has no admittance form (I + S(∞) is
// singular). Fitted in S as asked, the model stays in S: no Y file, the
// S-domain netlist, and that netlist in ngspice gives the analytic S.
std::vector<std::vector<cd>> capacitor_pi(double f) {
  const cd yc{0, 2 * std::numbers::pi * f * 1e-12};
  const cd g = 1.0 / 20.0;
  // S = (I + 50·Y)⁻¹(I − 50·Y) for Y = [[yc + g, −g], [−g, yc + g]]: even
  // and odd modes a = 50·yc, b = 50·(yc + 2g).
  const cd a = 50.0 * yc, b = 50.0 * (yc + 2.0 * g);
  const cd even = (1.0 - a) / (1.0 + a), odd = (1.0 - b) / (1.0 + b);
  return {{(even + odd) / 2.0, (even - odd) / 2.0}, {(even - odd) / 2.0, (even + odd) / 2.0}};
}

TEST(FitInS, AModelWithoutAnAdmittanceFormStaysInS) {
  const testing::TempDir dir;
  const Case c{"capacitor_pi", 2, capacitor_pi};
  const std::string path = dir.write("capacitor_pi.s2p", touchstone_text(c));
  const testing::CliResult r = run_cli({"fit", quoted(path), "--domain", "s", "--target-error",
                                        "1e-10", "--out-dir", quoted(dir.path().string())},
                                       dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string base = (dir.path() / "capacitor_pi_Allof2").string();
  EXPECT_EQ(r.out.find("Touchstone Y file:"), std::string::npos) << r.out;
  EXPECT_NE(testing::read_text(base + ".stt").find("the model stays in S"), std::string::npos);
  // Its measures are taken against the data's S, not their Y.
  EXPECT_NE(r.out.find("Pass 1: Error(Norm2) of S over all data"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nError(Norm2) of S over all data"), std::string::npos) << r.out;
  Macromodel model;
  std::string message;
  ASSERT_TRUE(read_poles_residues(base + ".m2p", model, message)) << message;
  EXPECT_TRUE(model.is_scattering());
  EXPECT_LE(largest_model_error(model, c), 1e-6);
  EXPECT_NE(r.out.find("Passivity: passive (proven)"), std::string::npos) << r.out;
  if (!testing::ngspice_available()) return;
  std::string log;
  const testing::Sweep sweep = testing::simulate_scattering(
      dir, base + ".b2p", "capacitor_pi_Allof2", {50, 50}, {10, 1e8, 2e10}, log);
  ASSERT_GT(sweep.nf, 10) << log;
  for (int k = 1; k <= sweep.nf; ++k) {
    const auto truth = capacitor_pi(sweep.frequencies[k].im);
    for (int m = 1; m <= 4; ++m) {
      const Complex v = sweep.y[k][m];
      EXPECT_LE(std::abs(cd{v.re, v.im} - truth[(m - 1) / 2][(m - 1) % 2]), 1e-6) << log;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FitWithoutY, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
