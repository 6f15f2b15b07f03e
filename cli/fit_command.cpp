// tesk-cli fit: the whole job without windows, through the job's own
// commands (Setup, Run, End with one reduction and save pass, Exit).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_commands.h"
#include "app/order_reduction.h"
#include "app/passivity_step.h"
#include "app/port_list.h"
#include "app/save_flow.h"
#include "app/time_log.h"
#include "batch_job_ui.h"
#include "commands.h"
#include "engine/passivity_check.h"
#include "entry_plot_files.h"
#include "input/poles_residues_reader.h"
#include "input/touchstone_reader.h"
#include "model/measures.h"
#include "model/parallel_for.h"
#include "option_checks.h"

namespace tesk::cli {
namespace {

struct Summary {
  int fitted[4] = {0, 0, 0, 0};
  int saved[4] = {0, 0, 0, 0};
  double error = 0.0;         // the saved model's Error(Norm2) over all data
  FitFigures fitted_figures;  // the fit, before the passivity step
  FitFigures saved_figures;   // the saved model over all data ...
  FitFigures band_figures;    // ... and over the band of interest
  bool show_band = false;     // a band was asked for, or the reduction removed terms
  double band_low = 0.0;
  double band_high = 0.0;
  std::string target;           // an unreached Global target, or empty
  std::string failure;          // why the run counts as failed, or empty
  std::string passivity;        // verdict on the fitted model (and the saved one, when it differs)
  PassivityRun passivity_run;   // the fitted model's passivity step
  bool passivity_in_s = false;  // ... made on the S model, its errors those of S
  // The exact test on the model as saved, read back from its poles-and-residues
  // file (empty when passivity is off or the file was not written).
  std::string saved_check;
  bool saved_proven = false;
  // Enforcement was asked for (and the data are passive) but the saved model
  // is not proven passive: a failed run.
  bool passivity_failed = false;
};

// The saved model: the one the Save pass wrote; without one (no save), the
// fitted one reduced with the last settings.
Macromodel saved_model(const Job& job, const ReductionSettings& settings) {
  const int N = job.port_count;
  Macromodel saved;
  saved.port_count = N;
  const Macromodel& from = job.model_saved ? job.saved_model : job.model;
  for (int g = 0; g < 4; ++g) copy_group(N, from.group(g), saved.group(g));
  saved.s_references = from.s_references;
  if (job.model_saved) return saved;
  const double y_max = peak_frobenius_norm(N, judged_table(job.data, from), job.data.freq_count);
  reduce_model(N, job.data.frequencies, job.data.freq_count, y_max, settings.lower_bound,
               settings.upper_bound, settings.percentage, saved.lp, saved.bp, saved.hp);
  return saved;
}

// The fitted model's passivity verdict (the run's passivity step has it, unless
// it was off), and the saved model's when the reduction removed terms (its
// reduce pass settled it again).
std::string passivity_summary(const Job& job, const Macromodel& saved, bool reduced) {
  const int nf = job.data.freq_count;
  std::string text =
      job.passivity_verdict.empty()
          ? passivity_verdict(check_model_passivity(job.model, job.data.frequencies, nf))
          : job.passivity_verdict;
  if (!reduced) return text;
  const std::string saved_verdict =
      job.reduced_passivity.done
          ? job.reduced_passivity.after
          : passivity_verdict(check_model_passivity(saved, job.data.frequencies, nf));
  return text + " (fitted); " + saved_verdict + " (saved)";
}

Summary summarise(const Job& job, const BatchJobUi& ui, const FitOptions& options) {
  Summary summary;
  const ReductionSettings& settings = ui.saved_settings();
  for (int g = 0; g < 4; ++g) {
    summary.fitted[g] = job.model.group(g).count;
    summary.saved[g] = settings.current_counts[g];
  }
  const int nf = job.data.freq_count;
  const Macromodel saved = saved_model(job, settings);
  summary.error = nf > 0 ? model_error(job.port_count, judged_table(job.data, saved),
                                       job.data.frequencies, saved, 1, nf)
                         : 0.0;
  summary.fitted_figures = job.fitted_figures;
  const bool reduced = !std::equal(summary.fitted, summary.fitted + 4, summary.saved);
  const FrequencyBand band{false, settings.lower_bound, settings.upper_bound};
  // A model saved with every term it was judged with after the passivity
  // step is that model: its figures are known, and each new set costs a
  // model evaluation and an N×N inversion per frequency (seconds at 64 ports).
  summary.show_band = reduced || options.band_low.has_value();
  if (settings.judged) {
    summary.saved_figures = settings.all_data;
    summary.band_figures = settings.in_band;
  } else {
    summary.saved_figures = reduced ? fit_figures(saved, job.data) : job.kept_figures;
    if (summary.show_band) summary.band_figures = fit_figures(saved, job.data, band);
  }
  summary.band_low = settings.lower_bound;
  summary.band_high = settings.upper_bound;
  summary.target = target_note(job);
  summary.failure = settings.judged ? settings.failure : failure_reason(summary.saved_figures);
  if (summary.failure.empty() && job.fit_failed == 1) summary.failure = job.fit_failure;
  summary.passivity = passivity_summary(job, saved, reduced);
  summary.passivity_run = job.passivity;
  summary.passivity_in_s = !job.s_references.empty();
  return summary;
}

void print_figures(const char* what, const FitFigures& f) {
  std::printf("%s, Y: %s\n", what, figures_text(f.fitted).c_str());
  std::printf("%s, S: %s\n", what, s_figures_text(f.s).c_str());
}

// A proof the run has already made of `read_back`: the passivity step's (of
// the fitted model) or the reduce pass's (of the saved one), when the model
// it proved is the one read back, bit for bit, in the same domain. The check
// is deterministic and was made at the same frequencies, and a model it
// proves passive has had every test it has (the grid and the exact test), so
// it would give the same report again; null when there is no such proof.
const PassivityReport* proof_of(const Job& job, const Macromodel& read_back) {
  const bool scattering = read_back.is_scattering();
  const std::pair<const Macromodel*, const PassivityRun*> proven[] = {
      {&job.model, &job.passivity}, {&job.saved_model, &job.reduced_passivity}};
  for (const auto& [model, run] : proven) {
    if (run->done && run->report.passive && run->scattering == scattering &&
        identical_models(*model, read_back)) {
      return &run->report;
    }
  }
  return nullptr;
}

// The final verdict: the exact test on the saved poles-and-residues file as
// read back (what a user of the files gets), with the data's frequencies.
void check_saved_model(const Job& job, const BatchJobUi& ui, Summary& summary) {
  if (job.passivity_mode == PassivityMode::kOff || ui.saved_paths().size() < 2) return;
  const std::string& path = ui.saved_paths()[1];
  if (!ui.written(path)) return;
  Macromodel saved;
  std::string message;
  if (!read_poles_residues(path, saved, message)) {
    summary.saved_check =
        "passivity unproven: the saved file cannot be read back (" + message + ")";
  } else {
    const PassivityReport* proof = proof_of(job, saved);
    const PassivityReport report =
        proof != nullptr ? *proof
                         : check_model_passivity(saved, job.data.frequencies, job.data.freq_count);
    summary.saved_check = passivity_verdict(report);
    summary.saved_proven = report.passive;
  }
  summary.passivity_failed = job.passivity_mode == PassivityMode::kEnforce &&
                             job.passivity.data_passive && !summary.saved_proven;
}

void print_summary(const Summary& s, const BatchJobUi& ui, double seconds) {
  std::printf("Passes: %d\n", ui.passes_run());
  std::printf("Fitted orders: LP:%d BP:%d HP:%d AP:%d\n", s.fitted[0], s.fitted[1], s.fitted[2],
              s.fitted[3]);
  std::printf("Saved orders: LP:%d BP:%d HP:%d AP:%d\n", s.saved[0], s.saved[1], s.saved[2],
              s.saved[3]);
  std::printf("Error(Norm2) of %s over all data: %e\n", s.fitted_figures.fitted.absent ? "S" : "Y",
              s.error);
  // "fitted": the fit before the passivity step; "saved": the model written.
  if (s.fitted_figures.fitted.absent) {
    // Data without Y: the model is fitted, and judged, in S alone.
    std::printf("Relative RMS error of Y: not defined: Y does not exist\n");
  } else {
    std::printf("Relative RMS error of Y: %e (fitted), %e (saved)\n",
                s.fitted_figures.fitted.overall_rms, s.saved_figures.fitted.overall_rms);
  }
  std::printf("Relative RMS error of S: %e (fitted), %e (saved)\n", s.fitted_figures.s.overall_rms,
              s.saved_figures.s.overall_rms);
  std::printf("Largest abs(dS): %s (fitted), %s (saved)\n",
              difference_with_db(s.fitted_figures.s.largest_difference).c_str(),
              difference_with_db(s.saved_figures.s.largest_difference).c_str());
  print_figures("Fitted model", s.fitted_figures);
  print_figures("Saved model", s.saved_figures);
  if (s.show_band) {
    char what[128];
    std::snprintf(what, sizeof what, "Saved model in the band %g to %g Hz", s.band_low,
                  s.band_high);
    print_figures(what, s.band_figures);
  }
  if (!s.target.empty()) std::printf("%s\n", s.target.c_str());
  if (s.passivity_run.done) {
    std::printf("Data passivity: %s\n", s.passivity_run.data_text.c_str());
    std::printf("Passivity before enforcement: %s\n", s.passivity_run.before.c_str());
    std::printf("Relative RMS error of %c before enforcement: %e, after: %e\n",
                s.passivity_in_s ? 'S' : 'Y', s.passivity_run.error_before,
                s.passivity_run.error_after);
  }
  if (!s.failure.empty()) {
    std::printf(
        "Fit failed: the model explains next to nothing of the data (%s); its files are "
        "written all the same\n",
        s.failure.c_str());
  }
  std::printf("Passivity: %s\n", s.passivity.c_str());
  std::printf("Threads: %d\n", kernel_thread_count());
  if (!s.saved_check.empty()) {
    std::printf("Passivity of the saved model (read back from its file): %s\n",
                s.saved_check.c_str());
  }
  if (s.passivity_failed) {
    std::printf(
        "Passivity failed: enforcement was asked for and the saved model is not proven passive; "
        "its files are written all the same\n");
  }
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

// The band and percentage typed on the command line, checked against the
// data's frequency range: why they cannot be used, or empty.
std::string reduction_options_problem(const FitOptions& options, const NetworkData& data) {
  if (options.band_low && options.band_high && data.freq_count > 0) {
    double f_min = data.frequencies[1].im;
    double f_max = f_min;
    for (int k = 2; k <= data.freq_count; ++k) {
      f_min = std::min(f_min, data.frequencies[k].im);
      f_max = std::max(f_max, data.frequencies[k].im);
    }
    const std::string problem = band_problem(*options.band_low, *options.band_high, f_min, f_max);
    if (!problem.empty()) return problem;
  }
  if (options.min_percent) return percentage_problem(*options.min_percent);
  return {};
}

// More threads than this are refused: far beyond any machine's cores, and
// each would cost its stack.
constexpr int kMostThreads = 1024;

// The --threads value, or 0 when it is not a whole number in 1..kMostThreads.
int thread_count(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || last != end || value < 1 || value > kMostThreads) return 0;
  return value;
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
  if (const std::string problem = reduction_options_problem(options, job.data); !problem.empty()) {
    std::cerr << problem << " Nothing was fitted.\n";
    stop_or_exit_command(job);
    remove_fatal_shutdown();
    return 1;
  }
  job.passivity_mode = options.passivity;
  job.global_settings.domain =
      options.domain.value_or('S') == 'Y' ? FitDomain::kAdmittance : FitDomain::kScattering;
  job.domain_automatic = !options.domain.has_value();
  job.netlist_form = options.netlist_form;
  const int messages_after_setup = ui.messages_shown();
  const int nf = job.data.freq_count;
  ui.set_initial_error(nf > 0 ? model_error(job.port_count, job.data.fitted_table(),
                                            job.data.frequencies, job.model, 1, nf)
                              : 0.0);

  run_command(job);
  ui.wait_for_end_step(job, start);
  // The log of a batch run says how many threads did the work (the results
  // do not depend on it, the time does). Before the End step, which saves
  // the log with the files and writes it whole.
  append_time_log(job, "Threads: " + std::to_string(kernel_thread_count()));
  end_step(job);

  Summary summary = summarise(job, ui, options);
  check_saved_model(job, ui, summary);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  print_summary(summary, ui, seconds);
  const bool saved_all = ui.messages_shown() == messages_after_setup;
  // The saved model against the data, entry by entry.
  const bool plotted =
      options.plots_dir.empty() || write_model_plots(options.plots_dir, job.file_name, job.data,
                                                     saved_model(job, ui.saved_settings()));
  stop_or_exit_command(job);
  remove_fatal_shutdown();
  if (!saved_all || !plotted) return 1;
  return summary.failure.empty() && !summary.passivity_failed ? 0 : 2;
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
                      "ports to model, in order: distinct port numbers separated by spaces or "
                      "commas, e.g. \"2 4\" or 2,4 (default: all)");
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
      ->check(positive_number());
  command
      ->add_option_function<std::string>(
          "--domain",
          [options](const std::string& domain) {
            options->domain = domain == "y" || domain == "Y" ? 'Y' : 'S';
          },
          "global: s: fit the S-parameters at the file's reference resistances, the model then "
          "converted exactly to Y; y: fit the admittance. Default: S, but data that an "
          "admittance of low order fits to the target in S keep that admittance")
      ->check(CLI::IsMember({"s", "y", "S", "Y"}));
  command
      ->add_option("--max-order", options->max_order,
                   "global: the largest order the search tries (default 400)")
      ->check(whole_number_from(0));
  command
      ->add_option("--passes", options->passes,
                   "automatic: stop after this many passes (the other methods make one)")
      ->check(whole_number_from(1));
  command
      ->add_option("--time", options->time_limit,
                   "stop at the next step boundary after this many seconds")
      ->check(positive_number());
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
  command->add_option("--threads", options->threads,
                      "threads for the numerical work, at least 1 (default: one per core); the "
                      "results do not depend on it");
  command
      ->add_option("--out-dir", options->out_dir,
                   "folder for the saved files and the time log (default: beside FILE)")
      ->check(not_empty("a folder; leave --out-dir out to save beside FILE"));
  command->add_option("--plots", options->plots_dir,
                      "also draw the saved model against the data into this folder: for every "
                      "entry Y(i,j) and S(i,j) a PNG picture and a CSV file of its curves");
  command->callback([options] {
    if ((options->global || options->automatic) && options->manual) {
      throw CLI::ValidationError("--method", "a Manual plan (--manual) has its own method");
    }
    if ((options->automatic || options->manual) &&
        (options->target_error || options->max_order || options->domain)) {
      throw CLI::ValidationError("--target-error/--max-order/--domain", "need the Global method");
    }
    if (options->threads) {
      const int threads = thread_count(*options->threads);
      if (threads < 1) {
        std::cerr << "--threads '" << *options->threads << "': expected a whole number from 1 to "
                  << kMostThreads << "\n";
        throw CLI::RuntimeError(1);
      }
      set_kernel_thread_count(threads);
    }
    // Only the Automatic method repeats passes; the others make one.
    if (options->passes > 0 && !options->automatic) {
      throw CLI::ValidationError("--passes",
                                 "needs --method automatic (the " +
                                     std::string(options->manual ? "Manual" : "Global") +
                                     " method makes one pass)");
    }
    if (options->ports) {
      // Checked against the port count Setup takes (from the name, or from
      // [Number of Ports]); with none, Setup says why it cannot go on.
      const int port_total = touchstone_port_count(options->input);
      IntVector ignored;
      std::string problem;
      if (port_total > 0 &&
          !parse_port_list_exactly(*options->ports, port_total, ignored, problem)) {
        throw CLI::ValidationError("--ports", problem);
      }
    }
    const int status = run_fit(*options);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace tesk::cli
