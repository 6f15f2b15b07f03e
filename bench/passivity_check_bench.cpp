// The exact passivity test (check_passivity, the grid included) on known
// passive models (the tests' generator, 1,000 frequencies from 10 MHz to
// 10 GHz) of 4 to 64 ports and orders 44 to 400, on one and on two threads,
// and the crossing search alone (BM_crossing_search: the certified sweep, no
// grid), and a model of rank-one residues (N·n poles, as a scattering fit
// converted to Y gives) whose realisation is N times smaller than N states
// per pole would make it.
//
// Targets on the 2-core machine: the 4-port of order 172 under 0.5 s, the
// 64-port of order 44 under 3 s, time growing about linearly with the order.
// Counters: passive (1/0, must be 1), the Hamiltonian order, the sweep's
// points (0: dense), the Arnoldi shifts (0: not needed).
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>

#include "engine/passivity_check.h"
#include "engine/passivity_hamiltonian.h"
#include "model/parallel_for.h"
#include "support/known_model.h"

namespace tesk {
namespace {

constexpr int kFrequencies = 1000;

void report_counters(benchmark::State& state, const PassivityReport& report) {
  state.counters["passive"] = report.passive ? 1 : 0;
  state.counters["hamiltonian"] = report.hamiltonian_size;
  state.counters["points"] = report.sweep_points;
  state.counters["shifts"] = report.shifts;
}

void BM_passivity_check(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  set_kernel_thread_count(static_cast<int>(state.range(2)));
  const testing::KnownModel known =
      testing::make_known_model(N, order, kFrequencies, 1e7, 1e10, static_cast<unsigned>(N));
  PassivityReport report;
  for (auto _ : state) {
    report = check_passivity(known.model, known.frequencies, kFrequencies);
    benchmark::DoNotOptimize(report.passive);
  }
  set_kernel_thread_count(0);
  report_counters(state, report);
}

void BM_crossing_search(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  set_kernel_thread_count(static_cast<int>(state.range(2)));
  const testing::KnownModel known =
      testing::make_known_model(N, order, kFrequencies, 1e7, 1e10, static_cast<unsigned>(N));
  const PoleBlocks blocks = realise_blocks(known.model, kTwoPi * 1e10);
  CrossingSearch search;
  for (auto _ : state) {
    search = find_crossings_sweep(blocks, HamiltonianForm::kPositiveReal, 0.0);
    benchmark::DoNotOptimize(search.ok);
  }
  set_kernel_thread_count(0);
  state.counters["ok"] = search.ok ? 1 : 0;
  state.counters["hamiltonian"] = search.size;
  state.counters["points"] = search.points;
}

// N ports, `pairs` pole pairs α ± jβ each with the residue r·u·uᵀ (u a
// random vector, r = c·(1 + 0.2j·|α|/β), c > 0) and a constant 0.05·I. Each
// pair's term has a non-negative real part on the axis (both of
// |α|·Re r ± β·Im r are ≥ 0), so the model is passive.
Macromodel rank_one_model(int N, int pairs) {
  std::mt19937 engine(7);
  auto uniform = [&engine]() { return engine() / 4294967296.0; };
  Macromodel model;
  model.port_count = N;
  model.bp.count = 2 * pairs;
  model.bp.poles = fcvector(1, 2 * pairs);
  model.bp.residues = fcmatrix(1, 2 * pairs, 1, N * N);
  for (int q = 1; q <= pairs; ++q) {
    const double beta = kTwoPi * 1e10 * (q - 0.5 + 0.3 * uniform()) / pairs;
    const double alpha = -beta / (20.0 + 200.0 * uniform());
    std::vector<double> u(static_cast<std::size_t>(N));
    double norm = 0.0;
    for (double& x : u) {
      x = uniform() - 0.5;
      norm += x * x;
    }
    const double scale = -alpha * (0.5 + uniform()) / norm;
    model.bp.poles[2 * q - 1] = {alpha, beta};
    model.bp.poles[2 * q] = {alpha, -beta};
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const double v = scale * u[i] * u[j];
        const double w = 0.2 * v * -alpha / beta;
        model.bp.residues[2 * q - 1][i * N + j + 1] = {v, w};
        model.bp.residues[2 * q][i * N + j + 1] = {v, -w};
      }
    }
  }
  model.ap.count = 1;
  model.ap.poles = fcvector(1, 1);
  model.ap.residues = fcmatrix(1, 1, 1, N * N);
  for (int i = 0; i < N; ++i) model.ap.residues[1][i * N + i + 1] = {0.05, 0.0};
  return model;
}

// 4 to 16 ports with N·100 rank-one pole pairs.
void BM_rank_one_check(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const Macromodel model = rank_one_model(N, N * 100);
  ComplexVector f = fcvector(1, kFrequencies);
  for (int k = 1; k <= kFrequencies; ++k)
    f[k] = {0.0, 1e7 + (1e10 - 1e7) * (k - 1) / (kFrequencies - 1)};
  PassivityReport report;
  for (auto _ : state) {
    report = check_passivity(model, f, kFrequencies);
    benchmark::DoNotOptimize(report.passive);
  }
  report_counters(state, report);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int threads : {1, 2}) {
    for (const int N : {4, 16, 32, 64}) {
      for (const int order : {44, 100, 172, 400}) b->Args({N, order, threads});
    }
  }
}

BENCHMARK(BM_passivity_check)
    ->Apply(sizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_crossing_search)
    ->Apply(sizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_rank_one_check)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace tesk
