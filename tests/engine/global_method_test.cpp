#include "engine/global_method.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "kernels/least_squares.h"
#include "model/measures.h"
#include "support/hand_model.h"
#include "support/known_model.h"

namespace tesk {
namespace {

// A StepContext that records what the search shows and logs.
struct Recorder {
  std::vector<std::string> statuses;
  std::vector<std::string> logged;
  std::atomic<int> running{1};
  std::atomic<int> stop_requested{0};
  std::atomic<int> model_updated{0};
  ComplexMatrix response;
  int repaints = 0;
  std::function<void(Recorder&)> on_repaint;

  // Runs the order search with this recorder as the user side.
  GlobalOutcome search(int N, int nf, const ComplexVector& frequencies, const ComplexMatrix& data,
                       double target, Macromodel& model, int max_order = GlobalSettings{}.max_order,
                       std::vector<Macromodel>* runners_up = nullptr) {
    StepContext c = context();
    GlobalSettings settings;
    settings.target_error = target;
    settings.max_order = max_order;
    model.port_count = N;
    return run_global_method(c, N, nf, frequencies, data, settings, model, runners_up);
  }

  StepContext context() {
    StepContext c;
    c.set_status_text = [this](const std::string& text) { statuses.push_back(text); };
    c.repaint = [this] {
      ++repaints;
      if (on_repaint) on_repaint(*this);
    };
    c.log_line = [this](const std::string& line) { logged.push_back(line); };
    c.running = &running;
    c.stop_requested = &stop_requested;
    c.model_updated = &model_updated;
    c.model_response = &response;
    return c;
  }
};

int order_of(const Macromodel& m) {
  return m.lp.count + m.bp.count + m.hp.count;
}

TEST(GlobalMethod, OrdersGrowByAboutAThirdInWholePairs) {
  std::vector<int> orders = {kGlobalStartOrder};
  while (orders.size() < 13) orders.push_back(next_global_order(orders.back()));
  const std::vector<int> expected = {6, 8, 12, 16, 22, 30, 40, 54, 72, 96, 128, 172, 230};
  EXPECT_EQ(orders, expected);
  EXPECT_EQ(next_global_order(0), 2);
  EXPECT_EQ(next_global_order(1), 3);
}

// Exact data of a known model of order 17 (one low-pass pole, eight pairs):
// the search passes it (16 misses, 22 reaches), bisects, and ends at the
// lowest order that reaches the target, within two of the true order.
TEST(GlobalMethod, OrderSearchStopsAtTheTrueOrder) {
  const int N = 2;
  const int nf = 200;
  const testing::KnownModel known = testing::make_known_model(N, 17, nf, 1e7, 1e9, 3);
  Recorder recorder;
  Macromodel model;
  const GlobalOutcome outcome =
      recorder.search(N, nf, known.frequencies, known.response, 1e-6, model);

  EXPECT_TRUE(outcome.target_reached);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_LE(outcome.relative_error, 1e-6);
  EXPECT_NEAR(outcome.order, 17, 2);
  EXPECT_EQ(order_of(model), outcome.order);
  EXPECT_LE(testing::relative_rms_error(N, known.response, recorder.response, nf), 1e-6);
  EXPECT_NEAR(testing::relative_rms_error(N, known.response, recorder.response, nf),
              outcome.relative_error, 1e-9);
  EXPECT_NEAR(outcome.error, model_error(N, known.response, known.frequencies, model, 1, nf),
              1e-12 * outcome.error + 1e-300);
  EXPECT_EQ(recorder.model_updated, 1);

  // One status line per step, logged as shown.
  ASSERT_EQ(static_cast<int>(recorder.statuses.size()), outcome.steps);
  EXPECT_EQ(recorder.logged, recorder.statuses);
  const std::regex form(R"(G\(1 200\) LP:\d+ BP:\d+ HP:0 AP:1 Error\(Norm2\): \d\.\d{6}e[-+]\d+)");
  for (const std::string& line : recorder.statuses)
    EXPECT_TRUE(std::regex_match(line, form)) << line;
  // 6, 8, 12, 16 miss, 22 reaches, then 18 (and 20 if 18 misses), then the
  // kept model, whose iterations stopped at the target, is relocated until
  // its poles settle.
  EXPECT_TRUE(outcome.polished);
  EXPECT_GE(outcome.steps, 6);
  EXPECT_LE(outcome.steps, 7);
}

// Exact data of order 17 on which the step past the true order (22) falls
// by far but misses a tight target, and fits with more poles break down: the
// gap below that step is searched before the growth goes on, and finds the
// true order.
TEST(GlobalMethod, ALargeFallSearchesTheGapBelowFirst) {
  const int N = 1;
  const int nf = 100;
  const testing::KnownModel known = testing::make_known_model(N, 17, nf, 1e7, 1e9, 2);
  Recorder recorder;
  Macromodel model;
  const GlobalOutcome outcome =
      recorder.search(N, nf, known.frequencies, known.response, 1e-9, model);

  EXPECT_TRUE(outcome.target_reached);
  EXPECT_NEAR(outcome.order, 17, 2);
  EXPECT_LE(testing::relative_rms_error(N, known.response, recorder.response, nf), 1e-9);
  // 6, 8, 12, 16, 22 (the large fall), then 18 in the gap reaches the target.
  EXPECT_EQ(outcome.steps, 6);
}

// One step of the search read back from its status line.
struct ShownStep {
  int order = 0;
  double relative = 0.0;
};

std::vector<ShownStep> shown_steps(const std::vector<std::string>& statuses, double data_measure) {
  const std::regex form(R"(G\(1 \d+\) LP:(\d+) BP:(\d+) HP:(\d+) AP:\d+ Error\(Norm2\): (\S+))");
  std::vector<ShownStep> steps;
  for (const std::string& line : statuses) {
    std::smatch m;
    if (!std::regex_match(line, m, form)) continue;
    steps.push_back(
        {std::stoi(m[1]) + std::stoi(m[2]) + std::stoi(m[3]), std::stod(m[4]) / data_measure});
  }
  return steps;
}

double squared_norm(int N, int nf, const ComplexMatrix& table) {
  double sum = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= N * N; ++m) sum += squared_modulus(table[k][m]);
  }
  return sum;
}

