// Every error figure of the saved model that tesk-cli fit prints is what an
// independent computation finds from the saved Touchstone Y file and the
// data: Y and S (50 Ω, closed-form 2×2 conversion here), over all data and
// over the band of interest, within 10 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli_run.h"
#include "input/touchstone_reader.h"
#include "support/bandpass_filter.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using C = std::complex<double>;
using testing::quoted;
using testing::run_cli;

struct Figures {
  double overall = 0, median = 0, largest = 0, at_hz = 0;
  // The largest abs(ΔS) (or ΔY) of one entry, its frequency and entry "(i,j)".
  double worst = 0, worst_hz = 0;
  std::string worst_entry;
  // Every abs(ΔS) by frequency and entry: a symmetric network has ties.
  std::vector<std::tuple<double, std::string, double>> apart;
};

// The numbers of the summary line "<what>, <domain>: relative RMS a, per
// frequency median b, largest c at d Hz".
bool printed(const std::string& out, const std::string& what, Figures& f) {
  const std::regex line(what +
                        ": relative RMS ([^,]+), per frequency median ([^,]+), largest (\\S+) at "
                        "(\\S+) Hz");
  std::smatch m;
  if (!std::regex_search(out, m, line)) return false;
  f.overall = std::stod(m[1]);
  f.median = std::stod(m[2]);
  f.largest = std::stod(m[3]);
  f.at_hz = std::stod(m[4]);
  return true;
}

// S = (I − z0·Y)(I + z0·Y)⁻¹ of a 2×2 matrix (row by row).
std::vector<C> to_s(const std::vector<C>& y) {
  const double z0 = 50.0;
  const C a[4] = {1.0 - z0 * y[0], -z0 * y[1], -z0 * y[2], 1.0 - z0 * y[3]};
  const C b[4] = {1.0 + z0 * y[0], z0 * y[1], z0 * y[2], 1.0 + z0 * y[3]};
  const C det = b[0] * b[3] - b[1] * b[2];
  const C inv[4] = {b[3] / det, -b[1] / det, -b[2] / det, b[0] / det};
  return {a[0] * inv[0] + a[1] * inv[2], a[0] * inv[1] + a[1] * inv[3],
          a[2] * inv[0] + a[3] * inv[2], a[2] * inv[1] + a[3] * inv[3]};
}

Figures figures_of(const std::vector<std::vector<C>>& data,
                   const std::vector<std::vector<C>>& model, const std::vector<double>& hz) {
  std::vector<double> per;
  double dsum = 0, rsum = 0;
  Figures f;
  for (std::size_t k = 0; k < data.size(); ++k) {
    double d = 0, r = 0;
    for (int m = 0; m < 4; ++m) {
      d += std::norm(model[k][m] - data[k][m]);
      r += std::norm(data[k][m]);
    }
    for (int m = 0; m < 4; ++m) {
      const double apart = std::abs(model[k][m] - data[k][m]);
      char entry[16];
      std::snprintf(entry, sizeof entry, "(%d,%d)", m / 2 + 1, m % 2 + 1);
      f.apart.emplace_back(hz[k], entry, apart);
      if (apart > f.worst) {
        f.worst = apart;
        f.worst_hz = hz[k];
        f.worst_entry = entry;
      }
    }
    dsum += d;
    rsum += r;
    const double e = std::sqrt(d / r);
    if (per.empty() || e > f.largest) {
      f.largest = e;
      f.at_hz = hz[k];
    }
    per.push_back(e);
  }
  std::sort(per.begin(), per.end());
  const std::size_t n = per.size();
  f.median = n % 2 ? per[n / 2] : 0.5 * (per[n / 2 - 1] + per[n / 2]);
  f.overall = std::sqrt(dsum / rsum);
  return f;
}

void expect_close(double printed_value, double truth, const std::string& what) {
  if (truth < 1e-11 && printed_value < 1e-11) return;  // both at rounding
  EXPECT_NEAR(printed_value, truth, 0.1 * truth) << what;
}

// Every method prints the same figures, the Automatic and Manual methods
// (which fit in Y) their S figures too.
struct MethodCase {
  const char* name;
  std::vector<std::string> options;
};

class SummaryFigures : public ::testing::TestWithParam<MethodCase> {};

