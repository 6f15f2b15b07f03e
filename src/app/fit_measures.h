// Figures of a model against its data, for reports and verdicts: the overall
// relative RMS error, and per-frequency figures that no single point can
// dominate, in Y (the domain the fits work in) and in S.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input/network_data.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// sqrt(Σ|Y_model − Y_data|² / Σ|Y_data|²) over every frequency and all N²
// positions of the data set; 0 when the data are all zero and the model
// matches them, infinity when only the data are zero. The same in S when the
// data have no Y or the model is in S (s_error_figures).
double relative_rms_error(const Macromodel& model, const NetworkData& data);

// A closed frequency range in Hz; the whole data range when `all` is set.
struct FrequencyBand {
  bool all = true;
  double low = 0.0;
  double high = 0.0;
  bool contains(double hz) const { return all || (low <= hz && hz <= high); }
};

// The error of a model against data in one domain, over the frequencies of a
// band. At each frequency k the relative error is e_k = ‖M_k − D_k‖_F / ‖D_k‖_F
// (Frobenius norms over the N×N entries; 0 when both are zero, infinity when
// only the data are). The overall figure weighs every entry by its size, so
// one large sample can carry it; the median of the e_k cannot be moved by
// fewer than half the frequencies, and the largest names the worst one.
struct ErrorFigures {
  int points = 0;                      // frequencies judged; 0: none (all figures 0)
  double overall_rms = 0.0;            // sqrt(Σ_k ‖M_k − D_k‖² / Σ_k ‖D_k‖²)
  double median_per_frequency = 0.0;   // median of e_k (mean of the two middle ones)
  double largest_per_frequency = 0.0;  // max of e_k (NaN when any e_k is NaN)
  double largest_at_hz = 0.0;          // the frequency of that maximum
  // The largest abs(M − D) of one entry at one frequency (NaN when any is
  // NaN), the frequency and the entry (i, j) where it is: how far off the
  // worst single entry is, in the table's own unit (S: a number that an
  // engineer reads in dB against return and insertion loss).
  double largest_difference = 0.0;
  double largest_difference_hz = 0.0;
  int largest_difference_i = 0;
  int largest_difference_j = 0;
  // No Y to judge: the data have none, or the model is in S (no points then).
  bool absent = false;
};

// The figures of `model` [1..nf][1..N²] against `data` at `frequencies`
// [1..nf] (Hz in the imaginary part), over the rows whose frequency lies in
// `band`.
ErrorFigures table_error_figures(int N, const ComplexMatrix& data, const ComplexMatrix& model,
                                 const ComplexVector& frequencies, int nf,
                                 const FrequencyBand& band = {});

// Y: the model's admittance against the data set's Y table; absent when the
// data have no Y or the model is in S.
ErrorFigures y_error_figures(const Macromodel& model, const NetworkData& data,
                             const FrequencyBand& band = {});

// S: the model's Y converted to S with the data set's per-port references
// (s_references, the file's own; 50 Ω each when the set has none) against the
// data set's S table (the file's S where it has one, otherwise its Y
// converted the same way). A point where the model's I + W is singular counts
// with an infinite error.
ErrorFigures s_error_figures(const Macromodel& model, const NetworkData& data,
                             const FrequencyBand& band = {});

// The S of a Y table [1..nf][1..N²] with the data set's references, into
// `s` (allocated by the caller with as many rows). Returns the count of
// points whose conversion was singular (their rows are not meaningful).
int y_table_to_s(const NetworkData& data, const ComplexMatrix& y, int nf, ComplexMatrix& s);

// The data set's S table: its own when it has one, else its Y converted.
ComplexMatrix data_s_table(const NetworkData& data);
// Stores the set's Y converted to S as its s_table when it has none (a Y or
// Z file, or a selection of ports), so that every S figure of a run reads the
// one table instead of converting the data again (an N×N inversion per
// frequency). The table is the same data_s_table would give.
void keep_data_s_table(NetworkData& data);

// The table `model` is fitted to and judged against: the data's S (kept by
// keep_data_s_table) for a model in S (data without Y, or an S model that
// has no exact admittance form), else their Y.
const ComplexMatrix& judged_table(const NetworkData& data, const Macromodel& model);

// The S of an admittance model at `frequencies` [1..nf] and real per-port
// `references` (ohms): admittance_table_to_scattering of its response, the
// same table model_s_table gives, kept for the next caller who asks for the
// same model, frequencies and references (the automatic domain's S error and
// the saved S file both ask for the final model's).
std::shared_ptr<const ComplexMatrix> kept_model_s_table(const Macromodel& y_model,
                                                        const ComplexVector& frequencies, int nf,
                                                        const std::vector<double>& references);