// Exact data of order 10 in S sampled from 4 to 6 GHz: one resonance in
// the band, the other four outside it, where they show only as smooth tails.
// The first step (order 6) reaches a target of 1e-2, and the tails are
// met to rounding only by fitting the orders above it, which each gain far
// more than noise would.
TEST(GlobalMethod, AFirstStepAtTheTargetIsFollowedByTheOrdersAbove) {
  const int N = 2;
  const int nf = 300;
  const Macromodel truth = testing::make_transmission_model(N, 5, 1e9, 9e9, 7);
  ComplexVector frequencies = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) frequencies[k] = {0.0, 4e9 + 2e9 * (k - 1) / (nf - 1)};
  const ComplexMatrix data = model_response(truth, frequencies, nf);
  Recorder recorder;
  Macromodel model;
  StepContext context = recorder.context();
  GlobalSettings settings;
  settings.domain = FitDomain::kScattering;
  settings.target_error = 1e-2;
  const GlobalOutcome outcome =
      run_global_method(context, N, nf, frequencies, data, settings, model);

  const double measure = std::sqrt(squared_norm(N, nf, data)) / (static_cast<double>(nf) * N * N);
  const std::vector<ShownStep> steps = shown_steps(recorder.statuses, measure);
  ASSERT_FALSE(steps.empty());
  EXPECT_LE(steps.front().relative, settings.target_error);
  std::string shown;
  for (const std::string& line : recorder.statuses) shown += line + "\n";
  EXPECT_LE(testing::relative_rms_error(N, data, model_response(model, frequencies, nf), nf), 1e-10)
      << shown;
  EXPECT_LE(outcome.order, 12) << shown;
}

// The known model's response with white noise of relative RMS `relative`:
// uniform, of standard deviation σ in each part, √12·σ·(u − 1/2).
ComplexMatrix with_noise(const testing::KnownModel& known, int N, int nf, double relative) {
  const double sigma =
      relative * std::sqrt(squared_norm(N, nf, known.response) / (2.0 * nf * N * N));
  std::mt19937 engine(7);
  auto noise = [&] { return std::sqrt(12.0) * sigma * (engine() / 4294967296.0 - 0.5); };
  ComplexMatrix noisy = fcmatrix(1, nf, 1, N * N);
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      const double re = noise();
      noisy[k][m] = known.response[k][m] + Complex{re, noise()};
    }
  }
  return noisy;
}

