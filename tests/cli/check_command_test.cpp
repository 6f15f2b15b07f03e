// tesk-cli check: the verdict on a saved poles-and-residues file, its bands,
// its exit status and, with --plot, the curve and its picture. The models are
// one-ports written out by hand, whose bands follow from Re Y(jω) in closed
// form (the resonance's edges by bisection of that formula).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "model/macromodel.h"
#include "output/poles_residues_writer.h"
#include "support/hand_model.h"
#include "support/resonance_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_group;
using testing::quoted;
using testing::run_cli;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Y(s) = d + r/(s + a): Re Y(jω) = d + r·a/(a² + ω²).
// With a = 2π·1 GHz, d = 20 mS and r = −40 mS·a, Re Y < 0 below ω = a:
// one band from 0 to exactly 1 GHz, worst at DC where H = 2 Re Y = −40 mS.
// With r = +40 mS·a the model is passive (Re Y > d > 0).
constexpr double kPoleHz = 1e9;
constexpr double kConstant = 0.02;

Macromodel low_pass_model(double residue_over_a) {
  const double a = kTwoPi * kPoleHz;
  Macromodel model;
  model.port_count = 1;
  model.lp = hand_group(1, {{{-a, 0.0}, {{residue_over_a * a, 0.0}}}});
  model.ap = hand_group(1, {{{0.0, 0.0}, {{kConstant, 0.0}}}});
  return model;
}

using Resonance = testing::ResonanceOnePort;

Macromodel resonance_model() {
  return Resonance::model();
}

std::string model_file(const testing::TempDir& dir, const std::string& name,
                       const Macromodel& model) {
  std::ostringstream text;
  write_poles_residues(text, 1, model);
  return dir.write(name, text.str());
}

struct PrintedBand {
  double low = 0.0;
  double high = 0.0;
  double worst = 0.0;
  double at = 0.0;
};

// The "  Band: A to B Hz (worst eigenvalue W S at F Hz)" lines of the output.
std::vector<PrintedBand> printed_bands(const std::string& out) {
  std::vector<PrintedBand> bands;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    PrintedBand band;
    if (std::sscanf(line.c_str(), "  Band: %lf to %lf Hz (worst eigenvalue %lf S at %lf Hz)",
                    &band.low, &band.high, &band.worst, &band.at) == 4) {
      bands.push_back(band);
    }
  }
  return bands;
}

struct Expected {
  const char* name;
  Macromodel (*make)();
  int status;
  const char* verdict;
  std::vector<PrintedBand> bands;  // edges to 1e-6, worst value to 1e-4 relative
};

Macromodel passive_low_pass() {
  return low_pass_model(+0.04);
}
Macromodel dc_band_low_pass() {
  return low_pass_model(-0.04);
}

TEST(CheckCommand, VerdictBandsAndExitStatusOfKnownModels) {
  // The resonance's band edges and its worst value, from Re Y by hand.
  const double beta_hz = Resonance::kResonanceHz;
  const double alpha_hz = Resonance::kDamping / kTwoPi;
  const double low = Resonance::band_low();
  const double high = Resonance::band_high();
  // Re Y has its minimum close to β; 2·Re Y there is the worst eigenvalue.
  double worst = 0.0;
  for (int k = -2000; k <= 2000; ++k) {
    worst = std::min(worst, 2.0 * Resonance::real_part(beta_hz + alpha_hz * k / 1000.0));
  }
  const Expected cases[] = {
      {"passive.m1p", passive_low_pass, 0, "Passivity: passive (proven)", {}},
      {"dc_band.m1p",
       dc_band_low_pass,
       2,
       "Passivity: not passive: 1 band with a negative eigenvalue",
       {{0.0, kPoleHz, -2.0 * kConstant, 0.0}}},
      {"resonance.m1p",
       resonance_model,
       2,
       "Passivity: not passive: 1 band with a negative eigenvalue",
       {{low, high, worst, beta_hz}}},
  };
  const testing::TempDir dir;
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = model_file(dir, c.name, c.make());
    const testing::CliResult result = run_cli({"check", quoted(path)}, dir.path());
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_NE(result.out.find(c.verdict), std::string::npos) << result.out;
    const std::vector<PrintedBand> bands = printed_bands(result.out);
    ASSERT_EQ(bands.size(), c.bands.size()) << result.out;
    for (std::size_t b = 0; b < bands.size(); ++b) {
      const PrintedBand& want = c.bands[b];
      EXPECT_NEAR(bands[b].low, want.low, 1e-6 * want.high) << result.out;
      EXPECT_NEAR(bands[b].high, want.high, 1e-6 * want.high) << result.out;
      EXPECT_NEAR(bands[b].worst, want.worst, 1e-4 * std::fabs(want.worst)) << result.out;
      // Where: within the band's own width of the true minimum.
      EXPECT_NEAR(bands[b].at, want.at, 0.5 * (want.high - want.low)) << result.out;
    }
  }
}

