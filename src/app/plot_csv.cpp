/*
 * Turns plot curves into comma-separated text, either into a caller's stream or as a returned
 * string. The two stream writers build only their header line and hand their columns to one shared
 * row writer, so the header names and the list of curves must stay in the same order. The panel
 * text has its own loop, since its columns repeat for each entry and its numbers carry fewer
 * digits. Curves are read from index 1 to n.
 */
#include "app/plot_csv.h"

#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>

#include "app/plot_quantity.h"

namespace tesk {
namespace {

void write_number(std::ostream& out, double value) {
  // The longest result has 24 characters: a sign, 17 digits, a point and an exponent such as
  // e-308.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  out << text;
}

// One line per point: x[k], then every column's value at k.
void write_rows(std::ostream& out, int n, const RealVector& x,
                std::initializer_list<const RealVector*> columns) {
  for (int k = 1; k <= n; ++k) {
    write_number(out, x[k]);
    for (const RealVector* column : columns) {
      out << ',';
      write_number(out, (*column)[k]);
    }
    out << '\n';
  }
}

}  // namespace

void write_plot_csv(std::ostream& out, const PlotData& plot) {
  // The header goes through ascii_quantity, so a squared sign arrives in the file as ^2.
  const std::string quantity =
      ascii_quantity(entry_quantity(plot.data_kind, plot.plot_kind, plot.port_i, plot.port_j));
  out << "frequency (Hz),data " << quantity << ",model " << quantity << ",difference " << quantity
      << '\n';
  write_rows(out, plot.n, plot.x, {&plot.data_curve, &plot.model_curve, &plot.difference_curve});
}

void write_entry_plot_csv(std::ostream& out, const EntryPlotData& plot) {
  const std::string y =
      "Y(" + std::to_string(plot.port_i) + "," + std::to_string(plot.port_j) + ")";
  out << "frequency (Hz),data |" << y << "| (S),model |" << y << "| (S),|data - model| (S),"
      << "data phase " << y << " (deg),model phase " << y << " (deg)\n";
  write_rows(out, plot.n, plot.x,
             {&plot.data_magnitude, &plot.model_magnitude, &plot.difference_magnitude,
              &plot.data_phase, &plot.model_phase});
}

std::string panel_csv(const PanelCurves& curves) {
  std::ostringstream out;
  out << "frequency_Hz";
  for (const PanelEntryCurves& entry : curves.entries) {
    std::ostringstream label;
    // The underscore keeps port pairs distinct: 1 and 11 give 1_11, while 11 and 1 give 11_1.
    label << curves.domain << entry.port_i << '_' << entry.port_j;
    const std::string name = label.str();
    out << "," << name << "_data_dB," << name << "_data_deg," << name << "_model_dB," << name
        << "_model_deg," << name << "_error_dB";
  }
  out << "\n";
  char number[32];
  // Writes the comma before the value, so a row must begin with the frequency, which is written
  // without one.
  const auto put = [&](double value) {
    std::snprintf(number, sizeof number, "%.9g", value);
    out << "," << number;
  };
  for (int k = 1; k <= curves.n; ++k) {
    std::snprintf(number, sizeof number, "%.12g", curves.x[k]);
    out << number;
    for (const PanelEntryCurves& entry : curves.entries) {
      // These five calls follow the order of the five names the header gives each entry.
      put(entry.data_db[k]);
      put(entry.data_phase[k]);
      put(entry.model_db[k]);
      put(entry.model_phase[k]);
      put(entry.error_db[k]);
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace tesk
