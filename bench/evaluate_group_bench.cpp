// Evaluation of a 32-port model with 100 poles of all four kinds at 1,000
// frequencies. Items are term evaluations: nf·N²·count per model response.
// Target: at least 1e8 per second on one core for the fast form.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "model/macromodel.h"

namespace tesk {
namespace {

// Builds one random but repeatable model and a frequency list, then times the whole response and,
// separately, single pole groups. Both benchmarks rebuild the same inputs from the fixed seed
// before their timed loops, so their rates can be compared. Each reports its work as term
// evaluations, which makes groups of different size comparable.
constexpr int kPorts = 32;
constexpr int kFrequencies = 1000;

// 20 low-pass, 30 band-pass pairs, 10 high-pass, 10 all-pass entries: 100 in all.
Macromodel bench_model() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> decade(6.0, 10.5);
  const int positions = kPorts * kPorts;
  Macromodel model;
  model.port_count = kPorts;
  // Draws the residues at once but leaves the poles to the caller. All draws share one generator,
  // so reordering the calls changes the model being timed.
  auto fill = [&](PoleGroup& g, int count) {
    g.count = count;
    g.poles = fcvector(1, count);
    g.residues = fcmatrix(1, count, 1, positions);
    for (int p = 1; p <= count; ++p)
      for (int m = 1; m <= positions; ++m) g.residues[p][m] = {unit(rng), unit(rng)};
  };
  fill(model.lp, 20);
  for (int p = 1; p <= 20; ++p) model.lp.poles[p] = {-std::pow(10.0, decade(rng)), 0.0};
  fill(model.bp, 60);
  // Steps by two because poles p and p + 1 form a conjugate pair, so the count must be even. The
  // second residue row drawn by fill is overwritten to match.
  for (int p = 1; p <= 60; p += 2) {
    const double w = std::pow(10.0, decade(rng));
    model.bp.poles[p] = {-0.01 * w, w};
    model.bp.poles[p + 1] = conjugate(model.bp.poles[p]);
    for (int m = 1; m <= positions; ++m)
      model.bp.residues[p + 1][m] = conjugate(model.bp.residues[p][m]);
  }
  fill(model.hp, 10);
  for (int p = 1; p <= 10; ++p) model.hp.poles[p] = {-std::pow(10.0, decade(rng) + 1.0), 0.0};
  fill(model.ap, 10);
  return model;
}

ComplexVector bench_frequencies() {
  ComplexVector f = fcvector(1, kFrequencies);
  // Runs from 1e6 to 1e6 + 999·1e7 = 9.991e9 on the imaginary axis.
  for (int k = 1; k <= kFrequencies; ++k) f[k] = {0.0, 1e6 + (k - 1) * 1e7};
  return f;
}

constexpr std::int64_t terms_per_call(int count) {
  // The first factor makes the whole product 64-bit. For 100 poles it is 1000·32·32·100 =
  // 102,400,000.
  return std::int64_t{kFrequencies} * kPorts * kPorts * count;
}

void BM_model_response(benchmark::State& state) {
  const Macromodel model = bench_model();
  const ComplexVector f = bench_frequencies();
  for (auto _ : state) {
    ComplexMatrix response = model_response(model, f, kFrequencies);
    benchmark::DoNotOptimize(response.data());
  }
  // The 100 must stay equal to the sum of the four group counts, 20 + 60 + 10 + 10.
  state.SetItemsProcessed(state.iterations() * terms_per_call(100));
}
BENCHMARK(BM_model_response)->Unit(benchmark::kMillisecond);

// One group at a time, fast and plain form, to show where the time goes.
void BM_evaluate_group(benchmark::State& state, int index, bool reference) {
  const Macromodel model = bench_model();
  const ComplexVector f = bench_frequencies();
  const PoleGroup& g = model.group(index);
  // Allocated once outside the loop, so its cost is not timed here, unlike the matrix returned in
  // each pass of BM_model_response.
  ComplexMatrix response = fcmatrix(1, kFrequencies, 1, kPorts * kPorts);
  for (auto _ : state) {
    if (reference) {
      evaluate_group_reference(kPorts, response, f, kFrequencies, kGroupKinds[index], g.poles,
                               g.residues, g.count);
    } else {
      evaluate_group(kPorts, response, f, kFrequencies, kGroupKinds[index], g);
    }
    benchmark::DoNotOptimize(response.data());
  }
  state.SetItemsProcessed(state.iterations() * terms_per_call(g.count));
}
BENCHMARK_CAPTURE(BM_evaluate_group, low_pass, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_evaluate_group, band_pass, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_evaluate_group, high_pass, 2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_evaluate_group, all_pass, 3, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_evaluate_group, band_pass_plain, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_evaluate_group, high_pass_plain, 2, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tesk
