#include "output/netlist_form.h"

#include "output/atomic_file.h"
#include "output/spice_writer.h"
#include "output/state_space_netlist.h"

namespace tesk {

const char* netlist_form_name(NetlistForm form) {
  return form == NetlistForm::kStateSpace ? "state-space" : "branches";
}

bool write_netlist_file(const std::string& path, NetlistForm form, int N, const IntVector& ports,
                        const Macromodel& model, std::string* reason) {
  if (form == NetlistForm::kBranches) {
    return write_spice_netlist(path, N, ports, model, reason);
  }
  const std::string name = subcircuit_name(path);
  const NetlistTime time = local_netlist_time();
  return write_file_atomically(
      path,
      [&](std::ostream& out, std::string* refusal) {
        return write_state_space_netlist(out, name, N, ports, model, time, refusal);
      },
      reason);
}

}  // namespace tesk
