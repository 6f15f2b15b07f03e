// Names derived from the chosen Touchstone path: the output base name from
// which the time log, the proposed setup-information file and the saved
// model files take their names.
#pragma once

#include <string>

#include "model/storage.h"

namespace tesk {

// Whether the last component of `path` (after the last '/' or '\') holds a
// '.', so that cutting the path at its last '.' stays inside the file name.
bool file_name_has_extension(const std::string& path);

// The output base name: `path` cut at its last '.', then "_", then "All" when
// the selection has as many ports as the file (counts only, any order) or the
// selected port numbers joined by "x", then "of<file_port_count>" and
// ".s<port_count>p". board.s4p with ports 2 4 gives board_2x4of4.s2p.
// `path` must pass file_name_has_extension.
std::string output_base_name(const std::string& path, int file_port_count,
                             const IntVector& selected_ports, int port_count);

// `name` with its extension (from the last '.' of its file name) replaced by
// `extension` (without the dot); a name without one gets it appended.
std::string replace_extension(const std::string& name, const std::string& extension);

// `name` moved into `folder` (its own folder dropped); `folder` empty leaves it.
std::string move_to_folder(const std::string& name, const std::string& folder);

}  // namespace tesk
