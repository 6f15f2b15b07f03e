// The Global method on one and on two threads: exact data of known models
// (the tests' generator: band-pass pairs across 10 MHz to 10 GHz, symmetric
// positive definite residues, constant and s-term) at 500 frequencies, order
// 44, fitted to a relative RMS error of 1e-8.
//
// BM_global_threads/N/threads: the whole order search. Target on the 2-core
// machine: at least 1.7 times faster on 2 threads than on 1, for 32 and 64
// ports. Counter `digest`: a 32-bit digest of every bit of the fitted model
// (poles and residues), which must be the same on 1 and 2 threads.
//
// BM_checks_threads/N/threads: what a `tesk-cli fit` run does with the fitted
// model besides the search, on the exact model: the data's S kept once, the
// summary's figures in Y and S, the data's passivity, the model's proven
// passivity check, and the Touchstone Y and S, poles-and-residues and
// state-space netlist texts.
// Counter `digest`: of the figures, the verdicts and the texts' bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/fit_measures.h"
#include "engine/global_method.h"
#include "engine/passivity_check.h"
#include "engine/passivity_enforcement.h"
#include "kernels/scattering_domain.h"
#include "model/parallel_for.h"
#include "output/poles_residues_writer.h"
#include "output/state_space_netlist.h"
#include "output/touchstone_y_writer.h"
#include "support/known_model.h"

namespace tesk {
namespace {

constexpr int kFrequencies = 500;
constexpr int kOrder = 44;

// FNV-1a, folded to 32 bits (a counter is a double, which holds 32 bits
// exactly).
class Digest {
 public:
  void add(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) hash_ = (hash_ ^ p[i]) * 1099511628211ull;
  }
  double value() const {
    return static_cast<double>(static_cast<std::uint32_t>(hash_ ^ (hash_ >> 32)));
  }

 private:
  std::uint64_t hash_ = 14695981039346656037ull;
};

// An output stream's bytes into a digest as they are written, without
// holding them: the texts of 64 ports are hundreds of megabytes, and a
// string stream would spend more time growing its buffer than the writers
// spend formatting.
class DigestBuffer : public std::streambuf {
 public:
  explicit DigestBuffer(Digest& digest) : digest_(digest) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    digest_.add(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char byte = traits_type::to_char_type(c);
      digest_.add(&byte, 1);
    }
    return traits_type::not_eof(c);
  }

 private:
  Digest& digest_;
};

// The digest of every pole and residue.
double model_digest(const Macromodel& model) {
  Digest digest;
  auto add = [&digest](const void* data, std::size_t bytes) { digest.add(data, bytes); };
  const int N = model.port_count;
  for (int g = 0; g < 4; ++g) {
    const PoleGroup& group = model.group(g);
    add(&group.count, sizeof group.count);
    for (int p = 1; p <= group.count; ++p) {
      add(&group.poles[p], sizeof(Complex));
      add(&group.residues[p][1], sizeof(Complex) * N * N);
    }
  }
  return digest.value();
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

void add_figures(Digest& digest, const ErrorFigures& f) {
  digest.add(&f.overall_rms, sizeof(double));
  digest.add(&f.median_per_frequency, sizeof(double));
  digest.add(&f.largest_per_frequency, sizeof(double));
}

void BM_checks_threads(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const testing::KnownModel known =
      testing::make_known_model(N, kOrder, kFrequencies, 1e7, 1e10, static_cast<std::uint32_t>(N));
  set_kernel_thread_count(static_cast<int>(state.range(1)));
  double digest = 0.0;
  bool passive = false;
  for (auto _ : state) {
    NetworkData data;
    data.port_count = N;
    data.freq_count = kFrequencies;
    data.frequencies = fcvector(1, kFrequencies);
    data.y_table = fcmatrix(1, kFrequencies, 1, N * N);
    for (int k = 1; k <= kFrequencies; ++k) {
      data.frequencies[k] = known.frequencies[k];
      std::copy(known.response[k] + 1, known.response[k] + 1 + N * N, data.y_table[k] + 1);
    }
    keep_data_s_table(data);
    const FitFigures figures = fit_figures(known.model, data);
    const DataPassivity data_passivity =
        check_data_passivity(N, data.y_table, data.frequencies, kFrequencies);
    const PassivityReport report = check_passivity(known.model, data.frequencies, kFrequencies);
    passive = report.passive;
    Digest d;
    add_figures(d, figures.fitted);
    add_figures(d, figures.s);
    d.add(&data_passivity.worst_eigenvalue, sizeof(double));
    d.add(&data_passivity.largest_magnitude, sizeof(double));
    d.add(&passive, sizeof passive);
    // The texts' bytes follow, in the order they are written.
    DigestBuffer buffer(d);
    std::ostream text(&buffer);
    write_touchstone_y(text, N, data.frequencies, kFrequencies, known.model);
    const ComplexMatrix y = model_response(known.model, data.frequencies, kFrequencies);
    const std::vector<double> references(static_cast<std::size_t>(N), 50.0);
    write_touchstone_s(text, N, data.frequencies, kFrequencies,
                       admittance_table_to_scattering(N, y, kFrequencies, references), references);
    write_poles_residues(text, N, known.model);
    IntVector ports = ivector(1, N);
    for (int i = 1; i <= N; ++i) ports[i] = i;
    write_state_space_netlist(text, "bench", N, ports, known.model, NetlistTime{}, nullptr);
    text.flush();
    digest = d.value();
  }
  set_kernel_thread_count(0);
  state.counters["passive"] = passive ? 1.0 : 0.0;
  state.counters["digest"] = digest;
}

BENCHMARK(BM_checks_threads)
    ->ArgsProduct({{32, 64}, {1, 2}})
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace tesk
