#include "app/order_reduction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/job.h"
#include "app/live_view_curves.h"
#include "app/passivity_step.h"
#include "app/save_flow.h"
#include "app/time_log.h"
#include "model/formatted_text.h"
#include "model/kept_table.h"
#include "model/measures.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

// 10/19: the upper bound proposed is the highest resonance divided by 0.95.
constexpr double kUpperBoundFactor = 0.5263157894736842;

std::string number_text(double value) {
  return formatted("%g", value);
}

// Peak Frobenius norm of entries first..last of `group` evaluated alone at
// `frequencies` [1..nf]: peak_frobenius_norm of their response, evaluated a
// few rows at a time instead of into a table of every frequency (the peak of
// the rows' peaks, a NaN row making it NaN, is the same number).
double entries_peak(int N, const ComplexVector& frequencies, int nf, char kind,
                    const PoleGroup& group, int first, int last) {
  const int count = last - first + 1;
  PoleGroup part;
  part.count = count;
  part.poles = fcvector(1, count);
  part.residues = fcmatrix(1, count, 1, N * N);
  copy_slice(N, group.poles, group.residues, part.poles, part.residues, first, last);
  constexpr int kRowsPerChunk = 16;
  const int rows = std::min(nf, kRowsPerChunk);
  ComplexVector chunk_frequencies = fcvector(1, rows);
  ComplexMatrix response = fcmatrix(1, rows, 1, N * N);
  double peak = 0.0;
  for (int from = 1; from <= nf && !std::isnan(peak); from += rows) {
    const int size = std::min(rows, nf - from + 1);
    for (int k = 1; k <= size; ++k) {
      chunk_frequencies[k] = frequencies[from + k - 1];
      std::fill(response[k] + 1, response[k] + 1 + N * N, Complex{});
    }
    evaluate_group(N, response, chunk_frequencies, size, kind, part);
    const double chunk_peak = peak_frobenius_norm(N, response, size);
    if (std::isnan(chunk_peak) || !(peak >= chunk_peak)) peak = chunk_peak;
  }
  return peak;
}

// entries_peak of every entry (`width` 1) or every pair (`width` 2) of
// `group`, over the cores, each alone; [0..count/width − 1].
std::vector<double> all_entries_peaks(int N, const ComplexVector& frequencies, int nf, char kind,
                                      const PoleGroup& group, int width,
                                      const std::vector<bool>& wanted) {
  const int items = group.count / width;
  std::vector<double> peaks(static_cast<std::size_t>(std::max(items, 0)), 0.0);
  // A term costs about ten operations per position and frequency.
  parallel_for(items, 10.0 * width * nf * N * N, [&](int i) {
    if (!wanted[static_cast<std::size_t>(i)]) return;
    peaks[static_cast<std::size_t>(i)] =
        entries_peak(N, frequencies, nf, kind, group, width * i + 1, width * i + width);
  });
  return peaks;
}

double clamp_to(double value, double low, double high) {
  return value < low ? low : value > high ? high : value;
}

// Where low-pass and high-pass terms are judged: the band's two ends, each
// held inside the data's range, and every data frequency between them. The
// magnitude of a real-pole term is monotonic in frequency (R/(s-p) falls,
// R·s/(s-p) rises), so its peak over the band lies at one of the ends; the
// data frequencies between add nothing but keep the sampling the data's.
// Returns the count; `band` [1..count] holds 0 + j·f (Hz).
int band_frequencies(const ComplexVector& frequencies, int nf, double lower_bound,
                     double upper_bound, ComplexVector& band) {
  double f_min = frequencies[1].im;
  double f_max = f_min;
  for (int k = 2; k <= nf; ++k) {
    f_min = std::min(f_min, frequencies[k].im);
    f_max = std::max(f_max, frequencies[k].im);
  }
  const double a = clamp_to(std::min(lower_bound, upper_bound), f_min, f_max);
  const double b = clamp_to(std::max(lower_bound, upper_bound), f_min, f_max);
  band = fcvector(1, nf + 2);
  int count = 0;
  band[++count] = {0.0, a};
  for (int k = 1; k <= nf; ++k) {
    if (a < frequencies[k].im && frequencies[k].im < b) band[++count] = {0.0, frequencies[k].im};
  }
  if (b != a) band[++count] = {0.0, b};
  return count;
}