TEST_P(SummaryFigures, MatchAnIndependentComputationFromTheSavedFiles) {
  testing::TempDir dir;
  const testing::BandpassFilter filter{"lossy", 490e6, 150e6, 0.5, 1e9};
  const testing::FilterData truth = testing::sample_filter(filter, 300);
  const std::string path = (dir.path() / "lossy.s2p").string();
  std::string reason;
  ASSERT_TRUE(write_filter_touchstone(path, truth, &reason)) << reason;
  // A band around the pass band and a minimum magnitude that removes terms:
  // errors well above rounding, over all data and in the band.
  const double low = 3e8, high = 7e8;
  std::vector<std::string> arguments = {"fit", quoted(path), "--band",
                                        "3e8", "7e8",        "--min-percent",
                                        "20",  "--out-dir",  quoted(dir.path().string())};
  for (const std::string& option : GetParam().options) {
    arguments.push_back(
        option == "PLAN" ? quoted(dir.write("plan.fss", "1 (1 300) (6 6) (---- ----) (LB-A) (0)\n"))
                         : option);
  }
  const testing::CliResult r = run_cli(arguments, dir.path());
  ASSERT_TRUE(r.status == 0 || r.status == 2) << r.out << r.err;

  TouchstoneData saved;
  ASSERT_TRUE(load_touchstone((dir.path() / "lossy_Allof2.s2p").string(), 2, saved).ok());
  ASSERT_EQ(saved.freq_count, truth.nf);
  std::vector<std::vector<C>> y_data, y_model, s_data, s_model, by_data, by_model, bs_data,
      bs_model;
  std::vector<double> hz, band_hz;
  double norm2 = 0;
  for (int k = 1; k <= truth.nf; ++k) {
    std::vector<C> yd(4), ym(4), sd(4);
    for (int m = 1; m <= 4; ++m) {
      yd[m - 1] = {truth.y[k][m].re, truth.y[k][m].im};
      ym[m - 1] = {saved.y_all[k][m].re, saved.y_all[k][m].im};
      sd[m - 1] = {truth.s[k][m].re, truth.s[k][m].im};
      norm2 += std::norm(yd[m - 1] - ym[m - 1]);
    }
    const double f = truth.frequencies[k].im;
    ASSERT_NEAR(saved.frequencies[k].im, f, 1e-9 * f);
    y_data.push_back(yd);
    y_model.push_back(ym);
    s_data.push_back(sd);
    s_model.push_back(to_s(ym));
    hz.push_back(f);
    if (f >= low && f <= high) {
      by_data.push_back(yd);
      by_model.push_back(ym);
      bs_data.push_back(sd);
      bs_model.push_back(to_s(ym));
      band_hz.push_back(f);
    }
  }
  const std::string band = "Saved model in the band 3e\\+08 to 7e\\+08 Hz";
  const struct {
    std::string what;
    Figures truth;
  } lines[] = {
      {"Saved model, Y", figures_of(y_data, y_model, hz)},
      {"Saved model, S", figures_of(s_data, s_model, hz)},
      {band + ", Y", figures_of(by_data, by_model, band_hz)},
      {band + ", S", figures_of(bs_data, bs_model, band_hz)},
  };
  for (const auto& line : lines) {
    Figures shown;
    ASSERT_TRUE(printed(r.out, line.what, shown)) << line.what << "\n" << r.out;
    expect_close(shown.overall, line.truth.overall, line.what + " overall");
    expect_close(shown.median, line.truth.median, line.what + " median");
    expect_close(shown.largest, line.truth.largest, line.what + " largest");
    EXPECT_NEAR(shown.at_hz, line.truth.at_hz, 1e-3 * line.truth.at_hz) << line.what;
  }
  // The overall figure of the saved model and its Error(Norm2) over all data.
  const std::size_t at = r.out.find(" (fitted), ");
  ASSERT_NE(at, std::string::npos);
  expect_close(std::stod(r.out.substr(at + 11)), lines[0].truth.overall, "saved RMS");
  const std::string norm_label = "\nError(Norm2) of Y over all data: ";  // not "Pass 1: ..."
  const std::size_t norm_at = r.out.find(norm_label);
  ASSERT_NE(norm_at, std::string::npos);
  expect_close(std::stod(r.out.substr(norm_at + norm_label.size())),
               std::sqrt(norm2) / (4.0 * truth.nf), "Error(Norm2)");
  // The S lines end in the largest abs(ΔS) of one entry, also in dB, and
  // where it is; the summary repeats the saved model's.
  for (const auto& line : {lines[1], lines[3]}) {
    const std::regex worst(
        line.what + ": .*, largest abs\\(dS\\) (\\S+) \\((\\S+) dB\\) at (\\S+) Hz in S(\\S+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, worst)) << line.what << "\n" << r.out;
    const double shown = std::stod(m[1]);
    expect_close(shown, line.truth.worst, line.what + " largest abs(dS)");
    EXPECT_NEAR(std::stod(m[2]), 20.0 * std::log10(line.truth.worst), 1.0) << line.what;
    // Where: a point and entry whose abs(ΔS) is the largest (of equals, any).
    const double at_hz = std::stod(m[3]);
    bool largest_there = false;
    for (const auto& [point_hz, entry, apart] : line.truth.apart) {
      largest_there = largest_there || (std::fabs(point_hz - at_hz) <= 1e-4 * point_hz &&
                                        entry == m[4].str() && apart >= 0.999 * line.truth.worst);
    }
    EXPECT_TRUE(largest_there) << line.what << ": " << m[0] << " (truth " << line.truth.worst_entry
                               << " at " << line.truth.worst_hz << " Hz)";
  }
  const std::regex summary_worst(
      "\nLargest abs\\(dS\\): \\S+ \\(\\S+ dB\\) \\(fitted\\), (\\S+) \\((\\S+) dB\\) "
      "\\(saved\\)\n");
  std::smatch worst_line;
  ASSERT_TRUE(std::regex_search(r.out, worst_line, summary_worst)) << r.out;
  expect_close(std::stod(worst_line[1]), lines[1].truth.worst, "saved largest abs(dS)");
  const std::string s_label = "\nRelative RMS error of S: ";
  const std::size_t s_at = r.out.find(" (fitted), ", r.out.find(s_label));
  ASSERT_NE(s_at, std::string::npos) << r.out;
  expect_close(std::stod(r.out.substr(s_at + 11)), lines[1].truth.overall, "saved S RMS");
  // The verdict follows the figures, over all data and in the band.
  const auto fails = [](const Figures& y, const Figures& s) {
    return y.overall > 0.5 || y.median > 0.5 || s.median > 0.5;
  };
  const bool failed =
      fails(lines[0].truth, lines[1].truth) || fails(lines[2].truth, lines[3].truth);
  EXPECT_EQ(r.status, failed ? 2 : 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Methods, SummaryFigures,
                         ::testing::Values(MethodCase{"global", {}},
                                           MethodCase{"automatic",
                                                      {"--method", "automatic", "--passes", "1"}},
                                           MethodCase{"manual", {"--manual", "PLAN"}}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
