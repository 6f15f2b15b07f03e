// End, Plot, and the shared Stop/Exit handler.
#include "app/job_commands.h"

#include <string>
#include <thread>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_ui.h"
#include "app/order_reduction.h"
#include "app/plot_data.h"
#include "app/time_log.h"
#include "model/fatal_error.h"
#include "model/kept_table.h"
#include "model/measures.h"

namespace tesk {
namespace {

bool on_worker_thread(const Job& job) {
  return job.worker.get_id() == std::this_thread::get_id();
}

// The four curves of entry (i, j): data, model and data minus model.
void fill_plot(const Job& job, const PlotChoice& choice, PlotData& plot) {
  const int nf = job.data.freq_count;
  const int N = job.port_count;
  plot.n = nf;
  plot.port_i = choice.port_i;
  plot.port_j = choice.port_j;
  plot.data_kind = choice.data_kind;
  plot.plot_kind = choice.plot_kind;
  if (nf == 0) return;
  plot.x = vector(1, nf);
  plot.data_curve = vector(1, nf);
  plot.model_curve = vector(1, nf);
  plot.difference_curve = vector(1, nf);
  const ComplexVector& f = job.data.frequencies;
  entry_curve(N, judged_table(job.data, current_model(job)), f, nf, plot.port_i, plot.port_j,
              plot.data_curve, plot.x, plot.data_kind, plot.plot_kind);
  entry_curve(N, job.data.model_response, f, nf, plot.port_i, plot.port_j, plot.model_curve, plot.x,
              plot.data_kind, plot.plot_kind);
  entry_difference_curve(N, judged_table(job.data, current_model(job)), job.data.model_response, f,
                         nf, plot.port_i, plot.port_j, plot.difference_curve, plot.x,
                         plot.data_kind, plot.plot_kind);
}

}  // namespace

void end_step(Job& job) {
  if (job.save_pending != 1) return;
  job.setup_enabled = 0;
  job.run_enabled = 0;
  job.save_pending = 0;
  job.running = 0;
  job.plot_enabled = 1;
  job.exit_enabled = 1;
  job.model_updated = 1;
  request_repaint(job);

  // Data without Y: the model, and so its reduction, is in S.
  run_order_reduction(job, job.port_count, judged_table(job.data, current_model(job)),
                      job.data.frequencies, job.data.freq_count, job.model);
  // The whole log of the job, with what the reduce passes added after a save;
  // from now on an interruption has nothing left to spoil.
  write_time_log(job);
  job.interruption_note.reset();

  // The line names the current model: after a reduction that removed terms,
  // the reduced one with its own passivity verdict.
  const Macromodel& current = current_model(job);
  const std::string& verdict = job.reduced == 1 && job.reduced_passivity.done
                                   ? job.reduced_passivity.after
                                   : job.passivity_verdict;
  // A failed fit says so at the end of the line.
  const char* failed = job.fit_failed == 1 ? "  Fit failed" : "";
  // The current model's S figures follow the orders (nothing without data).
  std::string s_figures =
      s_status_text(job.reduced == 1 ? job.reduced_figures.s : job.kept_figures.s);
  if (!s_figures.empty()) s_figures = "  " + s_figures;
  if (verdict.empty()) {
    set_status(job, "End: LP:%d BP:%d HP:%d AP:%d%s%s", current.lp.count, current.bp.count,
               current.hp.count, current.ap.count, s_figures.c_str(), failed);
  } else {
    // The run checked its model's passivity: the verdict follows.
    set_status(job, "End: LP:%d BP:%d HP:%d AP:%d%s  Passivity: %s%s", current.lp.count,
               current.bp.count, current.hp.count, current.ap.count, s_figures.c_str(),
               verdict.c_str(), failed);
  }
  request_repaint(job);
}

void plot_command(Job& job) {
  if (job.plot_enabled != 1) return;
  const int N = job.port_count;
  const PlotChoice choice = job.ui->run_plot_setup(N);
  if (!choice.accepted) return;  // cancelled: no plot
  // The curves index the tables by the ports; a port outside 1..N would read
  // outside them.
  for (const int port : {choice.port_i, choice.port_j}) {
    if (port < 1 || port > N) {
      job.ui->show_message("Port " + std::to_string(port) + " is not a port of the model (1 to " +
                           std::to_string(N) + "); nothing to plot.");
      return;
    }
  }
  job.data.model_response.reset();
  job.data.model_response =
      copied_model_response(current_model(job), job.data.frequencies, job.data.freq_count);
  PlotData plot;
  fill_plot(job, choice, plot);
  job.ui->show_plot(plot);
}

bool stop_or_exit_command(Job& job) {
  if (job.exit_enabled == 1) {
    // Exit is enabled only when no run is going; the worker, if there was
    // one, has finished or is returning from its last call.
    if (job.worker.joinable() && !on_worker_thread(job)) job.worker.join();
    job.release_data();
    return true;
  }
  if (job.running == 1) {
    set_status_text(job, "Stopping ...");
    job.setup_enabled = 0;
    job.run_enabled = 0;
    job.save_pending = 0;
    job.stop_requested = 1;
    request_repaint(job);
  }
  return false;
}

void install_fatal_shutdown(Job& job) {
  set_shutdown_handler([&job] { stop_or_exit_command(job); });
}

void remove_fatal_shutdown() {
  set_shutdown_handler(nullptr);
}

}  // namespace tesk
