// Passivity enforcement of known models (the tests' generator, 1,000
// frequencies from 10 MHz to 10 GHz) whose residues were lowered at three
// band-pass pairs so that the Hermitian part is negative in three narrow
// bands (about half the smallest eigenvalue below zero at each resonance).
//
// Targets on the 2-core machine: 4 ports order 17 under 1 s, 16 ports order
// 44 under 5 s, 32 ports order 44 under 15 s, each proven passive, with an
// error against the true response at most twice that of the lowered model.
// Counters: passive (1/0), iterations, the lowered model's relative RMS error
// against the truth ("perturbation") and the enforced one's ("error").
#include <benchmark/benchmark.h>

#include "engine/passivity_enforcement.h"
#include "support/known_model.h"
#include "support/non_passive_model.h"

namespace tesk {
namespace {

constexpr int kFrequencies = 1000;

Macromodel copy_of(const Macromodel& model) {
  Macromodel copy;
  copy.port_count = model.port_count;
  for (int g = 0; g < 4; ++g) copy_group(model.port_count, model.group(g), copy.group(g));
  return copy;
}

double error_against(const testing::KnownModel& known, const Macromodel& model) {
  const ComplexMatrix response = model_response(model, known.frequencies, known.nf);
  return testing::relative_rms_error(known.N, known.response, response, known.nf);
}

void BM_passivity_enforcement(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  const testing::KnownModel known =
      testing::make_known_model(N, order, kFrequencies, 1e7, 1e10, static_cast<unsigned>(N));
  Macromodel lowered = copy_of(known.model);
  const int pairs = known.model.bp.count / 2;
  testing::lower_pair_residues(lowered, {2, pairs / 2, pairs - 1}, 1.5);
  EnforcementResult result;
  double error = 0.0;
  for (auto _ : state) {
    Macromodel model = copy_of(lowered);
    result = make_passive(model, known.frequencies, kFrequencies);
    state.PauseTiming();
    error = error_against(known, model);
    state.ResumeTiming();
  }
  state.counters["passive"] = result.after.passive ? 1 : 0;
  state.counters["iterations"] = result.iterations;
  state.counters["perturbation"] = error_against(known, lowered);
  state.counters["error"] = error;
}

BENCHMARK(BM_passivity_enforcement)
    ->Args({4, 17})
    ->Args({16, 44})
    ->Args({32, 44})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace tesk
