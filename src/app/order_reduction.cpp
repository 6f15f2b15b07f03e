#include "app/order_reduction.h"

#include <algorithm>

#include "app/job.h"
#include "app/live_view_curves.h"
#include "app/passivity_step.h"
#include "app/time_log.h"
#include "engine/measures.h"
#include "output/save_flow.h"

namespace tesk {
namespace {

// 10/19: the upper bound proposed is the highest resonance divided by 0.95.
constexpr double kUpperBoundFactor = 0.5263157894736842;

// Peak Frobenius norm over all frequencies of entries first..last of `group`
// evaluated alone.
double entries_peak(int N, const ComplexVector& frequencies, int nf, char kind,
                    const PoleGroup& group, int first, int last) {
  const int count = last - first + 1;
  PoleGroup part;
  part.count = count;
  part.poles = fcvector(1, count);
  part.residues = fcmatrix(1, count, 1, N * N);
  copy_slice(N, group.poles, group.residues, part.poles, part.residues, first, last);
  const ComplexMatrix response = group_response(N, frequencies, nf, kind, part);
  return peak_frobenius_norm(N, response, nf);
}

// Low-pass or high-pass: every entry goes when lower_bound is not 0,
// otherwise those whose peak is at most the threshold.
void reduce_single_entries(int N, const ComplexVector& frequencies, int nf, char kind,
                           double threshold, double lower_bound, PoleGroup& group) {
  int i = 1;
  while (i <= group.count) {
    const double peak = entries_peak(N, frequencies, nf, kind, group, i, i);
    if (peak <= threshold || lower_bound != 0.0) {
      remove_entries(N, group, i, i);  // entry i now holds the next one
    } else {
      ++i;
    }
  }
}

void reduce_band_pass(int N, const ComplexVector& frequencies, int nf, double threshold,
                      double lower_bound, double upper_bound, PoleGroup& bp) {
  int k = 1;
  while (k <= bp.count / 2) {
    const double peak = entries_peak(N, frequencies, nf, 'B', bp, 2 * k - 1, 2 * k);
    const double resonance = bp.poles[2 * k - 1].im * 0.5 / kPi;  // Hz
    if (peak <= threshold || upper_bound < resonance || lower_bound > resonance) {
      remove_entries(N, bp, 2 * k - 1, 2 * k);
    } else {
      ++k;
    }
  }
}

void group_counts(const Macromodel& model, int counts[4]) {
  for (int g = 0; g < 4; ++g) counts[g] = model.group(g).count;
}

// A working copy of the fitted model.
Macromodel copy_model(int N, const Macromodel& model) {
  Macromodel copy;
  copy.port_count = N;
  for (int g = 0; g < 4; ++g) copy_group(N, model.group(g), copy.group(g));
  return copy;
}

// Whether the reduction removed any term of the fitted model.
bool is_reduced(const Macromodel& working, const ReductionSettings& settings) {
  int counts[4];
  group_counts(working, counts);
  return !std::equal(counts, counts + 4, settings.counts_at_start);
}

}  // namespace

void reduce_model(int N, const ComplexVector& frequencies, int nf, double y_max, double lower_bound,
                  double upper_bound, double percentage, PoleGroup& lp, PoleGroup& bp,
                  PoleGroup& hp) {
  const double threshold = percentage * y_max * 0.01;
  reduce_single_entries(N, frequencies, nf, 'L', threshold, lower_bound, lp);
  reduce_band_pass(N, frequencies, nf, threshold, lower_bound, upper_bound, bp);
  reduce_single_entries(N, frequencies, nf, 'H', threshold, lower_bound, hp);
}

ReductionSettings initial_reduction_settings(const Macromodel& model) {
  ReductionSettings settings;
  if (model.bp.count > 0) {
    const Complex last = model.bp.poles[model.bp.count];
    const double magnitude = last.im < 0 ? -last.im : last.im;
    settings.upper_bound = magnitude * kUpperBoundFactor / kPi;
  }
  group_counts(model, settings.counts_at_start);
  group_counts(model, settings.current_counts);
  return settings;
}

void run_order_reduction(Job& job, int N, const ComplexMatrix& data,
                         const ComplexVector& frequencies, int nf, const Macromodel& model) {
  const double y_max = peak_frobenius_norm(N, data, nf);
  ReductionSettings settings = initial_reduction_settings(model);
  for (;;) {
    settings.action = 'S';
    job.ui->run_reduce_dialog(settings);

    Macromodel working = copy_model(N, model);
    reduce_model(N, frequencies, nf, y_max, settings.lower_bound, settings.upper_bound,
                 settings.percentage, working.lp, working.bp, working.hp);
    job.reduced_passivity = {};
    if (is_reduced(working, settings)) {
      job.reduced_passivity = settle_passivity(job.passivity_mode, job.data, N, working);
      for (const std::string& line : passivity_log_lines(job.reduced_passivity)) {
        append_time_log(job, "Reduced model: " + line);
      }
    }

    {
      const ComplexMatrix response = model_response(working, frequencies, nf);
      fill_live_view(job.live_view, N, data, frequencies, nf, response);
    }
    job.ui->refresh_live_view(job);
    group_counts(working, settings.current_counts);
    if (job.reduced_passivity.done) {
      set_status(job, "Orders: LP:%d BP:%d HP:%d AP:%d  Passivity: %s", working.lp.count,
                 working.bp.count, working.hp.count, working.ap.count,
                 job.reduced_passivity.after.c_str());
    } else {
      set_status(job, "Orders: LP:%d BP:%d HP:%d AP:%d", working.lp.count, working.bp.count,
                 working.hp.count, working.ap.count);
    }
    request_repaint(job);

    if (settings.action == 'E') return;
    if (settings.action == 'O') {
      save_model_files(job, N, frequencies, nf, working.lp, working.bp, working.hp, working.ap);
    }
  }
}

}  // namespace tesk
