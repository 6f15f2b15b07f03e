// tesk-cli check MODEL.mNp [--frequencies DATA.sNp] [--plot DIR]: the exact
// passivity test of a saved poles-and-residues file. Prints the verdict and
// its bands; exit status 0 when proven passive, 2 when not passive or when
// the proof could not be completed, 1 when the file cannot be read. With
// --plot, the smallest eigenvalue of the Hermitian part against frequency as
// a CSV file (and the bands), <DIR>/<model stem>_passivity.csv.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/output_names.h"
#include "commands.h"
#include "engine/passivity_check.h"
#include "input/poles_residues_reader.h"
#include "input/touchstone_reader.h"
#include "model/macromodel.h"
#include "output/atomic_file.h"

namespace tesk::cli {
namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  throw CLI::RuntimeError(1);
}

// Points of the curve: uniform from 0 to the grid's top, and dense across
// every band and around its worst point, so that a band of a thousandth of
// the range still shows.
std::vector<double> curve_frequencies(const PassivityReport& report) {
  std::vector<double> f;
  constexpr int kUniform = 2000;
  constexpr int kPerBand = 200;
  const double top = report.grid_top_hz > 0.0 ? report.grid_top_hz : 1.0;
  for (int k = 0; k <= kUniform; ++k) f.push_back(top * k / kUniform);
  for (const PassivityBand& band : report.bands) {
    const double high = std::isfinite(band.high_hz) ? band.high_hz : std::max(top, band.low_hz * 4);
    const double width = std::max(high - band.low_hz, 1e-9 * high);
    for (int k = -kPerBand / 4; k <= kPerBand + kPerBand / 4; ++k) {
      const double x = band.low_hz + width * k / kPerBand;
      if (x >= 0.0) f.push_back(x);
    }
    f.push_back(band.worst_hz);
  }
  std::sort(f.begin(), f.end());
  f.erase(std::unique(f.begin(), f.end()), f.end());
  return f;
}

bool write_curve(const std::string& path, const Macromodel& model, const PassivityReport& report,
                 std::string* reason) {
  const std::vector<double> f = curve_frequencies(report);
  return write_file_atomically(
      path,
      [&](std::ostream& out, std::string* /*reason*/) {
        out << "# The smallest eigenvalue of Y(jw) + Y(jw)^H (S) against frequency (Hz); "
               "negative: 1 inside a band the exact test found\n";
        for (const PassivityBand& band : report.bands) {
          char text[200];
          std::snprintf(text, sizeof text, "# band %.9e %.9e worst %.6e at %.9e\n", band.low_hz,
                        band.high_hz, band.worst_value, band.worst_hz);
          out << text;
        }
        out << "frequency_hz,smallest_eigenvalue_s,in_band\n";
        for (const double x : f) {
          const bool inside =
              std::any_of(report.bands.begin(), report.bands.end(),
                          [x](const PassivityBand& b) { return x >= b.low_hz && x <= b.high_hz; });
          char text[120];
          std::snprintf(text, sizeof text, "%.12e,%.9e,%d\n", x,
                        hermitian_part_eigenvalues(model, x).front(), inside ? 1 : 0);
          out << text;
        }
        return true;
      },
      reason);
}

int run_check(const std::string& model_path, const std::string* frequency_path,
              const std::string* plot_dir) {
  Macromodel model;
  std::string message;
  if (!read_poles_residues(model_path, model, message)) {
    fail("Cannot read the model file " + model_path + ": " + message);
  }
  TouchstoneData data;
  if (frequency_path != nullptr) {
    const TouchstoneStatus status =
        load_touchstone(*frequency_path, touchstone_port_count(*frequency_path), data);
    if (!status.ok()) {
      fail("Cannot read the frequencies of " + *frequency_path + ": " + status.message);
    }
  }
  const int nf = frequency_path != nullptr ? data.freq_count : 0;
  const PassivityReport report = check_passivity(model, data.frequencies, nf);
  std::printf("Model: %s (%d port%s, order %d)\n", model_path.c_str(), model.port_count,
              model.port_count == 1 ? "" : "s", model_order(model));
  std::printf("%s", passivity_details(report).c_str());
  std::fflush(stdout);
  if (plot_dir != nullptr) {
    std::error_code error;
    std::filesystem::create_directories(*plot_dir, error);
    if (error) fail("Cannot create the plot folder " + *plot_dir + ": " + error.message());
    const std::string base = move_to_folder(model_path, *plot_dir);
    const std::string stem = std::filesystem::path(base).replace_extension("").string();
    const std::string path = stem + "_passivity.csv";
    std::string reason;
    if (!write_curve(path, model, report, &reason)) {
      fail("Cannot write " + path + ": " + reason);
    }
    std::printf("Wrote %s\n", path.c_str());
  }
  return report.passive ? 0 : 2;
}

}  // namespace

void add_check_command(CLI::App& app) {
  auto* command = app.add_subcommand(
      "check",
      "Prove a saved model passive or show where it is not (exit 0 passive, 2 not passive or "
      "unproven, 1 unreadable)");
  auto model = std::make_shared<std::string>();
  auto frequencies = std::make_shared<std::string>();
  auto plot = std::make_shared<std::string>();
  command->add_option("MODEL", *model, "poles-and-residues file (.mNp)")->required();
  CLI::Option* frequencies_option = command->add_option(
      "--frequencies", *frequencies,
      "Touchstone file of the data: its band places the check's grid and sets its tolerance, as "
      "in the fit (default: the model's poles)");
  CLI::Option* plot_option = command->add_option(
      "--plot", *plot,
      "folder for <model>_passivity.csv: the smallest eigenvalue of the Hermitian part against "
      "frequency, the bands marked");
  command->callback([model, frequencies, plot, frequencies_option, plot_option] {
    const int status =
        run_check(*model, frequencies_option->count() > 0 ? frequencies.get() : nullptr,
                  plot_option->count() > 0 ? plot.get() : nullptr);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace tesk::cli
