#include "app/save_flow.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "app/job.h"
#include "app/job_ui.h"
#include "kernels/scattering_domain.h"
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

namespace {

// The model's S file (see model_s_file_name); reported like the others.
void save_model_s_file(Job& job, const std::string& y_path, int N, const ComplexVector& frequencies,
                       int nf, const Macromodel& model) {
  const std::vector<double>& references = job.data.s_references;
  if (static_cast<int>(references.size()) != N) return;
  const std::string path = model_s_file_name(y_path);
  ComplexMatrix s = fcmatrix(1, std::max(nf, 1), 1, N * N);
  if (nf >= 1) {
    const ComplexMatrix y = model_response(model, frequencies, nf);
    admittance_to_scattering(N, y, nf, references, s);
  }
  std::string reason;
  if (write_touchstone_s(path, N, frequencies, nf, s, references, &reason)) {
    job.ui->file_written(path);
  } else {
    job.ui->show_message("Cannot write " + path + ": " + reason);
  }
}

}  // namespace

void save_model_files(Job& job, int N, const ComplexVector& frequencies, int nf,
                      const Macromodel& model) {
  assert(job.ui != nullptr);
  for (const SavedFile& file : kSavedFiles) {
    FileRequest request;
    request.title = file.title;
    request.filter_description = file.description;
    request.filter_pattern = file.pattern;
    request.proposed_path = default_save_name(job.file_name, file.letter);
    request.all_files_entry = true;
    const std::optional<std::string> path = job.ui->choose_file_to_save(request);
    if (!path) continue;  // the chooser has said "Cannot Save File."

    std::string reason;
    bool written = false;
    switch (file.letter) {
      case 's':
        written = write_touchstone_y(*path, N, frequencies, nf, model, &reason);
        if (written) save_model_s_file(job, *path, N, frequencies, nf, model);
        break;
      case 'm':
        written = write_poles_residues(*path, N, model, &reason);
        break;
      default:
        written =
            write_netlist_file(*path, job.netlist_form, N, job.selected_ports, model, &reason);
        break;
    }
    if (written) {
      job.ui->file_written(*path);
    } else {
      job.ui->show_message("Cannot write " + *path + ": " + reason);
    }
  }
}

}  // namespace tesk
