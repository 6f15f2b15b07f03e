#include "app/passivity_step.h"

#include <cstdio>

#include "app/fit_measures.h"

namespace tesk {
namespace {

// The enforced model's error against the data above this multiple of the
// fitted one's is said out loud: the fit had a violation (typically a pole
// just above the data band, or a negative s-term capacitance on a few points)
// whose smallest passive repair with the poles kept costs more accuracy than
// the fit itself had.
constexpr double kRaisedErrorFactor = 2.0;

}  // namespace

PassivityRun settle_passivity(PassivityMode mode, const NetworkData& data, int N,
                              Macromodel& model) {
  PassivityRun run;
  if (mode == PassivityMode::kOff) return run;
  run.done = true;
  const int nf = data.freq_count;
  const DataPassivity data_passivity = check_data_passivity(N, data.y_table, data.frequencies, nf);
  run.data_passive = data_passivity.passive;
  run.data_text = data_passivity_text(data_passivity);
  run.error_before = nf > 0 ? relative_rms_error(model, data) : 0.0;
  run.error_after = run.error_before;
  if (mode == PassivityMode::kCheck || !run.data_passive) {
    run.before = passivity_verdict(check_passivity(model, data.frequencies, nf));
    run.after = run.before;
    if (!run.data_passive && run.before != "passive") {
      run.after += "; " + run.data_text + "; enforcement skipped";
    }
    return run;
  }
  const EnforcementResult result = make_passive(model, data.frequencies, nf);
  run.before = passivity_verdict(result.before);
  run.after = enforcement_verdict(result);
  run.iterations = result.iterations;
  run.changed = result.iterations > 0;
  if (run.changed) run.error_after = nf > 0 ? relative_rms_error(model, data) : 0.0;
  if (run.changed && run.error_after > kRaisedErrorFactor * run.error_before) {
    char text[120];
    std::snprintf(text, sizeof text, "; enforcement raised the error from %.1e to %.1e",
                  run.error_before, run.error_after);
    run.after += text;
  }
  return run;
}

std::vector<std::string> passivity_log_lines(const PassivityRun& run) {
  std::vector<std::string> lines;
  if (!run.done) return lines;
  if (run.changed || !run.data_passive) {
    lines.push_back("Data passivity: " + run.data_text);
    lines.push_back("Passivity before enforcement: " + run.before);
    char text[200];
    std::snprintf(text, sizeof text,
                  "Enforcement: %d iteration%s, relative RMS error %.6e before, %.6e after",
                  run.iterations, run.iterations == 1 ? "" : "s", run.error_before,
                  run.error_after);
    lines.push_back(text);
  }
  lines.push_back("Passivity: " + run.after);
  return lines;
}

}  // namespace tesk
