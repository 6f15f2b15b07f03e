// Model-order reduction after a run: the user picks a band of interest and a
// minimum magnitude; terms that resonate outside the band or contribute too
// little are removed from copies of the fitted model, which are shown against
// the data and may be saved. The fitted model itself is never changed.
#pragma once

#include <string>

#include "app/job_ui.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

struct Job;

// What one reduction removed, in entries (two per band-pass pair).
struct ReductionOutcome {
  int low_pass = 0;
  int band_pass_outside = 0;  // pairs resonating outside the band
  int band_pass_small = 0;    // pairs in the band whose peak is at most the threshold
  int high_pass = 0;
};

// Removes entries in place, with the threshold T = percentage·y_max·0.01
// (y_max the data's peak Frobenius norm over the frequencies):
// - band-pass pairs whose peak over all nf frequencies is ≤ T or whose
//   resonance Im(p)/(2π) (Hz) lies below lower_bound or above upper_bound (a
//   pair on a bound stays);
// - low-pass and high-pass entries whose peak over the band is ≤ T: judged at
//   the band's ends (each held inside the data's range) and the data
//   frequencies between them. A real pole is not "outside" any band: it is
//   kept whenever it matters in the band, whatever the lower bound.
// Kept entries keep their order. Returns what was removed.
ReductionOutcome reduce_model(int N, const ComplexVector& frequencies, int nf, double y_max,
                              double lower_bound, double upper_bound, double percentage,
                              PoleGroup& lp, PoleGroup& bp, PoleGroup& hp);

// The reduce dialog's first values for a fitted model: no lower bound, no
// minimum magnitude, the upper bound 1/0.95 times the highest band-pass
// resonance (`top_frequency`, the data's highest frequency in Hz, without
// pairs or when that bound lies below `bottom_frequency`, the data's lowest:
// a band below every data frequency would judge nothing), and the model's
// counts as start and current counts.
ReductionSettings initial_reduction_settings(const Macromodel& model, double top_frequency = 0.0,
                                             double bottom_frequency = 0.0);

// What makes a band of interest impossible for data from f_min to f_max (Hz):
// a bound that is not a number or is negative, LOW not below HIGH, or a band
// that holds no frequency of the data's range. Empty when the band is sound.
std::string band_problem(double lower_bound, double upper_bound, double f_min, double f_max);
// The same for a minimum magnitude: not a number, or outside 0 to 100 %.
std::string percentage_problem(double percentage);

// The loop: reduce dialog, reduction of fresh copies of `model`, live view and
// "Orders: ..." status line; a Save pass runs save_model_files with the
// reduced copies; returns after the pass on which the user chose Exit.
// Settings with an impossible band or percentage are refused with a message
// (no pass is made; Exit then ends the loop at once). Every pass judges its
// model over all data and over the band (settings.all_data, in_band,
// failure; the time log gets both), and a Save of a model that counts as a
// failed fit asks the user first.
// Each pass's copy, when it removed terms, is job.reduced_model (reduced =
// 1): the job's current model, which the End line and the plots show too.
// `data` [1..nf][1..N²] at `frequencies` [1..nf] is the job's data set.
void run_order_reduction(Job& job, int N, const ComplexMatrix& data,
                         const ComplexVector& frequencies, int nf, const Macromodel& model);

}  // namespace tesk
