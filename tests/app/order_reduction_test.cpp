#include "app/order_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_commands.h"
#include "model/measures.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk {
namespace {

constexpr int kN = 2;
constexpr int kPoints = 60;

// Frequencies 0.1 .. 100 Hz, logarithmic.
ComplexVector test_frequencies() {
  ComplexVector f = fcvector(1, kPoints);
  for (int k = 1; k <= kPoints; ++k)
    f[k] = {0.0, 0.1 * std::pow(1000.0, (k - 1.0) / (kPoints - 1))};
  return f;
}

// A group of entries with the given poles (rad/s) and residues r·[1 0.5; 0.5 1].
PoleGroup group_of(const std::vector<Complex>& poles, const std::vector<double>& scales) {
  PoleGroup group;
  group.count = static_cast<int>(poles.size());
  group.poles = fcvector(1, group.count);
  group.residues = fcmatrix(1, group.count, 1, kN * kN);
  for (int p = 1; p <= group.count; ++p) {
    group.poles[p] = poles[p - 1];
    const double r = scales[p - 1];
    group.residues[p][1] = {r, 0.0};
    group.residues[p][2] = {0.5 * r, 0.0};
    group.residues[p][3] = {0.5 * r, 0.0};
    group.residues[p][4] = {r, 0.0};
  }
  return group;
}

// Band-pass pairs resonating at the given frequencies (Hz), 5 % damping.
PoleGroup pairs_at(const std::vector<double>& hz, const std::vector<double>& scales) {
  std::vector<Complex> poles;
  std::vector<double> both;
  for (std::size_t q = 0; q < hz.size(); ++q) {
    const double beta = kTwoPi * hz[q];
    poles.push_back({-0.05 * beta, beta});
    poles.push_back({-0.05 * beta, -beta});
    both.push_back(scales[q] * beta);
    both.push_back(scales[q] * beta);
  }
  return group_of(poles, both);
}

double resonance_of_pair(const PoleGroup& bp, int q) {
  return bp.poles[2 * q - 1].im * 0.5 / kPi;
}

class ReduceModel : public ::testing::Test {
 protected:
  ReduceModel()
      : f_(test_frequencies()),
        lp_(group_of({{-kTwoPi * 2.0, 0.0}, {-kTwoPi * 20.0, 0.0}}, {10.0, 100.0})),
        bp_(pairs_at({0.5, 5.0, 50.0}, {1.0, 1.0, 1.0})),
        hp_(group_of({{-kTwoPi * 30.0, 0.0}}, {1.0})) {}
  ReductionOutcome reduce(double y_max, double lower, double upper, double percentage) {
    return reduce_model(kN, f_, kPoints, y_max, lower, upper, percentage, lp_, bp_, hp_);
  }

