// The pole-relocation fitting kernel on generated data: a known stable model
// with common poles (order/2 band-pass pairs across the band, 2 % damping) and
// symmetric, positive definite residue matrices plus a constant and an s-term,
// sampled at 1,000 frequencies normalised to end at 1 Hz (as the engine calls
// the kernel).
//
// BM_fit_by_pole_relocation: the whole kernel, selectors L, B, -, A, order P
// and P + 1 iterations. Targets on the 2-core machine: N = 16 at order 60
// under 5 s, N = 32 at order 60 under 20 s.
//
// BM_iteration_structured / BM_iteration_dense: the time of one iteration
// (relocation, residues, passivity, error), the first ones from the starting
// poles, with the structured solves and with the plain dense ones (the whole
// stacked system as one matrix), to show what the structure gains.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kernels/fitting_kernel.h"
#include "kernels/least_squares.h"
#include "model/macromodel.h"

namespace tesk {
namespace {

constexpr int kFrequencies = 1000;
// The groups of a whole-band fit: low-pass and band-pass poles, the constant
// and s-terms; no high-pass term.
const GroupSelection kLowBandAll{true, true, false, true};

// scale·(B·Bᵀ/N + 0.1·I), B uniform in [−1, 1): symmetric positive definite.
void fill_residue(int N, double scale, std::mt19937_64& rng, Complex* row) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> b(static_cast<std::size_t>(N) * N);
  for (double& x : b) x = unit(rng);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      double sum = i == j ? 0.1 : 0.0;
      for (int k = 0; k < N; ++k) sum += b[i * N + k] * b[j * N + k] / N;
      row[i * N + j + 1] = {scale * sum, 0.0};
    }
  }
}

struct BenchData {
  int N;
  ComplexVector frequencies;
  ComplexMatrix target;
};

BenchData bench_data(int N, int order) {
  std::mt19937_64 rng(7);
  BenchData data{N, fcvector(1, kFrequencies), {}};
  for (int k = 1; k <= kFrequencies; ++k) {
    data.frequencies[k] = {0.0, 0.001 + 0.999 * (k - 1) / (kFrequencies - 1)};
  }
  Macromodel model;
  model.port_count = N;
  const int pairs = order / 2;
  model.bp.count = 2 * pairs;
  model.bp.poles = fcvector(1, 2 * pairs);
  model.bp.residues = fcmatrix(1, 2 * pairs, 1, N * N);
  for (int q = 1; q <= pairs; ++q) {
    const double beta = kTwoPi * (0.01 + 0.98 * (q - 0.5) / pairs);
    const double alpha = -0.02 * beta;
    model.bp.poles[2 * q - 1] = {alpha, beta};
    model.bp.poles[2 * q] = {alpha, -beta};
    fill_residue(N, -alpha, rng, model.bp.residues[2 * q - 1]);
    for (int m = 1; m <= N * N; ++m) {
      model.bp.residues[2 * q][m] = conjugate(model.bp.residues[2 * q - 1][m]);
    }
  }
  model.ap.count = 1;
  model.ap.poles = fcvector(1, 1);
  model.ap.residues = fcmatrix(1, 1, 1, N * N);
  ComplexMatrix slope = fcmatrix(1, 1, 1, N * N);
  fill_residue(N, 1.0, rng, model.ap.residues[1]);
  fill_residue(N, 0.1 / kTwoPi, rng, slope[1]);
  for (int m = 1; m <= N * N; ++m) model.ap.residues[1][m].im = slope[1][m].re;
  data.target = model_response(model, data.frequencies, kFrequencies);
  return data;
}

void BM_fit_by_pole_relocation(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  const BenchData data = bench_data(N, order);
  for (auto _ : state) {
    Macromodel fitted;
    fit_by_pole_relocation({N, kFrequencies, data.target, data.frequencies},
                           {order, order + 1, kLowBandAll, PassivityCorrection::all()}, fitted);
    benchmark::DoNotOptimize(fitted.bp.count);
  }
}

// Successive iterations from the starting poles on one working model and one
// workspace, as inside the kernel: the time per benchmark iteration is the
// time of one kernel iteration.
void one_iteration(benchmark::State& state, SolverForm form) {
  const int N = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  const BenchData data = bench_data(N, order);
  set_solver_form(form);
  Macromodel working;
  working.port_count = N;
  place_starting_poles({N, kFrequencies, data.target, data.frequencies}, order, working);
  SolveWorkspace workspace;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fit_iteration({N, kFrequencies, data.target, data.frequencies},
                                           {0, 0, kLowBandAll, PassivityCorrection::all()}, working,
                                           workspace));
  }
  set_solver_form(SolverForm::structured);
}

void BM_iteration_structured(benchmark::State& state) {
  one_iteration(state, SolverForm::structured);
}
void BM_iteration_dense(benchmark::State& state) {
  one_iteration(state, SolverForm::dense);
}

void kernel_sizes(benchmark::internal::Benchmark* b) {
  for (int order : {20, 60})
    for (int N : {1, 4, 16, 32}) b->Args({N, order});
}

void iteration_sizes(benchmark::internal::Benchmark* b) {
  for (int order : {20, 60})
    for (int N : {1, 4, 16}) b->Args({N, order});
}

BENCHMARK(BM_fit_by_pole_relocation)
    ->Apply(kernel_sizes)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_iteration_structured)
    ->Apply(iteration_sizes)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_iteration_dense)
    ->Apply(iteration_sizes)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace tesk