// Data of order 9 with white noise of relative RMS 1e-3: the error falls to
// the noise and stalls there. Once the best error is within 1 % of the data,
// the first stall (a step from order 24 on that neither lowers the best error
// by 5 % nor lies more than 10 % above it) ends the growth, without a step of
// grace.
TEST(GlobalMethod, AStallCloseToTheDataEndsTheGrowth) {
  const int N = 2;
  const int nf = 200;
  const testing::KnownModel known = testing::make_known_model(N, 9, nf, 1e7, 1e9, 1);
  const double data_squares = squared_norm(N, nf, known.response);
  const ComplexMatrix noisy = with_noise(known, N, nf, 1e-3);

  Recorder recorder;
  Macromodel model;
  // The target lies below the noise.
  const GlobalOutcome outcome = recorder.search(N, nf, known.frequencies, noisy, 1e-6, model);

  // The true model misses the noisy data by the noise; a fit of at least its
  // order on the same data does no worse.
  const double truth = testing::relative_rms_error(N, noisy, known.response, nf);
  EXPECT_FALSE(outcome.target_reached);
  EXPECT_LE(outcome.relative_error, truth);

  const std::vector<ShownStep> steps =
      shown_steps(recorder.statuses, std::sqrt(data_squares) / (static_cast<double>(nf) * N * N));
  ASSERT_EQ(static_cast<int>(steps.size()), outcome.steps);
  double best = std::numeric_limits<double>::infinity();
  int first_stall = -1;
  for (int i = 0; i < static_cast<int>(steps.size()) && first_stall < 0; ++i) {
    const ShownStep& s = steps[i];
    if (s.order >= 24 && best <= 1e-2 && s.relative >= 0.95 * best && s.relative <= 1.1 * best) {
      first_stall = i;
    }
    best = std::min(best, s.relative);
  }
  ASSERT_GE(first_stall, 0);
  // The stall is the last step: the kept model's iterations settled on the
  // noise, so it is not relocated once more.
  EXPECT_FALSE(outcome.polished);
  EXPECT_EQ(first_stall + 1, outcome.steps);
}

// Few frequencies and noise: every pole past the data's own order still
// lowers the error by a few percent, by following the noise (each adds N² + 1
// parameters against 2·nf·N² numbers). Those falls are not progress, so the
// growth ends a step or two past the order where stalls start to count (24)
// instead of running on towards as many poles as the data can determine
// (94 here).
TEST(GlobalMethod, PolesThatOnlyFollowTheNoiseEndTheGrowth) {
  const int N = 2;
  const int nf = 60;
  const testing::KnownModel known = testing::make_known_model(N, 9, nf, 1e7, 1e9, 1);
  const ComplexMatrix noisy = with_noise(known, N, nf, 1e-3);
  Recorder recorder;
  Macromodel model;
  const GlobalOutcome outcome = recorder.search(N, nf, known.frequencies, noisy, 1e-6, model);
  const std::vector<ShownStep> steps = shown_steps(
      recorder.statuses, std::sqrt(squared_norm(N, nf, noisy)) / (static_cast<double>(nf) * N * N));
  int highest = 0;
  for (const ShownStep& s : steps) highest = std::max(highest, s.order);
  EXPECT_LE(highest, 30);
  EXPECT_LE(outcome.relative_error, testing::relative_rms_error(N, noisy, known.response, nf));
}

