// Figures of a fitted model against its data, for reports.
#pragma once

#include <string>

#include "input/network_data.h"
#include "kernels/scattering_domain.h"
#include "model/macromodel.h"

namespace tesk {

// sqrt(Σ|Y_model − Y_data|² / Σ|Y_data|²) over every frequency and all N²
// positions of the data set; 0 when the data are all zero and the model
// matches them, infinity when only the data are zero.
double relative_rms_error(const Macromodel& model, const NetworkData& data);

// Above this relative RMS error a fit explains next to nothing of its data
// (the constant model 0 has 1): it is reported as failed, whatever the method.
inline constexpr double kFailedFitError = 0.5;

// Whether a fit of this relative RMS error failed (NaN counts as failed).
inline bool fit_failed(double relative_error) {
  return !(relative_error <= kFailedFitError);
}

// The admittance model's S (at data.s_references) against the data's S over
// every frequency and all N² positions; zeros when the data set has no S
// table.
ScatteringFigures scattering_error(const Macromodel& model, const NetworkData& data);

// "S relative RMS error 1.2e-03, largest abs(dS) 4.5e-03 (-46.9 dB)".
std::string scattering_error_text(const ScatteringFigures& figures);

}  // namespace tesk
