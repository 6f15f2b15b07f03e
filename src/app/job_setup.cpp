// Setup (command 4001): file, options, load, base name, plan, live view.
#include <optional>
#include <string>

#include "app/job.h"
#include "app/job_commands.h"
#include "app/job_ui.h"
#include "app/live_view_curves.h"
#include "app/output_names.h"
#include "input/scattering_data.h"
#include "input/setup_information.h"
#include "input/touchstone_reader.h"
#include "model/fatal_error.h"

namespace tesk {
namespace {

constexpr const char* kInitialStatus = "Status: Initialization, Click Setup";

// Back to the state the program starts in (the method is kept, as the options
// dialog left it).
void return_to_initial_state(Job& job) {
  job.release_data();
  job.file_name.clear();
  job.file_port_count = 0;
  job.port_count = 0;
  job.setup_enabled = 1;
  job.run_enabled = 0;
  job.save_pending = 0;
  job.plot_enabled = 0;
  job.running = 0;
  job.exit_enabled = 1;
  set_status_text(job, kInitialStatus);
  request_repaint(job);
}

void refuse_setup(Job& job, const std::string& message) {
  job.ui->show_message(message);
  return_to_initial_state(job);
}

std::string choose_file_or_exit(Job& job, const FileRequest& request) {
  const std::optional<std::string> path = job.ui->choose_file_to_open(request);
  if (!path) fatal_exit("Cannot Open File. Exiting...");
  return *path;
}

// The first port that appears twice in list[1..count], or 0. A model port
// per network port: a repeated one would give a netlist with duplicate nodes.
int repeated_port(const IntVector& list, int count) {
  for (int i = 1; i <= count; ++i) {
    for (int j = i + 1; j <= count; ++j) {
      if (list[i] == list[j]) return list[i];
    }
  }
  return 0;
}

// Whether every entry lies in 1..port_total; otherwise `bad` is the first that does not.
bool ports_in_range(const IntVector& list, int count, int port_total, int& bad) {
  for (int i = 1; i <= count; ++i) {
    if (list[i] < 1 || list[i] > port_total) {
      bad = list[i];
      return false;
    }
  }
  return true;
}

// Checks the options' answer; shows why and returns false when Setup must stop.
bool accept_port_choice(Job& job, const OptionsChoice& choice, int port_total) {
  const int count = choice.accepted ? choice.selected_count : 0;
  if (count < 1 || choice.selected_list.size() < count) {
    refuse_setup(job,
                 "No port was selected (the options were closed without OK, or no port number "
                 "between 1 and " +
                     std::to_string(port_total) + " was typed). Click Setup to start again.");
    return false;
  }
  if (int port = 0; !ports_in_range(choice.selected_list, count, port_total, port)) {
    refuse_setup(job, "Port " + std::to_string(port) + " is not a port of the file (1 to " +
                          std::to_string(port_total) + "). Click Setup to start again.");
    return false;
  }
  if (const int port = repeated_port(choice.selected_list, count)) {
    refuse_setup(job, "Port " + std::to_string(port) +
                          " is selected more than once; each port may be chosen once. Click "
                          "Setup to start again.");
    return false;
  }
  return true;
}

void read_manual_plan(Job& job) {
  FileRequest request;
  request.title = "Open: Tesk Setup Information file";
  request.filter_description = "Information Files (*.fss)";
  request.filter_pattern = "*.fss;*.fss";
  request.proposed_path = replace_extension(job.file_name, "fss");
  const std::string path = choose_file_or_exit(job, request);
  read_setup_information(job.plan, path, job.data.freq_count, job.data.port_count);
  job.plan.accept = ivector(1, job.plan.steps);
}

// Every note of the reader once on the status line (the batch front end
// prints each); the run writes them to the time log.
void show_input_notes(Job& job) {
  for (const std::string& note : job.data.notes) {
    set_status_text(job, "Input: " + note);
    request_repaint(job);
  }
}

void show_live_view(Job& job) {
  job.live_view.prepare(job.data.freq_count);
  job.ui->refresh_live_view(job);
}

}  // namespace

void setup_command(Job& job) {
  if (job.setup_enabled != 1) return;
  job.release_data();
  job.port_count = 0;
  job.file_name.clear();

  FileRequest request;
  request.title = "Open: SYZ parameters";
  request.filter_description = "Touchstone Files (*.sNp)";
  request.filter_pattern = "*.s*p;*.s*p";
  request.proposed_path = job.file_name;
  const std::string path = choose_file_or_exit(job, request);
  if (!file_name_has_extension(path)) {
    refuse_setup(job, "The file name of " + path +
                          " has no extension; a Touchstone file is named like board.s4p.");
    return;
  }
  const int port_total = touchstone_port_count(path);
  if (port_total < 1) {
    // A file whose header cannot be read gives no port count either: the
    // read says what is wrong with it.
    TouchstoneData ignored;
    const TouchstoneStatus status = load_touchstone(path, 0, ignored);
    if (!status.ok() && status.failure != TouchstoneFailure::kBadContent) {
      take_touchstone_fatal_path(status);
    }
    if (!status.ok() && status.message.find("the port count is 0") == std::string::npos) {
      refuse_setup(job, status.message);
      return;
    }
    refuse_setup(job, "Cannot tell the port count of " + path +
                          " from its name; a Touchstone file of 4 ports is named like board.s4p.");
    return;
  }
  job.file_name = path;
  job.file_port_count = port_total;
  job.port_count = port_total;

  OptionsChoice choice = job.ui->run_options_dialog(port_total, job.method);
  job.method = choice.method;
  job.passivity_mode = choice.enforce_passivity ? PassivityMode::kEnforce : PassivityMode::kCheck;
  job.global_settings.domain =
      choice.fit_in_s ? FitDomain::kScattering : FitDomain::kAdmittance;
  if (!accept_port_choice(job, choice, port_total)) return;
  const int M = choice.selected_count;

  set_status_text(job, "Loading Y-parameters...");
  request_repaint(job);
  {
    LoadedNetwork loaded = load_network_data(path, job.file_port_count, choice.selected_list, M);
    job.data = std::move(loaded.data);
    attach_scattering_data(job.data, loaded, choice.selected_list, path);
  }
  show_input_notes(job);
  job.port_count = M;
  job.selected_count = M;
  job.selected_ports = ivector(1, M);
  for (int i = 1; i <= M; ++i) job.selected_ports[i] = choice.selected_list[i];
  job.model.port_count = M;
  set_status(job, "Ready to generate %d-port macromodels of %d-frequency samples.", job.port_count,
             job.data.freq_count);
  if (!job.data.notes.empty()) {
    // The last status line stays in view: it must still say that the data
    // are not the file as it stands.
    const std::size_t count = job.data.notes.size();
    set_status_text(
        job, status_line(job) + " Input: " +
                 (count == 1 ? job.data.notes.front()
                             : std::to_string(count) + " notes on the file (see the time log)"));
  }
  request_repaint(job);

  job.file_name =
      move_to_folder(output_base_name(path, port_total, job.selected_ports, M), job.output_folder);
  if (job.method == 'M') read_manual_plan(job);
  show_live_view(job);

  job.setup_enabled = 0;
  job.run_enabled = 1;
  job.save_pending = 0;
  job.running = 0;
  job.exit_enabled = 1;
  job.model_updated = 1;
  request_repaint(job);
}

}  // namespace tesk