// The search hands over the most accurate of the models it did not keep,
// best first: the second and third lowest errors of the steps it showed.
TEST(GlobalMethod, HandsOverTheNextMostAccurateModels) {
  const int N = 2;
  const int nf = 200;
  const testing::KnownModel known = testing::make_known_model(N, 9, nf, 1e7, 1e9, 1);
  const ComplexMatrix noisy = with_noise(known, N, nf, 1e-3);
  Recorder recorder;
  Macromodel model;
  std::vector<Macromodel> runners_up;
  // The target lies below the noise: the kept model is the most accurate.
  const GlobalOutcome outcome = recorder.search(N, nf, known.frequencies, noisy, 1e-6, model,
                                                GlobalSettings{}.max_order, &runners_up);
  ASSERT_FALSE(outcome.polished);
  std::vector<ShownStep> steps = shown_steps(
      recorder.statuses, std::sqrt(squared_norm(N, nf, noisy)) / (static_cast<double>(nf) * N * N));
  ASSERT_GT(steps.size(), 3u);
  std::sort(steps.begin(), steps.end(),
            [](const ShownStep& a, const ShownStep& b) { return a.relative < b.relative; });
  const int handed = std::min(kRunnersUp, static_cast<int>(steps.size()) - 1);
  ASSERT_EQ(runners_up.size(), static_cast<std::size_t>(handed));
  for (int i = 0; i < handed; ++i) {
    const Macromodel& m = runners_up[static_cast<std::size_t>(i)];
    const ComplexMatrix response = model_response(m, known.frequencies, nf);
    EXPECT_NEAR(testing::relative_rms_error(N, noisy, response, nf), steps[i + 1].relative,
                1e-5 * steps[i + 1].relative);
    EXPECT_EQ(model_order(m), steps[i + 1].order);
  }
}

TEST(GlobalMethod, StopsAtTheMaximumOrderOrWhenTheErrorStopsFalling) {
  const int N = 1;
  const int nf = 120;
  const testing::KnownModel known = testing::make_known_model(N, 31, nf, 1e7, 1e9, 8);
  {
    Recorder recorder;
    Macromodel model;
    // A target out of reach, a maximum order of 10.
    const GlobalOutcome outcome =
        recorder.search(N, nf, known.frequencies, known.response, 1e-30, model, 10);
    // 6, 8, 10; the iterations of 10 settle short of the data's order, so the
    // kept model is not relocated once more.
    EXPECT_EQ(outcome.steps, 3);
    EXPECT_FALSE(outcome.polished);
    EXPECT_FALSE(outcome.target_reached);
    EXPECT_LE(order_of(model), 10);
  }
  {
    // Only the constant and s-term can be fitted: every step gives the same
    // error, so the search ends after the second.
    Recorder recorder;
    Macromodel model;
    const GlobalOutcome outcome =
        recorder.search(N, nf, known.frequencies, known.response, 1e-30, model, 0);
    EXPECT_EQ(outcome.steps, 1);
    EXPECT_EQ(order_of(model), 0);
    EXPECT_EQ(model.ap.count, 1);
  }
}

TEST(GlobalMethod, StopRequestEndsTheSearchKeepingTheBestModel) {
  const int N = 2;
  const int nf = 60;
  const testing::KnownModel known = testing::make_known_model(N, 17, nf, 1e7, 1e9, 4);
  Recorder recorder;
  recorder.on_repaint = [](Recorder& r) {
    if (r.statuses.size() == 1) r.stop_requested = 1;
  };
  Macromodel model;
  const GlobalOutcome outcome =
      recorder.search(N, nf, known.frequencies, known.response, 1e-12, model);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.steps, 1);
  ASSERT_EQ(recorder.statuses.size(), 2u);
  EXPECT_EQ(recorder.statuses[1], "Stopping...");
  EXPECT_EQ(recorder.logged.size(), 1u);  // "Stopping..." is not logged
  EXPECT_EQ(recorder.running, 0);
  EXPECT_EQ(order_of(model), outcome.order);
  EXPECT_LE(order_of(model), kGlobalStartOrder);
}

