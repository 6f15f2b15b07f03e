// The Global method: every step fits the whole band with the pole-relocation
// kernel, on the data themselves (not a residual), and the order is chosen by
// a search.
//
// The search starts at kGlobalStartOrder and grows the order by about a third
// (always whole pairs) while each step makes progress: a fall of the best
// relative RMS error over all data by more than the step's extra parameters
// would take off white noise (order_growth.h says how each step is judged).
// After a step without progress the search goes on with the next order above
// when the error merely stalled, or with an order between the last progress
// and it when the fit broke down (too many poles for noise-free data can do
// that), until the growth ends (two misses in a row, or one on a plateau
// close to the data). It also ends at the maximum order, at
// the target error, or at a stop request. A fall of the error by more than
// ten times marks the order of noise-free data as crossed: the gap below that
// step is bisected for a model that reaches the target before the growth goes
// on. When the target is reached, the orders between the last one that missed
// it and the first that reached it are bisected for the lowest that reaches
// it. When the first step already reaches it, the kept model is polished
// (below) and every lower order is fitted until its poles settle; one wins
// with fewer poles at no larger error, or with an error lower by more than
// 1 %. Once the target is reached and the kept model polished, the orders
// above are fitted while each makes progress as a growth step would (more
// than its extra poles would take off white noise, and a few per cent): the
// first order to reach the target is often short of what noise-free data
// hold. Among all other models met, one that reaches the target beats one
// that does not; otherwise the lower error wins; equal errors (or both at
// target) go to the lower order. The kept model is then relocated once more,
// until its poles settle, unless its own iterations had already settled (a
// step that stopped at the target has not). The job's model is replaced by
// the best one whenever it changes, so the live view follows and a stop
// leaves the best model met.
#pragma once

#include <vector>

#include "engine/step_context.h"
#include "kernels/kernel_options.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// What the Global method fits: the scattering matrix (S, normalised to the
// data's reference resistances; the model is bounded at infinite frequency,
// so it has no s-term) or the admittance matrix (Y, siemens).
enum class FitDomain { kScattering, kAdmittance };

// What a fit in S does with a fitted S(∞) = D with a singular value above 1:
// replaces it by a contraction near it (passive data), or keeps it (data
// that are not passive).
enum class ConstantBound { kContraction, kFree };

// Relocation iterations of one step: the poles usually settle within five
// to ten (on noise-free data of the right order within three).
inline constexpr int kMinimumRelocationIterations = 3;
inline constexpr int kMaxRelocationIterations = 10;

struct GlobalSettings {
  // Relative RMS error sqrt(Σ|X_model − X_data|² / Σ|X_data|²) of the fitted
  // quantity X (S or Y, see `domain`) at which the search stops.
  double target_error = 1e-3;
  FitDomain domain = FitDomain::kAdmittance;
  // In S: whether a fitted S(∞) beyond the unit circle is pulled inside it
  // (see fit_whole_band). The data of an amplifier have gain, and their
  // S(∞) may too.
  ConstantBound constant_bound = ConstantBound::kContraction;
  // No step fits more poles than this. A safety limit more than a choice:
  // the search's own rules end it well below on most data, but electrically
  // long structures need many poles (a 20 cm coupled line pair to 20 GHz,
  // 1,000 points: 2.8e-3 with 200 poles, 8.9e-4 with 224).
  int max_order = 400;
  // No step runs more relocation iterations than this (at least
  // kMinimumRelocationIterations).
  int max_iterations = kMaxRelocationIterations;
};

inline constexpr int kGlobalStartOrder = 6;
// An entry whose own peak response over the data frequencies (Frobenius norm
// of its N×N term) is below this fraction of the data's peak is removed.
inline constexpr double kNegligibleFraction = 1e-9;

// How many of its other models the search hands over (run_global_method).
// On data of a narrow band the most accurate fits are those of the highest
// orders, and they can all be beyond repair (ring_slot.s2p asked for 1e-8:
// orders 18 to 28 come out at 0.7 to 5 after enforcement, order 6 at 1.7e-5);
// the passivity step stops early once no model left can win.
inline constexpr int kRunnersUp = 8;

