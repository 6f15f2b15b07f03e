// The Global method in process on exact data of known models (the tests'
// generator: one low-pass pole, band-pass pairs across 10 MHz to 10 GHz,
// symmetric positive definite residues, constant and s-term), at 1,000
// frequencies, fitted to a target relative RMS error of 1e-8:
//
// BM_global_method: the whole order search (run_global_method);
// BM_passivity_check: the check of the model it found;
// BM_global_method_in_s: the order search in S on a bounded-real scattering
// model whose resonances show only in its transmission entries (4 ports:
// every entry weighed one by one; 16 ports: N sums of entries), 2 %-damped
// pairs over 1 to 9 GHz.
//
// Targets for whole `tesk-cli fit --method global` runs on the 2-core machine
// (loading, fitting, checking, saving; scripts/global_figures.sh times those):
// 4 ports order 17 under 0.3 s, 16 ports order 44 under 3 s, 32 ports order
// 44 under 10 s. Counters: the order found and its relative RMS error.
#include <benchmark/benchmark.h>

#include "engine/global_method.h"
#include "engine/passivity_check.h"
#include "model/macromodel.h"
#include "support/known_model.h"

namespace tesk {
namespace {

constexpr int kFrequencies = 1000;

testing::KnownModel known_model(int N, int order) {
  return testing::make_known_model(N, order, kFrequencies, 1e7, 1e10, static_cast<unsigned>(N));
}

GlobalOutcome fit(const testing::KnownModel& known, Macromodel& model) {
  StepContext context;  // no user side: nothing shown, no stop
  GlobalSettings settings;
  settings.target_error = 1e-8;
  model.port_count = known.N;
  return run_global_method(context, known.N, kFrequencies, known.frequencies, known.response,
                           settings, model);
}

void BM_global_method(benchmark::State& state) {
  const testing::KnownModel known =
      known_model(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  GlobalOutcome outcome;
  for (auto _ : state) {
    Macromodel model;
    outcome = fit(known, model);
    benchmark::DoNotOptimize(model.bp.count);
  }
  state.counters["order"] = outcome.order;
  state.counters["steps"] = outcome.steps;
  state.counters["relative_rms"] = outcome.relative_error;
}

void BM_passivity_check(benchmark::State& state) {
  const testing::KnownModel known =
      known_model(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Macromodel model;
  fit(known, model);
  PassivityReport report;
  for (auto _ : state) {
    report = check_passivity(model, known.frequencies, kFrequencies);
    benchmark::DoNotOptimize(report.passive);
  }
  state.counters["passive"] = report.passive ? 1 : 0;
  state.counters["grid_free"] = report.grid_free ? 1 : 0;
}

void BM_global_method_in_s(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const int pairs = static_cast<int>(state.range(1));
  ComplexVector frequencies = fcvector(1, kFrequencies);
  for (int k = 1; k <= kFrequencies; ++k) frequencies[k] = {0.0, 1e10 * k / kFrequencies};
  const Macromodel truth = testing::make_transmission_model(N, pairs, 1e9, 9e9, 7);
  const ComplexMatrix response = model_response(truth, frequencies, kFrequencies);
  GlobalSettings settings;
  settings.target_error = 1e-8;
  settings.domain = FitDomain::kScattering;
  GlobalOutcome outcome;
  for (auto _ : state) {
    StepContext context;
    Macromodel model;
    outcome = run_global_method(context, N, kFrequencies, frequencies, response, settings, model);
    benchmark::DoNotOptimize(model.bp.count);
  }
  state.counters["order"] = outcome.order;
  state.counters["steps"] = outcome.steps;
  state.counters["relative_rms"] = outcome.relative_error;
}

void known_cases(benchmark::internal::Benchmark* b) {
  b->Args({4, 17})->Args({16, 44})->Args({32, 44});
  b->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_global_method)->Apply(known_cases);
BENCHMARK(BM_passivity_check)->Apply(known_cases);
BENCHMARK(BM_global_method_in_s)
    ->Args({4, 12})
    ->Args({16, 12})
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace tesk
