// The S table of a data set, next to its Y table.
#pragma once

#include <string>

#include "input/touchstone_reader.h"

namespace tesk {

// Fills data.s_table and data.s_references from data.y_table. The references
// are the file's own real resistances of the selected ports (the option
// line's R, or [Reference] per port), so that S is the file's S for S data
// (recovered from Y up to rounding); Y and Z data get the option line's R.
// S data of field solvers with complex references per frequency are
// renormalised to 50 Ω; a note in data.notes says so. `loaded` is what
// load_network_data returned, `selection[1..data.port_count]` the ports of
// the file the data set keeps.
void attach_scattering_data(NetworkData& data, const LoadedNetwork& loaded,
                            const IntVector& selection, const std::string& name);

}  // namespace tesk