// What the search found.
struct GlobalOutcome {
  int steps = 0;                // fits run
  int order = 0;                // order of the kept model (poles of L, B and H)
  double relative_error = 0.0;  // its relative RMS error
  double error = 0.0;           // its error measure (model_error over 1..nf)
  bool target_reached = false;
  bool stopped = false;   // ended by a stop request
  bool polished = false;  // the kept model was relocated once more at the end
};

// The order after P in the search: P plus about a third, in whole pairs
// (6, 8, 12, 16, 22, 30, 40, 54, ...).
int next_global_order(int P);

// One step's model: the relocation iterations of the fitting kernel from its
// own starting poles for order P (what fit_by_pole_relocation does, with
// selectors L, B, -, A and every correction switch 0) over all nf
// frequencies, scaled so that the highest is 1, until the poles settle (3 to
// `max_iterations`; fewer once the relative RMS error is at most `target`),
// keeping the best iteration; an s-term that is not symmetric positive
// semi-definite (a negative or non-reciprocal capacitance) is then replaced
// by the nearest such matrix and the other residues are fitted again with it
// fixed;
// then rescaled to true frequencies, sorted, with negligible entries removed.
// Replaces the groups of `model` (its port count is set to N). Returns whether
// the iterations settled (ended for want of gain, not at the target or after
// the most iterations).
// With `domain` kScattering the s-term is fitted as zero instead (the other
// residues fitted again without it, when the free fit had one).
bool fit_whole_band(int N, int nf, const ComplexVector& frequencies, const ComplexMatrix& data,
                    int P, Macromodel& model, double target = 0.0,
                    FitDomain domain = FitDomain::kAdmittance,
                    ConstantBound bound = ConstantBound::kContraction,
                    int max_iterations = kMaxRelocationIterations);

// The same iterations from the low-pass and band-pass poles of `start` (true
// frequencies, its residues not read) until the poles settle or rounding is
// met, whatever the target.
void refine_whole_band(int N, int nf, const ComplexVector& frequencies, const ComplexMatrix& data,
                       const Macromodel& start, Macromodel& model,
                       FitDomain domain = FitDomain::kAdmittance,
                       ConstantBound bound = ConstantBound::kContraction,
                       int max_iterations = kMaxRelocationIterations);

// Removes the low-pass and high-pass entries and the band-pass pairs whose
// own peak response at frequencies[1..nf] is below `threshold` (Frobenius
// norm of the N×N term, the units of the data).
void remove_negligible_entries(int N, const ComplexVector& frequencies, int nf, double threshold,
                               Macromodel& model);

// A term of an S model whose own response at its resonance is this many
// times the data's peak (Frobenius norm over the N×N entries) is no part of
// any passive network.
inline constexpr double kSpuriousPeak = 10.0;

// A resonance outside the data band is free of the data: the relocation can
// leave one just beyond the band's edge with a residue so large that its
// tail fits the band while its peak, where no sample lies, is thousands of
// times what S can be (a 10 cm line pair to 20 GHz: a pair at 22 GHz with
// σmax(S) = 4e5 there). No enforcement repairs that at a small cost in the
// band. So, in a fit in S, the band-pass pairs resonating outside the sampled
// frequencies whose peak there exceeds kSpuriousPeak times the data's are
// removed, and the residues of the rest fitted again to `target`. True when
// any was removed.
bool skim_spurious_pairs(const SampledTarget& target, Macromodel& model);

// The order search on data [1..nf][1..N²]. Writes one status line per step,
// "G(%d %d) LP:%d BP:%d HP:%d AP:%d Error(Norm2): %e" (1, nf, the step's
// counts and its error measure over all data), also to the time log; a stop
// request seen before a step ends the search with "Stopping...". `model`
// holds the best model met afterwards (unchanged when no step ran).
// `runners_up`, when given, receives the most accurate of the other models
// the steps met (true frequencies), best first, at most kRunnersUp: a second
// choice when the kept model cannot be made passive at a fair price.
GlobalOutcome run_global_method(StepContext& context, int N, int nf,
                                const ComplexVector& frequencies, const ComplexMatrix& data,
                                const GlobalSettings& settings, Macromodel& model,
                                std::vector<Macromodel>* runners_up = nullptr);

}  // namespace tesk
