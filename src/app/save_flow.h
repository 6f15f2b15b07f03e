// Saving a model as three files, each behind its own save chooser: the model's
// Y-parameters as a Touchstone file, the poles-and-residues file and the SPICE
// subcircuit netlist.
#pragma once

#include <string>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

struct Job;

// The proposed name of one of the three files: `base_name` with the first
// character of its extension replaced by `letter` ('s', 'm' or 'b'), so
// board_Allof4.s4p proposes board_Allof4.m4p. Only the last '.' of the file
// name counts; a name without an extension gets "." and the letter appended.
std::string default_save_name(const std::string& base_name, char letter);

// Asks for the three files in turn (proposed from job.file_name, the output
// base name), then writes the groups to the chosen paths and the job's time
// log beside the base name as one set (FileSet): all of them are new, or
// after an interruption or a failure all are as before. The netlist names its
// nodes after job.selected_ports and takes the form job.netlist_form. A
// cancelled chooser skips only its file. A file that cannot be written is
// reported through the job's user interface with its path and the reason,
// and then none of the set is changed; a time log that cannot be written is
// said once and the other files are saved. The groups are not changed.
// Beside the Touchstone Y file, and without a chooser of its own, the
// model's S-parameters go to model_s_file_name of its path, in the same set
// (when the job fitted in S).
void save_model_files(Job& job, int N, const ComplexVector& frequencies, int nf,
                      const Macromodel& model);

// The model's S file beside its Touchstone Y file: "_S" before the
// extension, board_Allof4.s4p gives board_Allof4_S.s4p. The data file's own
// name never comes out of it: the base name already differs from it.
std::string model_s_file_name(const std::string& y_file_path);

}  // namespace tesk
