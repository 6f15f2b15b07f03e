// tesk-cli plot MODEL.mNp DATA.sNp [--out DIR] [--ports "2 4"]: the model of
// a poles-and-residues file against the data of a Touchstone file, for every
// entry Y(i,j) and S(i,j) a picture and its curves (entry_plot_files.h),
// without a display.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/fit_measures.h"
#include "app/port_list.h"
#include "commands.h"
#include "entry_plot_files.h"
#include "input/network_data.h"
#include "input/poles_residues_reader.h"
#include "input/touchstone_reader.h"
#include "kernels/scattering_domain.h"
#include "model/macromodel.h"

namespace tesk::cli {
namespace {

// Status 1 with the message on stderr.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  throw CLI::RuntimeError(1);
}

// The file's ports the model stands for, in model order: exactly N distinct
// port numbers 1..file_ports, separated by spaces or commas as for fit and
// info. Fails with a message otherwise.
IntVector model_ports(const std::string& text, int N, int file_ports) {
  IntVector ports;
  std::string problem;
  if (!parse_port_list_exactly(text, file_ports, ports, problem)) {
    fail("--ports \"" + text + "\": " + problem);
  }
  if (ports.size() != N) {
    fail("--ports \"" + text + "\": the model has " + std::to_string(N) + " ports, " +
         std::to_string(ports.size()) + " given");
  }
  return ports;
}

struct PlotOptions {
  std::string model;
  std::string data;
  std::string out;    // empty: the model's folder
  std::string ports;  // empty: all ports of the data, which must be the model's count
};

// Whether every port of the file has the real reference `references` at
// every point (so that the file's own S is the S at those references).
bool file_references_are(const TouchstoneData& file, const std::vector<double>& references) {
  if (file.s_all.empty() || file.references_all.empty()) return false;
  for (int k = 1; k <= file.freq_count; ++k) {
    for (int i = 1; i <= file.port_count; ++i) {
      const Complex z = file.references_all[k][i];
      if (z.im != 0.0 || z.re != references[static_cast<std::size_t>(i - 1)]) return false;
    }
  }
  return true;
}

// A model in S: the data's S at the model's references against the model's
// S (its residues are S), the error and the curves in S.
void plot_scattering_model(const PlotOptions& options, const Macromodel& model,
                           TouchstoneData& file) {
  const int N = model.port_count;
  const int nf = file.freq_count;
  ComplexMatrix s;
  const bool whole = options.ports.empty() && file.port_count == N;
  if (whole && file_references_are(file, model.s_references)) {
    s = std::move(file.s_all);
  } else if (file.has_y) {
    ComplexMatrix y = fcmatrix(1, nf, 1, N * N);
    IntVector ports = ivector(1, N);
    for (int i = 1; i <= N; ++i) ports[i] = i;
    if (!options.ports.empty()) ports = model_ports(options.ports, N, file.port_count);
    select_ports(file.port_count, N, ports, file.y_all, y, nf);
    s = admittance_table_to_scattering(N, y, nf, model.s_references);
  } else {
    fail(options.data +
         " has no Y, and its S is not at the model's reference resistances (or "
         "not of the model's ports): nothing to compare the model with");
  }
  const ComplexMatrix response = model_response(model, file.frequencies, nf);
  const ErrorFigures figures = table_error_figures(N, s, response, file.frequencies, nf);
  std::string references;
  for (const double r : model.s_references) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", r);
    references += (references.empty() ? "" : ", ") + std::string(text);
  }
  references += " Ω";
  std::printf("The model is in S (its file's domain line); compared in S at %s\n",
              references.c_str());
  std::printf("Relative RMS error of Y: not defined: the model is in S\n");
  std::printf("Relative RMS error of S: %e\n", figures.overall_rms);
  std::printf("Model, S: %s\n", s_figures_text(figures).c_str());
  const std::string folder = !options.out.empty()
                                 ? options.out
                                 : std::filesystem::path(options.model).parent_path().string();
  if (!write_s_entry_plots(folder.empty() ? "." : folder, options.model, N, file.frequencies, nf, s,
                           response, references)) {
    throw CLI::RuntimeError(1);
  }
}

void run_plot(const PlotOptions& options) {
  Macromodel model;
  std::string message;
  if (!read_poles_residues(options.model, model, message)) {
    fail("Cannot read the model file " + options.model + ": " + message);
  }
  const int N = model.port_count;

  const int file_ports = touchstone_port_count(options.data);
  if (file_ports < 1) {
    fail("Cannot tell the port count of " + options.data +
         " from its name; a Touchstone file of 4 ports is named like board.s4p.");
  }
  TouchstoneData file;
  const TouchstoneStatus status = load_touchstone(options.data, file_ports, file);
  if (!status.ok()) fail("Cannot read " + options.data + ": " + status.message);
  if (options.ports.empty() && file.port_count != N) {
    fail("The model has " + std::to_string(N) + " ports and " + options.data + " has " +
         std::to_string(file.port_count) +
         ": name the data's ports the model stands for, e.g. --ports \"2 4\".");
  }
  if (model.is_scattering()) {
    plot_scattering_model(options, model, file);
    return;
  }
  if (!file.has_y) {
    fail(options.data + " has no Y (" + file.notes.back() +
         "), and the model is in Y: nothing to compare it with");
  }
  IntVector ports;
  if (options.ports.empty()) {
    ports = ivector(1, N);
    for (int i = 1; i <= N; ++i) ports[i] = i;
  } else {
    ports = model_ports(options.ports, N, file.port_count);
  }
  const NetworkData data = network_of_selected_ports(file, ports, N).data;
  // The S figures are taken at the data's references, as tesk-cli fit takes them.
  const FitFigures figures = fit_figures(model, data);
  std::printf("Relative RMS error of Y: %e\n", figures.fitted.overall_rms);
  std::printf("Relative RMS error of S: %e\n", figures.s.overall_rms);
  std::printf("Model, Y: %s\n", figures_text(figures.fitted).c_str());
  std::printf("Model, S: %s\n", s_figures_text(figures.s).c_str());

  const std::string folder = !options.out.empty()
                                 ? options.out
                                 : std::filesystem::path(options.model).parent_path().string();
  if (!write_model_plots(folder.empty() ? "." : folder, options.model, data, model)) {
    throw CLI::RuntimeError(1);
  }
}

}  // namespace

void add_plot_command(CLI::App& app) {
  auto* command = app.add_subcommand(
      "plot",
      "Plot a saved model against data: for every entry Y(i,j) and S(i,j) a PNG picture "
      "(magnitude and phase, data against model, the error curve) and a CSV file of its "
      "curves");
  auto options = std::make_shared<PlotOptions>();
  command->add_option("MODEL", options->model, "poles-and-residues file (.mNp)")->required();
  command->add_option("DATA", options->data, "Touchstone file (S, Y or Z) to compare with")
      ->required();
  command->add_option("--out", options->out,
                      "folder for the pictures and curve files (default: the model's folder); "
                      "files are named MODEL_Y<i>_<j>.png and .csv, MODEL_S<i>_<j>.png and .csv "
                      "(S at the data's references, magnitude in dB)");
  command->add_option("--ports", options->ports,
                      "the data's ports the model stands for, in model order, e.g. \"2 4\" "
                      "(default: all, when the counts agree)");
  command->callback([options] { run_plot(*options); });
}

}  // namespace tesk::cli
