// The curves of a plot as comma-separated text: one header line naming the
// columns, then one line per frequency point. Numbers carry 17 significant
// digits (they read back to the same double); values that are not finite
// (the logarithm of an exact zero) are written as inf, -inf or nan.
#pragma once

#include <ostream>
#include <string>

#include "app/entry_plots.h"
#include "app/panel_curves.h"
#include "app/plot_data.h"

namespace tesk {

// The plot window's curves: frequency (Hz), data, model, difference (data
// minus model), each named by its quantity, e.g.
//   frequency (Hz),data log10 |Y(1,2)|^2,model log10 |Y(1,2)|^2,difference log10 |Y(1,2)|^2
// The difference column is written whatever the plot kind (the window draws
// it on a logarithmic plot only). Writes the header alone when n = 0.
void write_plot_csv(std::ostream& out, const PlotData& plot);

// A batch plot's curves: frequency (Hz), |Y| of data and model (S), |data −
// model| (S), and the phases of data and model (degrees).
void write_entry_plot_csv(std::ostream& out, const EntryPlotData& plot);

// The CSV text of the plot panel's curves: a header line, then one line per
// frequency with, per entry, data and model magnitude (dB) and phase (deg)
// and the error (dB): "frequency_Hz,S2_1_data_dB,S2_1_data_deg,
// S2_1_model_dB,S2_1_model_deg,S2_1_error_dB".
std::string panel_csv(const PanelCurves& curves);

}  // namespace tesk