// The peak response of single entries, against the plain evaluation.
TEST(GlobalMethod, NegligibleEntriesAreRemovedByTheirOwnPeak) {
  const int N = 2;
  ComplexVector f = fcvector(1, 50);
  for (int k = 1; k <= 50; ++k) f[k] = {0.0, 1e7 * k};
  const std::vector<Complex> r = {{1.0, 0.5}, {-0.2, 0.1}, {-0.2, 0.1}, {3.0, -2.0}};
  std::vector<Complex> small;
  for (const Complex x : r) small.push_back(1e-3 * x);
  // Peaks about 4e-7 (first pair), 3e-8 (low-pass) and 7e-10 (second pair).
  Macromodel model;
  model.port_count = N;
  model.bp = testing::hand_band_pass(N, {{{-1e7, kTwoPi * 2e8}, r}, {{-5e6, kTwoPi * 4e8}, small}});
  model.lp = testing::hand_group(N, {{{-1e8, 0.0}, {{1, 0}, {2, 0}, {2, 0}, {1, 0}}}});
  // Each term's peak, from its own response.
  auto peak_of = [&](const PoleGroup& g, char kind) {
    return peak_frobenius_norm(N, group_response(N, f, 50, kind, g), 50);
  };
  PoleGroup second_pair;
  copy_group(N, model.bp, second_pair);
  remove_entries(N, second_pair, 1, 2);
  const double pair_peak = peak_of(second_pair, 'B');
  const double lp_peak = peak_of(model.lp, 'L');

  Macromodel kept;
  kept.port_count = N;
  for (int g = 0; g < 4; ++g) copy_group(N, model.group(g), kept.group(g));
  remove_negligible_entries(N, f, 50, pair_peak * (1 - 1e-9), kept);
  EXPECT_EQ(kept.bp.count, 4);
  EXPECT_EQ(kept.lp.count, 1);

  Macromodel pruned;
  pruned.port_count = N;
  for (int g = 0; g < 4; ++g) copy_group(N, model.group(g), pruned.group(g));
  ASSERT_LT(pair_peak, lp_peak);
  remove_negligible_entries(N, f, 50, pair_peak * (1 + 1e-9), pruned);
  ASSERT_EQ(pruned.bp.count, 2);
  EXPECT_EQ(pruned.bp.poles[1].im, kTwoPi * 2e8);  // the other pair stays
  EXPECT_EQ(pruned.lp.count, 1);
  remove_negligible_entries(N, f, 50, lp_peak * (1 + 1e-9), pruned);
  EXPECT_EQ(pruned.lp.count, 0);
  EXPECT_EQ(pruned.bp.count, 2);
}

// S data of two resonances in the band (0.2 to 1, kernel units) and a fit
// that also holds a pair just above the band with a residue 1e4 times
// theirs: that pair goes, and the residues of the rest are fitted again to
// the data (to rounding: they are the data's own poles). A pair below the
// band with a modest residue stays.
TEST(GlobalMethod, SpuriousPairsOutsideTheBandAreSkimmed) {
  const int N = 2;
  const int nf = 100;
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) f[k] = {0.0, 0.2 + 0.8 * (k - 1) / (nf - 1)};
  const double w1 = kTwoPi * 0.4, w2 = kTwoPi * 0.7, w3 = kTwoPi * 1.1, w0 = kTwoPi * 0.05;
  const std::vector<Complex> r = {{0.02, 0.01}, {0.05, 0.0}, {0.05, 0.0}, {0.03, -0.01}};
  const std::vector<Complex> big = {{200.0, 0.0}, {100.0, 0.0}, {100.0, 0.0}, {300.0, 0.0}};
  const std::vector<Complex> d = {{0.1, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.1, 0.0}};
  const Macromodel truth = testing::model_of(
      N, PoleGroup{}, testing::hand_band_pass(N, {{{-0.02 * w1, w1}, r}, {{-0.02 * w2, w2}, r}}),
      PoleGroup{}, testing::hand_group(N, {{{0.0, 0.0}, d}}));
  const ComplexMatrix data = model_response(truth, f, nf);
  Macromodel fit = testing::model_of(N, PoleGroup{},
                                     testing::hand_band_pass(N, {{{-0.02 * w0, w0}, r},
                                                                 {{-0.02 * w1, w1}, r},
                                                                 {{-0.02 * w2, w2}, r},
                                                                 {{-0.001 * w3, w3}, big}}),
                                     PoleGroup{}, testing::hand_group(N, {{{0.0, 0.0}, d}}));

  EXPECT_TRUE(skim_spurious_pairs({N, nf, data, f}, fit));
  ASSERT_EQ(fit.bp.count, 6);
  for (int k = 1; k <= fit.bp.count; ++k) EXPECT_LT(std::abs(fit.bp.poles[k].im), w3 * 0.99);
  EXPECT_LE(testing::relative_rms_error(N, data, model_response(fit, f, nf), nf), 1e-12);
  // Nothing left to skim.
  EXPECT_FALSE(skim_spurious_pairs({N, nf, data, f}, fit));
}

