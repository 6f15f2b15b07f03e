// tesk-cli plot MODEL.mNp DATA.sNp [--out DIR] [--ports "2 4"]: the model of
// a poles-and-residues file against the data of a Touchstone file, for every
// entry Y(i,j) and S(i,j) a picture and its curves (entry_plot_files.h),
// without a display.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/fit_measures.h"
#include "app/port_list.h"
#include "commands.h"
#include "entry_plot_files.h"
#include "input/network_data.h"
#include "input/poles_residues_reader.h"
#include "input/touchstone_reader.h"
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
