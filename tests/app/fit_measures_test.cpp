#include "app/fit_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include "kernels/parameter_conversion.h"
#include "model/parallel_for.h"
#include "support/hand_model.h"
#include "support/known_model.h"

namespace tesk {
namespace {

// A 1-port table of the given values at 1, 2, 3, ... Hz.
struct OnePort {
  explicit OnePort(const std::vector<Complex>& values)
      : nf(static_cast<int>(values.size())), f(fcvector(1, nf)), table(fcmatrix(1, nf, 1, 1)) {
    for (int k = 1; k <= nf; ++k) {
      f[k] = {0.0, static_cast<double>(k)};
      table[k][1] = values[k - 1];
    }
  }
  int nf;
  ComplexVector f;
  ComplexMatrix table;
};

// Hand values: per-frequency errors 0.1, 0, 0 and 0.5; the one large sample
// carries the overall figure.
TEST(ErrorFigures, PerFrequencyFiguresAgainstAHandComputation) {
  const OnePort data({{1, 0}, {0, 2}, {1000, 0}, {0, -4}});
  const OnePort model({{1.1, 0}, {0, 2}, {1000, 0}, {0, -2}});
  const ErrorFigures f = table_error_figures(1, data.table, model.table, data.f, data.nf);
  EXPECT_EQ(f.points, 4);
  EXPECT_NEAR(f.overall_rms, std::sqrt((0.01 + 4.0) / (1.0 + 4.0 + 1e6 + 16.0)), 1e-15);
  EXPECT_NEAR(f.median_per_frequency, 0.05, 1e-15);  // (0 + 0.1) / 2
  EXPECT_NEAR(f.largest_per_frequency, 0.5, 1e-15);
  EXPECT_EQ(f.largest_at_hz, 4.0);
  // A band of 1 to 2 Hz holds the first two points only.
  const ErrorFigures band =
      table_error_figures(1, data.table, model.table, data.f, data.nf, FrequencyBand{false, 1, 2});
  EXPECT_EQ(band.points, 2);
  EXPECT_NEAR(band.largest_per_frequency, 0.1, 1e-15);
  EXPECT_EQ(band.largest_at_hz, 1.0);
}

// A one-port at 50 Ω: the model's Y = 1/150 S gives S = (1 − 50/150) /
// (1 + 50/150) = 0.5 at every frequency; the data's own S is off it by 0.018
// at 2 Hz and by 0.005j at 3 Hz. The largest abs(ΔS) is 0.018, and
// 20·log10 0.018 = −34.8945 dB.
TEST(ErrorFigures, LargestAbsoluteDifferenceOfSAlsoInDecibels) {
  const std::vector<std::complex<double>> s = {{0.5, 0.0}, {0.518, 0.0}, {0.5, -0.005}};
  NetworkData data;
  data.port_count = 1;
  data.freq_count = 3;
  data.frequencies = fcvector(1, 3);
  data.y_table = fcmatrix(1, 3, 1, 1);
  data.s_table = fcmatrix(1, 3, 1, 1);
  data.s_references = fcmatrix(1, 3, 1, 1);
  for (int k = 1; k <= 3; ++k) {
    const std::complex<double> sk = s[static_cast<std::size_t>(k - 1)];
    const std::complex<double> y = (1.0 - sk) / (1.0 + sk) / 50.0;
    data.frequencies[k] = {0.0, static_cast<double>(k)};
    data.s_table[k][1] = {sk.real(), sk.imag()};
    data.y_table[k][1] = {y.real(), y.imag()};
    data.s_references[k][1] = {50.0, 0.0};
  }
  Macromodel model;
  model.port_count = 1;
  model.ap = testing::hand_group(1, {{{0.0, 0.0}, {{1.0 / 150.0, 0.0}}}});
  const ErrorFigures f = s_error_figures(model, data);
  EXPECT_NEAR(f.largest_difference, 0.018, 1e-14);
  EXPECT_EQ(f.largest_difference_hz, 2.0);
  EXPECT_EQ(f.largest_difference_i, 1);
  EXPECT_EQ(f.largest_difference_j, 1);
  EXPECT_NEAR(magnitude_db(f.largest_difference), -34.8945499, 1e-6);
  EXPECT_NEAR(
      f.overall_rms,
      std::sqrt((0.018 * 0.018 + 0.005 * 0.005) / (0.25 + 0.518 * 0.518 + 0.25 + 0.005 * 0.005)),
      1e-14);
  EXPECT_EQ(largest_difference_text(f),
            "largest abs(dS) 1.8e-02 (-34.9 dB) at 2.0000e+00 Hz in S(1,1)");
  EXPECT_EQ(s_status_text(f), "S: relative RMS 2.1e-02, largest abs(dS) 1.8e-02 (-34.9 dB)");
  EXPECT_EQ(s_figures_text(f), figures_text(f) + ", " + largest_difference_text(f));
  // A model that meets the data exactly: no difference, minus infinity dB.
  EXPECT_EQ(difference_with_db(0.0), "0.0e+00 (-inf dB)");
}

// The entry is named row first: S(2,1) is position (2 − 1)·2 + 1 = 3.
TEST(ErrorFigures, LargestAbsoluteDifferenceNamesItsEntry) {
  ComplexVector f = fcvector(1, 2);
  f[1] = {0.0, 10.0};
  f[2] = {0.0, 20.0};
  ComplexMatrix data = fcmatrix(1, 2, 1, 4);
  ComplexMatrix model = fcmatrix(1, 2, 1, 4);
  for (int k = 1; k <= 2; ++k) {
    for (int m = 1; m <= 4; ++m) data[k][m] = model[k][m] = {0.5, 0.0};
  }
  model[1][2] = {0.5, 0.02};   // S(1,2) at 10 Hz, off by 0.02
  model[2][3] = {0.47, 0.04};  // S(2,1) at 20 Hz, off by 0.05
  const ErrorFigures figures = table_error_figures(2, data, model, f, 2);
  EXPECT_NEAR(figures.largest_difference, 0.05, 1e-15);
  EXPECT_EQ(figures.largest_difference_hz, 20.0);
  EXPECT_EQ(figures.largest_difference_i, 2);
  EXPECT_EQ(figures.largest_difference_j, 1);
  // Over 10 Hz only, the other one.
  const ErrorFigures first =
      table_error_figures(2, data, model, f, 2, FrequencyBand{false, 5.0, 15.0});
  EXPECT_NEAR(first.largest_difference, 0.02, 1e-15);
  EXPECT_EQ(first.largest_difference_i, 1);
  EXPECT_EQ(first.largest_difference_j, 2);
}

// One enormous sample fitted and every other one missed: the overall figure
// is tiny, the median says the truth, and the fit counts as failed.
TEST(ErrorFigures, OneDominatingPointCannotHideAFailedFit) {
  const OnePort data({{1, 0}, {1, 0}, {1e8, 0}, {1, 0}, {1, 0}});
  const OnePort model({{0, 0}, {0, 0}, {1e8, 0}, {0, 0}, {0, 0}});
  FitFigures figures;
  figures.fitted = table_error_figures(1, data.table, model.table, data.f, data.nf);
  figures.s = figures.fitted;
  EXPECT_LT(figures.fitted.overall_rms, 1e-7);
  EXPECT_EQ(figures.fitted.median_per_frequency, 1.0);
  EXPECT_TRUE(fit_failed(figures));
  EXPECT_NE(failure_reason(figures).find("median error per frequency"), std::string::npos);
}

TEST(ErrorFigures, VerdictLimits) {
  struct Case {
    double overall, y_median, s_median;
    bool failed;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {0.1, 0.1, 0.1, false}, {0.5, 0.5, 0.5, false}, {0.51, 0.1, 0.1, true},
      {0.1, 0.51, 0.1, true}, {0.1, 0.1, 0.51, true}, {nan, 0.1, 0.1, true},
      {0.1, nan, 0.1, true},
  };
  for (const Case& c : cases) {
    FitFigures f;
    f.fitted.points = f.s.points = 3;
    f.fitted.overall_rms = c.overall;
    f.fitted.median_per_frequency = c.y_median;
    f.s.median_per_frequency = c.s_median;
    EXPECT_EQ(fit_failed(f), c.failed) << c.overall << " " << c.y_median << " " << c.s_median;
  }
  EXPECT_FALSE(fit_failed(FitFigures{}));  // no points: nothing to judge
}

// Y → S against references: a 1-port by hand, and round trips through S → Y
// with complex references of both wave definitions.
TEST(ReferencedYToS, InvertsTheSToYConversion) {
  // Rows are one-based: element 0 is not used.
  {
    ReferencedYToS convert(1);
    const Complex y[2] = {{}, {0.01, 0.0}};  // 100 Ω in 50 Ω: S = (100 − 50)/(100 + 50)
    const Complex z[1] = {{50.0, 0.0}};
    Complex s[2];
    convert.convert(y, z, WaveDefinition::kPseudo, s);
    EXPECT_NEAR(s[1].re, 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(s[1].im, 0.0, 1e-15);
  }
  const Complex s_in[5] = {{}, {0.2, -0.1}, {0.6, 0.3}, {0.55, 0.35}, {-0.1, 0.25}};
  const Complex z[2] = {{50.0, 10.0}, {75.0, -20.0}};
  for (const WaveDefinition definition : {WaveDefinition::kPseudo, WaveDefinition::kPower}) {
    ReferencedSToY to_y(2);
    ReferencedYToS to_s(2);
    Complex y[5];
    Complex s_out[5];
    to_y.convert(s_in, z, definition, y);
    to_s.convert(y, z, definition, s_out);
    for (int m = 1; m <= 4; ++m) {
      EXPECT_NEAR(s_out[m].re, s_in[m].re, 1e-14) << m;
      EXPECT_NEAR(s_out[m].im, s_in[m].im, 1e-14) << m;
    }
  }
}

// The condition number of I + S by hand: S = diag(0, −1 + 1e-6) makes
// I + S = diag(1, 1e-6), whose 1-norm condition number is 1e6.
TEST(ConversionCondition, IsTheOneNormConditionOfTheMatrixInverted) {
  ComplexMatrix s = fcmatrix(1, 1, 1, 4);
  s[1][4] = {-1.0 + 1e-6, 0.0};
  ComplexMatrix y = fcmatrix(1, 1, 1, 4);
  const ConversionReport report = convert_network_parameters({2, 1, 'S', 'Y', 50.0}, s, y);
  EXPECT_NEAR(report.condition, 1e6, 1e-3);
  s[1][4] = {-1.0, 0.0};
  EXPECT_EQ(convert_network_parameters({2, 1, 'S', 'Y', 50.0}, s, y).condition,
            std::numeric_limits<double>::infinity());
  // A 1-port near a short: I + S is one tiny number (its own condition
  // number is 1), but it kept only the digits of S beyond −1: 1/1e-8.
  ComplexMatrix one = fcmatrix(1, 1, 1, 1);
  one[1][1] = {-1.0 + 1e-8, 0.0};
  ComplexMatrix one_y = fcmatrix(1, 1, 1, 1);
  EXPECT_NEAR(convert_network_parameters({1, 1, 'S', 'Y', 50.0}, one, one_y).condition, 1e8, 1e2);
  EXPECT_EQ(condition_limit_for_y(7), 1e6);
  EXPECT_EQ(condition_limit_for_y(2), 1e5);  // short values count as round
  EXPECT_EQ(condition_limit_for_y(16), 1e10);
}

// The figures of a 16-port model against data 1 % off it, with a different
// reference per port: the frequencies are measured in blocks over the cores,
// and one and two threads must give the same bits, as must the data's S kept
// once in the set (what a run does) in place of converting it every time; the
// Y figure must also be the 1 % put in.
TEST(ErrorFigures, OneAndTwoThreadsGiveTheSameFigures) {
  constexpr int N = 16;
  constexpr int nf = 200;
  const testing::KnownModel known = testing::make_known_model(N, 12, nf, 1e8, 1e10, 5);
  NetworkData data;
  data.port_count = N;
  data.freq_count = nf;
  data.frequencies = fcvector(1, nf);
  data.y_table = fcmatrix(1, nf, 1, N * N);
  data.s_references = fcmatrix(1, nf, 1, N);
  for (int k = 1; k <= nf; ++k) {
    data.frequencies[k] = known.frequencies[k];
    for (int m = 1; m <= N * N; ++m) {
      data.y_table[k][m] = {1.01 * known.response[k][m].re, 1.01 * known.response[k][m].im};
    }
    for (int i = 1; i <= N; ++i) data.s_references[k][i] = {25.0 + 5.0 * i, 0.0};
  }
  FitFigures figures[3];
  for (int threads : {1, 2}) {
    set_kernel_thread_count(threads);
    figures[threads - 1] = fit_figures(known.model, data);
  }
  keep_data_s_table(data);
  ASSERT_FALSE(data.s_table.empty());
  figures[2] = fit_figures(known.model, data);
  set_kernel_thread_count(0);
  for (const ErrorFigures FitFigures::*part : {&FitFigures::fitted, &FitFigures::s}) {
    for (int other : {1, 2}) {
      const ErrorFigures& one = figures[0].*part;
      const ErrorFigures& two = figures[other].*part;
      EXPECT_EQ(one.points, nf);
      EXPECT_EQ(one.points, two.points);
      EXPECT_EQ(std::memcmp(&one.overall_rms, &two.overall_rms, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&one.median_per_frequency, &two.median_per_frequency, sizeof(double)),
                0);
      EXPECT_EQ(std::memcmp(&one.largest_per_frequency, &two.largest_per_frequency, sizeof(double)),
                0);
      EXPECT_EQ(one.largest_at_hz, two.largest_at_hz);
      EXPECT_EQ(std::memcmp(&one.largest_difference, &two.largest_difference, sizeof(double)), 0);
      EXPECT_EQ(one.largest_difference_hz, two.largest_difference_hz);
    }
  }
  // |model − 1.01·model| / |1.01·model| = 0.01/1.01 at every frequency.
  EXPECT_NEAR(figures[1].fitted.overall_rms, 0.01 / 1.01, 1e-12);
  EXPECT_NEAR(figures[1].fitted.median_per_frequency, 0.01 / 1.01, 1e-12);
  EXPECT_GT(figures[1].s.overall_rms, 0.0);
}

}  // namespace
}  // namespace tesk
