// The two circuit forms a model's SPICE netlist can take, and the file writer
// that chooses between them.
#pragma once

#include <string>

#include "model/macromodel.h"
#include "model/storage.h"
#include "output/atomic_file.h"

namespace tesk {

enum class NetlistForm {
  // One state per pole and port, unit-order elements and G sources
  // (state_space_netlist.h). The default: it is well conditioned, so a
  // simulator finds the operating point and runs transients with any
  // terminations, whatever the residues.
  kStateSpace,
  // One R-L-C branch per term, with E, zero-volt and F sources off the
  // diagonal (spice_writer.h). The element values follow the residues
  // directly; for a pair whose residue is almost purely imaginary they grow
  // to ±1e11 Ω and cancel, and simulators may fail to find a DC solution.
  kBranches,
};

// The form of every saved netlist unless asked otherwise.
inline constexpr NetlistForm kDefaultNetlistForm = NetlistForm::kStateSpace;

// The command-line names: "state-space" and "branches".
const char* netlist_form_name(NetlistForm form);

// A scattering model (model.is_scattering()) is always written in the
// scattering form (write_scattering_netlist); the branch form refuses it.
//
// Writes the netlist file at `path` in the given form (atomically, see
// atomic_file.h), named after the path and stamped with the local time.
// `ports` [1..N] names the nodes. Returns whether the file was written;
// otherwise `reason` says why.
bool write_netlist_file(const std::string& path, NetlistForm form, int N, const IntVector& ports,
                        const Macromodel& model, std::string* reason);

// The netlist's text for the file at `path` in the given form, as a writer for
// write_file_atomically or FileSet (the subcircuit is named after `path`, the
// time stamp is taken now). The model and the ports must outlive the writer.
TextWriter netlist_text_writer(const std::string& path, NetlistForm form, int N,
                               const IntVector& ports, const Macromodel& model);

}  // namespace tesk