// Data whose s-term no passive model has: a negative capacitance across the
// ports, and a non-reciprocal capacitance (E12 ≠ E21, as in measured data).
// The whole-band fit keeps a symmetric s-term with no negative eigenvalue,
// and fits the rest of the data with it.
TEST(GlobalMethod, FittedSlopeIsAlwaysACapacitanceMatrix) {
  const int N = 2;
  const int nf = 200;
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) f[k] = {0.0, 7.5e10 + 3.5e10 * (k - 1) / (nf - 1)};
  const double c = 0.2e-12;  // farad
  struct Case {
    const char* name;
    double e11, e12, e21, e22;  // the data's s-term (farad)
  };
  for (const Case& e : {Case{"negative", -2 * c, c, c, -2 * c},
                        Case{"non-reciprocal", 2 * c, 0.5 * c, 0.3 * c, 2 * c}}) {
    SCOPED_TRACE(e.name);
    const Macromodel truth = testing::model_of(
        N, testing::hand_group(N, {{{-2e11, 0.0}, {{5e9, 0}, {-1e9, 0}, {-1e9, 0}, {4e9, 0}}}}),
        testing::hand_band_pass(N, {{{-3e10, 6e11}, {{2e10, 1e9}, {0, 0}, {0, 0}, {2e10, 1e9}}}}),
        PoleGroup{},
        testing::hand_group(N, {{{0, 0}, {{0.02, e.e11}, {0, e.e12}, {0, e.e21}, {0.02, e.e22}}}}));
    const ComplexMatrix data = model_response(truth, f, nf);
    for (const int P : {3, 5, 9}) {
      Macromodel model;
      fit_whole_band(N, nf, f, data, P, model);
      ASSERT_EQ(model.ap.count, 1);
      const double e11 = model.ap.residues[1][1].im;
      const double e12 = model.ap.residues[1][2].im;
      const double e21 = model.ap.residues[1][3].im;
      const double e22 = model.ap.residues[1][4].im;
      EXPECT_EQ(e12, e21) << "order " << P;
      // The smaller eigenvalue of the symmetric 2×2 matrix.
      const double smallest =
          0.5 * (e11 + e22) - std::sqrt(0.25 * (e11 - e22) * (e11 - e22) + e12 * e12);
      EXPECT_GE(smallest, -1e-9 * c) << "order " << P;
    }
  }
}

TEST(GlobalMethod, NoDataNoSteps) {
  Recorder recorder;
  StepContext context = recorder.context();
  Macromodel model;
  const GlobalOutcome outcome =
      run_global_method(context, 2, 0, ComplexVector{}, ComplexMatrix{}, GlobalSettings{}, model);
  EXPECT_EQ(outcome.steps, 0);
  EXPECT_TRUE(recorder.statuses.empty());
}

// One or two frequencies of a constant admittance: the search keeps to the
// orders the data determine and fits the constant exactly, where a fit of six
// poles to four numbers had no unique answer.
TEST(GlobalMethod, ShortDataAreFittedByTheOrdersTheyDetermine) {
  for (const int nf : {1, 2}) {
    SCOPED_TRACE(nf);
    ComplexVector frequencies = fcvector(1, nf);
    ComplexMatrix data = fcmatrix(1, nf, 1, 1);
    for (int k = 1; k <= nf; ++k) {
      frequencies[k] = {0.0, 1e9 * k};
      data[k][1] = {0.01, 0.0};
    }
    Recorder recorder;
    StepContext context = recorder.context();
    Macromodel model;
    const GlobalOutcome outcome =
        run_global_method(context, 1, nf, frequencies, data, GlobalSettings{}, model);
    EXPECT_EQ(outcome.order, 0);
    EXPECT_LE(outcome.relative_error, 1e-12);
    ASSERT_EQ(model.ap.count, 1);
    EXPECT_NEAR(model.ap.residues[1][1].re, 0.01, 1e-14);
  }
}

}  // namespace
}  // namespace tesk