// Releases the model tables kept for the figures (the response, and its S at
// the data's and at given references): a job that lets its data go calls it.
void forget_kept_model_tables();

// The data set's S references in words, for titles: "50 Ω" (none given: 50 Ω
// at every port), "50, 75 Ω" (one per port), or "the file's references"
// (complex, or changing with frequency).
std::string s_references_text(const NetworkData& data);

// Above this relative RMS error a fit explains next to nothing of its data
// (the constant model 0 has 1): it is reported as failed, whatever the method.
inline constexpr double kFailedFitError = 0.5;
// The same limit on the median per-frequency error: a model off by more than
// half the data at most of the frequencies has failed, however well it meets
// a few large samples that carry the overall figure (a fit that chases one
// enormous point has an overall error near 0 and a median near 1). Half the
// data, as for the overall figure: a real fit of any accuracy worth saving
// is far below it at the median frequency, where noise is not the question.
inline constexpr double kFailedMedianError = 0.5;

// Whether a fit of this relative RMS error failed (NaN counts as failed).
inline bool fit_failed(double relative_error) {
  return !(relative_error <= kFailedFitError);
}

// The figures of a model in the fitted domain and in S.
struct FitFigures {
  ErrorFigures fitted;  // the domain the model was fitted in (Y)
  ErrorFigures s;
};

FitFigures fit_figures(const Macromodel& model, const NetworkData& data,
                       const FrequencyBand& band = {});

// The figures over all data and over `band` from one evaluation of the model
// (the same as fit_figures twice).
void fit_figures_in_band(const Macromodel& model, const NetworkData& data,
                         const FrequencyBand& band, FitFigures& all_data, FitFigures& in_band);

// Failed: the fitted domain's overall error above kFailedFitError, or the
// median per-frequency error of either domain above kFailedMedianError (NaN
// counts as failed). Figures over no points never fail.
bool fit_failed(const FitFigures& figures);

// Why a failed fit failed, one clause: "relative RMS error 7.5e-01 above
// 0.5" or "median error per frequency 6.4e-01 in Y above 0.5"; empty when it
// did not fail.
std::string failure_reason(const FitFigures& figures);

// "relative RMS 1.234e-03, per frequency median 5.6e-04, largest 2.1e-02 at
// 1.234e+09 Hz" ("no frequency" when there were no points, "not defined: Y
// does not exist" when absent).
std::string figures_text(const ErrorFigures& figures);

// 20·log10 of a magnitude: dB of abs(ΔS); −infinity for an exact 0.
double magnitude_db(double magnitude);

// The largest abs(ΔS) of S figures: "largest abs(dS) 1.8e-02 (-34.9 dB) at
// 1.2340e+09 Hz in S(2,1)" ("no frequency" when there were no points).
std::string largest_difference_text(const ErrorFigures& s_figures);

// The S figures in full: figures_text, then ", " and largest_difference_text
// ("no frequency" when there were no points).
std::string s_figures_text(const ErrorFigures& s_figures);

// The short form: "1.8e-02 (-34.9 dB)".
std::string difference_with_db(double difference);

// The S figures of a status line: "S: relative RMS 1.2e-03, largest abs(dS)
// 1.8e-02 (-34.9 dB)"; empty when there were no points.
std::string s_status_text(const ErrorFigures& s_figures);

// What is shown of a model against its data: its figures over all data and,
// after a reduction, over the band of interest, why it counts as failed
// (empty when it does not) and its passivity verdict (empty when none).
struct ShownFigures {
  FitFigures all_data;
  bool has_band = false;
  FrequencyBand band;
  FitFigures in_band;
  std::string failure;
  std::string passivity;
  // The model was fitted in S (the Global method's S domain): its S figures
  // are the ones the fit was judged by, and are shown first.
  bool fitted_in_s = false;
};

// The lines of `figures` as tesk-cli fit's summary words them, `what` naming
// the model ("Current model"): "<what>, Y: <figures_text>", "<what>, S:
// <s_figures_text>",
// "<what> in the band 1e+08 to 3e+09 Hz, Y: ..." and S when there is a band,
// then "Fit failed: <why>" and "Passivity: <verdict>" when there are.
std::vector<std::string> shown_figures_lines(const ShownFigures& figures, const std::string& what);

}  // namespace tesk
