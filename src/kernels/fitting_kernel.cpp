#include "kernels/fitting_kernel.h"

#include <utility>

#include "engine/measures.h"
#include "kernels/least_squares.h"
#include "kernels/passivity.h"
#include "kernels/pole_relocation.h"
#include "kernels/structured_least_squares.h"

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

void place_starting_poles(int N, const ComplexVector& frequencies, int K, int P, PoleGroup& lp,
                          PoleGroup& bp) {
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

double fit_iteration(int N, const ComplexMatrix& target, const ComplexVector& frequencies, int K,
                     char select_lp, char select_bp, char select_hp, char select_ap,
                     Macromodel& working, int lp_switch, int bp_switch, int hp_switch,
                     int ap_constant_switch, int ap_slope_switch) {
  SolveWorkspace workspace;
  return fit_iteration(N, target, frequencies, K, select_lp, select_bp, select_hp, select_ap,
                       working, lp_switch, bp_switch, hp_switch, ap_constant_switch,
                       ap_slope_switch, workspace);
}

double fit_iteration(int N, const ComplexMatrix& target, const ComplexVector& frequencies, int K,
                     char select_lp, char select_bp, char select_hp, char select_ap,
                     Macromodel& working, int lp_switch, int bp_switch, int hp_switch,
                     int ap_constant_switch, int ap_slope_switch, SolveWorkspace& workspace) {
  const bool dense = solver_form() == SolverForm::dense;
  for (int g = 0; g < 4; ++g) working.group(g).residues.reset();

  ComplexVector lp_weights, bp_weights;
  int lp_weight_count = 0;
  int bp_weight_count = 0;
  if (dense) {
    identify_weighting_function_dense(N, target, frequencies, K, working.lp, working.bp, working.hp,
                                      working.ap, lp_weights, lp_weight_count, bp_weights,
                                      bp_weight_count);
  } else {
    identify_weighting_function(N, target, frequencies, K, working.lp, working.bp, working.hp,
                                working.ap, lp_weights, lp_weight_count, bp_weights,
                                bp_weight_count, workspace);
  }

  ComplexVector new_lp, new_bp, new_hp;
  int new_lp_count = 0;
  int new_bp_count = 0;
  int new_hp_count = 0;
  relocate_poles(working.lp.poles, working.lp.count, working.bp.poles, working.bp.count, lp_weights,
                 bp_weights, new_lp, new_lp_count, new_bp, new_bp_count, new_hp, new_hp_count);
  ComplexVector new_ap = fcvector(1, 1);
  int new_ap_count = 1;

  if (select_lp != 'L') new_lp_count = 0;
  if (select_bp != 'B') new_bp_count = 0;
  if (select_hp != 'H') new_hp_count = 0;
  if (select_ap != 'A') new_ap_count = 0;
  set_poles(working.lp, std::move(new_lp), new_lp_count);
  set_poles(working.bp, std::move(new_bp), new_bp_count);
  set_poles(working.hp, std::move(new_hp), new_hp_count);
  set_poles(working.ap, std::move(new_ap), new_ap_count);

  ResidueProjection projection;
  if (dense) {
    identify_residues_dense(N, target, frequencies, K, working.lp, working.bp, working.hp,
                            working.ap);
  } else {
    identify_residues_keeping_projection(N, target, frequencies, K, working.lp, working.bp,
                                         working.hp, working.ap, projection, workspace);
  }
  enforce_passivity(N, 0.0, working.lp, lp_switch, working.bp, bp_switch, working.hp, hp_switch,
                    working.ap, ap_constant_switch, ap_slope_switch);
  if (N < 1 || K < 1) return kNoError;
  // The error measure of model_error; from the residue fit's projection when
  // it can express the corrected residues (always, for the kernel's own
  // models), which saves evaluating every term at every sample.
  double error = 0.0;
  if (!dense && projected_model_error(N, K, projection, working.lp, working.bp, working.hp,
                                      working.ap, error)) {
    return error;
  }
  return model_error(N, target, frequencies, working, 1, K);
}

void fit_by_pole_relocation(int N, const ComplexMatrix& target, const ComplexVector& frequencies,
                            int K, char select_lp, char select_bp, char select_hp, char select_ap,
                            int P, int I, PoleGroup& lp, int lp_switch, PoleGroup& bp,
                            int bp_switch, PoleGroup& hp, int hp_switch, PoleGroup& ap,
                            int ap_constant_switch, int ap_slope_switch) {
  Macromodel working;
  working.port_count = N;
  place_starting_poles(N, frequencies, K, P, working.lp, working.bp);
  double best = kNoError;
  SolveWorkspace workspace;  // shared by all iterations
  // Nothing to fit without ports or samples (the error measure needs both).
  const int iterations = N >= 1 && K >= 1 ? I : 0;
  for (int t = 1; t <= iterations; ++t) {
    const double error = fit_iteration(N, target, frequencies, K, select_lp, select_bp, select_hp,
                                       select_ap, working, lp_switch, bp_switch, hp_switch,
                                       ap_constant_switch, ap_slope_switch);
    // Strictly better only: the earliest of equal errors stays, NaN never wins.
    if (!(error < best)) continue;
    best = error;
    PoleGroup* outputs[4] = {&lp, &bp, &hp, &ap};
    for (int g = 0; g < 4; ++g) {
      free_group(N, *outputs[g]);
      copy_group(N, working.group(g), *outputs[g]);
    }
  }
  compact_group(N, lp);
  compact_group(N, bp);
  compact_group(N, hp);
}

}  // namespace tesk