// Low-pass or high-pass: removes the entries whose peak over the band is at
// most the threshold; returns how many went. The peaks are those of the
// entries as fitted (removing one does not change another's).
int reduce_single_entries(int N, const ComplexVector& band, int nb, char kind, double threshold,
                          PoleGroup& group) {
  const std::vector<double> peaks = all_entries_peaks(
      N, band, nb, kind, group, 1, std::vector<bool>(static_cast<std::size_t>(group.count), true));
  int removed = 0;
  int i = 1;
  for (const double peak : peaks) {
    if (peak <= threshold) {
      remove_entries(N, group, i, i);  // entry i now holds the next one
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

// Band-pass pairs: a pair goes when its peak over all data is at most the
// threshold or it resonates outside the band. Counts the entries removed.
void reduce_band_pass(int N, const ComplexVector& frequencies, int nf, double threshold,
                      double lower_bound, double upper_bound, PoleGroup& bp,
                      ReductionOutcome& outcome) {
  const int pairs = bp.count / 2;
  std::vector<bool> outside(static_cast<std::size_t>(std::max(pairs, 0)));
  std::vector<bool> inside(outside.size());
  for (int k = 1; k <= pairs; ++k) {
    const double resonance = bp.poles[2 * k - 1].im * 0.5 / kPi;  // Hz
    outside[static_cast<std::size_t>(k - 1)] = upper_bound < resonance || lower_bound > resonance;
    inside[static_cast<std::size_t>(k - 1)] = !outside[static_cast<std::size_t>(k - 1)];
  }
  // Only the pairs inside the band need their peak.
  const std::vector<double> peaks = all_entries_peaks(N, frequencies, nf, 'B', bp, 2, inside);
  int k = 1;
  for (int pair = 0; pair < pairs; ++pair) {
    const bool out = outside[static_cast<std::size_t>(pair)];
    if (out || peaks[static_cast<std::size_t>(pair)] <= threshold) {
      remove_entries(N, bp, 2 * k - 1, 2 * k);
      (out ? outcome.band_pass_outside : outcome.band_pass_small) += 2;
    } else {
      ++k;
    }
  }
}

void group_counts(const Macromodel& model, int counts[4]) {
  for (int g = 0; g < 4; ++g) counts[g] = model.group(g).count;
}

// "LP:%d BP:%d HP:%d AP:%d" of the current counts.
std::string counts_line(const ReductionSettings& s) {
  char text[96];
  std::snprintf(text, sizeof text, "LP:%d BP:%d HP:%d AP:%d", s.current_counts[0],
                s.current_counts[1], s.current_counts[2], s.current_counts[3]);
  return text;
}

// Whether the reduction removed any term of the fitted model.
bool is_reduced(const Macromodel& working, const ReductionSettings& settings) {
  int counts[4];
  group_counts(working, counts);
  return !std::equal(counts, counts + 4, settings.counts_at_start);
}

std::string band_text(const ReductionSettings& settings) {
  return number_text(settings.lower_bound) + " to " + number_text(settings.upper_bound) + " Hz";
}

// The pass's model against the data, over all of them and over the band of
// interest, into the settings, and into the time log when the pass removed
// terms (otherwise the model is the run's own, whose figures are there). A
// model off by more than the failure limits over all data, or inside the
// band it was reduced for, is a failed fit.
void judge_reduced_model(Job& job, const Macromodel& working, bool reduced,
                         ReductionSettings& settings) {
  settings.judged = true;
  fit_figures_in_band(working, job.data,
                      FrequencyBand{false, settings.lower_bound, settings.upper_bound},
                      settings.all_data, settings.in_band);
  settings.failure = failure_reason(settings.all_data);
  if (settings.failure.empty() && !failure_reason(settings.in_band).empty()) {
    settings.failure = failure_reason(settings.in_band) + " in the band";
  }
  if (!reduced) return;
  append_time_log(job, "Reduction to " + counts_line(settings) + " (band " + band_text(settings) +
                           ", minimum " + number_text(settings.percentage) + " %)");
  append_time_log(job, "Reduced model, all data, Y: " + figures_text(settings.all_data.fitted));
  append_time_log(job, "Reduced model, all data, S: " + s_figures_text(settings.all_data.s));
  append_time_log(job, "Reduced model, in the band, Y: " + figures_text(settings.in_band.fitted));
  append_time_log(job, "Reduced model, in the band, S: " + s_figures_text(settings.in_band.s));
  if (!settings.failure.empty())
    append_time_log(job, "Reduced model: Fit failed: " + settings.failure);
}

}  // namespace

ReductionOutcome reduce_model(int N, const ComplexVector& frequencies, int nf, double y_max,
                              double lower_bound, double upper_bound, double percentage,
                              PoleGroup& lp, PoleGroup& bp, PoleGroup& hp) {
  ReductionOutcome outcome;
  if (nf < 1) return outcome;
  const double threshold = percentage * y_max * 0.01;
  ComplexVector band;
  const int nb = band_frequencies(frequencies, nf, lower_bound, upper_bound, band);
  outcome.low_pass = reduce_single_entries(N, band, nb, 'L', threshold, lp);
  reduce_band_pass(N, frequencies, nf, threshold, lower_bound, upper_bound, bp, outcome);
  outcome.high_pass = reduce_single_entries(N, band, nb, 'H', threshold, hp);
  return outcome;
}

ReductionSettings initial_reduction_settings(const Macromodel& model, double top_frequency,
                                             double bottom_frequency) {
  ReductionSettings settings;
  if (model.bp.count > 0) {
    const Complex last = model.bp.poles[model.bp.count];
    const double magnitude = last.im < 0 ? -last.im : last.im;
    settings.upper_bound = magnitude * kUpperBoundFactor / kPi;
  }
  if (model.bp.count == 0 || settings.upper_bound < bottom_frequency) {
    // Without pairs the band reaches the top of the data: an upper bound of
    // 0 Hz would judge the real-pole terms at the lowest frequency alone.
    settings.upper_bound = top_frequency;
  }
  group_counts(model, settings.counts_at_start);
  group_counts(model, settings.current_counts);
  return settings;
}

std::string band_problem(double lower_bound, double upper_bound, double f_min, double f_max) {
  const std::string band = "The band of interest " + number_text(lower_bound) + " to " +
                           number_text(upper_bound) + " Hz";
  if (std::isnan(lower_bound) || std::isnan(upper_bound)) return band + " is not a number.";
  if (lower_bound < 0.0 || upper_bound < 0.0) return band + " has a negative bound.";
  if (!(lower_bound < upper_bound)) return band + " is empty: LOW must lie below HIGH.";
  if (upper_bound < f_min || lower_bound > f_max) {
    return band + " lies wholly outside the data (" + number_text(f_min) + " to " +
           number_text(f_max) + " Hz).";
  }
  return {};
}

std::string percentage_problem(double percentage) {
  if (!(percentage >= 0.0 && percentage <= 100.0)) {
    return "The minimum magnitude " + number_text(percentage) +
           " % lies outside 0 to 100 % of the data's peak.";
  }
  return {};
}

void run_order_reduction(Job& job, int N, const ComplexMatrix& data,
                         const ComplexVector& frequencies, int nf, const Macromodel& model) {
  const double y_max = peak_frobenius_norm(N, data, nf);
  double top_frequency = 0.0;
  double bottom_frequency = nf > 0 ? frequencies[1].im : 0.0;
  for (int k = 1; k <= nf; ++k) {
    top_frequency = std::max(top_frequency, frequencies[k].im);
    bottom_frequency = std::min(bottom_frequency, frequencies[k].im);
  }
  ReductionSettings settings = initial_reduction_settings(model, top_frequency, bottom_frequency);
  // The dialog shows the errors of the model it would reduce from its first
  // opening on: the fitted one, over all data and in the proposed band.
  judge_reduced_model(job, model, false, settings);
  // The fitted model's figures, and the band they are for: a pass that
  // leaves the model as it was (nothing below the threshold) has them
  // already, and judging it again would evaluate and convert it once more.
  const ReductionSettings fitted_judgement = settings;
  for (;;) {
    settings.action = 'S';
    job.ui->run_reduce_dialog(settings);
    std::string problem =
        band_problem(settings.lower_bound, settings.upper_bound, bottom_frequency, top_frequency);
    if (problem.empty()) problem = percentage_problem(settings.percentage);
    if (!problem.empty()) {
      // Nothing is reduced, shown or saved with such values.
      if (settings.action == 'E') return;
      job.ui->show_message(problem + " Nothing was reduced or saved.");
      continue;
    }

    Macromodel working = copy_model(N, model);
    const ReductionOutcome outcome =
        reduce_model(N, frequencies, nf, y_max, settings.lower_bound, settings.upper_bound,
                     settings.percentage, working.lp, working.bp, working.hp);
    settings.band_pass_outside = outcome.band_pass_outside;
    job.reduced_passivity = {};
    const bool reduced = is_reduced(working, settings);
    if (reduced) {
      job.reduced_passivity = settle_passivity(job.passivity_mode, job.data, N, working);
      for (const std::string& line : passivity_log_lines(job.reduced_passivity)) {
        append_time_log(job, "Reduced model: " + line);
      }
    }

    // What the live view shows is the job's current model from here on: the
    // status line, the plots, the saved files and, after Exit, the End line.
    job.reduced = is_reduced(working, settings) ? 1 : 0;
    job.reduced_model = job.reduced == 1 ? copy_model(N, working) : Macromodel{};
    job.reduced_band = FrequencyBand{false, settings.lower_bound, settings.upper_bound};
    {
      const std::shared_ptr<const ComplexMatrix> response =
          kept_model_response(working, frequencies, nf);
      fill_live_view(job.live_view, N, data, frequencies, nf, *response);
    }
    job.ui->refresh_live_view(job);
    group_counts(working, settings.current_counts);
    if (!reduced && settings.lower_bound == fitted_judgement.lower_bound &&
        settings.upper_bound == fitted_judgement.upper_bound && identical_models(working, model)) {
      settings.judged = true;
      settings.all_data = fitted_judgement.all_data;
      settings.in_band = fitted_judgement.in_band;
      settings.failure = fitted_judgement.failure;
    } else {
      judge_reduced_model(job, working, reduced, settings);
    }
    job.reduced_figures = settings.all_data;
    // The S figures beside the orders (empty without data).
    std::string s_figures = s_status_text(settings.all_data.s);
    if (!s_figures.empty()) s_figures = "  " + s_figures;
    if (job.reduced_passivity.done) {
      set_status(job, "Orders: LP:%d BP:%d HP:%d AP:%d%s  Passivity: %s", working.lp.count,
                 working.bp.count, working.hp.count, working.ap.count, s_figures.c_str(),
                 job.reduced_passivity.after.c_str());
    } else {
      set_status(job, "Orders: LP:%d BP:%d HP:%d AP:%d%s", working.lp.count, working.bp.count,
                 working.hp.count, working.ap.count, s_figures.c_str());
    }
    request_repaint(job);

    if (settings.action == 'E') return;
    if (settings.action == 'O' &&
        (settings.failure.empty() ||
         job.ui->confirm_failed_save("The reduced model counts as a failed fit (" +
                                     settings.failure + "). Save it all the same?"))) {
      save_model_files(job, N, frequencies, nf, working);
      job.model_saved = true;
      job.saved_model = copy_model(N, working);
      job.saved_reduction = settings;
    }
  }
}

}  // namespace tesk
