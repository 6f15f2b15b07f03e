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
  int iterations = 0;
  double error_before = 0.0;  // relative RMS error against the data, before ...
  double error_after = 0.0;   // ... and after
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
// stayed not passive".
PassivityRun settle_passivity_with_alternatives(PassivityMode mode, const NetworkData& data, int N,
                                                Macromodel& model,
                                                std::vector<Macromodel>& alternatives);

// The time-log lines of a run, ending with "Passivity: <after>": alone when
// nothing changed and the data are passive; otherwise preceded by the data's
// line, the verdict before, and the errors and iterations.
std::vector<std::string> passivity_log_lines(const PassivityRun& run);

}  // namespace tesk
