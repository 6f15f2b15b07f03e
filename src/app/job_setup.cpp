// Setup (command 4001): file, options, load, base name, plan, live view.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_commands.h"
#include "app/job_ui.h"
#include "app/live_view_curves.h"
#include "app/output_names.h"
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

// The chosen file. A cancelled chooser ends the program, unless the user side
// survives refusals: then Setup returns to its initial state and the answer
// is empty.
std::optional<std::string> choose_file(Job& job, const FileRequest& request) {
  std::optional<std::string> path = job.ui->choose_file_to_open(request);
  if (path) return path;
  if (!job.ui->setup_survives_refusals()) fatal_exit("Cannot Open File. Exiting...");
  return_to_initial_state(job);
  set_status_text(job, "No file was opened. Click Setup to choose one.");
  request_repaint(job);
  return std::nullopt;
}

// The file's message without the fatal path's "... Exiting..." head line: the
// program goes on.
std::string refusal_text(const std::string& message) {
  const std::string head = "Exiting...\n";
  const std::size_t at = message.find(head);
  return at == std::string::npos ? message : message.substr(at + head.size());
}

// The selected ports of the Touchstone file as a data set. A file that cannot
// be opened, read or understood takes the fatal path, unless the user side
// survives refusals: then Setup is refused with the reader's message and the
// result is false.
bool load_selected_ports(Job& job, const std::string& path, const IntVector& selection, int M) {
  if (!job.ui->setup_survives_refusals()) {
    job.data = load_network_data(path, job.file_port_count, selection, M).data;
    return true;
  }
  TouchstoneData file;
  const TouchstoneStatus status = load_touchstone(path, job.file_port_count, file);
  if (!status.ok()) {
    refuse_setup(job, refusal_text(status.message) + "\nClick Setup to choose another file.");
    return false;
  }
  if (const std::string problem = selection_without_y(file, selection, M); !problem.empty()) {
    refuse_setup(job, path + ": " + problem + ".\nClick Setup to start again.");
    return false;
  }
  job.data = network_of_selected_ports(file, selection, M).data;
  return true;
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

// Whether the plan was read (false: Setup was refused and has said why).
bool read_manual_plan(Job& job) {
  FileRequest request;
  request.title = "Open: Tesk Setup Information file";
  request.filter_description = "Information Files (*.fss)";
  request.filter_pattern = "*.fss;*.fss";
  request.proposed_path = replace_extension(job.file_name, "fss");
  const std::optional<std::string> path = choose_file(job, request);
  if (!path) return false;
  if (job.ui->setup_survives_refusals()) {
    std::ifstream file(*path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) {
      refuse_setup(
          job, "Cannot read the setup information file " + *path + ". Click Setup to start again.");
      return false;
    }
    const std::string message = parse_setup_information(text.str(), *path, job.data.freq_count,
                                                        job.plan, job.data.port_count);
    if (!message.empty()) {
      refuse_setup(job, message + "\nClick Setup to start again.");
      return false;
    }
  } else {
    read_setup_information(job.plan, *path, job.data.freq_count, job.data.port_count);
  }
  job.plan.accept = ivector(1, job.plan.steps);
  return true;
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

// S data without Y: the Global method fits them in S whatever domain was
// chosen (run_global); the Automatic and Manual methods fit Y and cannot
// take them.
bool accept_data_without_y(Job& job, const std::string& path) {
  if (job.method != 'G') {
    refuse_setup(job, path + ": Y does not exist at " + std::to_string(job.data.without_y.size()) +
                          " of " + std::to_string(job.data.freq_count) +
                          " frequency points, and the " +
                          (job.method == 'M' ? "Manual" : "Automatic") +
                          " method fits Y: choose the Global method, which fits such data in S. "
                          "Click Setup to start again.");
    return false;
  }
  return true;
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
  const std::optional<std::string> chosen = choose_file(job, request);
  if (!chosen) return;
  const std::string& path = *chosen;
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
      if (!job.ui->setup_survives_refusals()) take_touchstone_fatal_path(status);
      refuse_setup(job, refusal_text(status.message) + "\nClick Setup to choose another file.");
      return;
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
  job.global_settings.domain = choice.fit_in_s ? FitDomain::kScattering : FitDomain::kAdmittance;
  job.domain_automatic = choice.fit_in_s;
  if (choice.target_error > 0.0) job.global_settings.target_error = choice.target_error;
  if (choice.max_order > 0) job.global_settings.max_order = choice.max_order;
  if (!accept_port_choice(job, choice, port_total)) return;
  const int M = choice.selected_count;

  set_status_text(job, "Loading Y-parameters...");
  request_repaint(job);
  if (!load_selected_ports(job, path, choice.selected_list, M)) return;
  if (!job.data.has_y && !accept_data_without_y(job, path)) return;
  keep_data_s_table(job.data);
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
  if (job.method == 'M' && !read_manual_plan(job)) return;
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