  ComplexVector f_;
  PoleGroup lp_, bp_, hp_;
};

TEST_F(ReduceModel, DefaultValuesRemoveOnlyTermsThatAreZeroEverywhere) {
  for (int m = 1; m <= kN * kN; ++m) lp_.residues[2][m] = {0.0, 0.0};
  reduce(1.0, 0.0, 1e6, 0.0);
  EXPECT_EQ(lp_.count, 1);
  EXPECT_EQ(lp_.poles[1].re, -kTwoPi * 2.0);
  EXPECT_EQ(bp_.count, 6);
  EXPECT_EQ(hp_.count, 1);
}

TEST_F(ReduceModel, ALowerBoundKeepsRealPolesThatMatterAndRemovesPairsBelowIt) {
  const ReductionOutcome outcome = reduce(1.0, 1.0, 1e6, 0.0);
  EXPECT_EQ(lp_.count, 2);
  EXPECT_EQ(hp_.count, 1);
  ASSERT_EQ(bp_.count, 4);
  EXPECT_NEAR(resonance_of_pair(bp_, 1), 5.0, 1e-12);
  EXPECT_NEAR(resonance_of_pair(bp_, 2), 50.0, 1e-12);
  EXPECT_EQ(outcome.band_pass_outside, 2);
  EXPECT_EQ(outcome.band_pass_small + outcome.low_pass + outcome.high_pass, 0);
}

// Real-pole terms are judged by their own peak inside the band. For the
// residue r·[1 .5; .5 1] (Frobenius norm r·√2.5) and the pole -a:
// low-pass |r√2.5/(jω + a)| falls with ω, its peak is at the band's low end;
// high-pass |r√2.5·jω/(jω + a)| rises, its peak is at the high end. Each end
// is held inside the data's range 0.1 .. 100 Hz.
struct BandCase {
  const char* name;
  double lower, upper;       // Hz, as typed
  double low_end, high_end;  // Hz, where the peaks lie
};

class RealPolesInTheBand : public ::testing::TestWithParam<BandCase> {};

double low_pass_peak(double r, double a, double hz) {
  return r * std::sqrt(2.5) / std::hypot(kTwoPi * hz, a);
}
double high_pass_peak(double r, double a, double hz) {
  return r * std::sqrt(2.5) * kTwoPi * hz / std::hypot(kTwoPi * hz, a);
}

TEST_P(RealPolesInTheBand, StayExactlyWhenTheirPeakInTheBandExceedsTheThreshold) {
  const BandCase& c = GetParam();
  const ComplexVector f = test_frequencies();
  const double a_lp = kTwoPi * 2.0;
  const double a_hp = kTwoPi * 30.0;
  const double lp_peak = low_pass_peak(10.0, a_lp, c.low_end);
  const double hp_peak = high_pass_peak(1.0, a_hp, c.high_end);
  for (const double factor : {1.0 - 1e-6, 1.0 + 1e-6}) {
    // y_max 1: the percentage is the threshold in percent.
    for (const bool high_pass : {false, true}) {
      PoleGroup lp = group_of({{-a_lp, 0.0}}, {10.0});
      PoleGroup bp;
      PoleGroup hp = group_of({{-a_hp, 0.0}}, {1.0});
      const double percentage = 100.0 * factor * (high_pass ? hp_peak : lp_peak);
      const ReductionOutcome outcome =
          reduce_model(kN, f, kPoints, 1.0, c.lower, c.upper, percentage, lp, bp, hp);
      const int kept = high_pass ? hp.count : lp.count;
      const int removed = high_pass ? outcome.high_pass : outcome.low_pass;
      EXPECT_EQ(kept, factor < 1.0 ? 1 : 0) << (high_pass ? "high-pass, " : "low-pass, ") << factor;
      EXPECT_EQ(removed, 1 - kept);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RealPolesInTheBand,
                         ::testing::Values(BandCase{"InsideTheData", 50.0, 100.0, 50.0, 100.0},
                                           BandCase{"LowBand", 0.1, 1.0, 0.1, 1.0},
                                           BandCase{"EndsBetweenDataFrequencies", 0.015, 7.77, 0.1,
                                                    7.77},
                                           BandCase{"AboveTheData", 200.0, 300.0, 100.0, 100.0},
                                           BandCase{"ZeroWidthAtZero", 0.0, 0.0, 0.1, 0.1},
                                           BandCase{"Inverted", 100.0, 50.0, 50.0, 100.0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReduceModel, AnUpperBoundBelowTheLowestResonanceRemovesEveryPair) {
  reduce(1.0, 0.0, 0.4, 0.0);
  EXPECT_EQ(bp_.count, 0);
  EXPECT_EQ(lp_.count, 2);
}

TEST_F(ReduceModel, APairOnABoundStays) {
  const double low = resonance_of_pair(bp_, 1);
  const double high = resonance_of_pair(bp_, 3);
  reduce(1.0, 0.0, high, 0.0);
  EXPECT_EQ(bp_.count, 6);
  // With the lower bound on the first pair: it stays, and so do the low-pass
  // terms, which matter in the band.
  reduce(1.0, low, high, 0.0);
  EXPECT_EQ(bp_.count, 6);
  EXPECT_EQ(lp_.count, 2);
}

TEST_F(ReduceModel, RemovingTheMiddlePairKeepsTheOthersInOrder) {
  bp_ = pairs_at({0.5, 5.0, 50.0}, {1.0, 1e-6, 1.0});
  // Peak of the middle pair is about 1e-6·1/0.05·1.5 ≈ 3e-5; of the others about 30.
  const ReductionOutcome outcome = reduce(1.0, 0.0, 1e6, 0.01);
  EXPECT_EQ(outcome.band_pass_small, 2);
  EXPECT_EQ(outcome.band_pass_outside, 0);
  ASSERT_EQ(bp_.count, 4);
  EXPECT_NEAR(resonance_of_pair(bp_, 1), 0.5, 1e-12);
  EXPECT_NEAR(resonance_of_pair(bp_, 2), 50.0, 1e-12);
  EXPECT_EQ(bp_.poles[2].re, bp_.poles[1].re);
  EXPECT_EQ(bp_.poles[2].im, -bp_.poles[1].im);
}

TEST_F(ReduceModel, OneHundredPercentKeepsOnlyTermsAboveTheDataPeak) {
  // The second low-pass term peaks at |R|/|p| over the band (about 100/(2π·20)·‖[1 .5;.5 1]‖);
  // take the data peak between the two low-pass terms' peaks.
  const ComplexMatrix first = [&] {
    PoleGroup one = group_of({lp_.poles[1]}, {10.0});
    return group_response(kN, f_, kPoints, 'L', one);
  }();
  const ComplexMatrix second = [&] {
    PoleGroup one = group_of({lp_.poles[2]}, {100.0});
    return group_response(kN, f_, kPoints, 'L', one);
  }();
  const double peak1 = peak_frobenius_norm(kN, first, kPoints);
  const double peak2 = peak_frobenius_norm(kN, second, kPoints);
  ASSERT_LT(peak1, peak2);
  reduce(0.5 * (peak1 + peak2), 0.0, 1e6, 100.0);
  ASSERT_EQ(lp_.count, 1);
  EXPECT_EQ(lp_.poles[1].re, -kTwoPi * 20.0);
}

TEST(InitialReductionSettings, UpperBoundIsTheHighestResonanceOverPointNineFive) {
  Macromodel model;
  model.port_count = kN;
  model.bp = pairs_at({5.0, 1e9}, {1.0, 1.0});
  model.lp = group_of({{-1.0, 0.0}}, {1.0});
  const ReductionSettings settings = initial_reduction_settings(model);
  EXPECT_NEAR(settings.upper_bound, 1e9 / 0.95, 1e9 * 1e-14);
  EXPECT_EQ(settings.lower_bound, 0.0);
  EXPECT_EQ(settings.percentage, 0.0);
  const int counts[4] = {1, 4, 0, 0};
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(settings.counts_at_start[g], counts[g]);
    EXPECT_EQ(settings.current_counts[g], counts[g]);
  }
  EXPECT_EQ(initial_reduction_settings(Macromodel{}).upper_bound, 0.0);
  // Without pairs the band reaches the data's top frequency.
  model.bp = PoleGroup{};
  EXPECT_EQ(initial_reduction_settings(model, 3e9).upper_bound, 3e9);
}

// The loop on a small job: data = the model, so the live view's curves agree.
class OrderReductionLoop : public ::testing::Test {
 protected:
  OrderReductionLoop() {
    job_.ui = &ui_;
    job_.port_count = kN;
    job_.file_name = (dir_.path() / "x_Allof2.s2p").string();
    job_.selected_ports = ivector(1, kN);
    job_.selected_ports[1] = 1;
    job_.selected_ports[2] = 2;
    model_.port_count = kN;
    model_.lp = group_of({{-kTwoPi * 2.0, 0.0}}, {10.0});
    model_.bp = pairs_at({0.5, 5.0, 50.0}, {1.0, 1.0, 1.0});
    f_ = test_frequencies();
    data_ = model_response(model_, f_, kPoints);
  }
  void run() { run_order_reduction(job_, kN, data_, f_, kPoints, model_); }
  // The job's data set holds the same data (the passes judge against it).
  void fill_job_data() {
    job_.data.port_count = kN;
    job_.data.freq_count = kPoints;
    job_.data.frequencies = test_frequencies();
    job_.data.y_table = model_response(model_, f_, kPoints);
  }

  testing::TempDir dir_;
  testing::ScriptedJobUi ui_;
  Job job_;
  Macromodel model_;
  ComplexVector f_;
  ComplexMatrix data_;
};

TEST_F(OrderReductionLoop, ShowSaveExitReduceCopiesAndLeaveTheModel) {
  ui_.reduce_actions = {'S', 'O', 'E'};
  ui_.edit_reduction = [](ReductionSettings& s) { s.upper_bound = 10.0; };
  run();
  ASSERT_EQ(ui_.reduce_dialogs.size(), 3u);
  EXPECT_EQ(ui_.reduce_dialogs[0].current_counts[1], 6);
  EXPECT_EQ(ui_.reduce_dialogs[1].current_counts[1], 4);  // after the first pass
  EXPECT_EQ(ui_.reduce_dialogs[1].counts_at_start[1], 6);
  EXPECT_EQ(ui_.reduce_dialogs[1].upper_bound, 10.0);
  EXPECT_EQ(ui_.reduce_dialogs[0].band_pass_outside, 0);
  EXPECT_EQ(ui_.reduce_dialogs[1].band_pass_outside, 2);  // the pair at 50 Hz
  // The reduced copies are checked (and would be enforced) again.
  const std::vector<std::string> orders(3, "Orders: LP:1 BP:4 HP:0 AP:0  Passivity: passive (proven)");
  EXPECT_EQ(ui_.statuses(), orders);
  EXPECT_EQ(ui_.save_requests.size(), 3u);  // one Save pass
  EXPECT_EQ(model_.bp.count, 6);
  EXPECT_EQ(model_.lp.count, 1);
  EXPECT_EQ(ui_.live_view_refreshes, 3);
}

// Every pass judges its model over all data and over the band; a Save of a
// model that counts as a failed fit asks first, and No saves nothing.
TEST_F(OrderReductionLoop, AFailedReducedModelIsJudgedAndSavedOnlyWhenConfirmed) {
  fill_job_data();
  ui_.reduce_actions = {'S', 'O', 'O', 'E'};
  ui_.failed_save_answers = {false, true};
  // Every pair resonates below the band, and the low-pass term's peak in it
  // is far below the data's: every term goes.
  ui_.edit_reduction = [](ReductionSettings& s) {
    s.lower_bound = 60.0;
    s.upper_bound = 100.0;
    s.percentage = 100.0;
  };
  run();
  ASSERT_EQ(ui_.reduce_dialogs.size(), 4u);
  const ReductionSettings& shown = ui_.reduce_dialogs[1];  // after the first pass
  ASSERT_TRUE(shown.judged);
  for (int g = 0; g < 4; ++g) ASSERT_EQ(shown.current_counts[g], 0) << g;
  // The zero model: every per-frequency error is 1 (hand value).
  EXPECT_EQ(shown.all_data.fitted.overall_rms, 1.0);
  EXPECT_EQ(shown.all_data.fitted.median_per_frequency, 1.0);
  EXPECT_EQ(shown.all_data.fitted.points, kPoints);
  EXPECT_NE(shown.failure.find("relative RMS error"), std::string::npos) << shown.failure;
  ASSERT_EQ(ui_.failed_save_questions.size(), 2u);
  EXPECT_NE(ui_.failed_save_questions[0].find("failed fit"), std::string::npos);
  EXPECT_EQ(ui_.save_requests.size(), 3u);  // the second Save only
  EXPECT_TRUE(job_.model_saved);
}

// The band's figures count only the data frequencies inside it: a model that
// lost the pair at 50 Hz is exact below 10 Hz and wrong above.
TEST_F(OrderReductionLoop, TheBandFiguresCountOnlyTheBand) {
  fill_job_data();
  ui_.reduce_actions = {'S', 'E'};
  ui_.edit_reduction = [](ReductionSettings& s) {
    s.lower_bound = 0.1;
    s.upper_bound = 10.0;
  };
  run();
  const ReductionSettings& shown = ui_.reduce_dialogs[1];
  int inside = 0;
  for (int k = 1; k <= kPoints; ++k) inside += f_[k].im >= 0.1 && f_[k].im <= 10.0 ? 1 : 0;
  EXPECT_EQ(shown.in_band.fitted.points, inside);
  EXPECT_GT(shown.all_data.fitted.largest_per_frequency,
            shown.in_band.fitted.largest_per_frequency);
  EXPECT_GT(shown.all_data.fitted.largest_at_hz, 10.0);
}

// Impossible values are refused with a message; no pass is made with them.
TEST_F(OrderReductionLoop, ImpossibleValuesAreRefusedWithoutAPass) {
  fill_job_data();
  ui_.reduce_actions = {'O', 'E'};
  ui_.edit_reduction = [](ReductionSettings& s) {
    s.lower_bound = 5.0;
    s.upper_bound = 1.0;
  };
  run();
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].find("LOW must lie below HIGH"), std::string::npos);
  EXPECT_EQ(ui_.live_view_refreshes, 0);
  EXPECT_TRUE(ui_.save_requests.empty());
}

struct BoundsCase {
  double lower, upper;
  const char* problem;  // part of the message; "" for a sound band
};

TEST(BandProblem, RefusesImpossibleBandsAndPercentages) {
  const double nan = std::nan("");
  const BoundsCase cases[] = {
      {0.0, 1e9, ""},
      {1e8, 2e9, ""},
      {3e9, 1e9, "LOW must"},
      {1e9, 1e9, "LOW must"},
      {nan, 1e9, "not a number"},
      {0.0, nan, "not a number"},
      {-1e9, -1.0, "negative"},
      {2e9, 3e9, "wholly outside"},
      {0.0, 1e3, "wholly outside"},
  };
  for (const BoundsCase& c : cases) {
    const std::string problem = band_problem(c.lower, c.upper, 1e6, 1e9);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.lower << " " << c.upper;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.lower << " " << c.upper << problem;
    }
  }
  EXPECT_EQ(percentage_problem(0.0), "");
  EXPECT_EQ(percentage_problem(100.0), "");
  for (const double bad : {-1.0, 100.5, 200.0, nan}) {
    EXPECT_NE(percentage_problem(bad).find("outside 0 to 100 %"), std::string::npos) << bad;
  }
}

TEST_F(OrderReductionLoop, LiveViewShowsTheReducedModelAgainstTheData) {
  ui_.edit_reduction = [](ReductionSettings& s) { s.upper_bound = 10.0; };
  run();
  const LiveViewData& view = job_.live_view;
  ASSERT_EQ(view.n, kPoints);
  Macromodel reduced;
  reduced.port_count = kN;
  reduced.lp = group_of({{-kTwoPi * 2.0, 0.0}}, {10.0});
  reduced.bp = pairs_at({0.5, 5.0}, {1.0, 1.0});
  const ComplexMatrix expected = model_response(reduced, f_, kPoints);
  for (int k = 1; k <= kPoints; ++k) {
    double data_sum = 0.0;
    double model_sum = 0.0;
    for (int m = 1; m <= kN * kN; ++m) {
      data_sum += std::log10(squared_modulus(data_[k][m]));
      model_sum += std::log10(squared_modulus(expected[k][m]));
    }
    EXPECT_EQ(view.x[k], f_[k].im);
    EXPECT_NEAR(view.data_curve[k], data_sum, 1e-12 * (1 + std::fabs(data_sum)));
    EXPECT_NEAR(view.model_curve[k], model_sum, 1e-9 * (1 + std::fabs(model_sum)));
  }
}

// The bundled example fitted by the Global method, then reduced over all of
// its data (1 Hz to 3.2 GHz, no minimum magnitude): nothing matters less than
// nothing, so the reduced model is the fitted one and keeps its accuracy.
TEST(OrderReductionOfTheExample, TheWholeBandKeepsEveryTermAndTheAccuracy) {
  const std::filesystem::path example =
      std::filesystem::path(TESK_SOURCE_DIR) / "examples" / "coupled_rlc.s2p";
  if (!std::filesystem::exists(example)) GTEST_SKIP() << "no " << example;
  testing::TempDir dir;
  const std::filesystem::path copy = dir.path() / "coupled_rlc.s2p";
  std::filesystem::copy_file(example, copy);
  testing::ScriptedJobUi ui;
  Job job;
  job.ui = &ui;
  ui.open_answers.push_back(copy.string());
  ui.options_answers.push_back(testing::options_ok({1, 2}, 'G'));
  ui.reduce_actions = {'S', 'E'};
  ui.edit_reduction = [](ReductionSettings& s) {
    s.lower_bound = 1.0;
    s.upper_bound = 3.2e9;
  };
  setup_command(job);
  ASSERT_EQ(job.run_enabled, 1);
  run_command(job);
  job.worker.join();

  const int N = job.port_count;
  const double fitted = relative_rms_error(job.model, job.data);
  ASSERT_LT(fitted, 1e-6);
  Macromodel reduced;
  reduced.port_count = N;
  for (int g = 0; g < 4; ++g) copy_group(N, job.model.group(g), reduced.group(g));
  const double y_max = peak_frobenius_norm(N, job.data.y_table, job.data.freq_count);
  const ReductionOutcome outcome =
      reduce_model(N, job.data.frequencies, job.data.freq_count, y_max, 1.0, 3.2e9, 0.0, reduced.lp,
                   reduced.bp, reduced.hp);
  EXPECT_EQ(
      outcome.low_pass + outcome.band_pass_outside + outcome.band_pass_small + outcome.high_pass,
      0);
  for (int g = 0; g < 4; ++g) EXPECT_EQ(reduced.group(g).count, job.model.group(g).count) << g;
  EXPECT_LE(relative_rms_error(reduced, job.data), fitted * (1 + 1e-9));

  // The loop's dialog then shows the fitted counts again, nothing outside.
  end_step(job);
  ASSERT_EQ(ui.reduce_dialogs.size(), 2u);
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(ui.reduce_dialogs[1].current_counts[g], job.model.group(g).count) << g;
  }
  EXPECT_EQ(ui.reduce_dialogs[1].band_pass_outside, 0);
}

}  // namespace
}  // namespace tesk
