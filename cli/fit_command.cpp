// tesk-cli fit: the whole job without windows, through the job's own
// commands (Setup, Run, End with one reduction and save pass, Exit).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_commands.h"
#include "app/order_reduction.h"
#include "app/save_flow.h"
#include "batch_job_ui.h"
#include "commands.h"
#include "engine/passivity_check.h"
#include "entry_plot_files.h"
#include "kernels/scattering_domain.h"
#include "model/measures.h"

namespace tesk::cli {
namespace {

struct Summary {
  int fitted[4] = {0, 0, 0, 0};
  int saved[4] = {0, 0, 0, 0};
  double error = 0.0;
  double fitted_rms = 0.0;
  double saved_rms = 0.0;
  bool has_s = false;
  ScatteringFigures fitted_s;
  ScatteringFigures saved_s;
  std::string passivity;       // verdict on the fitted model (and the saved one, when it differs)
  PassivityRun passivity_run;  // the fitted model's passivity step
};

// The saved model again: the fitted one reduced with the Save pass's values
// (the reduction is deterministic).
Macromodel saved_model(const Job& job, const ReductionSettings& settings) {
  const int N = job.port_count;
  Macromodel saved;
  saved.port_count = N;
  for (int g = 0; g < 4; ++g) copy_group(N, job.model.group(g), saved.group(g));
  const double y_max = peak_frobenius_norm(N, job.data.y_table, job.data.freq_count);
  reduce_model(N, job.data.frequencies, job.data.freq_count, y_max, settings.lower_bound,
               settings.upper_bound, settings.percentage, saved.lp, saved.bp, saved.hp);
  return saved;
}

// The fitted model's passivity verdict (the run's passivity step has it, unless
// it was off), and the saved model's when the reduction removed terms (its
// reduce pass settled it again).
std::string passivity_summary(const Job& job, const Macromodel& saved, bool reduced) {
  const int nf = job.data.freq_count;
  std::string text = job.passivity_verdict.empty()
                         ? passivity_verdict(check_passivity(job.model, job.data.frequencies, nf))
                         : job.passivity_verdict;
  if (!reduced) return text;
  const std::string saved_verdict =
      job.reduced_passivity.done
          ? job.reduced_passivity.after
          : passivity_verdict(check_passivity(saved, job.data.frequencies, nf));
  return text + " (fitted); " + saved_verdict + " (saved)";
}

Summary summarise(const Job& job, const BatchJobUi& ui) {
  Summary summary;
  for (int g = 0; g < 4; ++g) {
    summary.fitted[g] = job.model.group(g).count;
    summary.saved[g] = ui.saved_settings().current_counts[g];
  }
  const int nf = job.data.freq_count;
  summary.error =
      nf > 0 ? model_error(job.port_count, job.data.y_table, job.data.frequencies, job.model, 1, nf)
             : 0.0;
  summary.fitted_rms = relative_rms_error(job.model, job.data);
  const Macromodel saved = saved_model(job, ui.saved_settings());
  const bool reduced = !std::equal(summary.fitted, summary.fitted + 4, summary.saved);
  // A reduced model that enforcement changed is no longer the reduction of
  // the fitted one: its error is the reduce pass's.
  summary.saved_rms = reduced && job.reduced_passivity.done ? job.reduced_passivity.error_after
                                                            : relative_rms_error(saved, job.data);
  summary.has_s = !job.data.s_table.empty();
  if (summary.has_s) {
    summary.fitted_s = scattering_error(job.model, job.data);
    summary.saved_s = scattering_error(saved, job.data);
  }
  summary.passivity = passivity_summary(job, saved, reduced);
  summary.passivity_run = job.passivity;
  return summary;
}

void print_summary(const Summary& s, const BatchJobUi& ui, double seconds) {
  std::printf("Passes: %d\n", ui.passes_run());
  std::printf("Fitted orders: LP:%d BP:%d HP:%d AP:%d\n", s.fitted[0], s.fitted[1], s.fitted[2],
              s.fitted[3]);
  std::printf("Saved orders: LP:%d BP:%d HP:%d AP:%d\n", s.saved[0], s.saved[1], s.saved[2],
              s.saved[3]);
  std::printf("Error(Norm2) over all data: %e\n", s.error);
  std::printf("Relative RMS error: %e (fitted), %e (saved), of Y\n", s.fitted_rms, s.saved_rms);
  if (s.has_s) {
    std::printf("S relative RMS error: %e (fitted), %e (saved)\n", s.fitted_s.relative_rms,
                s.saved_s.relative_rms);
    std::printf("Largest abs(dS): %e = %.1f dB (fitted), %e = %.1f dB (saved)\n",
                s.fitted_s.largest, decibels(s.fitted_s.largest), s.saved_s.largest,
                decibels(s.saved_s.largest));
  }
  if (s.passivity_run.done) {
    std::printf("Data passivity: %s\n", s.passivity_run.data_text.c_str());
    std::printf("Passivity before enforcement: %s\n", s.passivity_run.before.c_str());
    std::printf("Relative RMS error before enforcement: %e, after: %e\n",
                s.passivity_run.error_before, s.passivity_run.error_after);
  }
  if (fit_failed(s.fitted_rms)) {
    std::printf(
        "Fit failed: the model explains next to nothing of the data (relative RMS "
        "error above %g); its files are written all the same\n",
        kFailedFitError);
  }
  std::printf("Passivity: %s\n", s.passivity.c_str());
  std::printf("Elapsed time: %.2f s\n", seconds);
  const char* labels[3] = {"Touchstone Y file", "Poles and residues", "SPICE netlist"};
  // Only the files written in full; a failed one has been reported on stderr.
  for (std::size_t i = 0; i < ui.saved_paths().size() && i < 3; ++i) {
    if (ui.written(ui.saved_paths()[i])) {
      std::printf("%s: %s\n", labels[i], ui.saved_paths()[i].c_str());
    }
    if (i == 0 && ui.written(model_s_file_name(ui.saved_paths()[0]))) {
      std::printf("Touchstone S file: %s\n", model_s_file_name(ui.saved_paths()[0]).c_str());
    }
  }
  std::fflush(stdout);
}

// Returns the exit status.
int run_fit(FitOptions options) {
  if (!options.out_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.out_dir, error);
    if (error) {
      std::cerr << "Cannot create the output folder " << options.out_dir << ": " << error.message()
                << "\n";
      return 1;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  BatchJobUi ui(options);
  Job job;
  job.ui = &ui;
  job.output_folder = options.out_dir;
  if (options.target_error) job.global_settings.target_error = *options.target_error;
  if (options.max_order) job.global_settings.max_order = *options.max_order;
  install_fatal_shutdown(job);

  setup_command(job);
  if (job.run_enabled != 1) {
    remove_fatal_shutdown();
    return 1;  // Setup has said why on stderr
  }
  job.passivity_mode = options.passivity;
  job.global_settings.domain = options.domain.value_or('S') == 'Y' ? FitDomain::kAdmittance
                                                                  : FitDomain::kScattering;
  job.netlist_form = options.netlist_form;
  const int messages_after_setup = ui.messages_shown();
  const int nf = job.data.freq_count;
  ui.set_initial_error(
      nf > 0 ? model_error(job.port_count, job.data.y_table, job.data.frequencies, job.model, 1, nf)
             : 0.0);

  run_command(job);
  ui.wait_for_end_step(job, start);
  end_step(job);

  const Summary summary = summarise(job, ui);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  print_summary(summary, ui, seconds);
  const bool saved_all = ui.messages_shown() == messages_after_setup;
  // The saved model against the data, entry by entry.
  const bool plotted =
      options.plots_dir.empty() ||
      write_entry_plots(options.plots_dir, job.file_name, job.port_count, job.data.frequencies, nf,
                        job.data.y_table, saved_model(job, ui.saved_settings()));
  stop_or_exit_command(job);
  remove_fatal_shutdown();
  if (!saved_all || !plotted) return 1;
  return fit_failed(summary.fitted_rms) ? 2 : 0;
}

}  // namespace

void add_fit_command(CLI::App& app) {
  auto* command = app.add_subcommand(
      "fit",
      "Fit a macromodel to a Touchstone file and save it (Touchstone Y, poles and "
      "residues, SPICE netlist)");
  auto options = std::make_shared<FitOptions>();
  command->add_option("FILE", options->input, "Touchstone file (S, Y or Z) of an N-port")
      ->required();
  command->add_option("--ports", options->ports,
                      "ports to model, in order, e.g. \"2 4\" (default: all)");
  command->add_option("--manual", options->manual,
                      "setup-information file (.fss): fit by this plan (Manual method)");
  command
      ->add_option_function<std::string>(
          "--method",
          [options](const std::string& method) {
            options->global = method == "global";
            options->automatic = method == "automatic";
          },
          "global (default): the whole band in every step, the order chosen automatically; "
          "automatic: the program's band-by-band Automatic method")
      ->check(CLI::IsMember({"automatic", "global"}));
  command
      ->add_option("--target-error", options->target_error,
                   "global: stop the order search at this relative RMS error of the fitted "
                   "quantity, S or Y (default 1e-3)")
      ->check(CLI::PositiveNumber);
  command
      ->add_option_function<std::string>(
          "--domain",
          [options](const std::string& domain) {
            options->domain = domain == "y" || domain == "Y" ? 'Y' : 'S';
          },
          "global: s (default): fit the S-parameters at the file's reference resistances, "
          "the model then converted exactly to Y; y: fit the admittance")
      ->check(CLI::IsMember({"s", "y", "S", "Y"}));
  command
      ->add_option("--max-order", options->max_order,
                   "global: the largest order the search tries (default 400)")
      ->check(CLI::NonNegativeNumber);
  command->add_option("--passes", options->passes, "stop after this many passes")
      ->check(CLI::PositiveNumber);
  command
      ->add_option("--time", options->time_limit,
                   "stop at the next step boundary after this many seconds")
      ->check(CLI::PositiveNumber);
  auto* band = command->add_option_function<std::vector<double>>(
      "--band",
      [options](const std::vector<double>& band_hz) {
        options->band_low = band_hz[0];
        options->band_high = band_hz[1];
      },
      "frequency band of interest LOW HIGH in Hz for the order reduction");
  band->expected(2);
  command->add_option("--min-percent", options->min_percent,
                      "order reduction: drop terms whose peak is at most this percentage of "
                      "the data's peak");
  command
      ->add_option_function<std::string>(
          "--passivity",
          [options](const std::string& mode) {
            options->passivity = mode == "off"     ? PassivityMode::kOff
                                 : mode == "check" ? PassivityMode::kCheck
                                                   : PassivityMode::kEnforce;
          },
          "enforce (default): check the model and make it passive when the data are; check: "
          "report only; off: neither")
      ->check(CLI::IsMember({"enforce", "check", "off"}));
  add_netlist_form_option(*command, options->netlist_form);
  command->add_option("--out-dir", options->out_dir,
                      "folder for the saved files and the time log (default: beside FILE)");
  command->add_option("--plots", options->plots_dir,
                      "also draw the saved model against the data into this folder: for every "
                      "entry Y(i,j) a PNG picture and a CSV file of its curves");
  command->callback([options] {
    if ((options->global || options->automatic) && options->manual) {
      throw CLI::ValidationError("--method", "a Manual plan (--manual) has its own method");
    }
    if ((options->automatic || options->manual) &&
        (options->target_error || options->max_order || options->domain)) {
      throw CLI::ValidationError("--target-error/--max-order/--domain", "need the Global method");
    }
    const int status = run_fit(*options);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace tesk::cli
