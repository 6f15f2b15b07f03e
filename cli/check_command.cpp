// tesk-cli check MODEL.mNp [--frequencies DATA.sNp] [--plot DIR]: the exact
// passivity test of a saved poles-and-residues file. Prints the verdict and
// its bands; exit status 0 when proven passive, 2 when not passive or when
// the proof could not be completed, 1 when the file cannot be read. With
// --plot, the smallest eigenvalue of Y + Yᴴ against frequency with the bands
// marked, as a picture and a CSV file, <DIR>/<model stem>_passivity.png and
// .csv.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "app/output_names.h"
#include "app/passivity_curve.h"
#include "app/passivity_step.h"
#include "commands.h"
#include "engine/passivity_check.h"
#include "input/poles_residues_reader.h"
#include "input/touchstone_reader.h"
#include "model/macromodel.h"
#include "output/atomic_file.h"
#ifdef TESK_WITH_PLOTS
#include "views/plot_export.h"
#endif

namespace tesk::cli {
namespace {

// Ends the command by exception instead of returning, so code after a call to it runs only on
// success and needs no else branch. CLI::RuntimeError carries the exit status 1 out through the
// subcommand's callback.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  throw CLI::RuntimeError(1);
}

// <dir>/<stem>_passivity.csv and, with Qt, the picture <stem>_passivity.png.
void write_plots(const std::string& model_path, const std::string& dir, const Macromodel& model,
                 const PassivityReport& report) {
  // With an error_code the call does not throw, and a folder that already exists leaves the code
  // clear. That is why the code is tested and not the return value, which is false for an existing
  // folder.
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) fail("Cannot create the plot folder " + dir + ": " + error.message());
  // The new names are built beside each other in the plot folder. Only the last extension goes: a
  // model run.v2.s4p gives the stem run.v2 and the file run.v2_passivity.csv.
  const std::string base = move_to_folder(model_path, dir);
  const std::string stem = std::filesystem::path(base).replace_extension("").string();
  const PassivityCurve curve = passivity_curve(model, report);
  const std::string csv = stem + "_passivity.csv";
  std::string reason;
  // The writer callback has no failure of its own to give, so it returns true; `reason` is filled
  // through the last argument and read only when the write is refused.
  const bool written = write_file_atomically(
      csv,
      [&curve](std::ostream& out, std::string* /*reason*/) {
        write_passivity_curve_csv(out, curve);
        return true;
      },
      &reason);
  if (!written) fail("Cannot write " + csv + ": " + reason);
  std::printf("Wrote %s\n", csv.c_str());
#ifdef TESK_WITH_PLOTS
  const std::string png = stem + "_passivity.png";
  {
    // The painting object must exist before the picture is drawn; the block ends its life right
    // afterwards. If drawing fails here, the CSV file is already written and announced, and stays.
    const views::OffscreenPainting painting;
    if (!views::write_passivity_png(png, curve, &reason))
      fail("Cannot write " + png + ": " + reason);
  }
  std::printf("Wrote %s\n", png.c_str());
#else
  // Only a note: the function returns normally, so the exit status still tells the passivity
  // verdict.
  std::fprintf(stderr,
               "This tesk-cli was built without Qt 6 (TESK_BUILD_GUI=OFF or Qt 6 not found): "
               "it wrote the curve but cannot draw its picture.\n");
#endif
  std::fflush(stdout);
}

// A null `frequency_path` or `plot_dir` means that the option was not given. Returns 0 or 2 for
// the verdict; unreadable input and failed plot files leave through fail() with status 1.
int run_check(const std::string& model_path, const std::string* frequency_path,
              const std::string* plot_dir) {
  Macromodel model;
  std::string message;
  if (!read_poles_residues(model_path, model, message)) {
    fail("Cannot read the model file " + model_path + ": " + message);
  }
  // Stays empty without a frequency file; `nf` is then 0, which tells the check that there are no
  // data frequencies. Only the frequencies are used from the file, not its parameters.
  TouchstoneData data;
  if (frequency_path != nullptr) {
    const TouchstoneStatus status =
        load_touchstone(*frequency_path, touchstone_port_count(*frequency_path), data);
    if (!status.ok()) {
      fail("Cannot read the frequencies of " + *frequency_path + ": " + status.message);
    }
  }
  const int nf = frequency_path != nullptr ? data.freq_count : 0;
  const PassivityReport report = check_model_passivity(model, data.frequencies, nf);
  std::printf("Model: %s (%d port%s, order %d)\n", model_path.c_str(), model.port_count,
              model.port_count == 1 ? "" : "s", model_order(model));
  if (model.is_scattering()) {
    std::printf("Domain: S (bounded-real test: the largest singular value of S(jw) at most 1)\n");
  }
  std::printf("%s", passivity_details(report).c_str());
  std::fflush(stdout);
  // The verdict has been printed by now, so a model in S loses only the curve. This does not
  // change the exit status.
  if (plot_dir != nullptr && model.is_scattering()) {
    std::fprintf(stderr,
                 "No passivity curve: it shows the eigenvalues of Y + Y^H, and the model is in S "
                 "(no Y)\n");
  } else if (plot_dir != nullptr) {
    write_plots(model_path, *plot_dir, model, report);
  }
  // Status 2 covers both a model shown not passive and one whose proof was not completed, since
  // `passive` is false for either.
  return report.passive ? 0 : 2;
}

}  // namespace

void add_check_command(CLI::App& app) {
  auto* command = app.add_subcommand(
      "check",
      "Prove a saved model passive or show where it is not (exit 0 passive, 2 not passive or "
      "unproven, 1 unreadable)");
  // The options write into these strings while the command line is parsed, after this function has
  // returned. Shared ownership by the callback below keeps them alive until then; plain locals
  // would leave dangling references.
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
      "folder for <model>_passivity.png and .csv: the smallest eigenvalue of Y + Y^H against "
      "frequency, the bands marked");
  // count() tells an option that was left out from one given an empty value, which the string
  // alone could not. Status 0 returns normally; another status has to be thrown, because a
  // callback has no return value.
  command->callback([model, frequencies, plot, frequencies_option, plot_option] {
    const int status =
        run_check(*model, frequencies_option->count() > 0 ? frequencies.get() : nullptr,
                  plot_option->count() > 0 ? plot.get() : nullptr);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace tesk::cli
