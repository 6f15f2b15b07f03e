// The exact passivity test (check_passivity, the grid included) on known
// passive models (the tests' generator, 1,000 frequencies from 10 MHz to
// 10 GHz) of 4 to 64 ports and orders 44 to 400, and the crossing search
// alone (BM_crossing_search: Hamiltonian eigenvalues, no grid).
//
// Targets on the 2-core machine: the 4-port of order 172 under 0.5 s, the
// 64-port of order 44 under 3 s, time growing about linearly with the order.
// Counters: passive (1/0, must be 1), the Hamiltonian order, the Arnoldi
// shifts (0: dense).
#include <benchmark/benchmark.h>

#include "engine/passivity_check.h"
#include "engine/passivity_hamiltonian.h"
#include "support/known_model.h"

namespace tesk {
namespace {

constexpr int kFrequencies = 1000;

void BM_passivity_check(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  const testing::KnownModel known =
      testing::make_known_model(N, order, kFrequencies, 1e7, 1e10, static_cast<unsigned>(N));
  PassivityReport report;
  for (auto _ : state) {
    report = check_passivity(known.model, known.frequencies, kFrequencies);
    benchmark::DoNotOptimize(report.passive);
  }
  state.counters["passive"] = report.passive ? 1 : 0;
  state.counters["hamiltonian"] = report.hamiltonian_size;
  state.counters["shifts"] = report.shifts;
}

void BM_crossing_search(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  const testing::KnownModel known =
      testing::make_known_model(N, order, kFrequencies, 1e7, 1e10, static_cast<unsigned>(N));
  const PoleBlocks blocks = realise_blocks(known.model, kTwoPi * 1e10);
  CrossingSearch search;
  for (auto _ : state) {
    search = find_crossings_structured(blocks, HamiltonianForm::kPositiveReal);
    benchmark::DoNotOptimize(search.ok);
  }
  state.counters["ok"] = search.ok ? 1 : 0;
  state.counters["hamiltonian"] = search.size;
  state.counters["shifts"] = search.shifts;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int N : {4, 16, 32, 64}) {
    for (const int order : {44, 100, 172, 400}) b->Args({N, order});
  }
}

BENCHMARK(BM_passivity_check)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_crossing_search)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tesk
