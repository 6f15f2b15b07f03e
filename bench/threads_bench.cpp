// The Global method on one and on two threads: exact data of known models
// (the tests' generator: band-pass pairs across 10 MHz to 10 GHz, symmetric
// positive definite residues, constant and s-term) at 500 frequencies, order
// 44, fitted to a relative RMS error of 1e-8.
//
// BM_global_threads/N/threads: the whole order search. Target on the 2-core
// machine: at least 1.7 times faster on 2 threads than on 1, for 32 and 64
// ports. Counter `digest`: a 32-bit digest of every bit of the fitted model
// (poles and residues), which must be the same on 1 and 2 threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "engine/global_method.h"
#include "model/parallel_for.h"
#include "support/known_model.h"

namespace tesk {
namespace {

constexpr int kFrequencies = 500;
constexpr int kOrder = 44;

// FNV-1a over the bytes of every pole and residue, folded to 32 bits (a
// counter is a double, which holds 32 bits exactly).
double model_digest(const Macromodel& model) {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  };
  const int N = model.port_count;
  for (int g = 0; g < 4; ++g) {
    const PoleGroup& group = model.group(g);
    add(&group.count, sizeof group.count);
    for (int p = 1; p <= group.count; ++p) {
      add(&group.poles[p], sizeof(Complex));
      add(&group.residues[p][1], sizeof(Complex) * N * N);
    }
  }
  return static_cast<double>(static_cast<std::uint32_t>(hash ^ (hash >> 32)));
}

void BM_global_threads(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const testing::KnownModel known =
      testing::make_known_model(N, kOrder, kFrequencies, 1e7, 1e10, static_cast<std::uint32_t>(N));
  set_kernel_thread_count(static_cast<int>(state.range(1)));
  GlobalOutcome outcome;
  double digest = 0.0;
  for (auto _ : state) {
    StepContext context;  // no user side: nothing shown, no stop
    GlobalSettings settings;
    settings.target_error = 1e-8;
    Macromodel model;
    model.port_count = N;
    outcome = run_global_method(context, N, kFrequencies, known.frequencies, known.response,
                                settings, model);
    digest = model_digest(model);
  }
  set_kernel_thread_count(0);
  state.counters["order"] = outcome.order;
  state.counters["relative_rms"] = outcome.relative_error;
  state.counters["digest"] = digest;
}

BENCHMARK(BM_global_threads)
    ->ArgsProduct({{32, 64}, {1, 2}})
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace tesk
