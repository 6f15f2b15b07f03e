#include "app/save_flow.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/job_ui.h"
#include "app/scattering_fit.h"
#include "app/time_log.h"
#include "model/kept_table.h"
#include "output/atomic_file.h"
#include "output/netlist_form.h"
#include "output/poles_residues_writer.h"
#include "output/touchstone_y_writer.h"

namespace tesk {
namespace {

struct SavedFile {
  char letter;
  const char* title;
  const char* description;
  const char* pattern;
};

// In the order they are asked for and written.
constexpr SavedFile kSavedFiles[3] = {
    {'s', "SaveAs: Touchstone File", "Touchstone File (*.sNp)", "*.s*p;*.s*p"},
    {'m', "SaveAs: Poles and Residues", "Poles & Residues (*.mNp)", "*.m*p;*.m*p"},
    {'b', "SaveAs: SPICE net lists", "SPICE file (*.b*p)", "*.b*p;*.b*p"},
};

}  // namespace

std::string default_save_name(const std::string& base_name, char letter) {
  const std::size_t slash = base_name.find_last_of("/\\");
  const std::size_t dot = base_name.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (!has_extension) return base_name + "." + letter;
  std::string name = base_name;
  if (dot + 1 < name.size()) {
    name[dot + 1] = letter;
  } else {
    name += letter;
  }
  return name;
}

std::string model_s_file_name(const std::string& y_file_path) {
  const std::size_t slash = y_file_path.find_last_of("/\\");
  const std::size_t dot = y_file_path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return y_file_path + "_S";
  }
  return y_file_path.substr(0, dot) + "_S" + y_file_path.substr(dot);
}

void save_model_files(Job& job, int N, const ComplexVector& frequencies, int nf,
                      const Macromodel& model) {
  assert(job.ui != nullptr);
  // First every name, then every file into its temporary file, then all of
  // them in place at once with the time log: the saved set is all new or,
  // after any interruption or failure, all as it was.
  std::vector<std::pair<char, std::string>> chosen;
  for (const SavedFile& file : kSavedFiles) {
    FileRequest request;
    request.title = file.title;
    request.filter_description = file.description;
    request.filter_pattern = file.pattern;
    request.proposed_path = default_save_name(job.file_name, file.letter);
    request.all_files_entry = true;
    const std::optional<std::string> path = job.ui->choose_file_to_save(request);
    if (path) chosen.emplace_back(file.letter, *path);  // else the chooser said "Cannot Save File."
  }
  if (chosen.empty()) return;

  FileSet set;
  // A model in S (data without Y) has no admittance: no Y file, its S file
  // all the same.
  const bool in_s = model.is_scattering();
  for (const auto& [letter, path] : chosen) {
    std::string reason;
    bool staged = false;
    switch (letter) {
      case 's':
        if (in_s) {
          staged = true;
          const std::string note = "No Touchstone Y file " + path +
                                   ": the model is in S and has no Y; its S is written to " +
                                   model_s_file_name(path);
          set_status_text(job, note);
          append_time_log(job, note);
          break;
        }
        staged = set.stage(
            path,
            [&](std::ostream& out, std::string*) {
              write_touchstone_y(out, N, frequencies, nf, model);
              return true;
            },
            &reason);
        break;
      case 'm':
        staged = set.stage(
            path,
            [&](std::ostream& out, std::string*) {
              write_poles_residues(out, N, model);
              return true;
            },
            &reason);
        break;
      default:
        staged = set.stage(
            path, netlist_text_writer(path, job.netlist_form, N, job.selected_ports, model),
            &reason);
        break;
    }
    if (!staged) {
      // One file that cannot be written keeps the whole set as it was.
      job.ui->show_message("Cannot write " + path + ": " + reason +
                           "; none of the files of this save was changed");
      return;
    }
  }
  // The model's S beside its Y file, at the references the S figures use.
  std::string s_path;
  for (const auto& [letter, path] : chosen) {
    if (letter == 's' && N >= 1) s_path = model_s_file_name(path);
  }
  if (!s_path.empty()) {
    std::vector<double> references = in_s ? model.s_references : model_s_references(job.data);
    references.resize(static_cast<std::size_t>(N), 50.0);
    const std::shared_ptr<const ComplexMatrix> kept =
        in_s ? kept_model_response(model, frequencies, nf)
             : kept_model_s_table(model, frequencies, nf, references);
    const ComplexMatrix& s = *kept;
    std::string reason;
    if (!set.stage(
            s_path,
            [&](std::ostream& out, std::string*) {
              write_touchstone_s(out, N, frequencies, nf, s, references);
              return true;
            },
            &reason)) {
      job.ui->show_message("Cannot write " + s_path + ": " + reason +
                           "; none of the files of this save was changed");
      return;
    }
  }
  const std::string log_path = time_log_path(job.file_name);
  const std::string log_text = time_log_text(job);
  std::string log_reason;
  const bool log_staged = set.stage(
      log_path,
      [&log_text](std::ostream& out, std::string*) {
        out << log_text;
        return true;
      },
      &log_reason);
  // A log that cannot be written does not keep the model's files from being
  // saved; it is said once.
  if (!log_staged) note_time_log_failure(job, log_path, log_reason);
  std::string reason;
  if (!set.commit(&reason, job.interruption_note.get())) {
    job.ui->show_message("Cannot save the files: " + reason +
                         "; none of the files of this save was changed");
    return;
  }
  for (const auto& chosen_file : chosen) {
    if (chosen_file.first != 's' || !in_s) job.ui->file_written(chosen_file.second);
    if (chosen_file.first == 's') job.ui->file_written(s_path);
  }
}

}  // namespace tesk