TEST(CheckCommand, AnUnreadableFileExitsWithOne) {
  const testing::TempDir dir;
  const std::string path = dir.write("broken.m2p", "this is no model\n");
  const testing::CliResult result = run_cli({"check", quoted(path)}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Cannot read the model file"), std::string::npos) << result.err;
  const testing::CliResult missing =
      run_cli({"check", quoted((dir.path() / "none.m1p").string())}, dir.path());
  EXPECT_EQ(missing.status, 1);
}

// --plot: the curve file marks exactly the samples inside the printed band,
// and its values are 2 Re Y by hand; the picture is a PNG.
TEST(CheckCommand, PlotWritesTheCurveAndItsPicture) {
  const testing::TempDir dir;
  const std::string path = model_file(dir, "dc_band.m1p", dc_band_low_pass());
  const std::filesystem::path plots = dir.path() / "plots";
  const testing::CliResult result =
      run_cli({"check", quoted(path), "--plot", quoted(plots.string())}, dir.path());
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  const std::filesystem::path csv = plots / "dc_band_passivity.csv";
  ASSERT_TRUE(std::filesystem::exists(csv)) << result.out << result.err;
  std::ifstream in(csv);
  std::string line;
  int samples = 0;
  int inside = 0;
  bool header = false;
  bool band_line = false;
  const double a = kTwoPi * kPoleHz;
  while (std::getline(in, line)) {
    if (line.rfind("# band ", 0) == 0) {
      double low = -1.0, high = -1.0;
      ASSERT_EQ(std::sscanf(line.c_str(), "# band %lf %lf", &low, &high), 2) << line;
      EXPECT_EQ(low, 0.0);
      EXPECT_NEAR(high, kPoleHz, 1e-6 * kPoleHz);
      band_line = true;
      continue;
    }
    if (line.rfind('#', 0) == 0) continue;
    if (!header) {
      EXPECT_EQ(line, "frequency_hz,smallest_eigenvalue_s,in_band");
      header = true;
      continue;
    }
    double f = 0.0, value = 0.0;
    int flag = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%d", &f, &value, &flag), 3) << line;
    const double w = kTwoPi * f;
    const double hand = 2.0 * (kConstant - 0.04 * a * a / (a * a + w * w));
    EXPECT_NEAR(value, hand, 1e-9) << f;
    // Away from the edge, the flag says which side of 1 GHz the sample is.
    if (std::fabs(f - kPoleHz) > 1e-6 * kPoleHz) {
      EXPECT_EQ(flag, f < kPoleHz ? 1 : 0) << f;
    }
    inside += flag;
    ++samples;
  }
  EXPECT_TRUE(band_line);
  EXPECT_GT(samples, 1000);
  EXPECT_GT(inside, 100);  // the band is sampled densely
  const std::filesystem::path png = plots / "dc_band_passivity.png";
#ifdef TESK_WITH_PLOTS
  ASSERT_TRUE(std::filesystem::exists(png)) << result.out << result.err;
  const std::string bytes = testing::read_text(png);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(result.out.find("Wrote " + png.string()), std::string::npos) << result.out;
#else
  EXPECT_FALSE(std::filesystem::exists(png));
#endif
}

}  // namespace
}  // namespace tesk
