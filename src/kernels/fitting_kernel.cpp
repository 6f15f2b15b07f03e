#include "kernels/fitting_kernel.h"

#include <utility>

#include "kernels/least_squares.h"
#include "kernels/passivity.h"
#include "kernels/pole_relocation.h"
#include "kernels/structured_least_squares.h"
#include "model/measures.h"

namespace tesk {

namespace {

// The best error starts here, so that the first iteration with a finite error
// always wins.
constexpr double kNoError = 1e100;

// The real part of each starting pair as a fraction of its imaginary part: a
// light damping keeps the starting basis well conditioned.
constexpr double kStartingDamping = 0.001;

// The starting low-pass pole (rad/s) of an odd pole count: close to DC, so
// that the relocation moves it to wherever the data's real pole is.
constexpr double kStartingRealPole = -1e-5;

void set_poles(PoleGroup& group, ComplexVector poles, int count) {
  group.residues.reset();
  group.poles = std::move(poles);
  group.count = count;
  if (count == 0) group.poles.reset();
}

// The lowest frequency above 0 Hz among the samples, or 0 when there is none.
double lowest_positive_frequency(const ComplexVector& frequencies, int K) {
  double lowest = 0.0;
  for (int k = 1; k <= K; ++k) {
    const double f = frequencies[k].im;
    if (f > 0.0 && (lowest == 0.0 || f < lowest)) lowest = f;
  }
  return lowest;
}

}  // namespace

void place_starting_poles(const SampledTarget& sampled, int P, Macromodel& model) {
  const int N = sampled.ports;
  const int K = sampled.samples;
  const ComplexVector& frequencies = sampled.frequencies;
  PoleGroup& lp = model.lp;
  PoleGroup& bp = model.bp;
  lp = PoleGroup{};
  bp = PoleGroup{};
  if (P < 1) return;
  if (P % 2 == 1) {
    lp.count = 1;
    lp.poles = fcvector(1, 1);
    lp.poles[1] = {kStartingRealPole, 0.0};
    lp.residues = fcmatrix(1, 1, 1, N * N);
    P -= 1;
  }
  const int n_P = P / 2;
  if (n_P < 1) return;
  double f_low = lowest_positive_frequency(frequencies, K);
  double f_high = K >= 1 ? frequencies[K].im : 0.0;
  // No frequency above DC: place the pairs at the end of the normalised band.
  if (f_low == 0.0) f_low = f_high = 1.0;
  double delta = kTwoPi * f_high - kTwoPi * f_low;
  if (n_P > 1) delta /= n_P - 1;
  bp.count = 2 * n_P;
  bp.poles = fcvector(1, 2 * n_P);
  bp.residues = fcmatrix(1, 2 * n_P, 1, N * N);
  for (int q = 1; q <= n_P; ++q) {
    const double beta = kTwoPi * f_low + (q - 1) * delta;
    const double alpha = -kStartingDamping * beta;
    bp.poles[2 * q - 1] = {alpha, beta};
    bp.poles[2 * q] = {alpha, -beta};
  }
}

double fit_iteration(const SampledTarget& sampled, const RelocationOptions& options,
                     Macromodel& working) {
  SolveWorkspace workspace;
  return fit_iteration(sampled, options, working, workspace);
}

double fit_iteration(const SampledTarget& sampled, const RelocationOptions& options,
                     Macromodel& working, SolveWorkspace& workspace) {
  const int N = sampled.ports;
  const int K = sampled.samples;
  const bool dense = solver_form() == SolverForm::dense;
  for (int g = 0; g < 4; ++g) working.group(g).residues.reset();

  WeightingResidues weights;
  if (dense) {
    identify_weighting_function_dense(sampled, working, weights);
  } else {
    identify_weighting_function(sampled, working, weights, workspace);
  }

  RelocatedPoles relocated;
  relocate_poles(working, weights, relocated);
  ComplexVector new_ap = fcvector(1, 1);
  int new_ap_count = 1;

  const GroupSelection& keep = options.groups;
  if (!keep.low_pass) relocated.lp_count = 0;
  if (!keep.band_pass) relocated.bp_count = 0;
  if (!keep.high_pass) relocated.hp_count = 0;
  if (!keep.all_pass) new_ap_count = 0;
  set_poles(working.lp, std::move(relocated.lp), relocated.lp_count);
  set_poles(working.bp, std::move(relocated.bp), relocated.bp_count);
  set_poles(working.hp, std::move(relocated.hp), relocated.hp_count);
  set_poles(working.ap, std::move(new_ap), new_ap_count);

  ResidueProjection projection;
  if (dense) {
    identify_residues_dense(sampled, working);
  } else {
    identify_residues_keeping_projection(sampled, working, projection, workspace);
  }
  enforce_passivity(N, options.correction, working);
  if (N < 1 || K < 1) return kNoError;
  // The error measure of model_error; from the residue fit's projection when
  // it can express the corrected residues (always, for the kernel's own
  // models), which saves evaluating every term at every sample.
  double error = 0.0;
  if (!dense && projected_model_error(N, K, projection, working, error)) return error;
  return model_error(N, sampled.values, sampled.frequencies, working, 1, K);
}

void fit_by_pole_relocation(const SampledTarget& sampled, const RelocationOptions& options,
                            Macromodel& model) {
  const int N = sampled.ports;
  Macromodel working;
  working.port_count = N;
  place_starting_poles(sampled, options.poles, working);
  double best = kNoError;
  SolveWorkspace workspace;  // shared by all iterations
  // Nothing to fit without ports or samples (the error measure needs both).
  const int iterations = N >= 1 && sampled.samples >= 1 ? options.iterations : 0;
  for (int t = 1; t <= iterations; ++t) {
    const double error = fit_iteration(sampled, options, working, workspace);
    // Strictly better only: the earliest of equal errors stays, NaN never wins.
    if (!(error < best)) continue;
    best = error;
    // The next iteration starts from the poles alone.
    for (int g = 0; g < 4; ++g) take_group(working.group(g), model.group(g));
  }
  compact_group(N, model.lp);
  compact_group(N, model.bp);
  compact_group(N, model.hp);
}

}  // namespace tesk
