// The passivity step of a job: after the fit (every method) and again for
// every reduced model that is shown or saved. It checks the model, and when
// asked to and the data themselves are passive, enforces passivity in place
// (engine/passivity_enforcement.h); its record feeds the status line, the time
// log and the batch summary.
#pragma once

#include <string>
#include <vector>

#include "engine/passivity_enforcement.h"
#include "input/network_data.h"
#include "model/macromodel.h"

namespace tesk {

struct PassivityRun {
  bool done = false;  // false: the mode was off (nothing checked)
  bool data_passive = true;
  std::string data_text;     // data_passivity_text of the data
  std::string before;        // the verdict on the model as it came
  std::string after;         // the verdict on the model as it is now (the one to show)
  bool changed = false;      // enforcement changed the model
  bool passive = false;      // `after` is a passive verdict
  bool raised = false;       // enforcement more than doubled the error
  bool alternative = false;  // the model is one of the alternatives, not the fit's own
  // Enforcement was stopped once it had more than doubled the error (only
  // while other models of the fit were left to try); the model is as it came.
  bool stopped = false;
  int iterations = 0;
  // The model is a scattering one, judged bounded-real; the errors are then
  // S relative RMS errors.
  bool scattering = false;
  double error_before = 0.0;  // relative RMS error against the data, before ...
  double error_after = 0.0;   // ... and after
  // The check behind `after`, of the model as it now is (bit for bit); a
  // proof (report.passive) is the one a full check of that model at the
  // data's frequencies gives.
  PassivityReport report;
};

// Checks `model` against `data` (its frequencies place the check's grid) and,
// with PassivityMode::kEnforce, passive data and a model that is not passive,
// makes it passive in place. kOff returns a record with done = false and does
// not touch anything. The model is changed only by enforcement. When
// enforcement more than doubles the relative RMS error, `after` ends with
// "; enforcement raised the error from X to Y" (so the status line, the
// summary and the time log say it).
PassivityRun settle_passivity(PassivityMode mode, const NetworkData& data, int N,
                              Macromodel& model);

// settle_passivity of `model` and, when enforcement leaves it not passive or
// more than doubles its error, of the `alternatives` in turn (other models of
// the same fit, best first; each is changed in place) until one comes out
// passive without that. The passive model with the lowest error after
// enforcement ends in `model` (the fitted one stays when none is passive), and
// the record's `after` then also says which model was taken and why, e.g.
// "...; the order-172 model of the search was taken: its best (order 160)
// stayed not passive". For a scattering model, enforcing one that has
// alternatives left stops once the error has more than doubled (such a run
// would not end the search); those models are enforced in full afterwards
// only when no other model came out passive within twice its error.
PassivityRun settle_passivity_with_alternatives(PassivityMode mode, const NetworkData& data, int N,
                                                Macromodel& model,
                                                std::vector<Macromodel>& alternatives);

// The same for a scattering model `s_model` (N ports) fitted to `s_data`
// [1..nf][1..N²] at the data set's frequencies: checked bounded-real by the
// exact test and, with kEnforce, data that are passive (their Y, as for an
// admittance model) and a model that is not, made bounded-real in place
// (engine/scattering_passivity.h). Errors are S relative RMS errors against
// s_data.
PassivityRun settle_bounded_real(PassivityMode mode, const NetworkData& data,
                                 const ComplexMatrix& s_data, int N, Macromodel& s_model);
PassivityRun settle_bounded_real_with_alternatives(PassivityMode mode, const NetworkData& data,
                                                   const ComplexMatrix& s_data, int N,
                                                   Macromodel& s_model,
                                                   std::vector<Macromodel>& alternatives);

// The exact test on a model of either domain: positive-real for an
// admittance model, bounded-real for a scattering one.
PassivityReport check_model_passivity(const Macromodel& model, const ComplexVector& frequencies,
                                      int nf);

// The time-log lines of a run, ending with "Passivity: <after>": alone when
// nothing changed and the data are passive; otherwise preceded by the data's
// line, the verdict before, and the errors and iterations.
std::vector<std::string> passivity_log_lines(const PassivityRun& run);

}  // namespace tesk
